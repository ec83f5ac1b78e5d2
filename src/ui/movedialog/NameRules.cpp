/*
 * Turns tag parts into a proposed name and cleans the bytes of a finished one. composeName joins
 * and trims the parts, then passes the text to cutToBytes when there is a limit. sanitizedFileName
 * stands apart: it works on bytes and knows no length limit.
 */
#include "NameRules.h"

#include "Trimmed.h"

#include <QTextBoundaryFinder>

namespace movename {

QString composeName(const NameParts &parts)
{
    QString name;
    if (parts.useYear)
        name += fsys::trimmed(parts.year) + u' ';
    if (parts.useAlbum)
        name += fsys::trimmed(parts.album) + u' ';
    if (parts.useArtist)
        name += fsys::trimmed(parts.artist) + u' ';
    if (parts.useTitle)
        name += fsys::trimmed(parts.title);
    name = fsys::trimmed(name);
    // Zero is a real limit and gives an empty name.
    return parts.maxBytes >= 0 ? cutToBytes(name, parts.maxBytes) : name;
}

QString cutToBytes(const QString &text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    for (qsizetype end = characters.toNextBoundary(); end > kept;
         end = characters.toNextBoundary()) {
        // Measures a whole visible character, so none is split: with maxBytes 5, "Год" reaches 2,
        // 4, then 6 bytes and is cut to "Го".
        bytes += QStringView(text).sliced(kept, end - kept).toUtf8().size();
        if (bytes > maxBytes)
            break;
        kept = end;
    }
    return fsys::trimmed(text.left(kept));
}

QByteArray sanitizedFileName(const QByteArray &name)
{
    // In this order; every character not listed stays, "*" and "|" among them.
    static constexpr struct
    {
        char from;
        char to;
    } kReplacements[] = {
        { 27, ' ' },
        { 10, ' ' },
        { 13, ' ' },
        { 9, ' ' },
        { ':', ' ' },
        { ';', ' ' },
        { '\\', ' ' },
        { '/', ' ' },
        { '\'', ' ' },
        { '!', ' ' },
        { '?', ' ' },
        { '"', ' ' },
        { 7, ' ' },
        { '<', '-' },
        { '>', '-' },
    };
    QByteArray text = name;
    for (const auto &r : kReplacements)
        text.replace(r.from, r.to);
    // One pass only halves a run: four spaces become two, then one.
    while (text.contains("  "))
        text.replace("  ", " ");
    return fsys::trimmed(text);
}

} // namespace movename
