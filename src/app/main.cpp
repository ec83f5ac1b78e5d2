// Program entry: the three windows of the program, created in this order, then
// the message loop until the main window closes.
#include "About.h"
#include "Main.h"
#include "MoveRenFile.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zamvero"));
    QApplication::setApplicationVersion(QStringLiteral(ZAMVERO_VERSION));

    TFormAF FormAF;
    if (FormAF.startupFailed())
        return 1;
    TOKRightDlg OKRightDlg(&FormAF);
    TAboutBox AboutBox(&FormAF);
    FormAF.setMoveDialog(&OKRightDlg);
    FormAF.setAboutBox(&AboutBox);

    FormAF.show();
    return app.exec();
}
