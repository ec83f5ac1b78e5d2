#include "Program.h"

#include "About.h"
#include "Bass.h"
#include "Main.h"
#include "MoveRenFile.h"
#include "WindowPlacement.h"

#include <QApplication>

int runProgram(const QString &appDir, std::optional<uint32_t> engineVersion)
{
    TFormAF FormAF(appDir, engineVersion.value_or(BASS_GetVersion()));
    if (FormAF.startupFailed())
        return 1;
    TOKRightDlg OKRightDlg(&FormAF);
    TAboutBox AboutBox(&FormAF);
    FormAF.setMoveDialog(&OKRightDlg);
    FormAF.setAboutBox(&AboutBox);

    // No larger than the screen it opens on, frame included, then centred.
    fitToScreen(&FormAF);
    centreWindow(&FormAF);
    FormAF.show();
    return QApplication::exec();
}
