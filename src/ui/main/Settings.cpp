#include "Settings.h"

#include "SafeWrite.h"
#include "Trimmed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <sys/stat.h>

namespace settings {

namespace {

const char kDirName[] = "EDir.Text";
const char kDelDirName[] = "EDelDir.Text";
const char kDirToName[] = "EDirTo.Text";

// The file's text as UTF-8 (or 8-bit) bytes: an editor that saves "Unicode"
// writes UTF-16 with its byte-order mark, and some add a UTF-8 mark. A file
// without a mark is taken as it stands, so an 8-bit value keeps its bytes.
QByteArray textBytes(const QByteArray &bytes)
{
    const auto utf16 = [&](QStringConverter::Encoding encoding) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bytes.mid(2));
        return text.toUtf8();
    };
    if (bytes.startsWith("\xff\xfe"))
        return utf16(QStringConverter::Utf16LE);
    if (bytes.startsWith("\xfe\xff"))
        return utf16(QStringConverter::Utf16BE);
    if (bytes.startsWith("\xef\xbb\xbf"))
        return bytes.mid(3);
    return bytes;
}

// The value after a line's first '=', as it stands: a folder name may begin
// or end with a blank. Only blanks and tabs between '=' and a '/' go, since a
// value that begins with them and then a '/' could never name a folder as it
// stands ("EDir.Text = /music", as people write by hand).
QByteArray valueAfter(const QByteArray &rest)
{
    qsizetype begin = 0;
    while (begin < rest.size() && (rest[begin] == ' ' || rest[begin] == '\t'))
        ++begin;
    if (begin < rest.size() && rest[begin] == '/')
        return rest.mid(begin);
    return rest;
}

// Finds name in the text of the file; the first matching line wins.
bool find(const QByteArray &text, const QByteArray &name, QByteArray *found)
{
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        const QByteArray line = text.mid(pos, end - pos);
        // CR LF is one line end; a lone CR or LF is one too.
        if (end < size && text[end] == '\r' && end + 1 < size && text[end + 1] == '\n')
            pos = end + 2;
        else
            pos = end + 1;

        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        // The names are ASCII: comparing bytes without regard to ASCII case
        // is comparing them as text.
        if (fsys::trimmed(line.left(eq)).compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = valueAfter(line.mid(eq + 1));
            return true;
        }
    }
    return false;
}

} // namespace

QByteArray value(const QByteArray &bytes, const QByteArray &name)
{
    QByteArray found;
    find(textBytes(bytes), name, &found);
    return found;
}

bool holdsAnyName(const QByteArray &bytes)
{
    const QByteArray text = textBytes(bytes);
    for (const char *name : { kDirName, kDelDirName, kDirToName }) {
        if (find(text, name, nullptr))
            return true;
    }
    return false;
}

Folders parse(const QByteArray &bytes)
{
    const QByteArray text = textBytes(bytes);
    Folders folders;
    find(text, kDirName, &folders.dir);
    find(text, kDelDirName, &folders.delDir);
    find(text, kDirToName, &folders.dirTo);
    return folders;
}

QByteArray serialize(const Folders &folders)
{
    QByteArray out;
    out += kDirName;
    out += '=';
    out += folders.dir;
    out += "\r\n";
    out += kDelDirName;
    out += '=';
    out += folders.delDir;
    out += "\r\n";
    out += kDirToName;
    out += '=';
    out += folders.dirTo;
    out += "\r\n";
    return out;
}

QStringList systemFolders()
{
    return { QStringLiteral("/usr"), QStringLiteral("/bin"), QStringLiteral("/sbin"),
        QStringLiteral("/lib"), QStringLiteral("/lib32"), QStringLiteral("/lib64"),
        QStringLiteral("/libx32"), QStringLiteral("/opt"), QStringLiteral("/etc") };
}

bool folderWritable(const QString &folder)
{
    return QFileInfo(folder).isWritable();
}

Location locate(
    const QString &appDir, const QStringList &systemRoots, bool (*writable)(const QString &))
{
    const QFileInfo dir(appDir);
    // Compared after following links: on a merged system /bin is /usr/bin.
    const QString folder = dir.canonicalFilePath();
    bool system = false;
    for (const QString &root : systemRoots) {
        const QString canonical = QFileInfo(root).canonicalFilePath();
        const QString r = canonical.isEmpty() ? QDir::cleanPath(root) : canonical;
        if (r != QLatin1String("/") && (folder == r || folder.startsWith(r + QLatin1Char('/')))) {
            system = true;
            break;
        }
    }
    const bool ownFolder = !folder.isEmpty() && !system && dir.isDir();
    const QString beside = QDir(appDir).filePath(QStringLiteral("ops.txt"));
    if (ownFolder && writable(appDir))
        return { beside, beside };
    // An installed program's folder is not the user's to write, even when
    // the user is root: the file lives with the user's configuration.
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    config += QStringLiteral("/zamvero/ops.txt");
    if (ownFolder && !QFileInfo::exists(config) && QFileInfo::exists(beside))
        return { beside, config };
    return { config, config };
}

QString reason(int error)
{
    if (error == fsys::kNotRegularFile)
        return QStringLiteral("not a regular file");
    return qt_error_string(error);
}

ReadOutcome read(const QString &path, QByteArray *bytes, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return ReadOutcome::Absent;
        if (error)
            *error = reason(errno);
        return ReadOutcome::Failed;
    }
    QByteArray read;
    const fsys::Result r = fsys::readRegularFile(name, kMaxFileSize, read);
    // A link that leads nowhere is no settings file: a first start.
    if (r.error() == ENOENT && S_ISLNK(st.st_mode))
        return ReadOutcome::Absent;
    if (!r) {
        if (error)
            *error = reason(r.error());
        return ReadOutcome::Failed;
    }
    if (bytes)
        *bytes = read;
    return ReadOutcome::Read;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const fsys::Result r
        = fsys::replaceFile(QFile::encodeName(path), bytes, fsys::LinkRule::WriteThrough);
    if (!r && error)
        *error = reason(r.error());
    return r.ok();
}

bool save(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto failed = [&](int e) {
        if (error)
            *error = reason(e);
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    struct stat st;
    if (::lstat(name.constData(), &st) != 0) {
        if (errno != ENOENT)
            return failed(errno);
        return writeFile(path, bytes, error);
    }

    QByteArray kept;
    const fsys::Result r = fsys::readRegularFile(name, kMaxFileSize, kept);
    QByteArray backup;
    if (S_ISLNK(st.st_mode)) {
        // A link is written through only to a file that holds the settings;
        // any other file it reaches (a user's document, nothing at all) is
        // left as it is, and the link itself is kept aside as a backup, so
        // the settings take the link's place.
        if (r.ok() && holdsAnyName(kept))
            return writeFile(path, bytes, error);
        if (!r && r.error() != ENOENT)
            return failed(r.error());
        if (const fsys::Result moved = fsys::moveToBackup(name, backup); !moved)
            return failed(moved.error());
        const fsys::Result written = fsys::replaceFile(name, bytes, fsys::LinkRule::ReplaceLink);
        return written ? true : failed(written.error());
    }
    // What cannot be read (an I/O error, a pipe, a folder) is not written
    // over: it may be the user's only copy of something.
    if (!r)
        return failed(r.error());
    if (!kept.isEmpty() && !holdsAnyName(kept)) {
        if (const fsys::Result b = fsys::writeBackup(name, kept, backup); !b)
            return failed(b.error());
    }
    const fsys::Result written = fsys::replaceFile(name, bytes, fsys::LinkRule::ReplaceLink);
    return written ? true : failed(written.error());
}

} // namespace settings
