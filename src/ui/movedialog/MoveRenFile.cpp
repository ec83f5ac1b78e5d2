#include "MoveRenFile.h"

#include "DirectoryList.h"
#include "DriveSelector.h"
#include "FileSystem.h"
#include "NameRules.h"
#include "Paths.h"
#include "PlacedLayout.h"
#include "PlainTextLabel.h"
#include "Trimmed.h"
#include "VirtualKey.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace {

constexpr int kClientWidth = 624;
constexpr int kClientHeight = 427;
constexpr int kNameGroupHeight = 185;
constexpr int kTagLabelLeft = 86;
// Smaller than the design on a small screen: Cancel (165 in the folder group
// of 242, kept to the bottom) stays below the drive selector (40 + 19).
constexpr int kSmallestWidth = 320;
constexpr int kSmallestFolderGroupHeight = 242 - (165 - (40 + 19 + 4));

bool isEnterOrEscape(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

bool shiftCtrlOrAlt(const QKeyEvent *event)
{
    return event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

template<typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The drive selector finds a folder's volume by its text. A folder whose path
// is not UTF-8 lies on the volume of its deepest ancestor whose path is.
QString volumeProbe(const QByteArray &path)
{
    QByteArray probe = path;
    while (probe.size() > 1 && fsys::displayText(probe).toUtf8() != probe)
        probe.truncate(qMax(qsizetype(1), probe.lastIndexOf('/')));
    return QString::fromUtf8(probe);
}

} // namespace

TOKRightDlg::TOKRightDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("OKRightDlg"));
    buildWindow();
    // Key preview: the filter sees every key inside the dialog before the
    // focused control does.
    installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

void TOKRightDlg::buildWindow()
{
    setWindowTitle(QStringLiteral("Перенос аудио-файлов ( выбери папку куда перенести)"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setSizeGripEnabled(true);

    // Upper group: the new name.
    GBoxNewName
        = named(new QGroupBox(QStringLiteral("Переименование файла по содержимому тегов"), this),
            "GBoxNewName");
    LON = plainTextLabel(GBoxNewName, "LON");
    LON->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LON->setWordWrap(true);
    EN = named(new QLineEdit(GBoxNewName), "EN");
    CBY = named(new QCheckBox(QStringLiteral("Год"), GBoxNewName), "CBY");
    LY = plainTextLabel(GBoxNewName, "LY");
    CBT = named(new QCheckBox(QStringLiteral("Название"), GBoxNewName), "CBT");
    LT = plainTextLabel(GBoxNewName, "LT");
    CBA = named(new QCheckBox(QStringLiteral("Артист"), GBoxNewName), "CBA");
    LA = plainTextLabel(GBoxNewName, "LA");
    CBAl = named(new QCheckBox(QStringLiteral("Альбом"), GBoxNewName), "CBAl");
    LAl = plainTextLabel(GBoxNewName, "LAl");
    for (QCheckBox *box : { CBY, CBT, CBA, CBAl }) {
        box->setChecked(true);
        connect(box, &QCheckBox::clicked, this, &TOKRightDlg::CBTClick);
    }

    auto *upper = new PlacedLayout(GBoxNewName, { kClientWidth, kNameGroupHeight });
    upper->place(LON, { 16, 16, 594, 33 }, PlacedLayout::Stretch);
    upper->place(EN, { 3, 55, 607, 21 }, PlacedLayout::Stretch);
    // The check boxes were sized for a narrow system font; with a wider
    // fallback font they grow up to the tag labels so that the caption shows.
    auto boxWidth = [](QCheckBox *box, int design) {
        return qBound(design, box->sizeHint().width(), kTagLabelLeft - 7);
    };
    upper->place(CBY, { 7, 92, boxWidth(CBY, 58), 17 }, PlacedLayout::TopLeft);
    upper->place(LY, { 86, 96, 524, 13 }, PlacedLayout::Stretch);
    upper->place(CBT, { 7, 115, boxWidth(CBT, 73), 17 }, PlacedLayout::TopLeft);
    upper->place(LT, { 86, 115, 524, 13 }, PlacedLayout::Stretch);
    upper->place(CBA, { 7, 138, boxWidth(CBA, 58), 17 }, PlacedLayout::TopLeft);
    upper->place(LA, { 86, 138, 524, 13 }, PlacedLayout::Stretch);
    upper->place(CBAl, { 7, 161, boxWidth(CBAl, 58), 17 }, PlacedLayout::TopLeft);
    upper->place(LAl, { 86, 162, 524, 13 }, PlacedLayout::Stretch);

    // Lower group: the destination folder.
    GBoxNewFolder = named(
        new QGroupBox(QStringLiteral(" Папка куда будет перенесен файл "), this), "GBoxNewFolder");
    LabelND = plainTextLabel(GBoxNewFolder, "LabelND");
    DLBox = named(new DirectoryList(GBoxNewFolder), "DLBox");
    DBox = named(new DriveSelector(GBoxNewFolder), "DBox");
    CancelBtn = named(new QPushButton(QStringLiteral("Cancel"), GBoxNewFolder), "CancelBtn");
    OKBtn = named(new QPushButton(QStringLiteral("OK"), GBoxNewFolder), "OKBtn");
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TOKRightDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TOKRightDlg::CancelBtnClick);

    // The label sizes itself to the full path: it is never shortened.
    connect(DLBox, &DirectoryList::directoryChanged, this, [this](const QByteArray &path) {
        LabelND->adjustSize();
        DBox->showVolumeOf(volumeProbe(path));
    });
    connect(DBox, &DriveSelector::driveChosen, this,
        [this](const QString &root) { DLBox->setDirectory(root); });
    DLBox->setDirLabel(LabelND);

    const int lowerHeight = kClientHeight - kNameGroupHeight;
    auto *lower = new PlacedLayout(GBoxNewFolder, { kClientWidth, lowerHeight });
    lower->place(DLBox, { 2, 40, 515, 200 }, PlacedLayout::All);
    lower->place(DBox, { 522, 40, 98, 19 }, PlacedLayout::TopRight);
    lower->place(CancelBtn, { 540, 165, 75, 25 }, PlacedLayout::BottomRight);
    lower->place(OKBtn, { 540, 196, 75, 25 }, PlacedLayout::BottomRight);
    // LabelND is outside the layout: it keeps the size it gives itself.
    LabelND->move(8, 16);

    auto *whole = new PlacedLayout(this, { kClientWidth, kClientHeight });
    // The least size at which nothing covers anything: the name group whole,
    // Cancel below the drive selector, the folder list a few rows high.
    whole->setSmallest({ kSmallestWidth, kNameGroupHeight + kSmallestFolderGroupHeight });
    setMinimumSize(whole->minimumSize());
    whole->place(GBoxNewName, { 0, 0, kClientWidth, kNameGroupHeight }, PlacedLayout::Stretch);
    whole->place(
        GBoxNewFolder, { 0, kNameGroupHeight, kClientWidth, lowerHeight }, PlacedLayout::All);

    resize(kClientWidth, kClientHeight);

    // The list starts at the working folder, as a fresh folder list does.
    DLBox->setDirectory(fsys::workingFolder());
    LabelND->adjustSize();

    // Names for screen readers, where a control's text does not say what it
    // is; the check boxes are named with their tag values as each showing
    // begins (nameTagBoxes), the folder list's items with their depth.
    EN->setAccessibleName(QStringLiteral("Новое имя файла"));
    DLBox->setAccessibleName(GBoxNewFolder->title().trimmed());
    // A combo box is heard by its value (the drive) and described by this.
    DBox->setAccessibleDescription(QStringLiteral("Диск"));
}

void TOKRightDlg::nameTagBoxes()
{
    const std::pair<QCheckBox *, QLabel *> rows[]
        = { { CBY, LY }, { CBT, LT }, { CBA, LA }, { CBAl, LAl } };
    for (const auto &[box, value] : rows) {
        const QString text = fsys::trimmed(value->text());
        box->setAccessibleName(
            box->text() + QStringLiteral(": ") + (text.isEmpty() ? QStringLiteral("пусто") : text));
    }
}

void TOKRightDlg::ComposeName()
{
    movename::NameParts parts;
    parts.year = LY->text();
    parts.album = LAl->text();
    parts.artist = LA->text();
    parts.title = LT->text();
    parts.useYear = CBY->isChecked();
    parts.useAlbum = CBAl->isChecked();
    parts.useArtist = CBA->isChecked();
    parts.useTitle = CBT->isChecked();
    parts.maxBytes = m_composedNameLimit;
    EN->setText(movename::composeName(parts));
}

void TOKRightDlg::JumpToFolder(int n)
{
    const int i = StartIndex + n;
    if (i >= DLBox->count() || i < 0)
        return;
    DLBox->setItemIndex(i);
    // Joined without looking at the label's end: at "/" this gives "//name",
    // which the system takes as "/name". The folder the label shows and the
    // item's name are taken as the paths they stand for.
    const QByteArray path = DLBox->directory() + '/' + DLBox->itemName(i);
    if (fsys::folderExists(path))
        DLBox->setDirectory(path);
    EN->setFocus();
}

void TOKRightDlg::OKBtnClick()
{
    Accepted = !fsys::trimmed(EN->text()).isEmpty();
    done(1);
}

void TOKRightDlg::CancelBtnClick()
{
    Accepted = false;
    done(2);
}

void TOKRightDlg::CBTClick()
{
    ComposeName();
}

void TOKRightDlg::FormActivate()
{
    StartIndex = DLBox->itemIndex();
    EN->setFocus();
}

void TOKRightDlg::FormKeyUp(int vk)
{
    using namespace keymap;
    switch (vk) {
    case kVkReturn:
        OKBtnClick();
        break;
    case kVkEscape:
        CancelBtnClick();
        break;
    case kVkF1: {
        const QByteArray root = fsys::namedFolder(fsys::pathForText(RootDir, RootPath));
        if (fsys::folderExists(root))
            DLBox->setDirectory(root);
        break;
    }
    default:
        // F2 to F8: the first to seventh item after StartIndex.
        if (vk >= kVkF2 && vk <= kVkF8)
            JumpToFolder(vk - kVkF1);
        break;
    }
}

bool TOKRightDlg::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QDialog::eventFilter(watched, event);
    // A key event the focused control leaves alone travels on to its parents,
    // which this filter also watches: it is handled where it first arrives.
    QWidget *first = focusWidget() ? focusWidget() : this;
    if (watched != first)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (!isVisible()) {
        // Keys still on their way to the closed dialog's window (under Wayland
        // the keyboard comes back to the main window a little later) are the
        // main window's; its own rule decides what they do there.
        forwardToMainWindow(key);
        return true;
    }
    if (type == QEvent::KeyPress) {
        if (!isEnterOrEscape(key->key()))
            return false;
        // With Shift, Ctrl or Alt held the buttons do not answer Enter and
        // Escape; the release then acts through FormKeyUp.
        if (shiftCtrlOrAlt(key) || key->isAutoRepeat())
            return true;
        // A bare Enter or Escape is answered by a button as the key goes down:
        // Escape by Cancel, Enter by the button that has the focus and by the
        // default button OK otherwise. Either closes the dialog, and the key's
        // release is the main window's.
        QPushButton *button = CancelBtn;
        if (key->key() != Qt::Key_Escape) {
            auto *focused = qobject_cast<QPushButton *>(focusWidget());
            button = focused ? focused : OKBtn;
        }
        m_closingKey = keymap::virtualKeyCode(*key);
        button->click();
        return true;
    }
    if (!key->isAutoRepeat())
        FormKeyUp(keymap::virtualKeyCode(*key));
    return false;
}

void TOKRightDlg::showEvent(QShowEvent *event)
{
    m_lostToOtherProgram = false;
    m_closingKey = 0;
    nameTagBoxes();
    fitToScreen(this);
    centreWindow(this);
    QDialog::showEvent(event);
    activateWindow();
}

void TOKRightDlg::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // The main window takes the keyboard back as the dialog closes, so that
    // the release of the key that closed it reaches the main window, as it
    // does when a window manager hands the focus back.
    if (QWidget *owner = parentWidget())
        owner->window()->activateWindow();
}

void TOKRightDlg::forwardToMainWindow(QKeyEvent *event)
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner)
        return;
    // The owner's own focus widget, which has the keyboard again or gets it
    // when the owner is activated (under Wayland that can come later).
    QWidget *target = owner->focusWidget() ? owner->focusWidget() : owner;
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
        event->nativeVirtualKey(), event->nativeModifiers(), event->text(), event->isAutoRepeat(),
        event->count());
    QApplication::sendEvent(target, &copy);
}

void TOKRightDlg::changeEvent(QEvent *event)
{
    // FormActivate runs each time the dialog, being shown, becomes the
    // program's active window: when it opens, and again when a window of the
    // program over it closes (a message box shown from the main window's
    // timer in loop mode, say). Coming back from another program does not
    // make it the program's active window anew, so that does not count.
    if (event->type() == QEvent::ActivationChange && isVisible()) {
        if (isActiveWindow()) {
            if (!m_lostToOtherProgram)
                FormActivate();
            m_lostToOtherProgram = false;
        } else {
            // Deactivation comes after the program's active window has
            // changed: none means another program took over.
            m_lostToOtherProgram = QApplication::activeWindow() == nullptr;
        }
    }
    QDialog::changeEvent(event);
}
