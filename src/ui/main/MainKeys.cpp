// Keyboard commands of the main window. Commands act on key release, and only
// while the file list or one of the three track bars has the focus.
#include "Main.h"

#include "KeyMap.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QSlider>

void TFormAF::FormKeyUp(int vk, bool shift)
{
    // 1. Focus gate: keys typed into the edits, the spin edit or on a button
    // are theirs alone, and leave loop mode as it is.
    if (!LBFiles->hasFocus() && !TBVolume->hasFocus() && !TBPos->hasFocus()
        && !TBISpectrum->hasFocus())
        return;

    // 2. Every release past the gate ends loop mode, with a command or without.
    LoopMode = false;

    // 3.-4. The command.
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
        MoveWithRename();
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

// Key preview: an application-wide filter that picks out the key releases
// delivered inside this window. A release reaches the filter once for each
// widget it is offered to (the focused widget first, then its parents while
// they ignore it); only the first delivery counts, so a release is handled
// once. The filter never swallows the release: the focused control gets it
// after FormKeyUp. The move dialog and the About window are windows of their
// own and keep their keys.
bool TFormAF::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const QWidget *focus = QApplication::focusWidget();
        if (widget->window() == this && (focus ? widget == focus : widget == this)) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Holding a key runs its command once, on the real release.
            if (!key->isAutoRepeat())
                FormKeyUp(
                    keymap::virtualKeyCode(*key), key->modifiers().testFlag(Qt::ShiftModifier));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormAF::installKeyPreview()
{
    qApp->installEventFilter(this);
}
