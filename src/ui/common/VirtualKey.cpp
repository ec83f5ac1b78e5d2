#include "VirtualKey.h"

#include <QKeyEvent>

namespace keymap {

namespace {

// The keypad's keysyms form one block of the X keysym table, from XK_KP_Space
// to XK_KP_Equal; the keypad's navigation keys (XK_KP_Home .. XK_KP_Delete,
// Num Lock off) and digits (XK_KP_0 .. XK_KP_9) lie inside it.
constexpr quint32 kKeysymKeypadFirst = 0xff80; // XK_KP_Space
constexpr quint32 kKeysymKeypadLast = 0xffbd; // XK_KP_Equal

// Keypad keys. With Num Lock off the keypad's digits arrive as the navigation
// keys they stand for, and its 5 as Qt::Key_Clear.
int keypadCode(int qtKey)
{
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 96 + (qtKey - Qt::Key_0); // VK_NUMPAD0 .. VK_NUMPAD9
    switch (qtKey) {
    case Qt::Key_Asterisk:
        return kVkMultiply;
    case Qt::Key_Plus:
        return kVkAdd;
    case Qt::Key_Comma: // the separator key of some layouts
        return 108;
    case Qt::Key_Minus:
        return kVkSubtract;
    case Qt::Key_Period:
        return 110; // VK_DECIMAL
    case Qt::Key_Slash:
        return kVkDivide;
    case Qt::Key_Enter:
        return kVkReturn;
    case Qt::Key_Equal:
        return 0; // the keypad's = of some keyboards has no code
    default:
        return -1; // same code as the main keyboard's key
    }
}

bool isKeypadKey(Qt::KeyboardModifiers modifiers, quint32 keysym)
{
    if (keysym >= kKeysymKeypadFirst && keysym <= kKeysymKeypadLast)
        return true;
    return modifiers.testFlag(Qt::KeypadModifier);
}

} // namespace

int virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers, quint32 keysym)
{
    if (isKeypadKey(modifiers, keysym)) {
        const int code = keypadCode(qtKey);
        if (code >= 0)
            return code;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return '0' + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return kVkF1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Clear:
        return kVkClear;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return kVkReturn;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Pause:
        return 19;
    case Qt::Key_CapsLock:
        return 20;
    case Qt::Key_Escape:
        return kVkEscape;
    case Qt::Key_Space:
        return kVkSpace;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Print:
        return 44;
    case Qt::Key_Insert:
        return kVkInsert;
    case Qt::Key_Delete:
        return kVkDelete;
    case Qt::Key_Meta:
        return 91;
    case Qt::Key_Menu:
        return 93;
    case Qt::Key_NumLock:
        return 144;
    case Qt::Key_ScrollLock:
        return 145;
    // The main keyboard's punctuation: the codes of the keys that carry it on
    // a US layout. None of them has a command, whatever the keypad twin does.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return 186;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return kVkOemPlus;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return 188;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return kVkOemMinus;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return 190;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return 191;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return 222;
    // Shifted digits of the main keyboard report the digit key.
    case Qt::Key_Exclam:
        return '1';
    case Qt::Key_At:
        return '2';
    case Qt::Key_NumberSign:
        return '3';
    case Qt::Key_Dollar:
        return '4';
    case Qt::Key_Percent:
        return '5';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Ampersand:
        return '7';
    case Qt::Key_Asterisk:
        return '8';
    case Qt::Key_ParenLeft:
        return '9';
    case Qt::Key_ParenRight:
        return '0';
    default:
        return 0;
    }
}

int virtualKeyCode(const QKeyEvent &event)
{
    return virtualKeyCode(event.key(), event.modifiers(), event.nativeVirtualKey());
}

} // namespace keymap
