#include "MoveRenFile.h"

TOKRightDlg::TOKRightDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Перенос аудио-файлов ( выбери папку куда перенести)"));
}
