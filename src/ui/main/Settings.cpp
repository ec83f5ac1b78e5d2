#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace settings {

namespace {

const char kDirName[] = "EDir.Text";
const char kDelDirName[] = "EDelDir.Text";
const char kDirToName[] = "EDirTo.Text";

} // namespace

QString value(const QByteArray &bytes, const QString &name)
{
    qsizetype pos = 0;
    const qsizetype size = bytes.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QByteArray line = bytes.mid(pos, end - pos);
        // CR LF is one line end; a lone CR or LF is one too.
        if (end < size && bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n')
            pos = end + 2;
        else
            pos = end + 1;

        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = QString::fromUtf8(line.left(eq));
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(line.mid(eq + 1));
    }
    return QString();
}

Folders parse(const QByteArray &bytes)
{
    return { value(bytes, QLatin1String(kDirName)), value(bytes, QLatin1String(kDelDirName)),
        value(bytes, QLatin1String(kDirToName)) };
}

QByteArray serialize(const Folders &folders)
{
    QByteArray out;
    out += kDirName;
    out += '=';
    out += folders.dir.toUtf8();
    out += "\r\n";
    out += kDelDirName;
    out += '=';
    out += folders.delDir.toUtf8();
    out += "\r\n";
    out += kDirToName;
    out += '=';
    out += folders.dirTo.toUtf8();
    out += "\r\n";
    return out;
}

QStringList systemFolders()
{
    return { QStringLiteral("/usr"), QStringLiteral("/bin"), QStringLiteral("/sbin"),
        QStringLiteral("/lib"), QStringLiteral("/lib32"), QStringLiteral("/lib64"),
        QStringLiteral("/libx32"), QStringLiteral("/opt"), QStringLiteral("/etc") };
}

QString filePath(const QString &appDir, const QStringList &systemRoots)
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
    if (!folder.isEmpty() && !system && dir.isDir() && dir.isWritable())
        return QDir(appDir).filePath(QStringLiteral("ops.txt"));
    // An installed program's folder is not the user's to write, even when
    // the user is root: the file lives with the user's configuration.
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/zamvero/ops.txt");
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

} // namespace settings
