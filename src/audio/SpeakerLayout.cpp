/*
 * Builds the table that says which speaker each channel of a source plays on, and picks the level
 * meter for a speaker. Three functions hold the standard channel orders, by channel count, of WAV,
 * Vorbis and AIFF. resolveLayout() picks one of them by stream type and uses it only to fill the
 * gaps in what the decoder stated. Stream::open() passes the result to the output and runs each
 * channel's speaker through meterSide() for the level display. Nothing here keeps state, so calls
 * may come in any order.
 */
#include "SpeakerLayout.h"

#include "StreamCodes.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

namespace audio {

namespace {

using S = Speaker;

// The array has eight entries whatever the channel count, so those past the list stay Aux. A list
// whose length differs from channels is ignored and leaves all Aux. A list must not exceed the
// eight entries.
SpeakerLayout layoutOf(uint32_t channels, std::initializer_list<Speaker> order)
{
    SpeakerLayout layout;
    layout.fill(S::Aux);
    if (order.size() == channels)
        std::copy(order.begin(), order.end(), layout.begin());
    return layout;
}

// Left and right first, the rest without a place: for counts a format gives no
// order for.
SpeakerLayout stereoThenAux(uint32_t channels)
{
    SpeakerLayout layout;
    layout.fill(S::Aux);
    layout[0] = channels == 1 ? S::Mono : S::FrontLeft;
    if (channels >= 2)
        layout[1] = S::FrontRight;
    return layout;
}

} // namespace

SpeakerLayout waveLayout(uint32_t channels)
{
    switch (channels) {
    case 1:
        return layoutOf(1, { S::Mono });
    case 2:
        return layoutOf(2, { S::FrontLeft, S::FrontRight });
    case 3:
        return layoutOf(3, { S::FrontLeft, S::FrontRight, S::FrontCenter });
    case 4:
        return layoutOf(4, { S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight });
    case 5:
        return layoutOf(
            5, { S::FrontLeft, S::FrontRight, S::FrontCenter, S::BackLeft, S::BackRight });
    case 6:
        return layoutOf(
            6, { S::FrontLeft, S::FrontRight, S::FrontCenter, S::Lfe, S::BackLeft, S::BackRight });
    case 7:
        return layoutOf(7,
            { S::FrontLeft, S::FrontRight, S::FrontCenter, S::Lfe, S::BackCenter, S::SideLeft,
                S::SideRight });
    case 8:
        return layoutOf(8,
            { S::FrontLeft, S::FrontRight, S::FrontCenter, S::Lfe, S::BackLeft, S::BackRight,
                S::SideLeft, S::SideRight });
    default:
        return stereoThenAux(channels);
    }
}

// The centre comes second and the LFE last. With six channels the LFE is at index 5, where WAV has
// it at 3, so mixing up the two tables would send bass to a back speaker.
SpeakerLayout vorbisLayout(uint32_t channels)
{
    switch (channels) {
    case 1:
        return layoutOf(1, { S::Mono });
    case 2:
        return layoutOf(2, { S::FrontLeft, S::FrontRight });
    case 3:
        return layoutOf(3, { S::FrontLeft, S::FrontCenter, S::FrontRight });
    case 4:
        return layoutOf(4, { S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight });
    case 5:
        return layoutOf(
            5, { S::FrontLeft, S::FrontCenter, S::FrontRight, S::BackLeft, S::BackRight });
    case 6:
        return layoutOf(
            6, { S::FrontLeft, S::FrontCenter, S::FrontRight, S::BackLeft, S::BackRight, S::Lfe });
    case 7:
        return layoutOf(7,
            { S::FrontLeft, S::FrontCenter, S::FrontRight, S::SideLeft, S::SideRight, S::BackCenter,
                S::Lfe });
    case 8:
        return layoutOf(8,
            { S::FrontLeft, S::FrontCenter, S::FrontRight, S::SideLeft, S::SideRight, S::BackLeft,
                S::BackRight, S::Lfe });
    default:
        return stereoThenAux(channels);
    }
}

SpeakerLayout aiffLayout(uint32_t channels)
{
    switch (channels) {
    case 1:
        return layoutOf(1, { S::Mono });
    case 2:
        return layoutOf(2, { S::FrontLeft, S::FrontRight });
    case 3:
        return layoutOf(3, { S::FrontLeft, S::FrontRight, S::FrontCenter });
    case 4:
        return layoutOf(4, { S::FrontLeft, S::FrontCenter, S::FrontRight, S::BackCenter });
    case 6:
        return layoutOf(6,
            { S::FrontLeft, S::FrontLeftOfCenter, S::FrontCenter, S::FrontRight,
                S::FrontRightOfCenter, S::BackCenter });
    // Counts of 0 or above 8 also come through here and end in stereoThenAux().
    default:
        // AIFF gives 5, 7 and 8 channels no order; the WAV order is what
        // other programs assume for them, and it puts every channel on a
        // speaker.
        return waveLayout(channels);
    }
}

SpeakerLayout resolveLayout(const SpeakerLayout &stated, uint32_t type, uint32_t channels)
{
    const SpeakerLayout standard = type == bass::kTypeOggVorbis ? vorbisLayout(channels)
        : type == bass::kTypeAiff                               ? aiffLayout(channels)
                                                                : waveLayout(channels);
    // Entries past count belong to no channel: they are neither filled nor searched, and come back
    // as stated.
    const size_t count = std::min<size_t>(channels, stated.size());
    const auto unplaced = [](Speaker s) { return s == S::Unknown || s == S::Aux; };
    SpeakerLayout layout = stated;
    // The standard order's speakers that no placed channel has, in that order,
    // go to the unplaced channels in theirs. The standard order has a speaker
    // of its own for each channel, so there are always enough.
    size_t next = 0;
    // For example, three WAV channels stated as Unknown, FrontLeft, Unknown: channel 0 skips
    // FrontLeft, which is taken, and gets FrontRight; channel 2 gets FrontCenter.
    for (size_t c = 0; c < count; ++c) {
        if (!unplaced(layout[c]))
            continue;
        const auto taken = [&](Speaker s) {
            return std::find(layout.begin(), layout.begin() + std::ptrdiff_t(count), s)
                != layout.begin() + std::ptrdiff_t(count);
        };
        // next never goes back: a speaker skipped as taken stays taken, because placed channels
        // are never overwritten.
        while (next < count && (unplaced(standard[next]) || taken(standard[next])))
            ++next;
        // Aux is the fallback above eight channels, where the standard order names only two
        // speakers.
        layout[c] = next < count ? standard[next++] : S::Aux;
    }
    return layout;
}

// Both makes Stream::level() count the channel towards both peaks. A new left or right Speaker
// needs a case here, or it shows on both meters.
MeterSide meterSide(Speaker speaker)
{
    switch (speaker) {
    case S::FrontLeft:
    case S::BackLeft:
    case S::FrontLeftOfCenter:
    case S::SideLeft:
    case S::TopFrontLeft:
    case S::TopBackLeft:
        return MeterSide::Left;
    case S::FrontRight:
    case S::BackRight:
    case S::FrontRightOfCenter:
    case S::SideRight:
    case S::TopFrontRight:
    case S::TopBackRight:
        return MeterSide::Right;
    default:
        return MeterSide::Both; // centre, LFE, mono, and channels without a place
    }
}

} // namespace audio
