#include "NameRules.h"

namespace movename {

QString trimmedBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString composeName(const NameParts &parts)
{
    QString name;
    if (parts.useYear)
        name += trimmedBlanks(parts.year) + u' ';
    if (parts.useAlbum)
        name += trimmedBlanks(parts.album) + u' ';
    if (parts.useArtist)
        name += trimmedBlanks(parts.artist) + u' ';
    if (parts.useTitle)
        name += trimmedBlanks(parts.title);
    return trimmedBlanks(name);
}

} // namespace movename
