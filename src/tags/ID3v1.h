#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace byteio {
class Reader;
}

// Reader of the ID3v1 and ID3v1.1 trailer: the last 128 bytes of an audio
// file. Texts are kept as the raw bytes of the file (no code-page
// conversion); TagText turns them into display text.
class TID3v1
{
public:
    TID3v1() { ClearFields(); }

    bool HasTag; // the last 128 bytes began with "TAG"
    uint8_t VersionCode; // 1 = ID3v1.0, 2 = ID3v1.1
    QByteArray TitleText; // at most 30 bytes
    QByteArray ArtistText; // at most 30 bytes
    QByteArray AlbumText; // at most 30 bytes
    QByteArray YearText; // at most 4 bytes
    QByteArray CommentText; // at most 30 bytes, 28 for ID3v1.1
    uint8_t TrackNumber; // 0 for ID3v1.0
    uint8_t GenreCode; // index into GenreNames, 255 = none

    void ClearFields();

    // Clears the fields and reads the file's last 128 bytes. True when those
    // bytes were read, tag or not (HasTag tells which); false when the file
    // cannot be opened or read or is shorter than 128 bytes.
    bool ReadTagFrom(const QString &path);
    // The same for a path given as the bytes the system holds.
    bool ReadTagFrom(const QByteArray &path);
    // The same for bytes from elsewhere (memory in tests and fuzzers).
    bool ReadTagFrom(byteio::Reader &source);

    // The genre table entry for GenreCode; empty for 148 and above.
    QByteArray GenreName() const;

    static constexpr int kGenreCount = 148;
    static const char *const GenreNames[kGenreCount];
};
