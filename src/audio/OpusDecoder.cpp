// Ogg Opus through libopusfile. Opus always decodes at 48 kHz, whatever rate
// the encoder was fed, so lengths and positions count 48 kHz frames. The stream
// is reported with the Ogg type code, as the program knows no other for .ogg.

#include "ContentKind.h"
#include "Decoder.h"
#include "ReadCursor.h"
#include "StreamCodes.h"

#include <opusfile.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace audio {

namespace {

constexpr uint32_t kOpusRate = 48000;
// Frames decoded and dropped before a seek's target (see OpusDecoder::seek).
constexpr uint64_t kSettleFrames = kOpusRate / 2;

struct OpusCloser
{
    void operator()(OggOpusFile *of) const { op_free(of); }
};
using OpusPtr = std::unique_ptr<OggOpusFile, OpusCloser>;

// The file as libopusfile reads it. A file of channel mapping family 255 is
// served with its first page rewritten to name family 1 (see
// opusPageAsFamily1), in the cursor's overlay.
int sourceRead(void *stream, unsigned char *ptr, int nbytes)
{
    return int(static_cast<ReadCursor *>(stream)->read(ptr, nbytes));
}

int sourceSeek(void *stream, opus_int64 offset, int whence)
{
    return static_cast<ReadCursor *>(stream)->seek(offset, whence) ? 0 : -1;
}

opus_int64 sourceTell(void *stream)
{
    return static_cast<ReadCursor *>(stream)->position;
}

int sourceClose(void *stream)
{
    delete static_cast<ReadCursor *>(stream);
    return 0;
}

class OpusDecoder final : public Decoder
{
public:
    OpusDecoder(OpusPtr of, uint32_t channels, bool family255)
        : m_of(std::move(of))
    {
        m_format.rate = kOpusRate;
        m_format.channels = channels;
        m_format.type = bass::kTypeOggVorbis;
        // Mapping families 0 and 1 order their channels as Vorbis I does; the
        // others (ambisonics, family 255) name no speakers at all, and the
        // output puts them on the Vorbis order's (resolveLayout).
        const OpusHead *head = op_head(m_of.get(), -1);
        if (head && !family255 && (head->mapping_family == 0 || head->mapping_family == 1)) {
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
        // opusfile starts decoding 80 ms before the target, which leaves the
        // decoder's state near but not at a straight decode's (30 dB apart
        // after a seek in a plain stereo file). Its inter-frame predictions
        // forget the difference geometrically, so a longer run before the
        // target, decoded and dropped, lands on the straight decode.
        const uint64_t from = frame > kSettleFrames ? frame - kSettleFrames : 0;
        if (op_pcm_seek(m_of.get(), ogg_int64_t(from)) != 0)
            return false;
        m_position = from;
        std::vector<float> scratch(4096 * m_format.channels);
        while (m_position < frame) {
            const size_t want = size_t(std::min<uint64_t>(frame - m_position, 4096));
            if (readFrames(scratch.data(), want) == 0)
                return false;
        }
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

std::unique_ptr<Decoder> openOpusDecoder(const std::shared_ptr<byteio::Reader> &bytes)
{
    auto source = std::make_unique<ReadCursor>(bytes);
    source->overlay = opusPageAsFamily1(*bytes);
    const bool family255 = !source->overlay.empty();
    static const OpusFileCallbacks callbacks = { sourceRead, sourceSeek, sourceTell, sourceClose };
    int err = 0;
    // On success libopusfile owns the source and closes it through the
    // callbacks; on failure it leaves it to us.
    OpusPtr of(op_open_callbacks(source.get(), &callbacks, nullptr, 0, &err));
    if (of)
        source.release();
    if (!of)
        return nullptr;
    const int channels = op_channel_count(of.get(), -1);
    if (channels <= 0)
        return nullptr;
    return std::make_unique<OpusDecoder>(std::move(of), uint32_t(channels), family255);
}

} // namespace audio
