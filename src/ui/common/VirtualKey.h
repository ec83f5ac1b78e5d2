#pragma once

// Keys by their Windows virtual-key codes, so that the key tables of both
// windows read as users of the program know them. One function turns a Qt key
// event into that code.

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
    kVkF1 = 112, // F2 to F8 follow: 113 to 119
    kVkF2 = 113,
    kVkF8 = 119,
    kVkOemPlus = 187, // the main keyboard's = and + key
    kVkOemMinus = 189, // the main keyboard's - key
};

// The code of a Qt key with its modifiers and its XKB keysym; 0 for keys
// without a code. A key is the keypad's when its keysym is one of the
// keypad's (XK_KP_*), else when it carries Qt::KeypadModifier. The keysym
// comes first because Qt's Wayland platform leaves the modifier off (Qt 6.4),
// and keypad + would then read as the main keyboard's +, which has no
// command. The keysym is QKeyEvent::nativeVirtualKey(), which holds it under
// X11 and Wayland alike; 0 (a synthetic event) and the small key codes of
// other platforms are no keysym, and the modifier decides.
int virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers, quint32 keysym = 0);
int virtualKeyCode(const QKeyEvent &event);

} // namespace keymap
