// Any bytes as tag text: UTF-8 when valid, Windows-1251 otherwise.
#include "TagText.h"
#include "Trimmed.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = TagText::toDisplay(bytes);
    // One character at most per byte: a character never grows out of nothing.
    if (text.size() > bytes.size())
        std::abort();
    // Valid UTF-8 is the text itself, less the byte order marks in front:
    // the decoder drops the first and the display rule a second.
    QByteArray unmarked = bytes;
    for (int i = 0; i < 2 && unmarked.startsWith("\xEF\xBB\xBF"); ++i)
        unmarked.remove(0, 3);
    if (TagText::isValidUtf8(bytes) && text.toUtf8() != unmarked)
        std::abort();
    // Trimming only takes away, and only blanks and controls.
    const QString inner = fsys::trimmed(text);
    if (!text.contains(inner)
        || (!inner.isEmpty() && (inner.front() <= u' ' || inner.back() <= u' ')))
        std::abort();
    return 0;
}
