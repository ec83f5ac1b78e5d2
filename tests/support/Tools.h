#pragma once

// Running the command-line tools that make test files and baselines.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace support {

// The generated audio fixture `name` (tests/fixtures/make_audio_fixtures.sh
// writes them into the folder ZAMVERO_FIXTURES names).
QString fixture(const QString &name);

// Runs a tool to completion; false (with its output on stderr) when it fails.
bool runTool(const QString &program, const QStringList &args);

// Runs a shell command and returns its wall-clock time in milliseconds; its
// standard output is returned in out.
double timeShell(const QString &command, QByteArray *out = nullptr);

// Removes the tree at root by its bytes, names that are not UTF-8 included
// (QTemporaryDir and QDir go by text and leave such names, and so the whole
// tree, behind). Returns false when something stayed.
bool removeTree(const QByteArray &root);

// s quoted for the shell, whatever it holds.
QString shellQuote(const QString &s);

// An MP3 of `seconds` at `kbps` in folder/name, made of `seconds / 10` copies
// of one 10 s segment of pink noise and a 440 Hz tone (no gapless tag, so the
// copies join into one valid stream). Encoding 10 s instead of the whole file
// keeps set-up short. Needs sox and lame.
bool makeMp3(const QString &folder, const QString &name, int seconds, int kbps);

} // namespace support
