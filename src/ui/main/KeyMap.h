#pragma once

// The main window's key table: a plain function of the virtual-key code
// (VirtualKey.h, shared with the move dialog) and the Shift state.

#include "VirtualKey.h"

namespace keymap {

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
