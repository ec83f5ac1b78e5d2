#pragma once

#include <QByteArray>
#include <QString>

#include <type_traits>

namespace fsys {

// The program's one trimming rule, for names, tag texts and tag parts alike:
// every leading and trailing character of code 0 to 32 goes (spaces and
// control characters, the zero bytes that pad a tag field among them), and
// everything inside stays. Text is a QString (UTF-16 units) or a QByteArray
// (bytes of a name or of an 8-bit tag text); no byte of a UTF-8 or
// Windows-1251 letter is 32 or less, so trimming bytes never cuts a letter.
template<typename Text>
Text trimmed(const Text &text)
{
    const auto code = [&](qsizetype i) {
        if constexpr (std::is_same_v<Text, QString>)
            return unsigned(text.at(i).unicode());
        else
            return unsigned(static_cast<unsigned char>(text.at(i)));
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && code(begin) <= 32)
        ++begin;
    while (end > begin && code(end - 1) <= 32)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace fsys
