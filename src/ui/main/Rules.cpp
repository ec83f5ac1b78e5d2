/*
 * Turns playback numbers and file paths into the window's captions, times, bar positions and
 * spoken entries. Each rule works from its arguments alone and keeps no state, so there is no
 * order of calls to respect. The processor figure takes the longest path: it is rounded to a whole
 * count of hundredths, spelled for a locale, then set into the monitor's caption, and a caller
 * that already holds the count can enter at the last step. Out-of-range input is mostly clamped,
 * not reported.
 */
#include "Rules.h"

#include "Bass.h"
#include "Paths.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace rules {

uint32_t wholeSeconds(double seconds)
{
    if (!(seconds > 0)) // negative, zero or not a number
        return 0;
    // Converting a double beyond the target's range is undefined, so the cap must come before the
    // cast.
    if (seconds >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(seconds); // truncates toward zero
}

QString timeText(uint32_t seconds)
{
    // Minutes are not carried into hours: 3725 seconds gives " 62:05".
    return QString::asprintf(" %u:%.2u", seconds / 60, seconds % 60);
}

int seekStep(int maximum, int divisor)
{
    if (divisor < 1)
        return 0;
    // A maximum smaller than the divisor gives a step of 0.
    return maximum / divisor;
}

int steppedPosition(int position, int step, int maximum)
{
    // The sum is taken in 64 bits, so a position near the int limit cannot wrap before it is
    // clamped.
    const int64_t next = int64_t(position) + step;
    if (next < 0)
        return 0;
    if (next > maximum)
        return maximum;
    return int(next);
}

int64_t cpuHundredths(double cpu)
{
    if (!std::isfinite(cpu))
        return 0;
    // Where the value has more than two digits before the point, four
    // significant digits are coarser than two decimals: 123.456 keeps one
    // decimal, 1234.56 none, 12345.6 is rounded to tens.
    const double magnitude = std::fabs(cpu);
    int decimals = 2;
    if (magnitude >= 100)
        decimals = 4 - (int(std::floor(std::log10(magnitude))) + 1);
    // For 123.456 decimals is 1: 1234.56 rounds to 1235, and times 10 gives 12350 hundredths. For
    // 12345.6 decimals is -1 and the result is 1235000.
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(cpu * scale); // halves away from zero
    const double hundredths = rounded * std::pow(10.0, 2 - decimals);
    // 9e18 still fits int64_t, so the cast below stays defined, also when the scaling has reached
    // infinity.
    if (std::fabs(hundredths) >= 9e18)
        return cpu < 0 ? -int64_t(9e18) : int64_t(9e18);
    return int64_t(hundredths);
}

QString hundredthsText(int64_t hundredths, const QLocale &locale)
{
    QLocale plain = locale;
    if (!plain.numberOptions().testFlag(QLocale::OmitGroupSeparator))
        plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    QString text;
    // The sign is written apart because the whole part may be zero: -5 / 100 is 0 and would lose
    // it, where the text must show minus 0.05.
    if (hundredths < 0) {
        text = plain.negativeSign();
        hundredths = -hundredths;
    }
    const int64_t fraction = hundredths % 100;
    text += plain.toString(qlonglong(hundredths / 100)) + plain.decimalPoint();
    // 1205 leaves a fraction of 5, which without this zero would read as five tenths.
    if (fraction < 10)
        text += plain.zeroDigit();
    text += plain.toString(qlonglong(fraction));
    return text;
}

QString cpuText(double cpu, const QLocale &locale)
{
    return hundredthsText(cpuHundredths(cpu), locale);
}

QString monitorCaption(double cpu, bool loopMode, const QLocale &locale)
{
    return monitorCaptionFromHundredths(cpuHundredths(cpu), loopMode, locale);
}

// TFormAF::spokenCaption cuts the window title at "  CPU%", both spaces included, so that spelling
// must change in both places. The loop marker follows the figure and is cut with it.
QString monitorCaptionFromHundredths(int64_t cpuHundredths, bool loopMode, const QLocale &locale)
{
    // The program's own caption spelling, kept as users know it.
    QString caption
        = QStringLiteral("Сотировка аудио-файлов  CPU%  ") + hundredthsText(cpuHundredths, locale);
    if (loopMode)
        caption += QStringLiteral(" Loop ");
    return caption;
}

Follow followDecision(uint32_t playSeconds, int barPosition)
{
    // Both sides are widened first, as an unsigned subtraction would wrap when the bar is ahead of
    // the stream.
    const int64_t difference = std::llabs(int64_t(playSeconds) - int64_t(barPosition));
    return difference <= kFollowWindowSeconds ? Follow::BarFollowsStream : Follow::StreamMovesToBar;
}

namespace {
int meter(uint32_t half)
{
    // A half of 32768 gives 99; 100 is reached from 32800 on.
    const int position = int(half / 328);
    return position > 100 ? 100 : position;
}
} // namespace

int meterLeft(uint32_t level)
{
    return meter(level & 0xFFFFu);
}

int meterRight(uint32_t level)
{
    return meter(level >> 16);
}

QString idleCaption()
{
    return QStringLiteral("Управление ");
}

QString channelTypeName(uint32_t typeCode)
{
    const char *name = nullptr;
    switch (typeCode) {
    case bass::kTypeOggVorbis:
        name = "Ogg Vorbis";
        break;
    case bass::kTypeMpegLayer1:
        name = "MPEG layer 1";
        break;
    case bass::kTypeMpegLayer2:
        name = "MPEG layer 2";
        break;
    case bass::kTypeMpegLayer3:
        name = "MPEG layer 3";
        break;
    case bass::kTypeAiff:
        name = "Audio IFF";
        break;
    case bass::kTypeWaveOther:
        name = "Wave";
        break;
    case bass::kTypeWavePcm:
        name = "PCM WAVE";
        break;
    case bass::kTypeWaveFloat:
        name = "Floating-point WAVE";
        break;
    default:
        // An unknown type yields no quotes either, so playingCaption then ends with just its
        // spaces and bracket.
        return QString();
    }
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

QString playingCaption(const QString &path, uint32_t rate, uint32_t channels, uint32_t typeCode)
{
    return QStringLiteral("Управление  ") + path + QStringLiteral(" (default playback rate-")
        + QString::number(rate) + QStringLiteral(" channels-") + QString::number(channels)
        + QLatin1Char(' ') + channelTypeName(typeCode) + QStringLiteral(" )");
}

int clampToInt(uint32_t value)
{
    return value > uint32_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                             : int(value);
}

QString spokenEntry(const QByteArray &path)
{
    QByteArray folder = fsys::folderPart(path);
    // A lone separator, the root folder, is kept, so "/a.mp3" is still told with its folder.
    if (folder.size() > 1)
        folder.chop(1); // the separator before the name
    const QString name = fsys::displayText(fsys::fileName(path));
    if (folder.isEmpty())
        return name;
    return name + QStringLiteral(", папка ") + fsys::displayText(folder);
}

} // namespace rules
