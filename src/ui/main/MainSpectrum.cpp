// The spectrum strip and the information panel's height.
#include "Main.h"

#include "Bass.h"
#include "SpectrumImage.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QSlider>

void TFormAF::ClearSpectrum()
{
    ISpectrum->fillBlack();
    ISpectrum->repaintNow();
}

void TFormAF::DrawSpectrumColumn()
{
    // No data (stream stopped, paused or not started yet): nothing is painted
    // and the strip stays where it is. The buffer is not cleared between
    // frames, as the engine overwrites the part that is painted.
    if (BASS_ChannelGetData(Channel, FFTData, bass::kDataFft2048) == 0)
        return;
    ISpectrum->addFrame(SpecColumn, FFTData, TBISpectrum->value());
}

void TFormAF::FormResize()
{
    // With the view off the information panel shows only the tag labels.
    // With it on, a window lower than its design takes the missing height
    // from the spectrum first, down to its least height (the tags stay
    // whole), and then from the file list; the window is never made lower
    // than that.
    const int rest = GBInit->height() + GBUprFile->height();
    const int listDesign = qMax(kListLeast, kDesignClientHeight - rest - InfHeight);
    int inf = GBInit->height();
    int leastInf = inf;
    if (CBSpectrum->isChecked()) {
        leastInf = qMin(InfHeight, GBInf->layout()->totalMinimumSize().height());
        inf = qBound(leastInf, height() - rest - listDesign, InfHeight);
    }
    GBInf->setFixedHeight(inf);
    setMinimumHeight(rest + leastInf + kListLeast);

    // The picture follows the image control's width, so the layouts are
    // settled first, from the window down to the image: while the window is
    // hidden (start-up, tests) nested layouts are not run by resize events.
    for (QWidget *w : { static_cast<QWidget *>(this), static_cast<QWidget *>(GBInf),
             static_cast<QWidget *>(GBspectrum), static_cast<QWidget *>(PISpectrum) }) {
        if (QLayout *l = w->layout()) {
            l->invalidate();
            l->activate();
        }
    }
    placeTagLabels(LTitle->parentWidget()->width());
    // SpecColumn is kept: the next frame wraps when it no longer fits.
    ISpectrum->rebuildPicture(ISpectrum->width());
    ClearSpectrum();
}

void TFormAF::CBSpectrumClick()
{
    GBspectrum->setVisible(CBSpectrum->isChecked());
    FormResize();
    // A window the view made taller is kept on its screen.
    keepOnScreen(this);
}

void TFormAF::ISpectrumClick()
{
    ISpectrum->setStretch(!ISpectrum->stretch());
}
