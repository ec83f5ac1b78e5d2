#include "Paths.h"

#include <QStringDecoder>

namespace fsys {

namespace {

// Windows-1251, bytes 0x80 to 0xBF (0x98 is unassigned); 0xC0 to 0xFF are
// А to я in order.
constexpr char16_t kWindows1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

QString fromWindows1251(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            *out++ = QChar(b);
        else if (b < 0xC0)
            *out++ = QChar(kWindows1251High[b - 0x80]);
        else
            *out++ = QChar(char16_t(0x0410 + (b - 0xC0))); // А..я in order
    }
    return text;
}

} // namespace

QByteArray joinPath(const QByteArray &folder, const QByteArray &rest)
{
    return folder + kSeparator + rest;
}

QByteArray fileName(const QByteArray &path)
{
    return path.mid(path.lastIndexOf(kSeparator) + 1);
}

QByteArray folderPart(const QByteArray &path)
{
    return path.left(path.lastIndexOf(kSeparator) + 1);
}

QByteArray extension(const QByteArray &path)
{
    const QByteArray name = fileName(path);
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QByteArray() : name.mid(dot);
}

QByteArray sourceRelativeTail(const QByteArray &entry, const QByteArray &scannedDir)
{
    const qsizetype n = scannedDir.size();
    if (entry.size() > n + 1 && entry.startsWith(scannedDir) && entry.at(n) == kSeparator)
        return entry.mid(n);
    return kSeparator + fileName(entry);
}

QByteArray subfolderPart(const QByteArray &tail)
{
    const qsizetype last = tail.lastIndexOf(kSeparator);
    return last < 0 ? QByteArray() : tail.left(last);
}

QString eightBitText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromWindows1251(bytes);
}

namespace {

// A name's control characters as the pictures Unicode gives them (U+2400 to
// U+241F, U+2421 for DEL): a list entry would be cut at a line feed, and a
// carriage return or a tab would not show at all, so two names would look
// alike. Only the text changes; the name keeps its bytes.
void showControls(QString &text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QChar(char16_t(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7f)
            c = QChar(char16_t(0x2421));
    }
}

} // namespace

QString displayText(const QByteArray &path)
{
    // '/' is ASCII and never part of a longer UTF-8 sequence, so cutting at
    // it never splits a character of either code page.
    QString text;
    text.reserve(path.size());
    qsizetype begin = 0;
    while (true) {
        const qsizetype end = path.indexOf(kSeparator, begin);
        text += eightBitText(path.mid(begin, end < 0 ? -1 : end - begin));
        if (end < 0) {
            showControls(text);
            return text;
        }
        text += QLatin1Char(kSeparator);
        begin = end + 1;
    }
}

QByteArray pathFromText(const QString &text)
{
    return text.toUtf8();
}

QByteArray pathForText(const QString &text, const QByteArray &known)
{
    if (displayText(known) == text)
        return known;
    return pathFromText(text);
}

QByteArray namedFolder(const QByteArray &path)
{
    return path.startsWith(kSeparator) ? path : QByteArray();
}

} // namespace fsys
