#pragma once

// The main window's keys by Windows virtual-key code, so that the key table
// reads as users of the program know it. One function turns a Qt key event
// into that code; the command table is a plain function of the code and the
// Shift state.

#include <Qt>

class QKeyEvent;

namespace keymap {

// Virtual-key codes the program gives a meaning to.
enum VirtualKey : int {
    kVkClear = 12, // keypad 5 with Num Lock off
    kVkReturn = 13, // Return and the keypad's Enter
    kVkEscape = 27,
    kVkSpace = 32,
    kVkInsert = 45, // also keypad 0 with Num Lock off
    kVkDelete = 46, // also the keypad's point with Num Lock off
    kVkNumpad5 = 101, // keypad 5 with Num Lock on
    kVkMultiply = 106, // keypad *
    kVkAdd = 107, // keypad +
    kVkSubtract = 109, // keypad -
    kVkDivide = 111, // keypad /
    kVkF1 = 112,
    kVkOemPlus = 187, // the main keyboard's = and + key
    kVkOemMinus = 189, // the main keyboard's - key
};

// The code of a Qt key with its modifiers; Qt::KeypadModifier tells keypad keys
// from the main keyboard's. 0 for keys without a code.
int virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);
int virtualKeyCode(const QKeyEvent &event);

// Commands of the main window's key table.
enum class KeyCommand {
    None,
    LoopPlay, // set loop mode, then play the selected entry
    Play,
    Stop,
    TogglePause,
    MoveWithRename,
    MoveToLibrary,
    MoveToDeleted,
    VolumeUp,
    SeekForward,
    SeekBackward,
    VolumeDown,
};

// The command of a released key. Only the Shift state is looked at, and only
// for Ins; Ctrl and Alt never change a command.
KeyCommand commandForKey(int vk, bool shift);

} // namespace keymap
