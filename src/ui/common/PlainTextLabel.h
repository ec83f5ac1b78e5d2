#pragma once

#include <QString>

class QLabel;
class QWidget;

// A label for outside text (paths, tag texts) is never read as markup: a
// title such as "<img src=...>" must show as typed and load nothing.
// name becomes the label's object name.
QLabel *plainTextLabel(QWidget *parent, const char *name, const QString &text = QString());
