// Program entry: the three windows of the program, created in this order, then
// the message loop until the main window closes.
#include "About.h"
#include "Main.h"
#include "MoveRenFile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>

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
    parser.parse(QCoreApplication::arguments()); // Qt's own options pass through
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

    TFormAF FormAF;
    if (FormAF.startupFailed())
        return 1;
    TOKRightDlg OKRightDlg(&FormAF);
    TAboutBox AboutBox(&FormAF);
    FormAF.setMoveDialog(&OKRightDlg);
    FormAF.setAboutBox(&AboutBox);

    // The main window opens in the middle of the desktop.
    if (const QScreen *screen = FormAF.screen())
        FormAF.move(screen->availableGeometry().center() - FormAF.rect().center());
    FormAF.show();
    return app.exec();
}
