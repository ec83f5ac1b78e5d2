// File and folder names that are not UTF-8 (Windows-1251 names copied from old
// Windows disks, bytes valid in no code page) or hold control characters:
// scanned, shown readably, played, their tags read, and moved by Del, Ins and
// Shift+Ins under exactly the bytes they had. Also a name that holds a zero byte, which must never
// reach the system.
#include "DirectoryList.h"
#include "Main.h"
#include "MainWindowFixture.h"
#include "ModalAnswerer.h"
#include "MoveRenFile.h"
#include "TagBytes.h"
#include "WavWriter.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMoveFailed = QStringLiteral("Ошибка переноса файла!(Error) ");
// "Песня" and "Сборник" in Windows-1251.
const QByteArray kSong1251("\xcf\xe5\xf1\xed\xff");
const QByteArray kCollection1251("\xd1\xe1\xee\xf0\xed\xe8\xea");

// One second of a tone: a file the engine plays whatever its name ends in.
QByteArray toneWav()
{
    return support::toneWav(1, 8000, 1, 8000.0 / 32768);
}

// An ID3v1 trailer with a title only; the field keeps every byte of it.
QByteArray id3v1Title(const QByteArray &title)
{
    return tagbytes::v1Block(title, {}, {}, {}, {}, 255);
}

// The fixtures are made and read by their bytes: through QString a name that
// is not UTF-8 would not survive.
void makeFolders(const QByteArray &path)
{
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path.at(i) == '/')
            ::mkdir(path.left(i).constData(), 0755);
    }
    struct stat st;
    QVERIFY2(::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode), path.constData());
}

void writeBytes(const QByteArray &path, const QByteArray &data)
{
    makeFolders(path.left(path.lastIndexOf('/')));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}

QByteArray readBytes(const QByteArray &path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

// Every file below root, by its path below root, with its bytes.
void collect(const QByteArray &root, const QByteArray &rel, QMap<QByteArray, QByteArray> &out)
{
    DIR *dir = ::opendir((root + rel).constData());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = rel + name;
        struct stat st;
        if (::lstat((root + path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            collect(root, path + '/', out);
        else
            out.insert(path, readBytes(root + path));
    }
    ::closedir(dir);
}

// Removes everything below root, by bytes; QTemporaryDir goes by text and
// cannot name what lies below a name that is not UTF-8.
void removeBelow(const QByteArray &root)
{
    DIR *dir = ::opendir(root.constData());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = root + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            removeBelow(path);
            ::rmdir(path.constData());
        } else {
            ::unlink(path.constData());
        }
    }
    ::closedir(dir);
}

QMap<QByteArray, QByteArray> filesUnder(const QString &root)
{
    QMap<QByteArray, QByteArray> out;
    collect(QFile::encodeName(root) + '/', QByteArray(), out);
    return out;
}

} // namespace

class TestNames : public QObject, protected support::MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void names_data();
    void names();
    void zeroInNameRefused_data();
    void zeroInNameRefused();

private:
    // The row of the entry whose path is src/rel, -1 when none.
    int rowOf(const QByteArray &rel) const;
    QByteArray src() const { return QFile::encodeName(m_tmp->filePath("src")); }

    TOKRightDlg *m_dialog = nullptr; // the window's child
};

void TestNames::init()
{
    QVERIFY(setUpWindow({ "src", "del", "lib" }));
    m_dialog = new TOKRightDlg(m_window.get());
    m_window->setMoveDialog(m_dialog);
    m_window->EDir->setText(m_tmp->filePath("src"));
    m_window->EDelDir->setText(m_tmp->filePath("del"));
    m_window->EDirTo->setText(m_tmp->filePath("lib"));
    m_window->CBDirSave->setChecked(true);
}

void TestNames::cleanup()
{
    m_window.reset(); // and the dialog, its child
    // Names QTemporaryDir cannot remove go first.
    removeBelow(QFile::encodeName(m_tmp->path()));
    tearDownWindow();
}

int TestNames::rowOf(const QByteArray &rel) const
{
    for (int i = 0; i < m_window->LBFiles->count(); ++i) {
        if (m_window->entryPath(i) == src() + '/' + rel)
            return i;
    }
    return -1;
}

void TestNames::names_data()
{
    QTest::addColumn<QByteArray>("rel"); // the file below the source folder
    QTest::addColumn<QString>("shown"); // how the list shows that part of the entry
    QTest::addColumn<QString>("command");

    const struct
    {
        const char *name;
        QByteArray rel;
        QString shown;
    } names[] = {
        { "Windows-1251 name", kSong1251 + ".mp3", QStringLiteral("Песня.mp3") },
        { "Windows-1251 folder and name",
            QByteArray("\xd0\xee\xea/\xc6\xe8\xe2\xee\xe9/") + kSong1251 + ".mp3",
            QStringLiteral("Рок/Живой/Песня.mp3") },
        { "byte valid in no code page", QByteArray("\xd0\xee\xea/a\x98z.mp3"),
            QStringLiteral("Рок/a\uFFFDz.mp3") },
        { "UTF-8 name", QStringLiteral("Джаз/Песня.mp3").toUtf8(),
            QStringLiteral("Джаз/Песня.mp3") },
        // Each name of a path by its own code page.
        { "Windows-1251 name under a UTF-8 folder",
            QStringLiteral("Входящие/").toUtf8() + kSong1251 + ".mp3",
            QStringLiteral("Входящие/Песня.mp3") },
        { "UTF-8 name under a Windows-1251 folder",
            "\xd0\xee\xea/" + QStringLiteral("Песня.mp3").toUtf8(),
            QStringLiteral("Рок/Песня.mp3") },
        { "both nested deeper",
            QStringLiteral("Входящие/").toUtf8() + "\xd0\xee\xea/"
                + QStringLiteral("Джаз/").toUtf8() + "\xc6\xe8\xe2\xee\xe9/" + kSong1251 + ".mp3",
            QStringLiteral("Входящие/Рок/Джаз/Живой/Песня.mp3") },
        // Control characters show as their pictures in the list, the tag
        // panel's caption and the move dialog; the commands use the bytes.
        { "line feed in a name", QByteArray("a\nb.mp3"), QStringLiteral("a\u240Ab.mp3") },
        { "carriage return in a name", QByteArray("c\rd.mp3"), QStringLiteral("c\u240Dd.mp3") },
        { "tab in a folder name", QByteArray("x\ty/e\t.mp3"),
            QStringLiteral("x\u2409y/e\u2409.mp3") },
    };
    for (const auto &n : names) {
        for (const char *command : { "Enter", "Del", "Ins", "Shift+Ins" })
            QTest::addRow("%s, %s", n.name, command) << n.rel << n.shown << QString(command);
    }
}

void TestNames::names()
{
    QFETCH(QByteArray, rel);
    QFETCH(QString, shown);
    QFETCH(QString, command);

    // Shift+Ins proposes the old name only when the tag gives none.
    const QByteArray audio
        = toneWav() + (command == "Shift+Ins" ? QByteArray() : id3v1Title(kSong1251));
    const QByteArray segments = "segments of " + rel;
    writeBytes(src() + '/' + rel, audio);
    writeBytes(src() + '/' + rel + ".seg", segments);
    // A library folder with a Windows-1251 name for the move dialog to enter.
    makeFolders(QFile::encodeName(m_tmp->filePath("lib/")) + kCollection1251);

    // Without subfolders only the source folder's own files are listed.
    m_window->CBSubDir->setChecked(false);
    m_window->Button2Click();
    QCOMPARE(rowOf(rel) >= 0, !rel.contains('/'));
    m_window->CBSubDir->setChecked(true);
    m_window->Button2Click();
    const int row = rowOf(rel);
    QVERIFY(row >= 0);
    QCOMPARE(m_window->LBFiles->item(row)->text(), m_tmp->filePath("src") + u'/' + shown);
    const int count = m_window->LBFiles->count();
    m_window->setListIndex(row);

    QMap<QByteArray, QByteArray> expected;
    const QByteArray name = rel.mid(rel.lastIndexOf('/') + 1);
    if (command == "Enter") {
        m_window->PlaySelected();
        QVERIFY(m_window->IsPlaying);
        QVERIFY(!m_window->LTime->text().isEmpty());
        QVERIFY2(m_window->GBUprFile->title().contains(shown.mid(shown.lastIndexOf(u'/') + 1)),
            qPrintable(m_window->GBUprFile->title()));
        QCOMPARE(m_window->LTitle->text(), QStringLiteral("Title  Песня"));
        m_window->StopPlayback();
        expected.insert("src/" + rel, audio);
        expected.insert("src/" + rel + ".seg", segments);
    } else if (command == "Del") {
        m_window->MoveToDeleted();
        expected.insert("del/" + name, audio);
        expected.insert("src/" + rel + ".seg", segments); // Del leaves the companion
    } else if (command == "Ins") {
        m_window->MoveToLibrary();
        expected.insert("lib/" + rel, audio);
        expected.insert("lib/" + rel + ".seg", segments);
    } else {
        QString label;
        QString source;
        ModalAnswerer driver(ModalAnswerer::only<TOKRightDlg>([&](TOKRightDlg *dlg) {
            source = dlg->LON->text();
            dlg->DLBox->setDirectory(m_tmp->filePath("lib"));
            dlg->StartIndex = dlg->DLBox->itemIndex();
            dlg->FormKeyUp(113); // F2: the first subfolder
            label = dlg->LabelND->text();
            dlg->OKBtn->click();
        }));
        m_window->MoveWithRename();
        QCOMPARE(driver.dialogShowings, 1);
        QCOMPARE(source, m_tmp->filePath("src") + u'/' + shown);
        QCOMPARE(label, m_tmp->filePath("lib/Сборник"));
        // The name offered and accepted is the old one, cleaned by the rule
        // for new names (a control character becomes a blank); the folders
        // keep their bytes.
        const QByteArray moved = rel.left(rel.size() - name.size())
            + TFormAF::SanitizeFileName(name.chopped(4)) + ".mp3";
        expected.insert("lib/" + kCollection1251 + '/' + moved, audio);
        expected.insert("lib/" + kCollection1251 + '/' + moved + ".seg", segments);
    }

    QCOMPARE(m_boxes->messages, QStringList());
    QCOMPARE(filesUnder(m_tmp->path()), expected);
    QCOMPARE(m_window->LBFiles->count(), command == "Enter" ? count : count - 1);
}

// A zero inside a tag title (ID3v1 fields keep every byte) or a typed name
// would cut the path short at the system; such a target is refused and
// nothing moves.
void TestNames::zeroInNameRefused_data()
{
    QTest::addColumn<bool>("fromTag");
    QTest::newRow("title from the tag") << true;
    QTest::newRow("typed name") << false;
}

void TestNames::zeroInNameRefused()
{
    QFETCH(bool, fromTag);
    const QByteArray audio = toneWav() + id3v1Title(fromTag ? QByteArray("Song\0Live", 9) : "Song");
    writeBytes(src() + "/a.mp3", audio);
    writeBytes(src() + "/a.mp3.seg", "segments");
    m_window->CBDirSave->setChecked(false);
    m_window->Button2Click();
    m_window->setListIndex(0);

    QString proposed;
    ModalAnswerer driver(ModalAnswerer::only<TOKRightDlg>([&](TOKRightDlg *dlg) {
        proposed = dlg->EN->text();
        dlg->DLBox->setDirectory(m_tmp->filePath("lib"));
        if (!fromTag)
            dlg->EN->setText(QStringLiteral("Song") + QChar(0) + QStringLiteral("Live"));
        dlg->OKBtn->click();
    }));
    m_window->MoveWithRename();
    if (fromTag)
        QCOMPARE(proposed, QStringLiteral("Song") + QChar(0) + QStringLiteral("Live"));

    // Either watcher may answer the message box.
    QCOMPARE(m_boxes->messages + driver.messages,
        QStringList { kMoveFailed + m_tmp->filePath("src/a.mp3") });
    QMap<QByteArray, QByteArray> expected;
    expected.insert("src/a.mp3", audio);
    expected.insert("src/a.mp3.seg", "segments");
    QCOMPARE(filesUnder(m_tmp->path()), expected);
    QCOMPARE(m_window->LBFiles->count(), 1);
    QCOMPARE(m_window->listIndex(), 0);
}

QTEST_MAIN(TestNames)
#include "tst_names.moc"
