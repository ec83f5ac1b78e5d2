#include "DriveSelector.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <algorithm>

DriveSelector::DriveSelector(QWidget *parent)
    : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString root = rootAt(index);
        if (!root.isEmpty())
            emit driveChosen(root);
    });
    reload();
}

void DriveSelector::reload()
{
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    // A file mounted over another (a container's /etc/hosts, say) is no
    // place to move into.
    volumes.removeIf([](const QStorageInfo &v) {
        return !v.isValid() || !v.isReady() || !QFileInfo(v.rootPath()).isDir();
    });
    std::sort(volumes.begin(), volumes.end(),
        [](const QStorageInfo &a, const QStorageInfo &b) { return a.rootPath() < b.rootPath(); });
    const QSignalBlocker blocker(this);
    clear();
    for (const QStorageInfo &volume : volumes) {
        const QString root = volume.rootPath();
        const QString name = volume.name();
        addItem(name.isEmpty() ? root : root + QStringLiteral("  [") + name + u']', root);
    }
    if (!m_shownPath.isEmpty())
        showVolumeOf(m_shownPath);
}

void DriveSelector::showVolumeOf(const QString &path)
{
    m_shownPath = path;
    const QString root = QStorageInfo(path).rootPath();
    int index = findData(root);
    if (index < 0 && !root.isEmpty()) {
        // A volume the list leaves out (an overlay root, say) is still the
        // place the folder list stands on.
        const QSignalBlocker blocker(this);
        addItem(root, root);
        index = count() - 1;
    }
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}

QString DriveSelector::rootAt(int index) const
{
    return itemData(index).toString();
}

void DriveSelector::showPopup()
{
    reload();
    // The box is narrow; the open list is as wide as its longest entry.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 24);
    QComboBox::showPopup();
}
