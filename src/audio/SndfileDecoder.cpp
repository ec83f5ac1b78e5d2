// RIFF/WAVE and AIFF through libsndfile.

#include "Decoder.h"
#include "StreamCodes.h"

#include <sndfile.h>

#include <array>

namespace audio {

namespace {

struct SndfileCloser
{
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

class SndfileDecoder final : public Decoder
{
public:
    SndfileDecoder(SndfilePtr file, const SF_INFO &info)
        : m_file(std::move(file))
    {
        const int major = info.format & SF_FORMAT_TYPEMASK;
        const int sub = info.format & SF_FORMAT_SUBMASK;
        m_format.rate = uint32_t(info.samplerate);
        m_format.channels = uint32_t(info.channels);
        m_length = info.frames > 0 ? uint64_t(info.frames) : 0;

        uint32_t bits = 0;
        bool pcm = true;
        bool floating = false;
        switch (sub) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
            bits = 8;
            break;
        case SF_FORMAT_PCM_16:
            bits = 16;
            break;
        case SF_FORMAT_PCM_24:
            bits = 24;
            break;
        case SF_FORMAT_PCM_32:
            bits = 32;
            break;
        case SF_FORMAT_FLOAT:
            bits = 32;
            floating = true;
            break;
        case SF_FORMAT_DOUBLE:
            bits = 64;
            floating = true;
            break;
        default:
            pcm = false;
            break;
        }
        m_format.bits = bits;
        if (major == SF_FORMAT_AIFF)
            m_format.type = bass::kTypeAiff;
        else if (floating)
            m_format.type = bass::kTypeWaveFloat;
        else if (pcm)
            m_format.type = bass::kTypeWavePcm;
        else
            m_format.type = bass::kTypeWaveOther; // ADPCM, mu-law, A-law, GSM ...
        m_format.speakers = speakersOf(major, info.channels);
    }

    size_t readFrames(float *out, size_t frames) override
    {
        const sf_count_t n = sf_readf_float(m_file.get(), out, sf_count_t(frames));
        return n > 0 ? size_t(n) : 0;
    }

    bool seek(uint64_t frame) override
    {
        return sf_seek(m_file.get(), sf_count_t(frame), SEEK_SET) >= 0;
    }

private:
    // The file's own map where it has one (a WAV channel mask, an AIFF channel
    // layout), otherwise the standard order of its format.
    SpeakerLayout speakersOf(int major, int channels)
    {
        const uint32_t count = uint32_t(channels);
        SpeakerLayout layout = major == SF_FORMAT_AIFF ? aiffLayout(count) : waveLayout(count);
        if (channels <= 0 || size_t(channels) > layout.size())
            return layout;
        std::array<int, std::tuple_size_v<SpeakerLayout>> map {};
        if (sf_command(
                m_file.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(), int(sizeof(int)) * channels)
            != SF_TRUE)
            return layout;
        for (int c = 0; c < channels; ++c)
            layout[size_t(c)] = speakerOf(map[size_t(c)]);
        if (channels == 1 && layout[0] == Speaker::FrontCenter)
            layout[0] = Speaker::Mono; // a mask of centre alone is how WAV says mono
        return layout;
    }

    static Speaker speakerOf(int position)
    {
        switch (position) {
        case SF_CHANNEL_MAP_MONO:
            return Speaker::Mono;
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT:
            return Speaker::FrontLeft;
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT:
            return Speaker::FrontRight;
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER:
            return Speaker::FrontCenter;
        case SF_CHANNEL_MAP_REAR_CENTER:
            return Speaker::BackCenter;
        case SF_CHANNEL_MAP_REAR_LEFT:
            return Speaker::BackLeft;
        case SF_CHANNEL_MAP_REAR_RIGHT:
            return Speaker::BackRight;
        case SF_CHANNEL_MAP_LFE:
            return Speaker::Lfe;
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
            return Speaker::FrontLeftOfCenter;
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
            return Speaker::FrontRightOfCenter;
        case SF_CHANNEL_MAP_SIDE_LEFT:
            return Speaker::SideLeft;
        case SF_CHANNEL_MAP_SIDE_RIGHT:
            return Speaker::SideRight;
        case SF_CHANNEL_MAP_TOP_CENTER:
            return Speaker::TopCenter;
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
            return Speaker::TopFrontLeft;
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
            return Speaker::TopFrontRight;
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
            return Speaker::TopFrontCenter;
        case SF_CHANNEL_MAP_TOP_REAR_LEFT:
            return Speaker::TopBackLeft;
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
            return Speaker::TopBackRight;
        case SF_CHANNEL_MAP_TOP_REAR_CENTER:
            return Speaker::TopBackCenter;
        default:
            return Speaker::Aux; // ambisonic components, or no position given
        }
    }

    SndfilePtr m_file;
};

} // namespace

std::unique_ptr<Decoder> openSndfileDecoder(const std::string &path)
{
    SF_INFO info {};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        return nullptr;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64
        && major != SF_FORMAT_AIFF)
        return nullptr;
    if (info.channels <= 0 || info.samplerate <= 0)
        return nullptr;
    // Integer files come back scaled to -1..1; float files as stored, and the
    // output clamps whatever lies outside.
    return std::make_unique<SndfileDecoder>(std::move(file), info);
}

} // namespace audio
