// Reading the three folder paths at start and writing them at exit.
#include "Main.h"

#include "Paths.h"
#include "Settings.h"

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
    QByteArray bytes;
    QString error;
    switch (settings::read(path, &bytes, &error)) {
    case settings::ReadOutcome::Absent: {
        // No settings yet: the source folder is the program's own folder, less
        // its trailing separator.
        QString folder = m_appDir;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        folder.chop(1);
        EDir->setText(folder);
        return;
    }
    case settings::ReadOutcome::Failed:
        // Unreadable settings: say so, and start with the design texts.
        m_settingsUnread = path + QStringLiteral(": ") + error;
        QMessageBox::information(this, QString(), m_settingsUnread);
        return;
    case settings::ReadOutcome::Read:
        break;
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
    // The fields hold the design texts, not what the user had: writing them
    // would put placeholders over a file that may come back readable.
    if (!m_settingsUnread.isEmpty()) {
        QMessageBox::information(this, QString(),
            m_settingsPath
                + QStringLiteral(": not written, since the settings could not be read at start (")
                + m_settingsUnread + QStringLiteral(")"));
        return;
    }
    // A value read from the file goes back byte for byte while its field is
    // unchanged, so a path that is not UTF-8 is not lost.
    const QByteArray bytes
        = settings::serialize({ folderPath(EDir), folderPath(EDelDir), folderPath(EDirTo) });
    QString error;
    if (!settings::save(m_settingsPath, bytes, &error))
        QMessageBox::information(this, QString(), m_settingsPath + QStringLiteral(": ") + error);
}
