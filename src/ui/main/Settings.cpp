#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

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

// Without the characters 0 to 32 at both ends (blanks, tabs, a stray CR).
QByteArray trimmed(const QByteArray &bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && static_cast<unsigned char>(bytes[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(bytes[end - 1]) <= 32)
        --end;
    return bytes.mid(begin, end - begin);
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
        if (trimmed(line.left(eq)).compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = trimmed(line.mid(eq + 1));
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

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes a temporary file beside the target and renames it into
    // place on commit, so a crash never leaves a half-written settings file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool save(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile old(path);
    if (old.open(QIODevice::ReadOnly)) {
        const QByteArray kept = old.readAll();
        if (!kept.isEmpty() && !holdsAnyName(kept)
            && !writeFile(path + QStringLiteral(".bak"), kept, error))
            return false;
    }
    return writeFile(path, bytes, error);
}

} // namespace settings
