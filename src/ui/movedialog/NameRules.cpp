#include "NameRules.h"

#include "Trimmed.h"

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
    return fsys::trimmed(name);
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
    while (text.contains("  "))
        text.replace("  ", " ");
    return fsys::trimmed(text);
}

} // namespace movename
