// Ogg Opus through libopusfile. Opus always decodes at 48 kHz, whatever rate
// the encoder was fed, so lengths and positions count 48 kHz frames. The stream
// is reported with the Ogg type code, as the program knows no other for .ogg.

#include "Decoder.h"
#include "StreamCodes.h"

#include <opusfile.h>

#include <algorithm>
#include <climits>

namespace audio {

namespace {

constexpr uint32_t kOpusRate = 48000;

struct OpusCloser
{
    void operator()(OggOpusFile *of) const { op_free(of); }
};
using OpusPtr = std::unique_ptr<OggOpusFile, OpusCloser>;

class OpusDecoder final : public Decoder
{
public:
    OpusDecoder(OpusPtr of, uint32_t channels)
        : m_of(std::move(of))
    {
        m_format.rate = kOpusRate;
        m_format.channels = channels;
        m_format.type = bass::kTypeOggVorbis;
        // Mapping families 0 and 1 order their channels as Vorbis I does; the
        // others (ambisonics, family 255) name no speakers at all.
        const OpusHead *head = op_head(m_of.get(), -1);
        if (head && (head->mapping_family == 0 || head->mapping_family == 1)) {
            m_format.speakers = vorbisLayout(channels);
        } else {
            for (uint32_t c = 0; c < channels && c < m_format.speakers.size(); ++c)
                m_format.speakers[c] = Speaker::Aux;
        }
        // A chained file plays up to the first link with another channel
        // count (see readFrames), so its length ends there too.
        for (int link = 0; link < op_link_count(m_of.get()); ++link) {
            const ogg_int64_t frames = op_pcm_total(m_of.get(), link);
            if (op_channel_count(m_of.get(), link) != int(channels) || frames < 0)
                break;
            m_length += uint64_t(frames);
        }
    }

    bool seek(uint64_t frame) override
    {
        m_ended = false;
        if (frame >= m_length) {
            // The very end is a valid place with nothing after it; opusfile
            // refuses to seek there.
            m_ended = true;
            m_position = m_length;
            return frame == m_length;
        }
        if (op_pcm_seek(m_of.get(), ogg_int64_t(frame)) != 0)
            return false;
        m_position = frame;
        return true;
    }

protected:
    size_t readFrames(float *out, size_t frames) override
    {
        if (m_ended)
            return 0;
        // Never past the length: a file whose pages restart their count (two
        // copies of one file joined) decodes further than it says it lasts.
        frames = size_t(std::min<uint64_t>(frames, m_length - m_position));
        const size_t channels = m_format.channels;
        size_t done = 0;
        int holes = 0;
        while (done < frames) {
            // opusfile counts its buffer in values, not frames.
            const int room = int(std::min<size_t>((frames - done) * channels, INT_MAX / 2));
            int link = 0;
            const int n = op_read_float(m_of.get(), out + done * channels, room, &link);
            if (n == OP_HOLE && ++holes < 16)
                continue; // a gap in the data: skip it, but never forever
            if (n <= 0)
                break;
            // A chained file whose later part has another channel count ends
            // here: the stream's layout is fixed when it is created, and the
            // values just written are laid out for the other count.
            if (op_channel_count(m_of.get(), link) != int(channels)) {
                m_ended = true;
                break;
            }
            done += size_t(n);
        }
        m_position += done;
        return done;
    }

private:
    OpusPtr m_of;
    bool m_ended = false;
    uint64_t m_position = 0; // frames delivered since the start or the last seek's target
};

} // namespace

std::unique_ptr<Decoder> openOpusDecoder(const std::string &path)
{
    int err = 0;
    OpusPtr of(op_open_file(path.c_str(), &err));
    if (!of)
        return nullptr;
    const int channels = op_channel_count(of.get(), -1);
    if (channels <= 0)
        return nullptr;
    return std::make_unique<OpusDecoder>(std::move(of), uint32_t(channels));
}

} // namespace audio
