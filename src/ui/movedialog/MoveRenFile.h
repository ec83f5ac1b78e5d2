#pragma once

#include <QDialog>

// The move dialog: a new file name from the tag parts and a destination folder.
class TOKRightDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TOKRightDlg(QWidget *parent = nullptr);
};
