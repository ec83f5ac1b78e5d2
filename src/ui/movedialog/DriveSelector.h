#pragma once

#include <QComboBox>
#include <QString>

// The move dialog's drive selector: the mounted volumes, named by the folder
// they are mounted on. The list is read again each time it is opened, so a
// volume mounted meanwhile shows up.
class DriveSelector : public QComboBox
{
    Q_OBJECT

public:
    explicit DriveSelector(QWidget *parent = nullptr);

    // Rereads the mounted volumes.
    void reload();

    // Shows the volume that holds path, without emitting driveChosen.
    void showVolumeOf(const QString &path);

    // The folder a volume entry is mounted on.
    QString rootAt(int index) const;

    void showPopup() override;

signals:
    // The user chose a volume; root is the folder it is mounted on.
    void driveChosen(const QString &root);

private:
    QString m_shownPath;
};
