#pragma once

// Rules of playback and the monitor that need no widget: the window wires them
// to its controls, and tests call them directly.

#include <QByteArray>
#include <QString>

#include <cstdint>

class QLocale;

namespace rules {

// Seconds from the audio engine's floating-point seconds, truncated toward
// zero; negative or not-a-number values give 0, values past the range the
// largest count.
uint32_t wholeSeconds(double seconds);

// The time text " %d:%.2d": whole minutes (unbounded, no hours) and the
// remaining seconds, so 245 gives " 4:05" and 3725 gives " 62:05".
QString timeText(uint32_t seconds);

// One seek step of the position bar: its maximum divided by the step divisor,
// rounded toward zero (0 for a divisor below 1).
int seekStep(int maximum, int divisor);

// The bar position after one seek step forward (+step) or backward (-step),
// clamped into 0 .. maximum without overflowing.
int steppedPosition(int position, int step, int maximum);

// The engine's CPU load as the caption shows it, in hundredths: rounded to two
// decimal places, or to four significant digits where that is coarser (12.3456
// -> 1235, 123.456 -> 12350, 12345.6 -> 1235000).
int64_t cpuHundredths(double cpu);

// That figure written with exactly two decimals and the locale's decimal
// separator, without group separators ("12.35", "123.50").
QString hundredthsText(int64_t hundredths, const QLocale &locale);

// Both steps at once.
QString cpuText(double cpu, const QLocale &locale);

// The whole window caption of a tick.
QString monitorCaption(double cpu, bool loopMode, const QLocale &locale);
QString monitorCaptionFromHundredths(int64_t cpuHundredths, bool loopMode, const QLocale &locale);

// The monitor's interval. While a stream is live (IsPlaying) a tick is due
// every 5 ms, as the timer's design interval says. With nothing playing a tick
// only refreshes the caption, so it comes every 50 ms instead: a deliberate
// departure from the fixed 5 ms pace, since 200 wake-ups a second of an idle
// window would cost more than the whole tick's work. Nothing a user sees
// changes: the 5 ms pace returns the moment a file plays (PlaySelected sets
// it), not one slow tick later. Once the caption cannot change without a
// change of playback, the idle monitor rests altogether (MainMonitor.cpp).
constexpr int kTickIntervalMs = 5;
constexpr int kIdleTickIntervalMs = 50;
constexpr int tickInterval(bool isPlaying)
{
    return isPlaying ? kTickIntervalMs : kIdleTickIntervalMs;
}

// How the monitor keeps the position bar and the stream in step: within the
// follow window (3 whole seconds either way) the bar follows the stream,
// otherwise the stream is moved to the bar.
constexpr int kFollowWindowSeconds = 3;
enum class Follow { BarFollowsStream, StreamMovesToBar };
Follow followDecision(uint32_t playSeconds, int barPosition);

// A level meter's position from one 16-bit half of the engine's level word:
// the half divided by 328, remainder dropped (327 -> 0, 328 -> 1, 32767 -> 99),
// held within the meters' 0 .. 100.
int meterLeft(uint32_t level);
int meterRight(uint32_t level);

// The control panel's caption while no file plays (one trailing space).
QString idleCaption();

// The name of a stream type code with its two double-quote characters, empty
// for a code the program does not know.
QString channelTypeName(uint32_t typeCode);

// The control panel's caption while a file plays: "Управление  " (two spaces),
// the path, the default rate and channel count, and the type name (nothing for
// an unknown code, which leaves two spaces before the closing parenthesis).
QString playingCaption(const QString &path, uint32_t rate, uint32_t channels, uint32_t typeCode);

// A slider position for a count of seconds that may exceed the int range.
int clampToInt(uint32_t value);

// What a screen reader hears for a file-list entry: the file name first, so
// that moving through the list is heard by name, then the folder it lies in,
// each shown as the list shows a path: "a.mp3, папка /music/in".
QString spokenEntry(const QByteArray &path);

} // namespace rules
