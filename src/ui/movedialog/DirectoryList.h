#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

class QLabel;

// The move dialog's folder list. It has a current folder, a full path, and
// shows, in this order: the root "/", one item per folder on the way down, the
// current folder's own item, then the current folder's subfolders sorted by
// name without regard to letter case. Every item but the root holds a folder
// name only, so the current folder's item index equals its depth below "/".
// Hidden folders (a name beginning with '.') and anything that is not a folder
// are left out.
//
// Selecting an item (by the program or a single click) never changes the
// current folder; a double click enters the item's folder. A tied label always
// shows the current folder's full path, never shortened: the dialog's callers
// build paths from that text.
class DirectoryList : public QListWidget
{
    Q_OBJECT

public:
    explicit DirectoryList(QWidget *parent = nullptr);

    QString directory() const { return m_directory; }

    // Makes path the current folder: rebuilds the items and selects the
    // current folder's item. An empty path, the folder already current
    // (compared without regard to letter case) or a path that names no folder
    // changes nothing. Returns true when the current folder changed.
    bool setDirectory(const QString &path);

    // The label that shows the current folder's full path.
    void setDirLabel(QLabel *label);

    // The selected item's index, -1 when none.
    int itemIndex() const { return currentRow(); }
    void setItemIndex(int index) { setCurrentRow(index); }

    // The full path of the folder that item index stands for, empty when there
    // is no such item.
    QString itemPath(int index) const;

    // Rereads the current folder's subfolders.
    void refresh();

signals:
    void directoryChanged(const QString &path);

private:
    void rebuild();

    QLabel *m_label = nullptr;
    QString m_directory;
    QStringList m_components; // folder names below "/" down to the current one
};
