// Reading the three folder paths at start and writing them at exit.
#include "Main.h"

#include "Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

void TFormAF::readSettings()
{
    m_settingsPath = settings::filePath(m_appDir);
    if (!QFileInfo::exists(m_settingsPath)) {
        // No settings yet: the source folder is the program's own folder, less
        // its trailing separator.
        QString folder = m_appDir;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        folder.chop(1);
        EDir->setText(folder);
        return;
    }
    QFile file(m_settingsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable settings: say so, and start with the design texts.
        QMessageBox::information(
            this, QString(), m_settingsPath + QStringLiteral(": ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        QMessageBox::information(
            this, QString(), m_settingsPath + QStringLiteral(": ") + file.errorString());
        return;
    }
    const settings::Folders folders = settings::parse(bytes);
    EDir->setText(folders.dir);
    EDelDir->setText(folders.delDir);
    EDirTo->setText(folders.dirTo);
}

void TFormAF::writeSettings()
{
    if (m_settingsPath.isEmpty())
        m_settingsPath = settings::filePath(m_appDir);
    const QByteArray bytes = settings::serialize({ EDir->text(), EDelDir->text(), EDirTo->text() });
    QString error;
    if (!settings::writeFile(m_settingsPath, bytes, &error))
        QMessageBox::information(this, QString(), m_settingsPath + QStringLiteral(": ") + error);
}
