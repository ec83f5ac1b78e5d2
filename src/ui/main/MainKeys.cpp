// Keyboard commands of the main window.
#include "Main.h"

#include <QEvent>

void TFormAF::FormKeyUp(int, bool) { }

bool TFormAF::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}

void TFormAF::installKeyPreview() { }
