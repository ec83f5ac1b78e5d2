// RIFF/WAVE and AIFF through libsndfile.

#include "Decoder.h"
#include "FileLayout.h"
#include "ReadCursor.h"
#include "StreamCodes.h"

#include <sndfile.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace audio {

namespace {

struct SndfileCloser
{
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// The file as libsndfile reads it. A WAV file whose data chunk size was never
// filled in is served with that size field as the file's length makes it, in
// the cursor's overlay: libsndfile takes a size of 0 at its word and plays
// nothing.
ReadCursor &cursorOf(void *user)
{
    return *static_cast<ReadCursor *>(user);
}
sf_count_t sourceLength(void *user)
{
    return cursorOf(user).size();
}
sf_count_t sourceTell(void *user)
{
    return cursorOf(user).position;
}
sf_count_t sourceSeek(sf_count_t offset, int whence, void *user)
{
    ReadCursor &cursor = cursorOf(user);
    return cursor.seek(offset, whence) ? cursor.position : -1;
}
sf_count_t sourceRead(void *ptr, sf_count_t count, void *user)
{
    return std::max<sf_count_t>(cursorOf(user).read(ptr, count), 0);
}
sf_count_t sourceWrite(const void *, sf_count_t, void *)
{
    return 0;
}

// A file libsndfile reads, and what it reads through, which lives as long.
struct SndfileSource
{
    SndfileSource() = default;
    SndfileSource(SndfileSource &&) = default;
    // The file closes before what it reads through goes.
    SndfileSource &operator=(SndfileSource &&other) noexcept
    {
        file.reset();
        cursor = std::move(other.cursor);
        file = std::move(other.file);
        return *this;
    }
    ~SndfileSource() { file.reset(); }

    std::unique_ptr<ReadCursor> cursor;
    SndfilePtr file;
};

SndfileSource openSndfile(const std::shared_ptr<byteio::Reader> &bytes, SF_INFO &info)
{
    SndfileSource source;
    source.cursor = std::make_unique<ReadCursor>(bytes);
    if (const std::optional<UnfinishedData> unfinished = unfinishedWaveData(*bytes)) {
        ReadCursor &cursor = *source.cursor;
        cursor.overlayAt = unfinished->sizeAt;
        cursor.overlay.resize(4);
        for (int i = 0; i < 4; ++i) {
            const int shift = unfinished->bigEndian ? 24 - 8 * i : 8 * i;
            cursor.overlay[size_t(i)] = uint8_t(unfinished->size >> shift);
        }
    }
    static SF_VIRTUAL_IO io = { sourceLength, sourceSeek, sourceRead, sourceWrite, sourceTell };
    source.file.reset(sf_open_virtual(&io, SFM_READ, &info, source.cursor.get()));
    return source;
}

class SndfileDecoder final : public Decoder
{
public:
    SndfileDecoder(SndfileSource file, const SF_INFO &info)
        : m_file(std::move(file))
        , m_info(info)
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
    }

    size_t readFrames(float *out, size_t frames) override
    {
        const sf_count_t n = sf_readf_float(m_file.file.get(), out, sf_count_t(frames));
        const size_t got = n > 0 ? size_t(n) : 0;
        m_position += got;
        return got;
    }

    void setSpeakers(const SpeakerLayout &speakers) { m_format.speakers = speakers; }

    bool seek(uint64_t frame) override
    {
        if (frame > m_length)
            return false;
        if (m_info.seekable) {
            if (sf_seek(m_file.file.get(), sf_count_t(frame), SEEK_SET) >= 0) {
                m_position = frame;
                return true;
            }
            m_lost = true;
        }
        return decodeForwardTo(frame);
    }

private:
    // libsndfile cannot seek in some codecs (GSM 6.10 WAV): it says so, and
    // its read point is lost after an attempt. The decoder decodes forward to
    // the target instead: from where it is when the target lies ahead, else
    // from the start of the file opened again. Such codecs are cheap to decode.
    bool decodeForwardTo(uint64_t frame)
    {
        if (m_lost || frame < m_position) {
            SF_INFO info {};
            SndfileSource file = openSndfile(m_file.cursor->bytes, info);
            if (!file.file || info.channels != m_info.channels
                || info.samplerate != m_info.samplerate || info.format != m_info.format)
                return false;
            m_file = std::move(file);
            m_position = 0;
            m_lost = false;
        }
        constexpr size_t kChunk = 4096;
        std::vector<float> scratch(kChunk * m_format.channels);
        while (m_position < frame) {
            const size_t want = size_t(std::min<uint64_t>(frame - m_position, kChunk));
            if (readFrames(scratch.data(), want) == 0)
                return false;
        }
        return true;
    }

    SndfileSource m_file;
    SF_INFO m_info;
    uint64_t m_position = 0; // the read point, in frames
    bool m_lost = false; // a refused seek has left the read point unknown
};

} // namespace

std::unique_ptr<Decoder> openSndfileDecoder(const std::shared_ptr<byteio::Reader> &bytes)
{
    SF_INFO info {};
    SndfileSource file = openSndfile(bytes, info);
    if (!file.file)
        return nullptr;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64
        && major != SF_FORMAT_AIFF)
        return nullptr;
    if (info.channels <= 0 || info.samplerate <= 0)
        return nullptr;
    // Integer files come back scaled to -1..1; float files as stored, and the
    // output clamps whatever lies outside.
    auto decoder = std::make_unique<SndfileDecoder>(std::move(file), info);
    // The layout comes from the file's own chunks, never from libsndfile's
    // channel map: libsndfile 1.2 sizes an AIFF file's map before it has read
    // the channel count, when the layout chunk comes first (as ffmpeg writes
    // it), and the map query then reads past that block.
    const uint32_t channels = uint32_t(info.channels);
    decoder->setSpeakers(major == SF_FORMAT_AIFF ? aiffFileLayout(*bytes, channels)
                                                 : waveFileLayout(*bytes, channels));
    return decoder;
}

} // namespace audio
