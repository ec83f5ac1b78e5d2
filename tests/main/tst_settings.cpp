// The settings file: reading rules, the exact bytes written, where it lives,
// and that a start and an exit never wipe what the user had in it.
#include "Main.h"
#include "ModalAnswerer.h"
#include "Paths.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "Входящие" in Windows-1251.
const QByteArray kInbox1251("\xc2\xf5\xee\xe4\xff\xf9\xe8\xe5");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Removes a tree by its bytes: QTemporaryDir goes by text and cannot name
// what lies below a name that is not UTF-8.
void removeTree(const QByteArray &root)
{
    ::nftw(
        root.constData(),
        [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A folder made read-only for real, also for root, who passes over
// permission bits: as root a read-only bind mount of the folder onto
// itself (what a read-only stick is), otherwise the permission bits.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &folder)
        : m_path(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            m_made = ::chmod(m_path.constData(), 0555) == 0;
            return;
        }
        if (::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) != 0) {
            m_why = QStringLiteral("no bind mount: ") + qt_error_string(errno);
            return;
        }
        m_mounted = true;
        m_made = ::mount(nullptr, m_path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                     nullptr)
            == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else
            ::chmod(m_path.constData(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool made() const { return m_made; }
    QString why() const { return m_why; }

private:
    QByteArray m_path;
    QString m_why;
    bool m_made = false;
    bool m_mounted = false;
};

// What locate() is told about writing the program's folder.
bool g_writable = true;
bool toldWritable(const QString &)
{
    return g_writable;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void serializeExactBytes_data();
    void serializeExactBytes();
    void writeReplacesAtomically();
    void writeFailureGivesReason();
    void location_data();
    void location();
    void saveKeepsUnknownFile_data();
    void saveKeepsUnknownFile();
    void startAndExitKeepFolders_data();
    void startAndExitKeepFolders();
    void readOnlyProgramFolder();
};

void TestSettings::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("dir");
    QTest::addColumn<QByteArray>("delDir");
    QTest::addColumn<QByteArray>("dirTo");

    const auto utf16 = [](QStringConverter::Encoding encoding, const QString &text) {
        QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
        return QByteArray(encoder.encode(text));
    };
    const QString cyrillic = QStringLiteral("EDir.Text=/входящие\r\nEDelDir.Text=/брак\r\n"
                                            "EDirTo.Text=/музыка\r\n");

    QTest::newRow("fixed order, CR LF")
        << QByteArray("EDir.Text=/a\r\nEDelDir.Text=/b\r\nEDirTo.Text=/c\r\n") << QByteArray("/a")
        << QByteArray("/b") << QByteArray("/c");
    QTest::newRow("LF") << QByteArray("EDir.Text=/a\nEDelDir.Text=/b\nEDirTo.Text=/c\n")
                        << QByteArray("/a") << QByteArray("/b") << QByteArray("/c");
    QTest::newRow("CR") << QByteArray("EDir.Text=/a\rEDelDir.Text=/b\rEDirTo.Text=/c\r")
                        << QByteArray("/a") << QByteArray("/b") << QByteArray("/c");
    QTest::newRow("mixed line ends, none at the end")
        << QByteArray("EDir.Text=/a\nEDelDir.Text=/b\r\n\rEDirTo.Text=/c") << QByteArray("/a")
        << QByteArray("/b") << QByteArray("/c");
    QTest::newRow("other order, other case")
        << QByteArray("edirto.text=/c\r\nEDELDIR.TEXT=/b\r\nedir.TEXT=/a\r\n") << QByteArray("/a")
        << QByteArray("/b") << QByteArray("/c");
    QTest::newRow("empty file") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("missing name empties its field")
        << QByteArray("EDir.Text=/a\r\nEDirTo.Text=/c\r\n") << QByteArray("/a") << QByteArray()
        << QByteArray("/c");
    QTest::newRow("value keeps everything after the first =")
        << QByteArray("EDir.Text=/x=y==z\r\n") << QByteArray("/x=y==z") << QByteArray()
        << QByteArray();
    QTest::newRow("first match wins") << QByteArray("EDir.Text=/first\r\nEDir.Text=/second\r\n")
                                      << QByteArray("/first") << QByteArray() << QByteArray();
    QTest::newRow("line without = matches nothing")
        << QByteArray("EDir.Text\r\nEDir.Text=/a\r\n") << QByteArray("/a") << QByteArray()
        << QByteArray();
    // Hand-edited files: blanks around a name, and between "=" and a value
    // that then begins with "/", go; a value otherwise stands as it is.
    QTest::newRow("spaces around =")
        << QByteArray("EDir.Text = /a\r\n  EDelDir.Text\t=\t/b c\r\nEDirTo.Text =/c\r\n")
        << QByteArray("/a") << QByteArray("/b c") << QByteArray("/c");
    QTest::newRow("a folder name ending with a blank")
        << QByteArray("EDir.Text=/home/u/Rock \r\nEDelDir.Text = /del\t\r\n"
                      "EDirTo.Text=/lib/ \r\n")
        << QByteArray("/home/u/Rock ") << QByteArray("/del\t") << QByteArray("/lib/ ");
    QTest::newRow("a folder name beginning with a blank")
        << QByteArray("EDir.Text=/home/u/ Rock\r\nEDelDir.Text= Rock\r\nEDirTo.Text= \r\n")
        << QByteArray("/home/u/ Rock") << QByteArray(" Rock") << QByteArray(" ");
    QTest::newRow("UTF-8 value") << cyrillic.toUtf8() << QStringLiteral("/входящие").toUtf8()
                                 << QStringLiteral("/брак").toUtf8()
                                 << QStringLiteral("/музыка").toUtf8();
    QTest::newRow("UTF-16 LE with mark")
        << utf16(QStringConverter::Utf16LE, cyrillic) << QStringLiteral("/входящие").toUtf8()
        << QStringLiteral("/брак").toUtf8() << QStringLiteral("/музыка").toUtf8();
    QTest::newRow("UTF-16 BE with mark")
        << utf16(QStringConverter::Utf16BE, cyrillic) << QStringLiteral("/входящие").toUtf8()
        << QStringLiteral("/брак").toUtf8() << QStringLiteral("/музыка").toUtf8();
    QTest::newRow("UTF-8 with mark")
        << "\xef\xbb\xbf" + cyrillic.toUtf8() << QStringLiteral("/входящие").toUtf8()
        << QStringLiteral("/брак").toUtf8() << QStringLiteral("/музыка").toUtf8();
    // An 8-bit value is a path's bytes, kept as they are.
    QTest::newRow("Windows-1251 value") << "EDir.Text=/home/" + kInbox1251 + "\r\n"
                                        << "/home/" + kInbox1251 << QByteArray() << QByteArray();
}

void TestSettings::parse()
{
    QFETCH(QByteArray, bytes);
    const settings::Folders f = settings::parse(bytes);
    QTEST(f.dir, "dir");
    QTEST(f.delDir, "delDir");
    QTEST(f.dirTo, "dirTo");
    QCOMPARE(settings::value(bytes, "edir.text"), f.dir);
    // Every row but the empty file carries a name.
    QCOMPARE(settings::holdsAnyName(bytes), !bytes.isEmpty());
}

void TestSettings::serializeExactBytes_data()
{
    QTest::addColumn<QByteArray>("dir");
    QTest::addColumn<QByteArray>("delDir");
    QTest::addColumn<QByteArray>("dirTo");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("design texts") << QByteArray("EDir") << QByteArray("EDelDir")
                                  << QByteArray("EDirTo")
                                  << QByteArray("EDir.Text=EDir\r\nEDelDir.Text=EDelDir\r\n"
                                                "EDirTo.Text=EDirTo\r\n");
    QTest::newRow("empty fields") << QByteArray() << QByteArray() << QByteArray()
                                  << QByteArray("EDir.Text=\r\nEDelDir.Text=\r\nEDirTo.Text=\r\n");
    QTest::newRow("UTF-8 without byte-order mark")
        << QStringLiteral("/входящие").toUtf8() << QStringLiteral("/брак").toUtf8()
        << QStringLiteral("/музыка").toUtf8()
        << QStringLiteral("EDir.Text=/входящие\r\nEDelDir.Text=/брак\r\nEDirTo.Text=/музыка\r\n")
               .toUtf8();
    QTest::newRow("a path that is not UTF-8 keeps its bytes")
        << "/" + kInbox1251 << QByteArray("/b") << QByteArray("/c")
        << "EDir.Text=/" + kInbox1251 + "\r\nEDelDir.Text=/b\r\nEDirTo.Text=/c\r\n";
}

void TestSettings::serializeExactBytes()
{
    QFETCH(QByteArray, dir);
    QFETCH(QByteArray, delDir);
    QFETCH(QByteArray, dirTo);
    const QByteArray written = settings::serialize({ dir, delDir, dirTo });
    QTEST(written, "bytes");
    // What is written reads back the same.
    const settings::Folders back = settings::parse(written);
    QCOMPARE(back.dir, dir);
    QCOMPARE(back.delDir, delDir);
    QCOMPARE(back.dirTo, dirTo);
}

void TestSettings::writeReplacesAtomically()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath("ops.txt");
    QString error;
    QVERIFY(settings::writeFile(path, "old contents that are longer\r\n", &error));
    QVERIFY(settings::writeFile(path, "new\r\n", &error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new\r\n"));
    // Only the file itself is left behind, no temporary copies.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "ops.txt" });
}

void TestSettings::writeFailureGivesReason()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // A folder standing where the file should be cannot be replaced.
    const QString path = tmp.filePath("ops.txt");
    QVERIFY(QDir().mkpath(path));
    QString error;
    QVERIFY(!settings::writeFile(path, "x", &error));
    QVERIFY(!error.isEmpty());
}

void TestSettings::location_data()
{
    // %T stands for a temporary folder, %T/usr for a system folder in the
    // rows that give their own system folders; "system" rows use the real ones.
    // "where" is the file read and the file written: "beside" the program,
    // in the "config" folder.
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QStringList>("systemRoots");
    QTest::addColumn<bool>("writable"); // what the program is told of appDir
    QTest::addColumn<QStringList>("files"); // the settings files that exist
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("written");

    const QStringList standIn { "%T/usr", "%T/opt" };
    const QStringList none;
    const QStringList both { "beside", "config" };
    QTest::newRow("a folder of its own") << "%T/build" << standIn << true << none << "beside"
                                         << "beside";
    QTest::newRow("a folder of its own, the configuration holds one too")
        << "%T/build" << standIn << true << both << "beside"
        << "beside";
    QTest::newRow("a folder below a system folder")
        << "%T/usr/bin" << standIn << true << none << "config"
        << "config";
    QTest::newRow("a system folder holding a file is not read")
        << "%T/usr/bin" << standIn << true << QStringList { "beside" } << "config"
        << "config";
    QTest::newRow("deeper below a system folder")
        << "%T/opt/zamvero/bin" << standIn << true << none << "config"
        << "config";
    QTest::newRow("a system folder itself") << "%T/opt" << standIn << true << none << "config"
                                            << "config";
    QTest::newRow("a name that only begins like one")
        << "%T/usr2/bin" << standIn << true << none << "beside"
        << "beside";
    QTest::newRow("a link into a system folder") << "%T/link" << standIn << true << none << "config"
                                                 << "config";
    QTest::newRow("a missing folder") << "%T/missing" << standIn << true << none << "config"
                                      << "config";
    // A portable copy on a read-only stick: its own file until the
    // configuration folder holds one.
    QTest::newRow("read-only folder of its own, no file anywhere")
        << "%T/build" << standIn << false << none << "config"
        << "config";
    QTest::newRow("read-only folder of its own holding a file")
        << "%T/build" << standIn << false << QStringList { "beside" } << "beside"
        << "config";
    QTest::newRow("read-only folder of its own, the configuration holds one")
        << "%T/build" << standIn << false << both << "config"
        << "config";
    // Run as root these are writable: they must not be written all the same.
    const QStringList system = settings::systemFolders();
    QTest::newRow("/usr/bin") << "/usr/bin" << system << true << none << "config"
                              << "config";
    QTest::newRow("/bin") << "/bin" << system << true << none << "config"
                          << "config";
    QTest::newRow("/usr/local/bin") << "/usr/local/bin" << system << true << none << "config"
                                    << "config";
}

void TestSettings::location()
{
    QFETCH(QString, appDir);
    QFETCH(QStringList, systemRoots);
    QFETCH(bool, writable);
    QFETCH(QStringList, files);
    QFETCH(QString, read);
    QFETCH(QString, written);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    for (const char *folder :
        { "build", "usr/bin", "opt/zamvero/bin", "usr2/bin", "config/zamvero" })
        QVERIFY(QDir(tmp.path()).mkpath(folder));
    QVERIFY(QFile::link(tmp.filePath("usr/bin"), tmp.filePath("link")));
    appDir.replace("%T", tmp.path());
    systemRoots.replaceInStrings("%T", tmp.path());
    qputenv("XDG_CONFIG_HOME", tmp.filePath("config").toUtf8());
    const QString beside = appDir + "/ops.txt";
    const QString config = tmp.filePath("config") + "/zamvero/ops.txt";
    if (files.contains("beside"))
        writeAll(beside, "EDir.Text=/a\r\n");
    if (files.contains("config"))
        writeAll(config, "EDir.Text=/b\r\n");

    g_writable = writable;
    const settings::Location where = settings::locate(appDir, systemRoots, toldWritable);
    QCOMPARE(where.readPath, read == "beside" ? beside : config);
    QCOMPARE(where.writePath, written == "beside" ? beside : config);
}

// Before the settings replace a file in which none of the names is found,
// that file is kept beside it under the first free backup name; an earlier
// backup (or the user's own ops.txt.bak) is never replaced.
void TestSettings::saveKeepsUnknownFile_data()
{
    QTest::addColumn<QByteArray>("old"); // "<none>": no file before
    QTest::addColumn<bool>("kept");

    QTest::newRow("no file") << QByteArray("<none>") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("settings") << QByteArray("EDir.Text=/a\r\n") << false;
    QTest::newRow("one name, the others missing") << QByteArray("edirto.text = /c") << false;
    QTest::newRow("UTF-16 settings") << QByteArray("\xff\xfe"
                                                   "E\0D\0i\0r\0.\0T\0e\0x\0t\0=\0/\0a\0",
        26) << false;
    QTest::newRow("text without the names") << QByteArray("dir: /music\r\nbin=/x\r\n") << true;
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff\xfe\xfd", 6) << true;
}

void TestSettings::saveKeepsUnknownFile()
{
    QFETCH(QByteArray, old);
    QFETCH(bool, kept);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath("ops.txt");
    if (old != "<none>")
        writeAll(path, old);
    writeAll(path + ".bak", "older");

    QString error;
    QVERIFY2(settings::save(path, "EDir.Text=/new\r\n", &error), qPrintable(error));
    QCOMPARE(readAll(path), QByteArray("EDir.Text=/new\r\n"));
    QCOMPARE(readAll(path + ".bak"), QByteArray("older"));
    QCOMPARE(readAll(path + ".1.bak"), kept ? old : QByteArray("<missing>"));
}

// A start and an exit with a file as people write it: the fields show the
// folders readably, the scan finds the source folder's file, and the exit
// writes the same folders back in the file's own form.
void TestSettings::startAndExitKeepFolders_data()
{
    QTest::addColumn<QByteArray>("file"); // %T: the temporary folder
    QTest::addColumn<QString>("encoding"); // of the file: "" as given, or UTF-16
    QTest::addColumn<QByteArray>("source"); // below %T, created with a.mp3 in it
    QTest::addColumn<QString>("shown"); // EDir's text, %T as above
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("backup"); // the old file kept as ops.txt.bak

    const QByteArray utf8 = QStringLiteral("Входящие").toUtf8();
    const QByteArray lines
        = "EDir.Text=%T/" + utf8 + "\r\nEDelDir.Text=%T/del\r\nEDirTo.Text=%T/lib\r\n";
    const QByteArray inbox = "/" + utf8;
    const QString inboxText = QStringLiteral("%T/Входящие");

    QTest::newRow("CR LF") << lines << "" << inbox << inboxText << lines << false;
    QByteArray lf = lines;
    lf.replace("\r\n", "\n");
    QTest::newRow("LF") << lf << "" << inbox << inboxText << lines << false;
    QByteArray cr = lines;
    cr.replace("\r\n", "\r");
    QTest::newRow("CR") << cr << "" << inbox << inboxText << lines << false;
    QTest::newRow("spaces around =")
        << "EDir.Text = %T/" + utf8 + "\r\n EDelDir.Text\t= %T/del\r\nEDirTo.Text =%T/lib\r\n"
        << "" << inbox << inboxText << lines << false;
    // A folder name that ends with a blank comes back as it is, so the
    // scan finds that folder and no other.
    const QByteArray rock = "EDir.Text=%T/Rock \r\nEDelDir.Text=%T/del\r\nEDirTo.Text=%T/lib\r\n";
    QTest::newRow("a folder name ending with a blank")
        << rock << "" << QByteArray("/Rock ") << QStringLiteral("%T/Rock ") << rock << false;
    QTest::newRow("UTF-16 LE with mark")
        << lines << "UTF-16LE" << inbox << inboxText << lines << false;
    QTest::newRow("UTF-16 BE with mark")
        << lines << "UTF-16BE" << inbox << inboxText << lines << false;
    const QByteArray lines1251
        = "EDir.Text=%T/" + kInbox1251 + "\r\nEDelDir.Text=%T/del\r\nEDirTo.Text=%T/lib\r\n";
    QTest::newRow("Windows-1251 value") << lines1251 << ""
                                        << "/" + kInbox1251 << inboxText << lines1251 << false;
    const QByteArray mixed = "EDir.Text=%T/" + utf8 + "/" + kInbox1251
        + "\r\nEDelDir.Text=%T/del\r\nEDirTo.Text=%T/lib\r\n";
    QTest::newRow("Windows-1251 folder in a UTF-8 one")
        << mixed << "" << inbox + "/" + kInbox1251 << QStringLiteral("%T/Входящие/Входящие")
        << mixed << false;
    QTest::newRow("none of the names")
        << QByteArray("[folders]\r\nsource: /music\r\n") << "" << QByteArray() << QString()
        << QByteArray("EDir.Text=\r\nEDelDir.Text=\r\nEDirTo.Text=\r\n") << true;
}

void TestSettings::startAndExitKeepFolders()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, encoding);
    QFETCH(QByteArray, source);
    QFETCH(QString, shown);
    QFETCH(QByteArray, written);
    QFETCH(bool, backup);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray root = QFile::encodeName(tmp.path());
    file.replace("%T", root);
    written.replace("%T", root);
    shown.replace("%T", tmp.path());
    if (!encoding.isEmpty()) {
        QStringEncoder encoder(
            encoding == "UTF-16LE" ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
            QStringConverter::Flag::WriteBom);
        file = encoder.encode(QString::fromUtf8(file));
    }
    const QString app = tmp.filePath("app");
    QVERIFY(QDir().mkpath(app));
    writeAll(app + "/ops.txt", file);
    if (!source.isEmpty()) {
        for (qsizetype i = 1; i <= source.size(); ++i) {
            if (i == source.size() || source.at(i) == '/')
                ::mkdir((root + source.left(i)).constData(), 0755);
        }
        const int fd = ::open((root + source + "/a.mp3").constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    ModalAnswerer boxes(ModalAnswerer::Scope::MessageBoxes);
    {
        TFormAF form(app);
        QCOMPARE(form.EDir->text(), shown);
        if (!source.isEmpty()) {
            QCOMPARE(form.EDelDir->text(), tmp.filePath("del"));
            QCOMPARE(form.EDirTo->text(), tmp.filePath("lib"));
            form.Button2Click();
            QCOMPARE(form.LBFiles->count(), 1);
            QCOMPARE(form.entryPath(0), root + source + "/a.mp3");
            QCOMPARE(form.LBFiles->item(0)->text(), shown + "/a.mp3");
        }
    }
    QCOMPARE(boxes.messages, QStringList());
    QCOMPARE(readAll(app + "/ops.txt"), written);
    QCOMPARE(readAll(app + "/ops.txt.bak"), backup ? file : QByteArray("<missing>"));
    removeTree(root);
}

// A portable copy on a read-only stick: its folders come from the file beside
// it, the exit writes them into the configuration folder, and from then on
// that file holds.
void TestSettings::readOnlyProgramFolder()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString app = tmp.filePath("stick");
    QVERIFY(QDir().mkpath(app));
    const QByteArray lines = QStringLiteral("EDir.Text=/media/stick/Входящие\r\n"
                                            "EDelDir.Text=/media/stick/Брак\r\n"
                                            "EDirTo.Text=/home/u/Музыка\r\n")
                                 .toUtf8();
    writeAll(app + "/ops.txt", lines);
    qputenv("XDG_CONFIG_HOME", tmp.filePath("config").toUtf8());
    const QString config = tmp.filePath("config/zamvero/ops.txt");

    const ReadOnlyFolder readOnly(app);
    if (!readOnly.made())
        QSKIP(qPrintable("the folder cannot be made read-only here: " + readOnly.why()));
    // Read-only for the program's own test and for the system alike.
    QVERIFY(!settings::folderWritable(app));
    QCOMPARE(::open(QFile::encodeName(app + "/probe").constData(), O_CREAT | O_WRONLY, 0644), -1);

    ModalAnswerer boxes(ModalAnswerer::Scope::MessageBoxes);
    {
        TFormAF form(app);
        QCOMPARE(form.EDir->text(), QStringLiteral("/media/stick/Входящие"));
        QCOMPARE(form.EDelDir->text(), QStringLiteral("/media/stick/Брак"));
        QCOMPARE(form.EDirTo->text(), QStringLiteral("/home/u/Музыка"));
        QCOMPARE(form.settingsPath(), config);
        form.EDirTo->setText("/home/u/Фонотека");
    }
    QCOMPARE(boxes.messages, QStringList());
    const QByteArray changed = QByteArray(lines).replace(
        QStringLiteral("Музыка").toUtf8(), QStringLiteral("Фонотека").toUtf8());
    QCOMPARE(readAll(config), changed);
    QCOMPARE(readAll(app + "/ops.txt"), lines);
    {
        TFormAF again(app);
        QCOMPARE(again.EDirTo->text(), QStringLiteral("/home/u/Фонотека"));
    }
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
