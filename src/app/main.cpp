// Program entry: the command line, the application object, then the program's
// three windows and its message loop (runProgram).
#include "Program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>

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
        "Environment:\n"
        "  ZAMVERO_AUDIO=none  play on the \"no sound\" device (no sound server needed)"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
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

} // namespace

int main(int argc, char *argv[])
{
    if (answeredOnTerminal(argc, argv))
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zamvero"));
    QApplication::setApplicationVersion(QStringLiteral(ZAMVERO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zamvero"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zamvero")));

    return runProgram();
}
