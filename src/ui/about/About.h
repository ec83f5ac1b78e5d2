#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The About and help window: the program's name, a picture, a credit line and
// the read-only help text. Created once at start-up and shown modally by the
// main window's Help button; it holds no state and changes nothing.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);

    // Where the picture is compiled in (JPEG data, decoded by Qt's JPEG plugin).
    static QString pictureResource();

    QFrame *Panel1 = nullptr;
    QLabel *ProgramIcon = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QPushButton *OKButton = nullptr;
    QFrame *Panel2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

public slots:
    void OKButtonClick();

protected:
    void showEvent(QShowEvent *event) override;
};
