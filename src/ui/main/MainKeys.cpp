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

// The move dialog closes as Enter or Escape goes down, and the release belongs
// to this window's key-up commands: Enter then plays the entry selected after
// the move, Escape stops. Where and whether that release arrives depends on
// the window system: under X11 it comes after the move, to this window; under
// Wayland it often comes with the press, and so reaches the hidden dialog
// (which hands it on here) while the dialog's modal loop still runs, before
// the move; and under Wayland it may never come at all, when the compositor
// sends it to the dialog's surface after that is gone. Releases that arrive
// while the move with rename runs are therefore held and handled once it is
// done, in their order; and when the closing key's release is not among them,
// its command runs then all the same, and the release that may still come
// later runs none. Every window system gives the same result, once.
void TFormAF::moveWithRenameByKey()
{
    m_holdReleases = true;
    MoveWithRename();
    m_holdReleases = false;
    const int closingKey = m_moveDialog ? m_moveDialog->takeClosingKey() : 0;
    const QList<std::pair<int, bool>> held = std::exchange(m_heldReleases, {});
    bool closingKeyReleased = false;
    for (const auto &[vk, shift] : held) {
        closingKeyReleased = closingKeyReleased || vk == closingKey;
        FormKeyUp(vk, shift);
    }
    if (closingKey != 0 && !closingKeyReleased) {
        m_releaseActedOn = closingKey;
        FormKeyUp(closingKey, false);
    }
}

// Key preview: an application-wide filter that picks out the key releases
// delivered inside this window. A release reaches the filter once for each
// widget it is offered to (the window's focus widget first, then its parents
// while they ignore it); only the delivery to the focus widget counts, so a
// release is handled once, also when the focus changes while it travels on (a
// command that opens a dialog). The filter never swallows the release: the
// focused control gets it after FormKeyUp. The move dialog and the About
// window are windows of their own and keep their keys.
bool TFormAF::eventFilter(QObject *watched, QEvent *event)
{
    if (m_releaseActedOn != 0 && event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // A new press of the key: its release is this press's own.
        const QWidget *first = focusWidget() ? focusWidget() : this;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (watched == first && keymap::virtualKeyCode(*key) == m_releaseActedOn)
            m_releaseActedOn = 0;
    }
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType()) {
        const QWidget *first = focusWidget() ? focusWidget() : this;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Holding a key runs its command once, on the real release.
        if (watched == first && !key->isAutoRepeat()) {
            const int vk = keymap::virtualKeyCode(*key);
            const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
            if (vk != 0 && vk == m_releaseActedOn)
                m_releaseActedOn = 0; // acted on when the dialog closed
            else if (m_holdReleases)
                m_heldReleases.append({ vk, shift });
            else
                FormKeyUp(vk, shift);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormAF::installKeyPreview()
{
    qApp->installEventFilter(this);
}
