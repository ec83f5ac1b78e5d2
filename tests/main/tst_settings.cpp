// The settings file: reading rules, the exact bytes written, where it lives,
// and that a start and an exit never wipe what the user had in it.
#include "Main.h"
#include "ModalAnswerer.h"
#include "Paths.h"
#include "Settings.h"
#include "Tools.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "Входящие" in Windows-1251.
const QByteArray kInbox1251("\xc2\xf5\xee\xe4\xff\xf9\xe8\xe5");

// Returns the literal "<missing>" when the file cannot be opened, so that a comparison tells an
// absent file from an empty one, which gives an empty array. The backup checks rely on this: they
// expect "<missing>" where no backup may have been made.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QVERIFY and QCOMPARE return from this helper and not from the test that called it: a failed
// write marks the test as failed, but the caller runs on with whatever is on the disk. An existing
// file is truncated first.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A folder made read-only for real, also for root, who passes over
// permission bits: as root a read-only bind mount of the folder onto
// itself (what a read-only stick is), otherwise the permission bits.
class ReadOnlyFolder
{
public:
    // Callers have to ask made() afterwards, because the constructor cannot report failure itself.
    // For a user other than root, mode 0555 is enough to refuse new entries in the folder. Root
    // needs two mounts: Linux ignores the read-only flag while it makes a bind mount, so the bind
    // comes first and a remount of the same path then makes it read-only.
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
        // Set before the remount is tried, so that the destructor takes the bind mount away even
        // when making it read-only fails.
        m_mounted = true;
        m_made = ::mount(nullptr, m_path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                     nullptr)
            == 0;
    }
    // Puts the folder back so that the temporary folder around it can be deleted. MNT_DETACH takes
    // the mount out of the tree at once, even if something below it is still open; without a mount
    // the owner's write permission is restored instead.
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else
            ::chmod(m_path.constData(), 0755);
    }
    // A copy would undo the same mount or permission change a second time, and the first of the
    // two to be destroyed would make the folder writable while the other is still in use.
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool made() const { return m_made; }
    QString why() const { return m_why; }

private:
    QByteArray m_path;
    // Filled only when the bind mount fails; it stays empty after a failed chmod or remount.
    QString m_why;
    bool m_made = false;
    bool m_mounted = false;
};

// One entry of a folder tree as a test compares it: its type, permission bits
// and bytes (a link's text).
struct Entry
{
    // The '?' remains for kinds that snapshot() does not tell apart, such as sockets and devices.
    char type = '?'; // f file, l link, d folder, p pipe
    mode_t mode = 0;
    QByteArray data;
    // The permission bits count too: a file whose bytes are the same but whose mode went from 0444
    // to 0644 compares as changed.
    bool operator==(const Entry &o) const
    {
        return type == o.type && mode == o.mode && data == o.data;
    }
};

// Every entry below root, by its path below root. Links are not followed and
// pipes not opened.
QMap<QString, Entry> snapshot(const QString &root)
{
    QMap<QString, Entry> out;
    // Hidden brings in names that begin with a dot, and System brings in pipes and links whose
    // target is missing; without them the "pipe" and "dangling link" rows would have nothing to
    // compare. Subdirectories alone does not descend into folders reached through links.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat() describes a link itself, where stat() would describe its target and would fail
        // for a dangling one.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        Entry e;
        // Drops the file type from the mode and keeps the permission, set-id and sticky bits; the
        // type is stored separately as a letter.
        e.mode = st.st_mode & 07777;
        if (S_ISREG(st.st_mode)) {
            e.type = 'f';
            e.data = readAll(path);
        } else if (S_ISLNK(st.st_mode)) {
            e.type = 'l';
            char text[4096];
            // readlink() writes no terminating zero, so the length has to come from its result. A
            // failure gives -1 and leaves the data empty.
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
            e.data = QByteArray(text, n > 0 ? n : 0);
        } else if (S_ISDIR(st.st_mode)) {
            e.type = 'd';
        } else if (S_ISFIFO(st.st_mode)) {
            e.type = 'p';
        }
        // Keys are relative to root, for example "app/ops.txt", so that they can be compared
        // directly with the settingsAt column and with the keys of a second snapshot.
        out.insert(QDir(root).relativeFilePath(path), e);
    }
    return out;
}

bool isRoot()
{
    return ::geteuid() == 0;
}

// What locate() is told about writing the program's folder.
bool g_writable = true;
// Ignores the folder it is asked about and answers with what location() stored for the row. That
// makes the result independent of the user running the tests, since root could write almost
// anywhere.
bool toldWritable(const QString &)
{
    return g_writable;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and a slot with a matching _data slot
// once for each of its rows. Tests that touch files work in a QTemporaryDir of their own.
// location(), readOnlyProgramFolder() and faultsLoseNothing() also set XDG_CONFIG_HOME, which
// stays set for the rest of the process, so a new test that depends on the configuration folder
// has to set it itself. TFormAF reads its settings when constructed and writes them when
// destroyed, which is why the tests put it in an inner block and look at the files after that
// block.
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
    void faultsLoseNothing_data();
    void faultsLoseNothing();
};

// Each row gives the raw bytes of a file and the three folders expected from it. The expected
// values are bytes, not text, because a path need not be valid UTF-8.
void TestSettings::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("dir");
    QTest::addColumn<QByteArray>("delDir");
    QTest::addColumn<QByteArray>("dirTo");

    // WriteBom makes the encoder put the byte-order mark in front, and the parser needs that mark
    // to recognise UTF-16.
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
    // Between the second and the third name stand CR LF and then a lone CR, which gives an empty
    // line that has to be passed over. The last line has no end at all and still counts.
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
    // The first line carries the name but no "=", so it must not use up the first match: the value
    // comes from the second line.
    QTest::newRow("line without = matches nothing")
        << QByteArray("EDir.Text\r\nEDir.Text=/a\r\n") << QByteArray("/a") << QByteArray()
        << QByteArray();
    // Hand-edited files: blanks around a name, and between "=" and a value
    // that then begins with "/", go; a value otherwise stands as it is.
    QTest::newRow("spaces around =")
        << QByteArray("EDir.Text = /a\r\n  EDelDir.Text\t=\t/b c\r\nEDirTo.Text =/c\r\n")
        << QByteArray("/a") << QByteArray("/b c") << QByteArray("/c");
    // Blanks at the end belong to the folder's name and stay. In the second line the blank before
    // "/del" goes, while the tab after it is kept.
    QTest::newRow("a folder name ending with a blank")
        << QByteArray("EDir.Text=/home/u/Rock \r\nEDelDir.Text = /del\t\r\n"
                      "EDirTo.Text=/lib/ \r\n")
        << QByteArray("/home/u/Rock ") << QByteArray("/del\t") << QByteArray("/lib/ ");
    // The blank after "=" is dropped only when a "/" follows. " Rock" therefore keeps its blank,
    // and a value that is a single blank remains one.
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
    // The mark has to be taken off before the names are compared; otherwise the first line would
    // begin with three extra bytes and EDir.Text would not be found.
    QTest::newRow("UTF-8 with mark")
        << "\xef\xbb\xbf" + cyrillic.toUtf8() << QStringLiteral("/входящие").toUtf8()
        << QStringLiteral("/брак").toUtf8() << QStringLiteral("/музыка").toUtf8();
    // An 8-bit value is a path's bytes, kept as they are.
    QTest::newRow("Windows-1251 value") << "EDir.Text=/home/" + kInbox1251 + "\r\n"
                                        << "/home/" + kInbox1251 << QByteArray() << QByteArray();
}

// QTEST compares with the column of the current row by its name. The single lookup through value()
// is asked in lower case and must agree with parse(), also for the empty file, where both are
// empty.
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

// The form written is fixed: the three names in this order, each line ended by CR LF, no
// byte-order mark, and a name written even when its value is empty. A missing line would read back
// as an empty field as well, so only the exact bytes show the difference.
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
    // The bytes are checked before the round trip, because a mistake made alike by serialize() and
    // parse() would cancel out when read back.
    QTEST(written, "bytes");
    // What is written reads back the same.
    const settings::Folders back = settings::parse(written);
    QCOMPARE(back.dir, dir);
    QCOMPARE(back.delDir, delDir);
    QCOMPARE(back.dirTo, dirTo);
}

// The second text is shorter on purpose: 5 bytes over 30. If the old file were overwritten in
// place without being cut, 25 old bytes would remain after "new". Listing the folder with hidden
// files included then shows that no helper file stays behind.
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
    // mkpath() creates a folder named ops.txt, which no file can take the place of. This fails for
    // root too, where a permission bit might not.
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
    // Handed to locate() as its list of system folders, so that rows can use a tree below the
    // temporary folder, where files can be created, in place of the machine's own.
    QTest::addColumn<QStringList>("systemRoots");
    QTest::addColumn<bool>("writable"); // what the program is told of appDir
    QTest::addColumn<QStringList>("files"); // the settings files that exist
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("written");

    // With these roots %T/usr/bin and %T/opt/zamvero/bin count as system folders, while %T/build
    // and %T/usr2/bin do not.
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
    // A file beside the program changes nothing here: being below a system folder decides first,
    // for reading as well as for writing.
    QTest::newRow("a system folder holding a file is not read")
        << "%T/usr/bin" << standIn << true << QStringList { "beside" } << "config"
        << "config";
    QTest::newRow("deeper below a system folder")
        << "%T/opt/zamvero/bin" << standIn << true << none << "config"
        << "config";
    QTest::newRow("a system folder itself") << "%T/opt" << standIn << true << none << "config"
                                            << "config";
    // "%T/usr2" starts with the characters of "%T/usr" but is its neighbour. A comparison of plain
    // prefixes would take it for a system folder; the match has to end at a path separator.
    QTest::newRow("a name that only begins like one")
        << "%T/usr2/bin" << standIn << true << none << "beside"
        << "beside";
    // location() points the link at %T/usr/bin. Its own path lies below neither root, so the row
    // passes only if the link is resolved before the comparison.
    QTest::newRow("a link into a system folder") << "%T/link" << standIn << true << none << "config"
                                                 << "config";
    QTest::newRow("a missing folder") << "%T/missing" << standIn << true << none << "config"
                                      << "config";
    // A portable copy on a read-only stick: its own file until the
    // configuration folder holds one.
    QTest::newRow("read-only folder of its own, no file anywhere")
        << "%T/build" << standIn << false << none << "config"
        << "config";
    // The one row in which the two paths differ: the folders are read from the file beside the
    // program, but the exit must write to the configuration folder. The next row is the state
    // after that exit, when the configuration's file is read instead.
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

// Builds the same tree for every row, fills in %T, creates the settings files the row names and
// compares both paths that locate() returns. "%T/missing" is left out of the tree deliberately.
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
    // Must be set before locate() is called, since the configuration path expected below is built
    // from this folder.
    qputenv("XDG_CONFIG_HOME", tmp.filePath("config").toUtf8());
    const QString beside = appDir + "/ops.txt";
    const QString config = tmp.filePath("config") + "/zamvero/ops.txt";
    if (files.contains("beside"))
        writeAll(beside, "EDir.Text=/a\r\n");
    if (files.contains("config"))
        writeAll(config, "EDir.Text=/b\r\n");

    // toldWritable() takes no row data itself, so the answer has to be stored before locate() asks
    // for it.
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
    // One known name is enough to treat the file as the program's own, whatever its case, the
    // blanks around "=" or a missing line end. It is then replaced without a backup.
    QTest::newRow("one name, the others missing") << QByteArray("edirto.text = /c") << false;
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 2 bytes of mark and 12 characters of 2 bytes make 26. The literal is split after the mark
    // because "E" is a hexadecimal digit and would otherwise be read as part of the escape before
    // it.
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
    // Takes the first backup name, so that a file worth keeping has to go to ops.txt.1.bak and
    // this one must stay "older".
    writeAll(path + ".bak", "older");

    QString error;
    QVERIFY2(settings::save(path, "EDir.Text=/new\r\n", &error), qPrintable(error));
    QCOMPARE(readAll(path), QByteArray("EDir.Text=/new\r\n"));
    QCOMPARE(readAll(path + ".bak"), QByteArray("older"));
    // Checks both directions: an unknown file is kept byte for byte, and for the other rows no
    // backup may appear at all.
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
    // Files with LF or CR are read as they are, but the exit writes CR LF, so the expected bytes
    // are those of the first row.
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
    // The file is UTF-16 only on the way in. The expected result is the plain UTF-8 text without a
    // mark.
    QTest::newRow("UTF-16 LE with mark")
        << lines << "UTF-16LE" << inbox << inboxText << lines << false;
    QTest::newRow("UTF-16 BE with mark")
        << lines << "UTF-16BE" << inbox << inboxText << lines << false;
    const QByteArray lines1251
        = "EDir.Text=%T/" + kInbox1251 + "\r\nEDelDir.Text=%T/del\r\nEDirTo.Text=%T/lib\r\n";
    // The field shows the name as readable text, while the file must get the original bytes back.
    // Writing the shown text as UTF-8 would name a different folder.
    QTest::newRow("Windows-1251 value") << lines1251 << ""
                                        << "/" + kInbox1251 << inboxText << lines1251 << false;
    const QByteArray mixed = "EDir.Text=%T/" + utf8 + "/" + kInbox1251
        + "\r\nEDelDir.Text=%T/del\r\nEDirTo.Text=%T/lib\r\n";
    // Each part of the path is in its own encoding. Both parts read the same on screen, so
    // decoding the path as a whole in a single encoding would spoil one of them.
    QTest::newRow("Windows-1251 folder in a UTF-8 one")
        << mixed << "" << inbox + "/" + kInbox1251 << QStringLiteral("%T/Входящие/Входящие")
        << mixed << false;
    // An empty source leaves out the folder creation and the scan. The fields start empty, the
    // exit writes three empty values, and the old file moves to ops.txt.bak, which is free here.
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
        // Done after %T has been replaced: the replacement works on bytes and would not find "%T"
        // in UTF-16, where each character takes two.
        file = encoder.encode(QString::fromUtf8(file));
    }
    const QString app = tmp.filePath("app");
    QVERIFY(QDir().mkpath(app));
    writeAll(app + "/ops.txt", file);
    if (!source.isEmpty()) {
        // Creates the folders one level at a time. For "/x/y" the loop stops at i = 2, where the
        // second "/" stands, and makes "/x", then at i = 4, the end, and makes "/x/y". It uses
        // mkdir() on bytes because some names are not valid UTF-8. Its result is not looked at; a
        // folder that is missing shows when a.mp3 cannot be created below.
        for (qsizetype i = 1; i <= source.size(); ++i) {
            if (i == source.size() || source.at(i) == '/')
                ::mkdir((root + source.left(i)).constData(), 0755);
        }
        const int fd = ::open((root + source + "/a.mp3").constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    // Has to exist before the window does and outlive it: a message box may open at the start or
    // at the exit, and without an answer it would hold up the test.
    ModalAnswerer boxes(ModalAnswerer::Scope::MessageBoxes);
    {
        TFormAF form(app);
        QCOMPARE(form.EDir->text(), shown);
        if (!source.isEmpty()) {
            QCOMPARE(form.EDelDir->text(), tmp.filePath("del"));
            QCOMPARE(form.EDirTo->text(), tmp.filePath("lib"));
            form.Button2Click();
            QCOMPARE(form.LBFiles->count(), 1);
            // The entry's path is compared as bytes and its visible text separately, since for the
            // Windows-1251 rows the two do not convert into one another.
            QCOMPARE(form.entryPath(0), root + source + "/a.mp3");
            QCOMPARE(form.LBFiles->item(0)->text(), shown + "/a.mp3");
        }
    }
    QCOMPARE(boxes.messages, QStringList());
    QCOMPARE(readAll(app + "/ops.txt"), written);
    QCOMPARE(readAll(app + "/ops.txt.bak"), backup ? file : QByteArray("<missing>"));
    // Clears the tree by its bytes while tmp still exists, because names that are not UTF-8 do not
    // survive the QString paths that QTemporaryDir works with.
    support::removeTree(root);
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
    // Has to be written before the folder becomes read-only below.
    writeAll(app + "/ops.txt", lines);
    qputenv("XDG_CONFIG_HOME", tmp.filePath("config").toUtf8());
    const QString config = tmp.filePath("config/zamvero/ops.txt");

    // Declared after tmp, so it is destroyed first: the folder is writable again, and any mount
    // gone, before tmp deletes it.
    const ReadOnlyFolder readOnly(app);
    if (!readOnly.made())
        QSKIP(qPrintable("the folder cannot be made read-only here: " + readOnly.why()));
    // Read-only for the program's own test and for the system alike.
    QVERIFY(!settings::folderWritable(app));
    // Tries a real file creation besides asking folderWritable(), so that the test does not rest
    // on the program's own judgement of the folder.
    QCOMPARE(::open(QFile::encodeName(app + "/probe").constData(), O_CREAT | O_WRONLY, 0644), -1);

    ModalAnswerer boxes(ModalAnswerer::Scope::MessageBoxes);
    {
        TFormAF form(app);
        QCOMPARE(form.EDir->text(), QStringLiteral("/media/stick/Входящие"));
        QCOMPARE(form.EDelDir->text(), QStringLiteral("/media/stick/Брак"));
        QCOMPARE(form.EDirTo->text(), QStringLiteral("/home/u/Музыка"));
        // settingsPath() gives the file that will be written, which here is not the one the fields
        // above were filled from.
        QCOMPARE(form.settingsPath(), config);
        form.EDirTo->setText("/home/u/Фонотека");
    }
    QCOMPARE(boxes.messages, QStringList());
    // Works on a copy, because replace() changes the array in place and the original lines are
    // needed for the comparison of the file on the stick.
    const QByteArray changed = QByteArray(lines).replace(
        QStringLiteral("Музыка").toUtf8(), QStringLiteral("Фонотека").toUtf8());
    QCOMPARE(readAll(config), changed);
    QCOMPARE(readAll(app + "/ops.txt"), lines);
    {
        // The second start has a file in both places. It must take the one in the configuration
        // folder, the only one that holds the new value.
        TFormAF again(app);
        QCOMPARE(again.EDirTo->text(), QStringLiteral("/home/u/Фонотека"));
    }
}

// A start and an exit over every kind of settings file that went wrong for
// users: nothing that was theirs changes by a byte (a backup may be added),
// every failure is reported with its reason, and the next start finds the
// settings they had. "app" is the program's folder, "user" holds the
// user's other files.
void TestSettings::faultsLoseNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("startReason"); // in the start-up message; "" none
    QTest::addColumn<QString>("exitReason"); // in the exit message; "" none
    QTest::addColumn<QString>("settingsAt"); // the file the exit writes; "" none
    QTest::addColumn<QString>("nextDir"); // EDir at the next start; %A the program's folder

    const QString notRead = QStringLiteral("could not be read at start");
    QTest::newRow("full disk") << "full disk"
                               << ""
                               << "No space left on device"
                               << ""
                               << "/music/in";
    for (const char *kind : { "binary", "BOM only", "UTF-16 without BOM", "no =" })
        QTest::addRow("no names (%s), a backup there", kind)
            << QString("no names, %1").arg(kind) << ""
            << ""
            << "app/ops.txt"
            << "";
    QTest::newRow("backup name a link to a document") << "backup link"
                                                      << ""
                                                      << ""
                                                      << "app/ops.txt"
                                                      << "";
    // The settings cannot be read at the start, so the exit has to refuse to write: otherwise
    // fields that were never filled from the file would replace the user's folders. The pipe and
    // the folder rows expect the same refusal.
    QTest::newRow("I/O error at start") << "EIO"
                                        << "Input/output error" << notRead << ""
                                        << "/music/in";
    // The document holds none of the names, so the link is replaced by a settings file of its own.
    // The document must keep its bytes.
    QTest::newRow("a link to a document") << "link to document"
                                          << ""
                                          << ""
                                          << "app/ops.txt"
                                          << "";
    // Here the target is a settings file, so the exit writes through the link. app/ops.txt has to
    // remain the same link, and only user/settings.txt may change.
    QTest::newRow("a link to a settings file") << "link to settings"
                                               << ""
                                               << ""
                                               << "user/settings.txt"
                                               << "/music/in";
    QTest::newRow("a dangling link") << "dangling link"
                                     << ""
                                     << ""
                                     << "app/ops.txt"
                                     << "%A";
    QTest::newRow("a pipe") << "pipe"
                            << "not a regular file" << notRead << ""
                            << "";
    QTest::newRow("a folder") << "folder"
                              << "Is a directory" << notRead << ""
                              << "";
    // Renaming a new file over this one would succeed, as that needs write permission on the
    // folder only. The row requires the program to respect the file's own permission and report
    // it.
    QTest::newRow("read-only file") << "read-only"
                                    << ""
                                    << "Permission denied"
                                    << ""
                                    << "/music/in";
}

// Sets up one fault, records the tree, runs a start and an exit with a changed field, and compares
// the tree again. After that it removes the fault where it can and starts once more. The steps
// depend on this order: the first snapshot must contain the fault but nothing the program did.
void TestSettings::faultsLoseNothing()
{
    QFETCH(QString, fault);
    QFETCH(QString, startReason);
    QFETCH(QString, exitReason);
    QFETCH(QString, settingsAt);
    QFETCH(QString, nextDir);

    const QByteArray settings = "EDir.Text=/music/in\r\nEDelDir.Text=/music/del\r\n"
                                "EDirTo.Text=/music/lib\r\n";
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path();
    for (const char *folder : { "app", "user" })
        QVERIFY(QDir(root).mkpath(folder));
    QString app = tmp.filePath("app");
    QString nextApp = app;
    const QString ops = app + "/ops.txt";
    writeAll(tmp.filePath("user/doc.txt"), "the user's own notes\n");
    qputenv("XDG_CONFIG_HOME", tmp.filePath("config").toUtf8());

    // The FUSE server outlives the undo steps, which unmount it and wait for
    // it to end.
    QProcess fuse;
    // Undone at the end of the row, mounts first.
    QList<std::function<void()>> undo;
    // Runs on every way out, including the early returns of QVERIFY and QSKIP. It is declared
    // after tmp and fuse and so runs before either is destroyed: mounts are gone before the folder
    // is deleted, and the server can still be waited for.
    const auto undoAll = qScopeGuard([&] {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            (*it)();
    });
    QString snapshotRoot = root;

    if (fault == "full disk") {
        if (!isRoot())
            QSKIP("mounting a tmpfs needs root");
        const QByteArray where = QFile::encodeName(app);
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP(qPrintable("no tmpfs mount here: " + qt_error_string(errno)));
        undo.append([where] { ::umount2(where.constData(), MNT_DETACH); });
        // Written before the disk is filled, while there is still room for it.
        writeAll(ops, settings);
        // Filled to the last byte.
        const int fd = ::open(
            QFile::encodeName(app + "/filler").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray block(4096, 'x');
        // Writes whole blocks until a write fails. errno is checked straight away, before another
        // call can change it, to make sure that the disk is full and nothing else went wrong.
        // Single bytes then use up what may be left of the last block.
        while (::write(fd, block.constData(), size_t(block.size())) > 0) { }
        QCOMPARE(errno, ENOSPC);
        while (::write(fd, block.constData(), 1) > 0) { }
        ::close(fd);
    } else if (fault.startsWith("no names")) {
        // "no names, " is 10 characters long, so "no names, binary" leaves "binary". The last
        // kind, "no =", falls to the final branch: its line has the name EDir.Text but no "=",
        // which counts as no name found.
        const QString kind = fault.mid(10);
        QByteArray bytes;
        if (kind == "binary")
            bytes = QByteArray("\x00\x01\x7f\xff\xfe\x10", 6);
        else if (kind == "BOM only")
            bytes = "\xef\xbb\xbf";
        else if (kind == "UTF-16 without BOM")
            bytes = QByteArray("E\0D\0i\0r\0.\0T\0e\0x\0t\0=\0/\0a\0", 24);
        else
            bytes = "EDir.Text /music/in\r\n";
        writeAll(ops, bytes);
        writeAll(ops + ".bak", "the user's own backup\n");
    } else if (fault == "backup link") {
        writeAll(ops, "[folders]\r\n");
        // A relative target is resolved from the folder that holds the link, so this leads from
        // app to user/doc.txt. A backup written through it would destroy the document.
        QVERIFY(QFile::link("../user/doc.txt", ops + ".bak"));
    } else if (fault == "EIO") {
        if (!isRoot())
            QSKIP("mounting a FUSE file system here needs root");
        const QString script = qEnvironmentVariable("ZAMVERO_PLAIN_FUSE");
        QVERIFY2(QFileInfo(script).isFile(), "ZAMVERO_PLAIN_FUSE names no file");
        if (!QFileInfo::exists("/dev/fuse")
            || QProcess::execute("/usr/bin/python3", { "-c", "import fusepy" }) != 0)
            QSKIP("no /dev/fuse or no python3-fusepy");
        // The program runs from the FUSE folder; its files lie in "back".
        QVERIFY(QDir(root).mkpath("back"));
        writeAll(tmp.filePath("back/ops.txt"), settings);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PLAIN_FUSE_EIO", "ops.txt");
        fuse.setProcessEnvironment(env);
        fuse.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString mnt = tmp.filePath("mnt");
        QVERIFY(QDir(root).mkpath("mnt"));
        fuse.start("/usr/bin/python3", { script, tmp.filePath("back"), mnt });
        QVERIFY(fuse.waitForStarted());
        const QByteArray where = QFile::encodeName(mnt);
        undo.append([where, &fuse] {
            ::umount2(where.constData(), MNT_DETACH);
            // Unmounting makes the server end by itself; it is killed only if that takes more than
            // 30 seconds.
            if (!fuse.waitForFinished(30000))
                fuse.kill();
        });
        // A started process has not necessarily mounted anything yet, so this waits until the file
        // can be seen through the mount.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mnt + "/ops.txt"), 30000);
        // The program runs on the mount, where the fault is, while the next start uses the backing
        // folder directly and so finds the same file readable.
        app = mnt;
        nextApp = tmp.filePath("back");
        // The mount's files are the backing folder's: only those are compared.
        snapshotRoot = tmp.filePath("back");
    } else if (fault == "link to document") {
        QVERIFY(QFile::link("../user/doc.txt", ops));
    } else if (fault == "link to settings") {
        writeAll(tmp.filePath("user/settings.txt"), settings);
        QVERIFY(QFile::link("../user/settings.txt", ops));
    } else if (fault == "dangling link") {
        QVERIFY(QFile::link("../user/gone.txt", ops));
    } else if (fault == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(ops).constData(), 0644), 0);
    } else if (fault == "folder") {
        QVERIFY(QDir().mkpath(ops));
    } else if (fault == "read-only") {
        writeAll(ops, settings);
        QVERIFY(QFile::setPermissions(ops, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }

    const QMap<QString, Entry> before = snapshot(snapshotRoot);
    ModalAnswerer boxes(ModalAnswerer::Scope::MessageBoxes);
    {
        TFormAF form(app);
        QCOMPARE(boxes.messages.size(), startReason.isEmpty() ? 0 : 1);
        if (!startReason.isEmpty())
            QVERIFY2(boxes.messages.at(0).contains(startReason), qPrintable(boxes.messages.at(0)));
        // Leaves only the messages of the exit for the count after the block.
        boxes.clear();
        // Gives the exit something new to write. The value also proves later that the expected
        // file was really written and not merely left as it was.
        form.EDirTo->setText("/music/new");
    }
    // The exit's message names the file and the reason.
    QCOMPARE(boxes.messages.size(), exitReason.isEmpty() ? 0 : 1);
    if (!exitReason.isEmpty()) {
        QVERIFY2(boxes.messages.at(0).startsWith(app + "/ops.txt: ")
                && boxes.messages.at(0).contains(exitReason),
            qPrintable(boxes.messages.at(0)));
    }

    const QMap<QString, Entry> after = snapshot(snapshotRoot);
    // "app/ops.txt" in most rows, but "ops.txt" for the I/O error, where the snapshot is taken of
    // the backing folder itself.
    const QString appRel = QDir(snapshotRoot).relativeFilePath(nextApp + "/ops.txt");
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // Leaves out only the file the exit is meant to write. With an empty settingsAt nothing is
        // left out, so ops.txt itself must be unchanged.
        if (it.key() == settingsAt || (it.key() == appRel && settingsAt == appRel))
            continue;
        // For a key that is gone, value() gives a default Entry of type '?', which equals none of
        // the recorded kinds here, so a deleted file is reported as changed as well.
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + " changed"));
    }
    int backups = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.contains(it.key()) || it.key() == settingsAt)
            continue;
        // Only a backup is new, holding what stood at ops.txt.
        QVERIFY2(it.key().startsWith("app/ops.txt.") && it.key().endsWith(".bak"),
            qPrintable(it.key() + " appeared"));
        // Type and contents must match what stood at ops.txt, so a link is kept as a link and not
        // as a copy of its target. The permission bits are not compared for a backup.
        QCOMPARE(it.value().type, before.value(appRel).type);
        QCOMPARE(it.value().data, before.value(appRel).data);
        ++backups;
    }
    QVERIFY(backups <= 1);
    if (!settingsAt.isEmpty())
        QCOMPARE(
            settings::parse(readAll(tmp.filePath(settingsAt))).dirTo, QByteArray("/music/new"));
    // No temporary file is left anywhere.
    for (const QString &key : after.keys())
        QVERIFY2(!key.endsWith(".tmp"), qPrintable(key));

    // The next start, with the fault gone where it can go.
    if (fault == "full disk")
        QVERIFY(QFile::remove(app + "/filler"));
    // The pipe or the folder still stands at ops.txt, so another start would meet the same fault;
    // the nextDir of these rows is not used.
    if (fault == "pipe" || fault == "folder")
        return;
    boxes.clear();
    // Destroyed before undoAll runs, so its own exit still finds the mounted folder. What it
    // writes no longer matters, since both snapshots have been compared by now.
    TFormAF next(nextApp);
    QCOMPARE(boxes.messages, QStringList());
    QCOMPARE(next.EDir->text(), QString(nextDir).replace("%A", nextApp));
}

// QTEST_MAIN creates the QApplication that the windows need and runs the slots. The generated moc
// file is included below it because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
