// The safe move under faults: whatever happens, afterwards either the source
// is whole or the target is whole and the source gone; never both missing,
// never a partial file, never an overwritten file, no temporary file left.
#include "FileSystem.h"
#include "FileSystemDetail.h"

#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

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
    const QByteArray s = QFile::encodeName(source);
    const QByteArray t = QFile::encodeName(target);
    return (unnamedTemp ? fsys::moveFile(s, t) : fsys::detail::moveAcross(s, t, false)).error();
}

// Runs a function between the copy of the data and the removal of the source
// for the length of a test.
class AfterCopy
{
public:
    explicit AfterCopy(std::function<void()> f) { fsys::detail::setAfterCopyHook(std::move(f)); }
    ~AfterCopy() { fsys::detail::setAfterCopyHook({}); }
};

struct stat statOf(const QString &path, bool followLinks = true)
{
    struct stat st
    {
    };
    const QByteArray p = QFile::encodeName(path);
    if (followLinks)
        ::stat(p.constData(), &st);
    else
        ::lstat(p.constData(), &st);
    return st;
}

QByteArray linkText(const QString &path)
{
    char text[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return n < 0 ? QByteArray() : QByteArray(text, n);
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
    void sourceGoneBeforeMove();
    void sourceChangedDuringCopy_data();
    void sourceChangedDuringCopy();
    void unnamedTempCannotBeLinked();
    void linkReachesSameFile_data();
    void linkReachesSameFile();
    void canCreate_data();
    void canCreate();
    void staleTemps_data();
    void staleTemps();
    void killedMoveLeavesNothingForLong();
    void clonedMachineKeepsLiveTemp();
    void staleTempsOnFuse();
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
    QTest::newRow("zero byte in the target's name") << "zero in target" << false << EINVAL;
    QTest::newRow("zero byte in the source's name") << "zero in source" << false << EINVAL;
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

    if (kind == "zero in target")
        target = to + QStringLiteral("/a") + QChar(0) + QStringLiteral(".mp3");
    if (kind == "zero in source")
        source += QChar(0) + QStringLiteral("x");

    const fsys::Result moved = fsys::moveFile(QFile::encodeName(source), QFile::encodeName(target));
    QCOMPARE(moved.ok(), moves);
    QCOMPARE(moved.error(), error);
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
    } else if (kind.startsWith("zero")) {
        // The system never saw the path: nothing under the part before the
        // zero, the source whole.
        QCOMPARE(contents(from + "/a.mp3"), data);
        QCOMPARE(entriesOf(to), QStringList());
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

    const int e = fsys::moveFile(QFile::encodeName(source), QFile::encodeName(target)).error();
    QVERIFY2(e == EROFS || e == EACCES, strerror(e));
    QCOMPARE(contents(source), data);
    QVERIFY(!present(target));
    QCOMPARE(entriesOf(QFileInfo(target).path()).filter(".zamvero"), QStringList());
}

void TestMoveFile::sourceGoneBeforeMove()
{
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    const QString source = disk.filePath("a.mp3");
    const QString targetFolder = disk.filePath("lib");
    QVERIFY(QDir().mkpath(targetFolder));
    writeFile(source, "x");
    QVERIFY(QFile::remove(source));

    const fsys::Result moved
        = fsys::moveFile(QFile::encodeName(source), QFile::encodeName(targetFolder + "/a.mp3"));
    QCOMPARE(moved.error(), ENOENT);
    QVERIFY(entriesOf(targetFolder).isEmpty());
}

// Another program changes the source while a large file is being copied to
// another file system: the source stays as that program left it, the copy
// goes, and the move fails.
void TestMoveFile::sourceChangedDuringCopy_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("unnamedTemp");
    QTest::addColumn<int>("error");

    for (const bool unnamed : { true, false }) {
        const char *temp = unnamed ? "unnamed temporary file" : "named temporary file";
        QTest::addRow("appended to, %s", temp) << "append" << unnamed << fsys::kSourceChanged;
        QTest::addRow("replaced by another file, %s", temp)
            << "replace" << unnamed << fsys::kSourceChanged;
        QTest::addRow("rewritten in place, %s", temp)
            << "rewrite" << unnamed << fsys::kSourceChanged;
        QTest::addRow("cut short, %s", temp) << "truncate" << unnamed << fsys::kSourceChanged;
        QTest::addRow("vanished, %s", temp) << "remove" << unnamed << ENOENT;
    }
}

void TestMoveFile::sourceChangedDuringCopy()
{
    QFETCH(QString, change);
    QFETCH(bool, unnamedTemp);
    QFETCH(int, error);

    QTemporaryDir disk;
    QTemporaryDir shm(shmTemplate());
    QVERIFY(disk.isValid() && shm.isValid());
    if (deviceOf(disk.path()) == deviceOf(shm.path()))
        QSKIP("the temporary folder and /dev/shm are on one file system");
    const QString source = disk.filePath("a.mp3");
    const QString target = shm.filePath("a.mp3");
    const QByteArray data = pattern(1 << 20);
    writeFile(source, data);
    // An old time, so that any write during the copy shows in the time even
    // on file systems with coarse time stamps.
    const struct timespec old[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), old, 0), 0);

    QByteArray after = data; // what the source holds once the other program is done
    int copies = 0;
    AfterCopy hook([&] {
        ++copies;
        if (change == "append") {
            QFile f(source);
            QVERIFY(f.open(QIODevice::Append));
            f.write("more");
            after += "more";
        } else if (change == "replace") {
            after = "a new recording";
            writeFile(disk.filePath("new.mp3"), after);
            QVERIFY(::rename(QFile::encodeName(disk.filePath("new.mp3")).constData(),
                        QFile::encodeName(source).constData())
                == 0);
        } else if (change == "rewrite") {
            after.replace(0, 4, "EDIT");
            QFile f(source);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write("EDIT");
        } else if (change == "truncate") {
            after.truncate(1000);
            QVERIFY(QFile::resize(source, 1000));
        } else {
            after = QByteArray();
            QVERIFY(QFile::remove(source));
        }
    });

    QCOMPARE(moveAcross(source, target, unnamedTemp), error);
    QCOMPARE(copies, 1);
    QCOMPARE(contents(source), after);
    QCOMPARE(entriesOf(shm.path()), QStringList()); // no copy, no temporary file
}

namespace {

// Takes one capability out of the effective set of this process.
bool dropCapability(int capability)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[capability / 32].effective &= ~(1u << (capability % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

// Without /proc and without the privilege to link a file by its descriptor an
// unnamed temporary file cannot be given a name: the move copies into a
// hidden named one instead. Run in a child process with a mount namespace of
// its own, where /proc is covered by an empty tmpfs.
void TestMoveFile::unnamedTempCannotBeLinked()
{
    if (!isRoot())
        QSKIP("a mount namespace needs root");
    QTemporaryDir disk;
    QTemporaryDir shm(shmTemplate());
    QVERIFY(disk.isValid() && shm.isValid());
    const QString source = disk.filePath("a.mp3");
    const QString target = shm.filePath("b.mp3");
    const QByteArray data = pattern(3 << 20);
    writeFile(source, data);

    enum : int { kNoNamespace = 200, kProcStillThere = 201, kPrivilegeKept = 202 };
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", "/proc", "tmpfs", 0, "size=16k") != 0)
            ::_exit(kNoNamespace);
        if (::access("/proc/self/fd", F_OK) == 0)
            ::_exit(kProcStillThere);
        if (!dropCapability(CAP_DAC_READ_SEARCH))
            ::_exit(kPrivilegeKept);
        ::_exit(std::min(moveAcross(source, target, true), 199));
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace)
        QSKIP("no mount namespace here");
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(!present(source));
    QCOMPARE(contents(target), data);
    QCOMPARE(entriesOf(shm.path()), QStringList { "b.mp3" });
}

// A list entry that is a symbolic link: after the move the link reaches the
// same file, which itself is neither moved nor changed.
void TestMoveFile::linkReachesSameFile_data()
{
    QTest::addColumn<QString>("text"); // the link's text, "@" for the real file's absolute path
    QTest::addColumn<QString>(
        "targetFolder"); // below the temporary folder; "shm" another file system
    QTest::addColumn<bool>("keepsText");

    QTest::newRow("relative, resolves from the new folder too") << "../real/x.mp3"
                                                                << "lib" << true;
    QTest::newRow("relative, resolves to nothing from the new folder") << "../real/x.mp3"
                                                                       << "lib/deeper" << false;
    QTest::newRow("relative, names another file in the new folder") << "x.mp3"
                                                                    << "lib" << false;
    QTest::newRow("relative, to another file system") << "../real/x.mp3"
                                                      << "shm" << false;
    QTest::newRow("absolute") << "@"
                              << "lib/deeper" << true;
    QTest::newRow("absolute, to another file system") << "@"
                                                      << "shm" << true;
}

void TestMoveFile::linkReachesSameFile()
{
    QFETCH(QString, text);
    QFETCH(QString, targetFolder);
    QFETCH(bool, keepsText);

    QTemporaryDir tmp;
    QTemporaryDir shm(shmTemplate());
    QVERIFY(tmp.isValid() && shm.isValid());
    for (const char *folder : { "real", "src", "lib/deeper" })
        QVERIFY(QDir(tmp.path()).mkpath(folder));
    const QString real = tmp.filePath("real/x.mp3");
    const QByteArray data = pattern(5000);
    writeFile(real, data);
    // The same name beside the link and in the library, holding other files.
    writeFile(tmp.filePath("src/x.mp3"), "beside the link");
    writeFile(tmp.filePath("lib/x.mp3"), "another file");
    const QString linked = text == "@" ? real : text;
    const QString source = tmp.filePath("src/a.mp3");
    QVERIFY(QFile::link(linked, source));
    // What the link reaches, from its own folder.
    const QString pointed = text == "x.mp3" ? tmp.filePath("src/x.mp3") : real;
    const QByteArray pointedData = contents(pointed);
    const struct stat reached = statOf(source);
    const struct stat pointedBefore = statOf(pointed);
    QCOMPARE(reached.st_ino, pointedBefore.st_ino);

    const QString folder = targetFolder == "shm" ? shm.path() : tmp.filePath(targetFolder);
    const QString target = folder + "/a.mp3";
    const fsys::Result moved = fsys::moveFile(QFile::encodeName(source), QFile::encodeName(target));
    QVERIFY2(moved.ok(), strerror(moved.error()));

    QVERIFY(!present(source));
    QVERIFY(S_ISLNK(statOf(target, false).st_mode));
    const struct stat now = statOf(target);
    QCOMPARE(now.st_dev, reached.st_dev);
    QCOMPARE(now.st_ino, reached.st_ino);
    if (keepsText)
        QCOMPARE(linkText(target), QFile::encodeName(linked));
    else
        QVERIFY2(linkText(target).startsWith('/'), linkText(target).constData());
    // The file it points at stays where it was, as it was.
    const struct stat pointedAfter = statOf(pointed);
    QCOMPARE(pointedAfter.st_ino, pointedBefore.st_ino);
    QCOMPARE(pointedAfter.st_mtim.tv_nsec, pointedBefore.st_mtim.tv_nsec);
    QCOMPARE(contents(pointed), pointedData);
}

// Whether a new file could be made at a path: the test the move with rename
// asks of a companion's target before anything moves.
void TestMoveFile::canCreate_data()
{
    QTest::addColumn<QByteArray>("name"); // below the temporary folder
    QTest::addColumn<int>("error");
    QTest::newRow("free") << QByteArray("lib/a.mp3.seg") << 0;
    QTest::newRow("255 bytes") << "lib/" + QByteArray(255, 'x') << 0;
    QTest::newRow("256 bytes") << "lib/" + QByteArray(256, 'x') << ENAMETOOLONG;
    QTest::newRow("257 bytes of Cyrillic")
        << "lib/" + QStringLiteral("ж").repeated(126).toUtf8() + ".mp3.seg" << ENAMETOOLONG;
    QTest::newRow("folder still to be made") << QByteArray("lib/new/deeper/a.mp3.seg") << 0;
    QTest::newRow("too long below a folder still to be made")
        << "lib/new/" + QByteArray(256, 'x') << ENAMETOOLONG;
    QTest::newRow("a file there") << QByteArray("lib/taken") << EEXIST;
    QTest::newRow("a folder there") << QByteArray("lib") << EEXIST;
    QTest::newRow("a dangling link there") << QByteArray("lib/dangling") << EEXIST;
    QTest::newRow("zero byte") << QByteArray("lib/a\0b", 7) << EINVAL;
}

void TestMoveFile::canCreate()
{
    QFETCH(QByteArray, name);
    QFETCH(int, error);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir(tmp.path()).mkpath("lib"));
    writeFile(tmp.filePath("lib/taken"), "x");
    QVERIFY(QFile::link(tmp.filePath("nowhere"), tmp.filePath("lib/dangling")));
    const fsys::Result result = fsys::canCreate(QFile::encodeName(tmp.path()) + '/' + name);
    QCOMPARE(result.error(), error);
    QCOMPARE(entriesOf(tmp.filePath("lib")), (QStringList { "dangling", "taken" }));
}

namespace {

// A child process that runs until it is told to end: a live owner.
class LiveChild
{
public:
    LiveChild()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[1]);
            char c;
            while (::read(fds[0], &c, 1) < 0 && errno == EINTR) { }
            ::_exit(0);
        }
        ::close(fds[0]);
        m_write = fds[1];
    }
    ~LiveChild()
    {
        if (m_write >= 0)
            ::close(m_write); // the child reads the end and exits
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_write = -1;
};

// The id of a process that has ended and been reaped.
pid_t endedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The name's owner fields: machine, boot, namespace, pid, random.
QList<QByteArray> ownerFields(const QByteArray &name)
{
    return name.mid(14, name.size() - 18).split('-');
}

QByteArray withField(const QByteArray &name, int field, const QByteArray &value)
{
    QList<QByteArray> fields = ownerFields(name);
    fields[field] = value;
    return ".zamvero-move-" + fields.join('-') + ".tmp";
}

} // namespace

// Hidden temporary files in the target folder, as moves killed half-way left
// them where the file system has no unnamed temporary files: the next move
// into the folder with a named temporary file removes those whose owner is
// certainly gone and leaves every other file alone.
void TestMoveFile::staleTemps_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("removed");
    QTest::newRow("process ended") << "ended" << true;
    QTest::newRow("earlier boot of this machine") << "earlier boot" << true;
    QTest::newRow("process still running") << "running" << false;
    QTest::newRow("this process") << "self" << false;
    QTest::newRow("another machine") << "other machine" << false;
    // A sandbox's namespace that no process has any more: its movers are gone.
    QTest::newRow("a process-id namespace that is gone") << "other namespace" << true;
    // A live mover holds its temporary file's lock whatever its name says: a
    // machine cloned from this one's image names its boots with this
    // machine's id, and a sandbox's namespace may be one this process cannot
    // see.
    QTest::newRow("process ended, the lock held") << "ended, locked" << false;
    QTest::newRow("earlier boot, the lock held") << "earlier boot, locked" << false;
    QTest::newRow("gone namespace, the lock held") << "other namespace, locked" << false;
    QTest::newRow("a folder under an ended owner's name") << "ended, folder" << false;
    QTest::newRow("a link under an ended owner's name") << "ended, link" << false;
    QTest::newRow("no owner in the name") << "no owner" << false;
    QTest::newRow("an ended owner's name, not hidden") << "not hidden" << false;
    QTest::newRow("an ended owner's name, other ending") << "other ending" << false;
    QTest::newRow("pid with a leading zero") << "leading zero" << false;
    QTest::newRow("upper-case boot id") << "upper case" << false;
}

void TestMoveFile::staleTemps()
{
    QFETCH(QString, owner);
    QFETCH(bool, removed);

    QTemporaryDir disk;
    QTemporaryDir shm(shmTemplate());
    QVERIFY(disk.isValid() && shm.isValid());
    if (deviceOf(disk.path()) == deviceOf(shm.path()))
        QSKIP("the temporary folder and /dev/shm are on one file system");
    const QByteArray own = fsys::detail::tempNameFor(::getpid());
    if (ownerFields(own).size() != 5)
        QSKIP("no machine id or no /proc here: temporary files carry no owner");

    LiveChild live;
    QVERIFY(live.pid() > 0);
    const QByteArray ended = fsys::detail::tempNameFor(endedPid());
    QByteArray name;
    if (owner == "ended" || owner.startsWith("ended,"))
        name = ended;
    else if (owner.startsWith("earlier boot"))
        name = withField(own, 1, QByteArray(32, 'e'));
    else if (owner == "running")
        name = fsys::detail::tempNameFor(live.pid());
    else if (owner == "self")
        name = own;
    else if (owner == "other machine")
        name = withField(ended, 0, QByteArray(32, 'e'));
    else if (owner.startsWith("other namespace"))
        name = withField(ended, 2, "1" + ownerFields(ended)[2]);
    else if (owner == "no owner")
        name = ".zamvero-move-4f0c2a9e1b7d3c55.tmp";
    else if (owner == "not hidden")
        name = ended.mid(1);
    else if (owner == "other ending")
        name = ended + ".part";
    else if (owner == "leading zero")
        name = withField(ended, 3, "0" + ownerFields(ended)[3]);
    else if (owner == "upper case")
        name = withField(withField(own, 1, QByteArray(32, 'E')), 3, ownerFields(ended)[3]);
    const QString temp = shm.path() + u'/' + QString::fromLatin1(name);
    if (owner == "ended, folder")
        QVERIFY(QDir().mkpath(temp));
    else if (owner == "ended, link")
        QVERIFY(QFile::link(disk.filePath("elsewhere"), temp));
    else
        writeFile(temp, pattern(70000));
    // The lock a live mover holds, from another open file description.
    int locked = -1;
    const auto unlock = qScopeGuard([&] {
        if (locked >= 0)
            ::close(locked);
    });
    if (owner.endsWith(", locked")) {
        locked = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(locked >= 0);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        QVERIFY2(::fcntl(locked, F_OFD_SETLK, &lock) == 0, strerror(errno));
    }

    const QString source = disk.filePath("a.mp3");
    writeFile(source, "moved");
    QCOMPARE(moveAcross(source, shm.filePath("a.mp3"), false), 0);
    QCOMPARE(contents(shm.filePath("a.mp3")), QByteArray("moved"));
    QCOMPARE(present(temp), !removed);
    QCOMPARE(entriesOf(shm.path()).size(), removed ? 1 : 2);
}

// A move across file systems with a named temporary file, killed in the
// middle of its copy, leaves the file behind; the next move into the folder
// takes it away. Another mover, still at work, keeps its own and finishes.
void TestMoveFile::killedMoveLeavesNothingForLong()
{
    QTemporaryDir disk;
    QTemporaryDir shm(shmTemplate());
    QVERIFY(disk.isValid() && shm.isValid());
    if (deviceOf(disk.path()) == deviceOf(shm.path()))
        QSKIP("the temporary folder and /dev/shm are on one file system");
    if (ownerFields(fsys::detail::tempNameFor(::getpid())).size() != 5)
        QSKIP("no machine id or no /proc here: temporary files carry no owner");
    const QByteArray data = pattern(1 << 20);
    for (const char *name : { "killed.mp3", "working.mp3", "next.mp3" })
        writeFile(disk.filePath(name), data);

    // Each child moves one file with a named temporary file and stops in
    // the middle: the first is killed there, the second waits until told.
    enum : int { kNoPipe = 200 };
    auto moverStoppedInCopy = [&](const char *name, int &goOn) -> pid_t {
        int stopped[2];
        int resume[2];
        if (::pipe(stopped) != 0 || ::pipe(resume) != 0)
            return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(stopped[0]);
            ::close(resume[1]);
            fsys::detail::setAfterCopyHook([&] {
                char c = 0;
                if (::write(stopped[1], &c, 1) != 1)
                    ::_exit(kNoPipe);
                while (::read(resume[0], &c, 1) < 0 && errno == EINTR) { }
            });
            const QByteArray s = QFile::encodeName(disk.filePath(name));
            const QByteArray t = QFile::encodeName(shm.filePath(name));
            ::_exit(fsys::detail::moveAcross(s, t, false).error());
        }
        ::close(stopped[1]);
        ::close(resume[0]);
        char c;
        while (::read(stopped[0], &c, 1) < 0 && errno == EINTR) { }
        ::close(stopped[0]);
        goOn = resume[1];
        return child;
    };
    int killedResume = -1;
    int workingResume = -1;
    const pid_t working = moverStoppedInCopy("working.mp3", workingResume);
    QVERIFY(working > 0);
    const pid_t killed = moverStoppedInCopy("killed.mp3", killedResume);
    QVERIFY(killed > 0);
    QCOMPARE(::kill(killed, SIGKILL), 0);
    QCOMPARE(::waitpid(killed, nullptr, 0), killed);
    ::close(killedResume);
    const QStringList temps = entriesOf(shm.path());
    QCOMPARE(temps.size(), 2);
    QVERIFY(temps.at(0).startsWith(".zamvero-move-") && temps.at(1).startsWith(".zamvero-move-"));

    QCOMPARE(moveAcross(disk.filePath("next.mp3"), shm.filePath("next.mp3"), false), 0);
    const QString workingTemp
        = ownerFields(QFile::encodeName(temps.at(0))).value(3) == QByteArray::number(working)
        ? temps.at(0)
        : temps.at(1);
    QCOMPARE(ownerFields(QFile::encodeName(workingTemp)).value(3), QByteArray::number(working));
    QCOMPARE(entriesOf(shm.path()), (QStringList { workingTemp, "next.mp3" }));

    // The other mover finishes its move as if nothing had happened.
    ::close(workingResume);
    int status = 0;
    QCOMPARE(::waitpid(working, &status, 0), working);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(entriesOf(shm.path()), (QStringList { "next.mp3", "working.mp3" }));
    QCOMPARE(contents(shm.filePath("working.mp3")), data);
    // The killed move's source is whole.
    QCOMPARE(contents(disk.filePath("killed.mp3")), data);
}

// A FUSE file system, as user-space and network file systems are, has no
// unnamed temporary files: the move copies into a hidden temporary file that
// names its owner, and before that removes a dead owner's and keeps a live
// one's.
void TestMoveFile::staleTempsOnFuse()
{
    if (!isRoot())
        QSKIP("mounting a FUSE file system here needs root");
    const QString script = qEnvironmentVariable("ZAMVERO_PLAIN_FUSE");
    QVERIFY2(QFileInfo(script).isFile(), "ZAMVERO_PLAIN_FUSE names no file");
    if (!QFileInfo::exists("/dev/fuse")
        || QProcess::execute("/usr/bin/python3", { "-c", "import fusepy" }) != 0)
        QSKIP("no /dev/fuse or no python3-fusepy");
    if (ownerFields(fsys::detail::tempNameFor(::getpid())).size() != 5)
        QSKIP("no machine id or no /proc here: temporary files carry no owner");

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    for (const char *folder : { "disk", "back", "mnt" })
        QVERIFY(QDir(tmp.path()).mkpath(folder));
    const QString mnt = tmp.filePath("mnt");
    QProcess fuse;
    fuse.setProcessChannelMode(QProcess::ForwardedChannels);
    fuse.start("/usr/bin/python3", { script, tmp.filePath("back"), mnt });
    QVERIFY(fuse.waitForStarted());
    const auto unmount = qScopeGuard([&] {
        ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH);
        if (!fuse.waitForFinished(30000))
            fuse.kill();
    });
    QTRY_VERIFY_WITH_TIMEOUT(deviceOf(mnt) != deviceOf(tmp.path()), 30000);

    LiveChild live;
    QVERIFY(live.pid() > 0);
    const QString dead = QString::fromLatin1(fsys::detail::tempNameFor(endedPid()));
    const QString alive = QString::fromLatin1(fsys::detail::tempNameFor(live.pid()));
    writeFile(mnt + u'/' + dead, pattern(300000));
    writeFile(mnt + u'/' + alive, pattern(1000));

    const QString source = tmp.filePath("disk/a.mp3");
    const QByteArray data = pattern(1 << 20);
    writeFile(source, data);
    QStringList duringCopy;
    AfterCopy hook([&] { duringCopy = entriesOf(mnt); });
    const fsys::Result moved
        = fsys::moveFile(QFile::encodeName(source), QFile::encodeName(mnt + "/a.mp3"));
    QVERIFY2(moved.ok(), strerror(moved.error()));

    // During the copy: the live owner's file and the move's own, named for
    // this process; the dead owner's was gone before.
    QCOMPARE(duringCopy.size(), 2);
    QVERIFY(duringCopy.contains(alive));
    const QString own = duringCopy.at(duringCopy.at(0) == alive ? 1 : 0);
    QCOMPARE(ownerFields(QFile::encodeName(own)).value(3), QByteArray::number(::getpid()));
    QCOMPARE(entriesOf(mnt), (QStringList { alive, "a.mp3" }));
    QCOMPARE(contents(mnt + "/a.mp3"), data);
    QVERIFY(!present(source));
}

// Two machines cloned from one image share a machine id and differ in their
// boot ids, so each one's temporary file reads to the other as left by an
// earlier boot. Played by a mover in a mount namespace of its own, with a
// copy of /etc/machine-id and another boot id bound over the real ones: the
// mover holds its lock, and this process's clean-up leaves its live file
// alone, so its move completes.
void TestMoveFile::clonedMachineKeepsLiveTemp()
{
    if (!isRoot())
        QSKIP("a mount namespace with bind-mounted system ids needs root");
    const QByteArray own = fsys::detail::tempNameFor(::getpid());
    if (ownerFields(own).size() != 5)
        QSKIP("no machine id or no /proc here: temporary files carry no owner");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    for (const char *folder : { "src", "dst" })
        QVERIFY(QDir(tmp.path()).mkpath(folder));
    writeFile(tmp.filePath("machine-id"), ownerFields(own)[0] + '\n');
    writeFile(tmp.filePath("boot_id"), "0123abcd-0123-4567-89ab-0123456789ab\n");
    const QByteArray data = pattern(1 << 20);
    writeFile(tmp.filePath("src/a.mp3"), data);
    writeFile(tmp.filePath("src/b.mp3"), "mine");

    QProcess mover;
    mover.setProcessChannelMode(QProcess::SeparateChannels);
    mover.setReadChannel(QProcess::StandardOutput);
    mover.start("/usr/bin/unshare",
        { "-m", "--propagation", "private", "/bin/sh", "-c",
            "mount --bind \"$1\" /etc/machine-id && "
            "mount --bind \"$2\" /proc/sys/kernel/random/boot_id && exec \"$3\" --mover \"$4\" "
            "\"$5\"",
            "sh", tmp.filePath("machine-id"), tmp.filePath("boot_id"),
            QCoreApplication::applicationFilePath(), tmp.filePath("src/a.mp3"),
            tmp.filePath("dst/a.mp3") });
    QVERIFY(mover.waitForStarted());
    const auto end = qScopeGuard([&] {
        mover.closeWriteChannel();
        if (!mover.waitForFinished(30000))
            mover.kill();
    });
    // The mover's copy is complete and waits under its temporary name.
    QTRY_VERIFY_WITH_TIMEOUT(mover.canReadLine() || mover.state() == QProcess::NotRunning, 60000);
    const QByteArray said = mover.readLine().trimmed();
    if (said.startsWith("skip"))
        QSKIP(said.constData());
    QCOMPARE(said, QByteArray("copied"));
    const QStringList during = entriesOf(tmp.filePath("dst"));
    QCOMPARE(during.size(), 1);
    QCOMPARE(ownerFields(QFile::encodeName(during.at(0))).value(1),
        QByteArray("0123abcd0123456789ab0123456789ab"));

    // This machine's move into the same folder cleans up before its copy.
    QCOMPARE(moveAcross(tmp.filePath("src/b.mp3"), tmp.filePath("dst/b.mp3"), false), 0);
    QVERIFY(entriesOf(tmp.filePath("dst")).contains(during.at(0)));

    mover.write("go\n");
    mover.closeWriteChannel();
    QVERIFY(mover.waitForFinished(60000));
    QCOMPARE(mover.exitCode(), 0);
    QCOMPARE(entriesOf(tmp.filePath("dst")), (QStringList { "a.mp3", "b.mp3" }));
    QCOMPARE(contents(tmp.filePath("dst/a.mp3")), data);
}

// The mover of clonedMachineKeepsLiveTemp, run in its own mount namespace:
// moves source to target through a named temporary file, says "copied" once
// the copy is complete and waits for a line before it goes on. Exits with the
// move's error number.
int runMover(const char *source, const char *target)
{
    if (fsys::detail::tempNameFor(::getpid()).count('-') < 6) {
        std::puts("skip: the namespace's system ids were not read");
        return 0;
    }
    fsys::detail::setAfterCopyHook([] {
        std::puts("copied");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return;
    });
    return fsys::detail::moveAcross(source, target, false).error();
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--mover") == 0)
        return runMover(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestMoveFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_movefile.moc"
