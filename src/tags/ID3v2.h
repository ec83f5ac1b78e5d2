#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace byteio {
class Reader;
}

// Reader of the ID3v2 tag at the start of an audio file (versions 2.2, 2.3
// and 2.4). It walks the frames and keeps, of 16 chosen frames, at most the
// first 500 bytes of each body; the file is never loaded whole.
//
// 8-bit texts (encodings 0 and 3) are kept as the raw bytes of the file;
// 16-bit texts (encodings 1 and 2) are converted to UTF-8. TagText turns the
// bytes into display text.
class TID3v2
{
public:
    TID3v2() { ClearFields(); }

    bool HasTag; // the file begins with "ID3"
    uint8_t MajorVersion; // byte 3 of the tag header, whatever its value
    int32_t TagLength; // header and frames (and footer), 0 when longer than the file
    QByteArray TitleText;
    QByteArray ArtistText;
    QByteArray AlbumText;
    int16_t TrackNumber; // the number before the slash of TrackText
    QByteArray TrackText;
    QByteArray YearText;
    QByteArray GenreText;
    QByteArray CommentText;
    QByteArray ComposerText;
    QByteArray EncodedByText;
    QByteArray RightsText;
    QByteArray LanguageText;
    QByteArray UrlText;
    QByteArray OrigArtistText;

    void ClearFields();

    // Clears the fields and reads the file's tag. True when the first 10
    // bytes were read, tag or not (HasTag tells which); false when the file
    // cannot be opened or read or is shorter than 10 bytes. A damaged tag
    // keeps what was read before the damage.
    bool ReadTagFrom(const QString &path);
    // The same for a path given as the bytes the system holds.
    bool ReadTagFrom(const QByteArray &path);
    // The same for bytes from elsewhere (memory in tests and fuzzers).
    bool ReadTagFrom(byteio::Reader &source);

    // The longest part of a frame body that is kept.
    static constexpr int kFrameBodyCap = 500;
};
