// Keyboard commands of the main window. Commands act on key release, and only
// while the file list or one of the three track bars has the focus.
#include "Main.h"

#include "KeyMap.h"
#include "MoveRenFile.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QSlider>

void TFormAF::FormKeyUp(int vk, bool shift)
{
    // Focus gate: keys typed into the edits, the spin edit or on a button
    // are theirs alone, and leave loop mode as it is. The control is the
    // window's own focus widget: the one with the keyboard focus while the
    // window is active, and the one that gets it back while it is not yet
    // (under Wayland the release of the key that closed the move dialog can
    // come before the compositor hands the keyboard back).
    const QWidget *focus = focusWidget();
    if (focus != LBFiles && focus != TBVolume && focus != TBPos && focus != TBISpectrum)
        return;

    // Every release past the gate ends loop mode, with a command or without.
    LoopMode = false;

    // Run the key's command from the key table (keymap::commandForKey, a plain
    // function so that the table is tested without a window). Only Ins looks
    // at Shift, as it is at Ins's own release; Ctrl and Alt change nothing, so
    // Ctrl+Enter plays like Enter.
    using keymap::KeyCommand;
    switch (keymap::commandForKey(vk, shift)) {
    case KeyCommand::LoopPlay:
        LoopMode = true;
        PlaySelected();
        break;
    case KeyCommand::Play:
        PlaySelected();
        break;
    case KeyCommand::Stop:
        StopPlayback();
        break;
    case KeyCommand::TogglePause:
        TogglePause();
        break;
    case KeyCommand::MoveWithRename:
        moveWithRenameByKey();
        break;
    case KeyCommand::MoveToLibrary:
        MoveToLibrary();
        break;
    case KeyCommand::MoveToDeleted:
        MoveToDeleted();
        break;
    // The bar keeps within 0 .. 20; when its position changes, its change
    // handler TBVolumeChange sets the engine's volume.
    case KeyCommand::VolumeUp:
        TBVolume->setValue(TBVolume->value() + 1);
        break;
    case KeyCommand::VolumeDown:
        TBVolume->setValue(TBVolume->value() - 1);
        break;
    case KeyCommand::SeekForward:
        SeekForward();
        break;
    case KeyCommand::SeekBackward:
        SeekBackward();
        break;
    case KeyCommand::None:
        break;
    }
}

// The one rule of the key path: this window acts on a key release only when
// it saw that key's press itself and has not yet acted on that press. A
// release whose press another window took (the move dialog, a message box)
// runs nothing here, whenever and to whichever window the system delivers it.
//
// The one exception is the key that closes the move dialog: Enter or Escape
// close it as they go down, and by the key table their release belongs to
// this window (Enter plays the entry selected after the move, Escape stops).
// Under X11 that release comes after the move, under Wayland it may come with
// the press to the closing dialog or never at all; so the command runs here
// as soon as the move with rename is over, on the move's own word of how it
// ended, and the release itself, whenever it comes, runs nothing. Where the
// move ended in a message box, the box took the release as the user saw it
// happen: no command runs, and the stream that was playing goes on.
void TFormAF::moveWithRenameByKey()
{
    const RenameEnd end = MoveWithRename();
    if (end.closingKey != 0 && end.how != RenameEnd::Refused)
        FormKeyUp(end.closingKey, false);
}

namespace {

// A key's identity from its press to its release: the physical key where the
// window system names it (a keypad key held with Shift changes its keysym,
// and so its code, when Shift goes up first), else its virtual-key code.
quint32 keyIdentity(const QKeyEvent &key)
{
    if (key.nativeScanCode() != 0)
        return 0x10000u | key.nativeScanCode();
    return quint32(keymap::virtualKeyCode(key));
}

} // namespace

// Key preview: an application-wide filter that picks out the key events
// delivered inside this window. An event reaches the filter once for each
// widget it is offered to (the window's focus widget first, then its parents
// while they ignore it); only the delivery to the focus widget counts, so a
// key is seen once, also when the focus changes while it travels on (a
// command that opens a dialog). The filter never swallows an event: the
// focused control gets it after FormKeyUp. The move dialog and the About
// window are windows of their own and keep their keys.
bool TFormAF::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Another window took the keyboard: the releases of the keys held now
    // are that window's, or lost.
    if (type == QEvent::WindowDeactivate && watched == this)
        m_keysDown.clear();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType()) {
        const QWidget *first = focusWidget() ? focusWidget() : this;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Holding a key runs its command once, on the real release.
        if (watched == first && !key->isAutoRepeat()) {
            const quint32 id = keyIdentity(*key);
            if (type == QEvent::KeyPress) {
                if (!m_keysDown.contains(id))
                    m_keysDown.append(id);
            } else if (m_keysDown.removeOne(id)) {
                FormKeyUp(
                    keymap::virtualKeyCode(*key), key->modifiers().testFlag(Qt::ShiftModifier));
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormAF::installKeyPreview()
{
    qApp->installEventFilter(this);
}
