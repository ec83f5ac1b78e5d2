#pragma once

#include <QByteArray>
#include <QString>

// Turns the bytes of a tag text into text for the screen and for file
// names. The readers keep 8-bit tag texts exactly as the file holds them;
// they are read as names are (fsys::eightBitText): as UTF-8 when the bytes are
// valid UTF-8 and otherwise as Windows-1251, the code page the program's
// users tag their files in.
namespace TagText {

bool isValidUtf8(const QByteArray &bytes);
QString toDisplay(const QByteArray &bytes);

} // namespace TagText
