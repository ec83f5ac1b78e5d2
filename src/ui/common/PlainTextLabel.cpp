/*
 * Builds a named QLabel owned by its parent.
 */
#include "PlainTextLabel.h"

#include <QLabel>

QLabel *plainTextLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // The default, Qt::AutoText, would guess markup from the text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
