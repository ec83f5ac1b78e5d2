#pragma once

#include <QByteArray>
#include <QString>

// Rules of the new file name that need no widget, so that tests call them
// directly: the name the move dialog proposes from the tag parts, and the
// cleaning the move with rename gives whatever name the dialog returns.
namespace movename {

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
    // The most bytes (UTF-8) the name may take, below 0 for no limit.
    qsizetype maxBytes = -1;
};

// Year, album, artist and title, each trimmed, in that order; every used part
// but the title is followed by one space even when it is empty, and the whole
// is trimmed. An empty part in the middle therefore leaves two spaces, which
// the file-name cleaning folds into one. A name longer than maxBytes is cut
// (see cutToBytes).
QString composeName(const NameParts &parts);

// The longest start of text whose UTF-8 bytes fit in maxBytes, cut between two
// characters as the user sees them (a letter and its accents stay together),
// and trimmed again, since the cut may leave a blank at the end.
QString cutToBytes(const QString &text, qsizetype maxBytes);

// The cleaning of a new file name, on its bytes: each character of the
// replacement table becomes a space (a hyphen for "<" and ">"), runs of spaces
// become one space, and the result is trimmed. Every character it replaces or
// trims is ASCII and no byte of a UTF-8 or Windows-1251 letter is, so a name
// in either encoding is cleaned as text and every other byte stays.
QByteArray sanitizedFileName(const QByteArray &name);

} // namespace movename
