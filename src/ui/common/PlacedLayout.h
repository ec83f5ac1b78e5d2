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
    };
    QSize m_design;
    std::vector<Placed> m_items;
};
