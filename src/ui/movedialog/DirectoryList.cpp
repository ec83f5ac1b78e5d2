#include "DirectoryList.h"

#include "FileSystem.h"
#include "FolderScan.h"
#include "Paths.h"

#include <QApplication>
#include <QCollator>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <vector>

namespace {

constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;
constexpr int kIndent = 12;

// Draws each item indented by its depth below "/", like a folder tree.
class IndentDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(option.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += indent(index);
        return size;
    }

private:
    static int indent(const QModelIndex &index) { return index.data(kLevelRole).toInt() * kIndent; }
};

QByteArray pathOf(const QList<QByteArray> &components)
{
    return '/' + components.join('/');
}

// The absolute form of path with "." and ".." taken away by their names and
// doubled separators folded, as a folder list shows it. Nothing is resolved:
// a link to a folder stays a folder of its own name.
QList<QByteArray> cleanComponents(const QByteArray &path)
{
    const QByteArray absolute = path.startsWith('/') ? path : fsys::workingFolder() + '/' + path;
    QList<QByteArray> components;
    for (const QByteArray &part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!components.isEmpty())
                components.removeLast();
            continue;
        }
        components.append(part);
    }
    return components;
}

} // namespace

DirectoryList::DirectoryList(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new IndentDelegate(this));
    // Only a double click enters a folder; the "activated" signal also comes
    // with Enter and, on some styles, with a single click, and Enter belongs
    // to the dialog's OK button.
    connect(this, &QListWidget::itemDoubleClicked, this,
        [this](QListWidgetItem *item) { setDirectory(itemPath(row(item))); });
}

void DirectoryList::setDirLabel(QLabel *label)
{
    m_label = label;
    if (m_label)
        m_label->setText(fsys::displayText(m_directory));
}

bool DirectoryList::setDirectory(const QString &path)
{
    return setDirectory(fsys::pathFromText(path));
}

bool DirectoryList::setDirectory(const QByteArray &path)
{
    if (path.isEmpty() || !fsys::folderExists(path))
        return false;
    const QList<QByteArray> components = cleanComponents(path);
    const QByteArray clean = pathOf(components);
    if (clean == m_directory)
        return false;
    m_directory = clean;
    m_components = components;
    rebuild();
    if (m_label)
        m_label->setText(fsys::displayText(m_directory));
    emit directoryChanged(m_directory);
    return true;
}

void DirectoryList::refresh()
{
    if (!m_directory.isEmpty())
        rebuild();
}

QByteArray DirectoryList::itemName(int index) const
{
    if (index < 0 || index >= count())
        return QByteArray();
    return item(index)->data(kNameRole).toByteArray();
}

QByteArray DirectoryList::itemPath(int index) const
{
    if (index < 0 || index >= count())
        return QByteArray();
    const int depth = int(m_components.size());
    if (index <= depth)
        return pathOf(m_components.mid(0, index));
    return pathOf(m_components + QList<QByteArray> { itemName(index) });
}

void DirectoryList::rebuild()
{
    struct Subfolder
    {
        QByteArray name;
        QString text;
    };
    std::vector<Subfolder> subfolders;
    for (QByteArray &name : fsys::subfolderNames(m_directory))
        subfolders.push_back({ name, fsys::displayText(name) });
    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names equal but for case keep a fixed order among themselves.
    std::sort(subfolders.begin(), subfolders.end(), [&](const Subfolder &a, const Subfolder &b) {
        const int order = collator.compare(a.text, b.text);
        return order != 0 ? order < 0 : a.name < b.name;
    });

    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const int depth = int(m_components.size());

    clear();
    auto add = [&](const QByteArray &name, int level, const QIcon &icon) {
        const QString text = fsys::displayText(name);
        auto *item = new QListWidgetItem(icon, text, this);
        item->setData(kLevelRole, level);
        // Heard with its depth, which the indentation shows.
        item->setData(
            Qt::AccessibleTextRole, QStringLiteral("%1, уровень %2").arg(text).arg(level));
        item->setData(kNameRole, name);
    };
    add("/", 0, open);
    for (int i = 0; i < depth; ++i)
        add(m_components.at(i), i + 1, open);
    for (const Subfolder &s : subfolders)
        add(s.name, depth + 1, closed);
    setCurrentRow(depth);
    scrollToItem(item(depth));
}
