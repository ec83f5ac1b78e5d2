#pragma once

#include <QString>
#include <QStringList>

// The text of the About and help window: the command keys, then a user guide
// in Russian, 99 lines with hard line breaks, none longer than 87 characters.

// The one-line credit shown under the program's name and as the last line of
// the help text.
QString creditLine();

// The help text line by line, without line ends.
QStringList helpTextLines();

// The help text as the memo shows it, lines joined by '\n'.
QString helpText();
