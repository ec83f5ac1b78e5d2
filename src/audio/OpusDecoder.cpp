// Ogg Opus through libopusfile. Opus always decodes at 48 kHz, whatever rate
// the encoder was fed, so lengths and positions count 48 kHz frames. The stream
// is reported with the Ogg type code, as the program knows no other for .ogg.

#include "ByteReader.h"
#include "ContentKind.h"
#include "Decoder.h"
#include "StreamCodes.h"

#include <opusfile.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/types.h>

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

// A file of channel mapping family 255 as libopusfile is given it: the file's
// bytes, but for its first page, which is served rewritten to name family 1
// (see opusPageAsFamily1).
struct Family255Source
{
    FilePtr file;
    std::vector<unsigned char> firstPage;
    int64_t position = 0;
    int64_t size = 0;

    static int read(void *stream, unsigned char *ptr, int nbytes)
    {
        auto *s = static_cast<Family255Source *>(stream);
        if (nbytes <= 0)
            return 0;
        size_t done = 0;
        const auto wanted = size_t(nbytes);
        if (s->position < int64_t(s->firstPage.size())) {
            done = std::min(wanted, s->firstPage.size() - size_t(s->position));
            std::memcpy(ptr, s->firstPage.data() + s->position, done);
            s->position += int64_t(done);
        }
        if (done < wanted) {
            if (::fseeko(s->file.get(), off_t(s->position), SEEK_SET) != 0)
                return done > 0 ? int(done) : -1;
            const size_t got = std::fread(ptr + done, 1, wanted - done, s->file.get());
            if (got == 0 && done == 0 && std::ferror(s->file.get()))
                return -1;
            done += got;
            s->position += int64_t(got);
        }
        return int(done);
    }

    static int seek(void *stream, opus_int64 offset, int whence)
    {
        auto *s = static_cast<Family255Source *>(stream);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : s->size;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return -1;
        if (offset < -base || offset > INT64_MAX - base)
            return -1;
        s->position = base + offset;
        return 0;
    }

    static opus_int64 tell(void *stream)
    {
        return static_cast<Family255Source *>(stream)->position;
    }

    static int close(void *stream)
    {
        delete static_cast<Family255Source *>(stream);
        return 0;
    }
};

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

std::unique_ptr<Decoder> openOpusDecoder(const std::string &path)
{
    auto source = std::make_unique<Family255Source>();
    source->file.reset(std::fopen(path.c_str(), "rb"));
    if (!source->file)
        return nullptr;
    {
        FileReader bytes(source->file.get());
        source->size = bytes.size();
        source->firstPage = opusPageAsFamily1(bytes);
    }
    const bool family255 = !source->firstPage.empty();
    int err = 0;
    OpusPtr of;
    if (family255) {
        static const OpusFileCallbacks callbacks = { Family255Source::read, Family255Source::seek,
            Family255Source::tell, Family255Source::close };
        // On success libopusfile owns the source and closes it through the
        // callbacks; on failure it leaves it to us.
        of.reset(op_open_callbacks(source.get(), &callbacks, nullptr, 0, &err));
        if (of)
            source.release();
    } else {
        source.reset();
        of.reset(op_open_file(path.c_str(), &err));
    }
    if (!of)
        return nullptr;
    const int channels = op_channel_count(of.get(), -1);
    if (channels <= 0)
        return nullptr;
    return std::make_unique<OpusDecoder>(std::move(of), uint32_t(channels), family255);
}

} // namespace audio
