/*
 * Translates a virtual-key code into a main-window command through one stateless switch, so the
 * same two arguments give the same command whatever is playing or selected.
 */
#include "KeyMap.h"

namespace keymap {

KeyCommand commandForKey(int vk, bool shift)
{
    switch (vk) {
    case kVkClear:
        return KeyCommand::LoopPlay;
    case kVkReturn:
        return KeyCommand::Play;
    case kVkEscape:
        return KeyCommand::Stop;
    case kVkSpace:
        return KeyCommand::TogglePause;
    case kVkInsert:
        return shift ? KeyCommand::MoveWithRename : KeyCommand::MoveToLibrary;
    case kVkDelete:
        return KeyCommand::MoveToDeleted;
    case kVkMultiply:
        return KeyCommand::VolumeUp;
    case kVkAdd:
        return KeyCommand::SeekForward;
    case kVkSubtract:
        return KeyCommand::SeekBackward;
    case kVkDivide:
        return KeyCommand::VolumeDown;
    // A code without a case of its own gives None, not an error, so any key may be passed in.
    default:
        return KeyCommand::None;
    }
}

} // namespace keymap
