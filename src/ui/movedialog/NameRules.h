#pragma once

#include <QString>

// Rules of the move dialog that need no widget, so that tests call them
// directly.
namespace movename {

// The text with every leading and trailing character of codes 0 to 32 removed
// (blanks and control characters alike); characters inside stay.
QString trimmedBlanks(const QString &text);

// The tag parts that make up a proposed file name, and which of them are used.
struct NameParts
{
    QString year;
    QString album;
    QString artist;
    QString title;
    bool useYear = true;
    bool useAlbum = true;
    bool useArtist = true;
    bool useTitle = true;
};

// Year, album, artist and title, each trimmed, in that order; every used part
// but the title is followed by one space even when it is empty, and the whole
// is trimmed. An empty part in the middle therefore leaves two spaces, which
// the file-name cleaning folds into one.
QString composeName(const NameParts &parts);

} // namespace movename
