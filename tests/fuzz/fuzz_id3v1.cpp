// Any bytes as an audio file: the ID3v1 reader looks at the last 128.
#include "FuzzFile.h"
#include "ID3v1.h"
#include "TagText.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The lowest free descriptor stays the same from input to input unless a
// reader left its file open.
void checkNoFileLeftOpen()
{
    static int lowest = -1;
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(fd);
    if (lowest < 0)
        lowest = fd;
    else if (fd != lowest)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFile file;
    const QString path = file.write(data, size);
    TID3v1 tag;
    const bool read = tag.ReadTagFrom(path);
    if (read != (size >= 128))
        std::abort();
    if (tag.TitleText.size() > 30 || tag.ArtistText.size() > 30 || tag.AlbumText.size() > 30
        || tag.YearText.size() > 4 || tag.CommentText.size() > 30)
        std::abort();
    for (const QByteArray *text :
        { &tag.TitleText, &tag.ArtistText, &tag.AlbumText, &tag.YearText, &tag.CommentText })
        TagText::toDisplay(*text);
    TagText::toDisplay(tag.GenreName());
    checkNoFileLeftOpen();
    return 0;
}
