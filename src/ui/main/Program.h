#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The program once its application object exists: the three windows in their
// order (the main window, the move dialog, the About window), the main window
// shown in the middle of the desktop unless start-up refused to go on, then the
// message loop until the main window closes. Returns the program's exit code:
// 1 when start-up refused (the window never opened).
//
// appDir and engineVersion are for tests, as for TFormAF: by default the
// executable's folder and the audio engine's own version word. path is the
// command line's folder or file, opened once the window is up
// (TFormAF::openPath).
//
// While the program runs it is also a media player on the session bus
// (MprisService), when there is one.
int runProgram(const QString &appDir = QString(),
    std::optional<uint32_t> engineVersion = std::nullopt,
    std::optional<QByteArray> path = std::nullopt);
