#include "DirectoryList.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int kLevelRole = Qt::UserRole + 1;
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

QString pathOf(const QStringList &components)
{
    return QLatin1Char('/') + components.join(QLatin1Char('/'));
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
        m_label->setText(m_directory);
}

bool DirectoryList::setDirectory(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    if (!m_directory.isEmpty() && clean.compare(m_directory, Qt::CaseInsensitive) == 0)
        return false;
    m_directory = clean;
    m_components = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    rebuild();
    if (m_label)
        m_label->setText(m_directory);
    emit directoryChanged(m_directory);
    return true;
}

void DirectoryList::refresh()
{
    if (!m_directory.isEmpty())
        rebuild();
}

QString DirectoryList::itemPath(int index) const
{
    if (index < 0 || index >= count())
        return QString();
    const int depth = m_components.size();
    if (index <= depth)
        return pathOf(m_components.mid(0, index));
    return pathOf(m_components + QStringList { item(index)->text() });
}

void DirectoryList::rebuild()
{
    QStringList subfolders = QDir(m_directory).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    subfolders.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names equal but for case keep a fixed order among themselves.
    std::sort(subfolders.begin(), subfolders.end(), [&](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });

    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const int depth = m_components.size();

    clear();
    auto add = [&](const QString &text, int level, const QIcon &icon) {
        auto *item = new QListWidgetItem(icon, text, this);
        item->setData(kLevelRole, level);
    };
    add(QStringLiteral("/"), 0, open);
    for (int i = 0; i < depth; ++i)
        add(m_components.at(i), i + 1, open);
    for (const QString &name : subfolders)
        add(name, depth + 1, closed);
    setCurrentRow(depth);
    scrollToItem(item(depth));
}
