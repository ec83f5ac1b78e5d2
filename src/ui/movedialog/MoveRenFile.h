#pragma once

#include <QDialog>

#include <QString>

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class DirectoryList;
class DriveSelector;

// The move dialog: proposes a new file name from the tag parts and lets the
// user pick the destination folder. It moves nothing itself; the caller
// (TFormAF::MoveWithRename) reads Accepted, the text of EN and the folder
// LabelND shows (DLBox->directory(), the path itself) after it closes.
//
// Created once at start-up and reused: the folder list and the check boxes keep
// their state from one use to the next. Runs on the GUI thread, shown modally
// with exec(); the main window's timer keeps firing meanwhile.
class TOKRightDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TOKRightDlg(QWidget *parent = nullptr);

    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QLineEdit *EN = nullptr;
    QCheckBox *CBT = nullptr;
    QCheckBox *CBA = nullptr;
    QCheckBox *CBAl = nullptr;
    QCheckBox *CBY = nullptr;
    QLabel *LT = nullptr;
    QLabel *LA = nullptr;
    QLabel *LAl = nullptr;
    QLabel *LY = nullptr;
    QLabel *LON = nullptr;
    QGroupBox *GBoxNewName = nullptr;
    QGroupBox *GBoxNewFolder = nullptr;
    DirectoryList *DLBox = nullptr;
    QLabel *LabelND = nullptr;
    DriveSelector *DBox = nullptr;

    // True only when the dialog was closed through OK with a name that is not
    // blank; the caller sets it to false before each showing.
    bool Accepted = false;
    // DLBox's item index at the dialog's last activation: the base of F2..F8.
    int32_t StartIndex = 0;
    // The library root, set by the caller before each showing: F1's target.
    QString RootDir;
    // The path RootDir was shown for; F1 goes there while RootDir is its
    // text (fsys::pathForText), so a root that is not UTF-8 is found.
    QByteArray RootPath;

    // EN := the ticked tag parts, year, album, artist and title.
    void ComposeName();
    // The most bytes (UTF-8) a name composed from the tag parts may take,
    // below 0 for no limit; the caller sets it before each showing, so that
    // the name proposed is the name the file gets.
    void setComposedNameLimit(qsizetype bytes) { m_composedNameLimit = bytes; }
    // Selects item StartIndex + n and enters it when it names a folder.
    void JumpToFolder(int n);
    // vk is the Windows virtual-key code of the released key; Shift, Ctrl and
    // Alt make no difference here.
    void FormKeyUp(int vk);
    // The virtual-key code of the Enter or Escape (without Shift, Ctrl or Alt)
    // whose press closed the dialog at its last showing, 0 when it closed
    // otherwise (a click, the close box, a key-up with Shift, Ctrl or Alt).
    // The release of that key belongs to the main window's key-up commands.
    int closingKey() const { return m_closingKey; }

public slots:
    void OKBtnClick();
    void CancelBtnClick();
    void CBTClick();
    void FormActivate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildWindow();
    // Each check box is heard with the tag value it stands for ("Год: 1999").
    void nameTagBoxes();
    void forwardToMainWindow(QKeyEvent *event);

    // The dialog last lost the activation to another program, not to a window
    // of this one.
    bool m_lostToOtherProgram = false;
    qsizetype m_composedNameLimit = -1;
    int m_closingKey = 0; // see closingKey()
};
