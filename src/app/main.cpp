// Program entry: the command line, the application object, then the program's
// three windows and its message loop (runProgram).
#include "Program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// --help and --version answer on the terminal without a window, so they work
// without a display too: they are looked at before the GUI is started.
bool answeredOnTerminal(int argc, char *argv[])
{
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zamvero"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZAMVERO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Zamvero: cull and sort a folder of audio files by ear, from the keyboard.\n"
        "Files are only ever moved, never deleted or overwritten.\n\n"
        "PATH, when given, is scanned at once: a folder becomes the source folder;\n"
        "a file makes its folder the source and its entry is selected. The desktop\n"
        "entry offers Zamvero under \"Open with\" for folders and MP3, WAV and Ogg\n"
        "files (it never makes itself their default player).\n\n"
        "Media keys: while Zamvero runs it is the player \"zamvero\" on the session\n"
        "bus (MPRIS), so the keyboard's and headset's play/pause and stop keys and\n"
        "the desktop's player panel work it as Enter, Space and Esc do; the\n"
        "window's own keys stay as they are.\n\n"
        "Environment:\n"
        "  ZAMVERO_AUDIO=none      play on the \"no sound\" device (no sound server needed)\n"
        "  ZAMVERO_AUDIO=pipewire  play to a PipeWire daemon natively, never through libpulse\n"
        "  ZAMVERO_AUDIO=pulse     play through libpulse alone\n"
        "  (unset: PipeWire natively when a daemon answers, libpulse otherwise)"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PATH"),
        QStringLiteral("A folder to scan, or an audio file to select in its folder."),
        QStringLiteral("[PATH]"));
    // Qt's own options are single-dash words (-reverse, -stylesheet file, -style,
    // -platform, -display): read as bundles of one-letter options they would
    // hide -v or -h (-reverse would ask for the version). As long options they
    // are simply unknown here and reach QApplication untouched; -v and -h
    // still match their options by name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return true;
    }
    if (parser.isSet(version)) {
        std::printf("zamvero %s\n", ZAMVERO_VERSION);
        return true;
    }
    return false;
}

// The path to open: the first argument that is no option, once QApplication
// has taken its own options (-style Fusion, -platform name...) out of argv.
// Its bytes are kept as they are: a name in any encoding reaches the scan
// unchanged. After "--" every argument is a path, also one beginning with '-'.
std::optional<QByteArray> pathArgument(int argc, char *argv[])
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && std::strcmp(argv[i], "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || argv[i][0] != '-')
            return QByteArray(argv[i]);
    }
    return std::nullopt;
}

// Switches one of Qt's own settings on for this process, before QApplication
// reads it; a user's own setting of it, even an empty one, stands.
void switchOnUnlessSet(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, "1");
}

} // namespace

int main(int argc, char *argv[])
{
    if (answeredOnTerminal(argc, argv))
        return 0;

    // While a file plays the level meters repaint the same few pixels at the
    // display's pace. On X11, Qt hands each repaint to the server through
    // shared memory, and before it paints the same pixels again it waits for
    // the server to have read them: a round trip every frame. Sent through
    // the connection instead, a repaint of a meter is a few kilobytes and
    // nothing waits; the window then costs about an eighth less CPU while it
    // plays. Only the X11 platform reads this, and a user's own setting
    // stands.
    switchOnUnlessSet("QT_XCB_NO_MITSHM");
    // The monitor's tick wakes the GUI thread 200 times a second while a
    // file plays. Qt's own event loop serves a wake-up with one poll and its
    // timer list; GLib's main loop, Qt's default where GLib is present, asks
    // each of its sources to prepare, query and check around that poll,
    // which costs the playing window about a twentieth more CPU. Nothing
    // here needs GLib's loop: no GTK dialog is shown (the folder dialog is
    // Qt's own), and D-Bus, the screen reader's bridge and input methods go
    // through Qt's D-Bus. A user's own setting stands (set but empty, it
    // brings GLib's loop back).
    switchOnUnlessSet("QT_NO_GLIB");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zamvero"));
    QApplication::setApplicationVersion(QStringLiteral(ZAMVERO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zamvero"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zamvero")));

    return runProgram(QString(), std::nullopt, pathArgument(argc, argv));
}
