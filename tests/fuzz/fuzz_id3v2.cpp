// Any bytes as an audio file: the ID3v2 reader must neither crash, nor read
// out of bounds, nor leak, nor hang.
#include "ByteReader.h"
#include "ID3v2.h"
#include "TagText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    byteio::MemoryReader source(data, int64_t(size));
    TID3v2 tag;
    const bool read = tag.ReadTagFrom(source);
    if (read != (size >= 10))
        std::abort();
    // Kept parts are bounded by the 500-byte bodies.
    for (const QByteArray *text : { &tag.TitleText, &tag.ArtistText, &tag.AlbumText, &tag.TrackText,
             &tag.YearText, &tag.GenreText, &tag.CommentText, &tag.ComposerText, &tag.EncodedByText,
             &tag.RightsText, &tag.LanguageText, &tag.UrlText, &tag.OrigArtistText }) {
        if (text->size() > 3 * TID3v2::kFrameBodyCap)
            std::abort();
        TagText::toDisplay(*text);
    }
    return 0;
}
