#include "PlacedLayout.h"

#include <QWidget>

PlacedLayout::PlacedLayout(QWidget *parent, QSize design)
    : QLayout(parent)
    , m_design(design)
{
    setContentsMargins(0, 0, 0, 0);
    setSizeConstraint(QLayout::SetNoConstraint);
}

PlacedLayout::~PlacedLayout()
{
    for (const Placed &p : m_items)
        delete p.item;
}

void PlacedLayout::place(QWidget *widget, QRect design, unsigned anchors)
{
    // A control that keeps its design size is fixed at it, in each direction
    // it does not stretch in. Its size is then never in question: a label's
    // new text (a new size hint) repaints the label alone, where it would
    // otherwise have the panel and the window laid out again, every size
    // hint in them measured anew, text shaped included.
    if ((anchors & (Left | Right)) != (Left | Right))
        widget->setFixedWidth(design.width());
    if ((anchors & (Top | Bottom)) != (Top | Bottom))
        widget->setFixedHeight(design.height());
    addChildWidget(widget);
    m_items.push_back({ new QWidgetItem(widget), design, anchors });
    invalidate();
}

void PlacedLayout::addItem(QLayoutItem *item)
{
    m_items.push_back({ item, item->geometry(), TopLeft });
}

int PlacedLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *PlacedLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)].item : nullptr;
}

QLayoutItem *PlacedLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[size_t(index)].item;
    m_items.erase(m_items.begin() + index);
    return item;
}

QSize PlacedLayout::sizeHint() const
{
    return m_design;
}

QSize PlacedLayout::minimumSize() const
{
    return m_smallest.isValid() ? m_smallest : m_design;
}

void PlacedLayout::giveWidth(QWidget *widget, int least)
{
    for (Placed &p : m_items) {
        if (p.item->widget() == widget) {
            p.least = least;
            // Fixed no longer: the field spans from its least width to its
            // design width, as the window's width gives it.
            if ((p.anchors & (Left | Right)) != (Left | Right)) {
                widget->setMinimumWidth(qMin(least, p.design.width()));
                widget->setMaximumWidth(p.design.width());
            }
        }
    }
    invalidate();
}

void PlacedLayout::setGeometry(const QRect &given)
{
    QLayout::setGeometry(given);
    // Places count from the parent's own corner, not from the inside that the
    // layout is given.
    const QRect rect = parentWidget() ? parentWidget()->rect() : given;
    const int dx = rect.width() - m_design.width();
    const int dy = rect.height() - m_design.height();
    // Narrower than the design: what each field gives, and how far that moves
    // the controls right of it on its row.
    std::vector<int> narrower(m_items.size(), 0);
    std::vector<int> shift(m_items.size(), 0);
    if (dx < 0) {
        for (size_t f = 0; f < m_items.size(); ++f) {
            const Placed &field = m_items[f];
            if (field.least < 0)
                continue;
            const int give = qBound(0, field.design.width() - field.least, -dx);
            narrower[f] = give;
            for (size_t i = 0; i < m_items.size(); ++i) {
                const QRect &r = m_items[i].design;
                const bool sameRow
                    = r.top() <= field.design.bottom() && r.bottom() >= field.design.top();
                if (i != f && sameRow && !(m_items[i].anchors & Right)
                    && r.left() > field.design.right())
                    shift[i] += give;
            }
        }
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        const Placed &p = m_items[i];
        QRect r = p.design;
        r.setWidth(r.width() - narrower[i]);
        r.moveLeft(r.left() - shift[i]);
        if (p.anchors & Right) {
            if (p.anchors & Left)
                r.setWidth(qMax(0, r.width() + dx));
            else
                r.moveLeft(r.left() + dx);
        }
        if (p.anchors & Bottom) {
            if (p.anchors & Top)
                r.setHeight(qMax(0, r.height() + dy));
            else
                r.moveTop(r.top() + dy);
        }
        // Straight to the widget: a layout item would clamp the design size
        // to the style's size hints.
        if (QWidget *w = p.item->widget())
            w->setGeometry(r.translated(rect.topLeft()));
        else
            p.item->setGeometry(r.translated(rect.topLeft()));
    }
}
