// Any bytes as an audio file: the ID3v1 reader looks at the last 128.
#include "ByteReader.h"
#include "ID3v1.h"
#include "TagText.h"

#include <cstdlib>

// Reads the input from memory as an ID3v1 tag, aborts when the result or a text length is out of
// range, then converts the texts for display.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    byteio::MemoryReader source(data, int64_t(size));
    TID3v1 tag;
    const bool read = tag.ReadTagFrom(source);
    // Only the size decides: 127 bytes must give false, 128 true even without a tag in them.
    if (read != (size >= 128))
        std::abort();
    if (tag.TitleText.size() > 30 || tag.ArtistText.size() > 30 || tag.AlbumText.size() > 30
        || tag.YearText.size() > 4 || tag.CommentText.size() > 30)
        std::abort();
    // The converted texts are dropped; the calls only exercise the conversion on arbitrary bytes.
    for (const QByteArray *text :
        { &tag.TitleText, &tag.ArtistText, &tag.AlbumText, &tag.YearText, &tag.CommentText })
        TagText::toDisplay(*text);
    TagText::toDisplay(tag.GenreName());
    return 0;
}
