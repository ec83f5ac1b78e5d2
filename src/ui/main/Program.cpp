#include "Program.h"

#include "About.h"
#include "Bass.h"
#include "Main.h"
#include "MoveRenFile.h"

#include <QApplication>
#include <QScreen>

int runProgram(const QString &appDir, std::optional<uint32_t> engineVersion)
{
    TFormAF FormAF(appDir, engineVersion.value_or(BASS_GetVersion()));
    if (FormAF.startupFailed())
        return 1;
    TOKRightDlg OKRightDlg(&FormAF);
    TAboutBox AboutBox(&FormAF);
    FormAF.setMoveDialog(&OKRightDlg);
    FormAF.setAboutBox(&AboutBox);

    if (const QScreen *screen = FormAF.screen())
        FormAF.move(screen->availableGeometry().center() - FormAF.rect().center());
    FormAF.show();
    return QApplication::exec();
}
