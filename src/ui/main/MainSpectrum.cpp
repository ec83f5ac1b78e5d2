// The spectrum strip and the information panel's height.
#include "Main.h"

#include "Bass.h"
#include "SpectrumImage.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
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
    GBInf->setFixedHeight(CBSpectrum->isChecked() ? InfHeight : GBInit->height());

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
    // SpecColumn is kept: the next frame wraps when it no longer fits.
    ISpectrum->rebuildPicture(ISpectrum->width());
    ClearSpectrum();
}

void TFormAF::CBSpectrumClick()
{
    GBspectrum->setVisible(CBSpectrum->isChecked());
    FormResize();
}

void TFormAF::ISpectrumClick()
{
    ISpectrum->setStretch(!ISpectrum->stretch());
}
