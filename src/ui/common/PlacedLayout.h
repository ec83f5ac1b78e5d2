#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>

#include <vector>

// Places each widget at its design rectangle in the parent's design size, and
// moves or stretches it by how much the parent differs from that size, as its
// anchors say: a control kept to both the left and the right edge stretches
// with the parent's width, one kept to the right edge only moves with it;
// likewise top and bottom. Places count from the parent's own corner, a group
// box's frame and title included.
//
// Narrower than its design, the parent takes the missing width first from the
// fields that may give some (giveWidth): such a field narrows down to its
// least width, and the controls right of it on its row (those it overlaps
// vertically) move left with its right edge, so that they stay clear of the
// controls kept to the right edge. The layout's minimum size is the design
// size unless setSmallest gives a smaller one.
class PlacedLayout : public QLayout
{
public:
    // Which edges of the parent a control keeps its distance to.
    enum Anchor : unsigned {
        Left = 1,
        Top = 2,
        Right = 4,
        Bottom = 8,
        TopLeft = Left | Top,
        Stretch = Left | Top | Right, // follows the width
        All = Left | Top | Right | Bottom,
        TopRight = Top | Right,
        BottomRight = Right | Bottom,
    };

    PlacedLayout(QWidget *parent, QSize design);
    ~PlacedLayout() override;

    void place(QWidget *widget, QRect design, unsigned anchors);
    // The placed widget may narrow down to least pixels where the parent is
    // narrower than its design.
    void giveWidth(QWidget *widget, int least);
    // The smallest size the parent may be made: no control then covers
    // another (the caller chose it so).
    void setSmallest(QSize smallest) { m_smallest = smallest; }

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &given) override;

private:
    struct Placed
    {
        QLayoutItem *item;
        QRect design;
        unsigned anchors;
        int least = -1; // the least width it narrows to, -1 when it keeps its width
    };
    QSize m_design;
    QSize m_smallest;
    std::vector<Placed> m_items;
};
