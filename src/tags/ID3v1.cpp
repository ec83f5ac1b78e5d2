/*
 * Takes the 128-byte trailer from the end of a byte source and cuts it by fixed offsets into raw
 * byte fields. ReadTagFrom resets the object, loads the block, checks its marker and only then
 * fills the fields. The version has to be settled before the comment is cut, because it decides
 * whether the last two comment bytes are text or hold a track number. GenreName works later from
 * the stored code alone and needs no source.
 */
#include "ID3v1.h"

#include "ByteReader.h"

#include <cstring>

// Spelled as the format's genre list has always been spelled by taggers,
// misspellings included, so that names match what other programs show.
const char *const TID3v1::GenreNames[TID3v1::kGenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", // 0..9
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", // 10..19
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient",
    "Trip-Hop", "Vocal", "Jazz+Funk", // 20..29
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", // 30..39
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", // 40..49
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", // 50..59
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", // 60..69
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock", // 70..79
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", // 80..89
    "Avantgarde", "Gothic Rock", "Progessive Rock", "Psychedelic Rock", "Symphonic Rock",
    "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", // 90..99
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass",
    "Primus", "Porn Groove", // 100..109
    "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
    "Rhythmic Soul", "Freestyle", // 110..119
    "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass",
    "Club-House", "Hardcore", // 120..129
    "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap",
    "Heavy Metal", "Black Metal", "Crossover", // 130..139
    "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Trash Metal", "Anime", "JPop",
    "Synthpop", // 140..147
};

namespace {

constexpr int kBlockSize = 128;

// Fills block with the source's last 128 bytes.
bool ReadTrailingBlock(byteio::Reader &source, unsigned char (&block)[kBlockSize])
{
    const int64_t start = source.size() - kBlockSize;
    // A source of exactly 128 bytes gives start 0 and is accepted; one of 127 gives -1 and is
    // refused before any read.
    if (start < 0)
        return false;
    // A short read counts as failure, so the caller, whose block starts uninitialised, never looks
    // at a partly filled one.
    return source.readAt(start, block, kBlockSize) == kBlockSize;
}

// ID3v1.1 keeps a track number in the comment's last byte, behind a zero
// (or, from some taggers, a space) at byte 125.
uint8_t DetectVersionCode(const unsigned char (&block)[kBlockSize])
{
    // Two zeros here are the padding of a short comment, so the tag stays version 1; 0 followed by
    // 7 means track 7.
    if (block[125] == 0 && block[126] != 0)
        return 2;
    // The same test for space-padded fields: two spaces are plain padding.
    if (block[125] == 32 && block[126] != 32)
        return 2;
    return 1;
}

// A fixed-width field: every byte of the run (a zero byte does not end it),
// less the trailing spaces, zeros and control bytes. Leading bytes stay.
QByteArray FieldText(const unsigned char *run, int width)
{
    // The bytes are unsigned, so letters from 128 up compare above 32 and stay. "Abc" with 27
    // zeros shrinks from 30 to 3; a blank field shrinks to 0.
    while (width > 0 && run[width - 1] <= 32)
        --width;
    // The explicit length keeps inner zeros and lets a full field do without a terminator. The
    // bytes are copied, so the result outlives the caller's local block.
    return QByteArray(reinterpret_cast<const char *>(run), width);
}

} // namespace

void TID3v1::ClearFields()
{
    HasTag = false;
    VersionCode = 1;
    TitleText.clear();
    ArtistText.clear();
    AlbumText.clear();
    YearText.clear();
    CommentText.clear();
    TrackNumber = 0;
    // 255 lies beyond the genre table, so GenreName returns an empty text after a reset.
    GenreCode = 255;
}

bool TID3v1::ReadTagFrom(byteio::Reader &source)
{
    // Resetting before the read keeps values of an earlier source from surviving a failed read or
    // a missing tag.
    ClearFields();
    unsigned char block[kBlockSize];
    if (!ReadTrailingBlock(source, block))
        return false;
    if (std::memcmp(block, "TAG", 3) != 0)
        return true;

    HasTag = true;
    VersionCode = DetectVersionCode(block);
    // The fields lie end to end: 3 + 30 = 33, then 63, 93 and 97; a 30-byte comment ends at 127,
    // the genre byte.
    TitleText = FieldText(block + 3, 30);
    ArtistText = FieldText(block + 33, 30);
    AlbumText = FieldText(block + 63, 30);
    YearText = FieldText(block + 93, 4);
    if (VersionCode == 1) {
        CommentText = FieldText(block + 97, 30);
    } else {
        // 97 + 28 = 125, so the comment stops before the separator and the track byte.
        CommentText = FieldText(block + 97, 28);
        TrackNumber = block[126];
    }
    GenreCode = block[127];
    return true;
}

QByteArray TID3v1::GenreName() const
{
    if (GenreCode < kGenreCount)
        return QByteArray(GenreNames[GenreCode]);
    return QByteArray();
}
