#pragma once

// Builders of ID3 byte fixtures for the tag tests and the benchmark.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace tagbytes {

inline QByteArray syncSafe(quint32 n)
{
    QByteArray b(4, 0);
    b[0] = char((n >> 21) & 0x7F);
    b[1] = char((n >> 14) & 0x7F);
    b[2] = char((n >> 7) & 0x7F);
    b[3] = char(n & 0x7F);
    return b;
}

inline QByteArray plain32(quint32 n)
{
    QByteArray b(4, 0);
    b[0] = char(n >> 24);
    b[1] = char(n >> 16);
    b[2] = char(n >> 8);
    b[3] = char(n);
    return b;
}

// Tag header: "ID3", version, revision 0, flags, syncsafe size of what follows.
inline QByteArray header(int version, int flags, quint32 size)
{
    return QByteArray("ID3") + char(version) + char(0) + char(flags) + syncSafe(size);
}

// A whole tag around the given frames, with padding zeros after them.
inline QByteArray tag(int version, const QByteArray &frames, int flags = 0, int padding = 16)
{
    const QByteArray body = frames + QByteArray(padding, 0);
    return header(version, flags, quint32(body.size())) + body;
}

inline QByteArray frame23(const char *id, const QByteArray &body, int flags2 = 0)
{
    return QByteArray(id, 4) + plain32(quint32(body.size())) + char(0) + char(flags2) + body;
}

inline QByteArray frame24(const char *id, const QByteArray &body, int flags2 = 0)
{
    return QByteArray(id, 4) + syncSafe(quint32(body.size())) + char(0) + char(flags2) + body;
}

inline QByteArray frame22(const char *id, const QByteArray &body)
{
    const quint32 n = quint32(body.size());
    return QByteArray(id, 3) + char(n >> 16) + char(n >> 8) + char(n) + body;
}

// A text frame body: encoding byte, then the bytes.
inline QByteArray text(int encoding, const QByteArray &bytes)
{
    return char(encoding) + bytes;
}

inline QByteArray utf16le(const QString &s, bool bom = true)
{
    QByteArray b = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : s) {
        b += char(c.unicode() & 0xFF);
        b += char(c.unicode() >> 8);
    }
    return b;
}

inline QByteArray utf16be(const QString &s, bool bom = false)
{
    QByteArray b = bom ? QByteArray("\xFE\xFF", 2) : QByteArray();
    for (QChar c : s) {
        b += char(c.unicode() >> 8);
        b += char(c.unicode() & 0xFF);
    }
    return b;
}

// Inserts a zero after every 0xFF (and after a final 0xFF), as a writer
// that unsynchronises does.
inline QByteArray unsynchronise(const QByteArray &in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        out += in[i];
        if (uchar(in[i]) == 0xFF
            && (i + 1 == in.size() || in[i + 1] == 0 || (uchar(in[i + 1]) & 0xE0) == 0xE0))
            out += char(0);
    }
    return out;
}

// The 128-byte ID3v1 trailer.
inline QByteArray v1Block(const QByteArray &title, const QByteArray &artist,
    const QByteArray &album, const QByteArray &year, const QByteArray &comment30, int genre)
{
    QByteArray b(128, 0);
    b.replace(0, 3, "TAG");
    b.replace(3, title.size(), title);
    b.replace(33, artist.size(), artist);
    b.replace(63, album.size(), album);
    b.replace(93, year.size(), year);
    b.replace(97, comment30.size(), comment30);
    b[127] = char(genre);
    return b;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Number of file descriptors this process holds open.
inline int openFileCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace tagbytes
