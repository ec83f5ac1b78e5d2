// Reading the three folder paths at start and writing them at exit.
#include "Main.h"

#include "Paths.h"
#include "Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// The path a folder field was given (from the settings file), beside its text.
const char kPathProperty[] = "zamveroPath";

} // namespace

void TFormAF::setFolderPath(QLineEdit *field, const QByteArray &path)
{
    field->setText(fsys::displayText(path));
    field->setProperty(kPathProperty, path);
}

QByteArray TFormAF::folderPath(const QLineEdit *field)
{
    return fsys::pathForText(field->text(), field->property(kPathProperty).toByteArray());
}

void TFormAF::readSettings()
{
    const settings::Location where = settings::locate(m_appDir);
    m_settingsPath = where.writePath;
    const QString &path = where.readPath;
    if (!QFileInfo::exists(path)) {
        // No settings yet: the source folder is the program's own folder, less
        // its trailing separator.
        QString folder = m_appDir;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        folder.chop(1);
        EDir->setText(folder);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable settings: say so, and start with the design texts.
        QMessageBox::information(this, QString(), path + QStringLiteral(": ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        QMessageBox::information(this, QString(), path + QStringLiteral(": ") + file.errorString());
        return;
    }
    const settings::Folders folders = settings::parse(bytes);
    setFolderPath(EDir, folders.dir);
    setFolderPath(EDelDir, folders.delDir);
    setFolderPath(EDirTo, folders.dirTo);
}

void TFormAF::writeSettings()
{
    if (m_settingsPath.isEmpty())
        m_settingsPath = settings::locate(m_appDir).writePath;
    // A value read from the file goes back byte for byte while its field is
    // unchanged, so a path that is not UTF-8 is not lost.
    const QByteArray bytes
        = settings::serialize({ folderPath(EDir), folderPath(EDelDir), folderPath(EDirTo) });
    QString error;
    if (!settings::save(m_settingsPath, bytes, &error))
        QMessageBox::information(this, QString(), m_settingsPath + QStringLiteral(": ") + error);
}
