// The safe move under faults: whatever happens, afterwards either the source
// is whole or the target is whole and the source gone; never both missing,
// never a partial file, never an overwritten file, no temporary file left.
#include "FileSystem.h"
#include "FileSystemDetail.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

QByteArray pattern(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 4099) & 0xff);
    return data;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(data), data.size());
}

// The bytes at path, or a null array when nothing is there.
QByteArray contents(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray data = f.readAll();
    if (data.isNull())
        data = QByteArray("", 0); // empty but present
    return data;
}

bool present(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

dev_t deviceOf(const QString &path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_dev;
}

// A tmpfs mounted on a folder for the length of a test (root only).
class TmpfsMount
{
public:
    TmpfsMount(const QString &folder, const char *options)
        : m_folder(QFile::encodeName(folder))
    {
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options) == 0;
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool makeReadOnly()
    {
        return ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)
            == 0;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// The move across file systems: through moveFile (unnamed temporary file) or
// the inner step with a named temporary file. 0 or the error number.
int moveAcross(const QString &source, const QString &target, bool unnamedTemp)
{
    if (!unnamedTemp)
        return fsys::detail::moveAcross(
            QFile::encodeName(source), QFile::encodeName(target), false);
    int e = 0;
    if (fsys::moveFile(source, target, &e))
        return 0;
    return e ? e : -1;
}

bool isRoot()
{
    return ::geteuid() == 0;
}

// A folder on a tmpfs other than the one QTemporaryDir uses by default.
QString shmTemplate()
{
    return QStringLiteral("/dev/shm/zamvero-movefile-XXXXXX");
}

} // namespace

class TestMoveFile : public QObject
{
    Q_OBJECT

private slots:
    void sameFileSystem_data();
    void sameFileSystem();
    void acrossFileSystems_data();
    void acrossFileSystems();
    void acrossTargetExists_data();
    void acrossTargetExists();
    void tmpfsTooSmall_data();
    void tmpfsTooSmall();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void sourceGoneBeforeMove_data();
    void sourceGoneBeforeMove();
};

void TestMoveFile::sameFileSystem_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<int>("error");

    QTest::newRow("plain file") << "plain" << true << 0;
    QTest::newRow("target exists") << "target exists" << false << EEXIST;
    QTest::newRow("target is a folder") << "target folder" << false << EEXIST;
    QTest::newRow("target's folder missing") << "no target folder" << false << ENOENT;
    QTest::newRow("source missing") << "no source" << false << ENOENT;
    QTest::newRow("source is a folder") << "source folder" << false << EISDIR;
    QTest::newRow("source is a pipe") << "source pipe" << false << EINVAL;
    QTest::newRow("source and target the same") << "same" << false << EEXIST;
    QTest::newRow("link to a file moves as a link") << "link" << true << 0;
    QTest::newRow("dangling link") << "dangling" << false << EINVAL;
}

void TestMoveFile::sameFileSystem()
{
    QFETCH(QString, kind);
    QFETCH(bool, moves);
    QFETCH(int, error);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString from = tmp.filePath("from");
    const QString to = tmp.filePath("to");
    QVERIFY(QDir().mkpath(from) && QDir().mkpath(to));
    QString source = from + "/a.mp3";
    QString target = to + "/a.mp3";
    const QByteArray data = pattern(10000);
    const QByteArray old = "the file already in the library";

    if (kind == "source folder")
        QVERIFY(QDir().mkpath(source));
    else if (kind == "source pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0644), 0);
    else if (kind == "link")
        QVERIFY(QFile::link(tmp.filePath("real.mp3"), source));
    else if (kind == "dangling")
        QVERIFY(QFile::link(tmp.filePath("nowhere.mp3"), source));
    if (kind == "link")
        writeFile(tmp.filePath("real.mp3"), data);
    else if (kind != "no source" && !present(source))
        writeFile(source, data);
    if (kind == "target exists")
        writeFile(target, old);
    if (kind == "target folder")
        QVERIFY(QDir().mkpath(target));
    if (kind == "no target folder")
        target = to + "/missing/a.mp3";
    if (kind == "same")
        target = source;

    int e = 0;
    QCOMPARE(fsys::moveFile(source, target, &e), moves);
    QCOMPARE(e, error);
    if (kind == "link") {
        QVERIFY(!present(source));
        QCOMPARE(QFileInfo(target).symLinkTarget(), tmp.filePath("real.mp3"));
        QCOMPARE(contents(target), data);
    } else if (moves) {
        QVERIFY(!present(source));
        QCOMPARE(contents(target), data);
    } else if (kind == "target exists") {
        QCOMPARE(contents(source), data);
        QCOMPARE(contents(target), old);
    } else if (kind == "target folder" || kind == "no target folder" || kind == "same") {
        QCOMPARE(contents(source), data);
    } else if (kind == "source pipe" || kind == "source folder" || kind == "dangling") {
        QVERIFY(present(source));
        QVERIFY(!present(target));
    } else if (kind == "no source") {
        QVERIFY(!present(target));
    }
}

void TestMoveFile::acrossFileSystems_data()
{
    QTest::addColumn<bool>("unnamedTemp");
    QTest::addColumn<bool>("toTmpfs");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("link");

    QTest::newRow("disk to tmpfs") << true << true << qsizetype(3 << 20) << false;
    QTest::newRow("tmpfs to disk") << true << false << qsizetype(3 << 20) << false;
    QTest::newRow("empty file") << true << true << qsizetype(0) << false;
    QTest::newRow("named temporary file") << false << true << qsizetype(3 << 20) << false;
    QTest::newRow("named temporary file to disk") << false << false << qsizetype(100001) << false;
    QTest::newRow("link moves as a link") << true << true << qsizetype(10) << true;
}

void TestMoveFile::acrossFileSystems()
{
    QFETCH(bool, unnamedTemp);
    QFETCH(bool, toTmpfs);
    QFETCH(qsizetype, size);
    QFETCH(bool, link);

    QTemporaryDir disk;
    QTemporaryDir shm(shmTemplate());
    QVERIFY(disk.isValid() && shm.isValid());
    if (deviceOf(disk.path()) == deviceOf(shm.path()))
        QSKIP("the temporary folder and /dev/shm are on one file system");

    const QString source = (toTmpfs ? disk : shm).filePath("a.mp3");
    const QString targetFolder = (toTmpfs ? shm : disk).path();
    const QString target = targetFolder + "/b.mp3";
    const QString real = disk.filePath("real.mp3");
    const QByteArray data = pattern(size);
    writeFile(link ? real : source, data);
    if (link)
        QVERIFY(QFile::link(real, source));
    // Permission bits and times that differ from what a new file would get.
    const QByteArray src = QFile::encodeName(source);
    if (!link) {
        QCOMPARE(::chmod(src.constData(), 0640), 0);
        const struct timespec times[2] = { { 1000000000, 0 }, { 1000000123, 456789 } };
        QCOMPARE(::utimensat(AT_FDCWD, src.constData(), times, 0), 0);
    }

    QCOMPARE(moveAcross(source, target, unnamedTemp), 0);
    QVERIFY(!present(source));
    QCOMPARE(contents(target), data);
    QCOMPARE(entriesOf(targetFolder), QStringList { "b.mp3" }); // no temporary file left
    if (link) {
        QCOMPARE(QFileInfo(target).symLinkTarget(), real);
    } else {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(st.st_mtim.tv_sec, time_t(1000000123));
        QCOMPARE(st.st_mtim.tv_nsec, 456789L);
    }
}

void TestMoveFile::acrossTargetExists_data()
{
    QTest::addColumn<bool>("unnamedTemp");
    QTest::newRow("unnamed temporary file") << true;
    QTest::newRow("named temporary file") << false;
}

void TestMoveFile::acrossTargetExists()
{
    QFETCH(bool, unnamedTemp);
    QTemporaryDir disk;
    QTemporaryDir shm(shmTemplate());
    QVERIFY(disk.isValid() && shm.isValid());
    const QString source = disk.filePath("a.mp3");
    const QString target = shm.filePath("a.mp3");
    const QByteArray data = pattern(200000);
    writeFile(source, data);
    writeFile(target, "older");

    QCOMPARE(moveAcross(source, target, unnamedTemp), EEXIST);
    QCOMPARE(contents(source), data);
    QCOMPARE(contents(target), QByteArray("older"));
    QCOMPARE(entriesOf(shm.path()), QStringList { "a.mp3" });
}

void TestMoveFile::tmpfsTooSmall_data()
{
    acrossTargetExists_data();
}

void TestMoveFile::tmpfsTooSmall()
{
    QFETCH(bool, unnamedTemp);
    if (!isRoot())
        QSKIP("mounting a small tmpfs needs root");
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    const QString small = disk.filePath("small");
    QVERIFY(QDir().mkpath(small));
    TmpfsMount mount(small, "size=1m");
    QVERIFY2(mount.mounted(), strerror(errno));

    const QString source = disk.filePath("a.mp3");
    const QByteArray data = pattern(3 << 20);
    writeFile(source, data);
    const QString target = small + "/a.mp3";

    QCOMPARE(moveAcross(source, target, unnamedTemp), ENOSPC);
    QCOMPARE(contents(source), data);
    QVERIFY(entriesOf(small).isEmpty());
    // The space of the partial copy is given back.
    QFile probe(small + "/probe");
    QVERIFY(probe.open(QIODevice::WriteOnly));
    QCOMPARE(probe.write(pattern(900 << 10)), qint64(900 << 10));
    QVERIFY(probe.flush());
}

void TestMoveFile::readOnlyFolder_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("within one file system") << "same";
    QTest::newRow("target folder on another file system") << "target";
    QTest::newRow("source folder on another file system") << "source";
}

void TestMoveFile::readOnlyFolder()
{
    QFETCH(QString, where);
    QTemporaryDir disk;
    QTemporaryDir shm(shmTemplate());
    QVERIFY(disk.isValid() && shm.isValid());
    const QByteArray data = pattern(300000);

    // Root passes over permission bits, so as root the read-only folder is a
    // read-only tmpfs mount; otherwise a folder without write permission.
    const QString locked = isRoot() || where == "same" ? disk.filePath("locked") : shm.path();
    QVERIFY(QDir().mkpath(locked));
    std::unique_ptr<TmpfsMount> mount;
    if (isRoot()) {
        mount = std::make_unique<TmpfsMount>(locked, "size=8m");
        QVERIFY2(mount->mounted(), strerror(errno));
    }
    QString source;
    QString target;
    if (where == "same") {
        QVERIFY(QDir().mkpath(locked + "/lib"));
        source = isRoot() ? locked + "/a.mp3" : disk.filePath("a.mp3");
        target = locked + "/lib/a.mp3";
    } else if (where == "target") {
        source = disk.filePath("a.mp3");
        target = locked + "/a.mp3";
    } else {
        source = locked + "/a.mp3";
        target = disk.filePath("a.mp3");
    }
    writeFile(source, data);
    const QString lockedFolder = QFileInfo(target).path() == disk.path() ? QFileInfo(source).path()
                                                                         : QFileInfo(target).path();
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(
            lockedFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    if (mount)
        QVERIFY(mount->makeReadOnly());
    else
        QVERIFY(
            QFile::setPermissions(lockedFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    int e = 0;
    QVERIFY(!fsys::moveFile(source, target, &e));
    QVERIFY2(e == EROFS || e == EACCES, strerror(e));
    QCOMPARE(contents(source), data);
    QVERIFY(!present(target));
    QCOMPARE(entriesOf(QFileInfo(target).path()).filter(".zamvero"), QStringList());
}

void TestMoveFile::sourceGoneBeforeMove_data()
{
    QTest::addColumn<bool>("across");
    QTest::newRow("within one file system") << false;
    QTest::newRow("across file systems") << true;
}

void TestMoveFile::sourceGoneBeforeMove()
{
    QFETCH(bool, across);
    QTemporaryDir disk;
    QTemporaryDir shm(shmTemplate());
    QVERIFY(disk.isValid() && shm.isValid());
    const QString source = disk.filePath("a.mp3");
    const QString targetFolder = across ? shm.path() : disk.filePath("lib");
    QVERIFY(QDir().mkpath(targetFolder));
    writeFile(source, "x");
    QVERIFY(QFile::remove(source));

    int e = 0;
    QVERIFY(!fsys::moveFile(source, targetFolder + "/a.mp3", &e));
    QCOMPARE(e, ENOENT);
    QVERIFY(entriesOf(targetFolder).isEmpty());
}

QTEST_GUILESS_MAIN(TestMoveFile)
#include "tst_movefile.moc"
