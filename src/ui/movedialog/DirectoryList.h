#pragma once

#include <QByteArray>
#include <QList>
#include <QListWidget>
#include <QString>

class QLabel;

// The move dialog's folder list. It has a current folder, a full path, and
// shows, in this order: the root "/", one item per folder on the way down, the
// current folder's own item, then the current folder's subfolders sorted by
// name without regard to letter case. Every item but the root holds a folder
// name only, so the current folder's item index equals its depth below "/".
// Hidden folders (a name beginning with '.') and anything that is not a folder
// are left out.
//
// Folders are paths (the bytes the system holds, see Paths.h): each item
// keeps its name's bytes and shows its text (fsys::displayText), so a folder
// whose name is not UTF-8 is shown readably and entered as it is.
//
// Selecting an item (by the program or a single click) never changes the
// current folder; a double click enters the item's folder. A tied label always
// shows the current folder's full path, never shortened: the dialog's callers
// build paths from the folder it shows (directory()).
class DirectoryList : public QListWidget
{
    Q_OBJECT

public:
    explicit DirectoryList(QWidget *parent = nullptr);

    // The current folder's full path, the one the label shows.
    QByteArray directory() const { return m_directory; }

    // Makes path the current folder: rebuilds the items and selects the
    // current folder's item. An empty path, the folder already current
    // (compared exactly: Linux's file systems tell letter case apart) or a
    // path that names no folder changes nothing. Returns true when the
    // current folder changed.
    bool setDirectory(const QByteArray &path);
    // The same for a folder text the user typed or chose (its UTF-8 path).
    bool setDirectory(const QString &path);

    // The label that shows the current folder's full path.
    void setDirLabel(QLabel *label);

    // The selected item's index, -1 when none.
    int itemIndex() const { return currentRow(); }
    void setItemIndex(int index) { setCurrentRow(index); }

    // The folder name item index holds ("/" for the root), empty when there
    // is no such item.
    QByteArray itemName(int index) const;
    // The full path of the folder that item index stands for, empty when there
    // is no such item.
    QByteArray itemPath(int index) const;

    // Rereads the current folder's subfolders.
    void refresh();

signals:
    void directoryChanged(const QByteArray &path);

private:
    void rebuild();

    QLabel *m_label = nullptr;
    QByteArray m_directory;
    QList<QByteArray> m_components; // folder names below "/" down to the current one
};
