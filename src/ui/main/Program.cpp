#include "Program.h"

#include "About.h"
#include "Bass.h"
#include "Main.h"
#include "MoveRenFile.h"
#include "Mpris.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QTimer>

int runProgram(
    const QString &appDir, std::optional<uint32_t> engineVersion, std::optional<QByteArray> path)
{
    TFormAF FormAF(appDir, engineVersion.value_or(BASS_GetVersion()));
    if (FormAF.startupFailed())
        return 1;
    TOKRightDlg OKRightDlg(&FormAF);
    TAboutBox AboutBox(&FormAF);
    FormAF.setMoveDialog(&OKRightDlg);
    FormAF.setAboutBox(&AboutBox);

    // Without a session bus the program runs as ever, without a word.
    MprisService mpris(FormAF);
    mpris.publish(QDBusConnection::sessionBus());

    // No larger than the screen it opens on, frame included, then centred.
    fitToScreen(&FormAF);
    centreWindow(&FormAF);
    FormAF.show();
    // The scan runs once the window is up: a large folder shows the
    // hourglass on the window, not a start that seems to hang.
    if (path)
        QTimer::singleShot(0, &FormAF, [&FormAF, p = *path] { FormAF.openPath(p); });
    return QApplication::exec();
}
