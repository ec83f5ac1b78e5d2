// Ogg Vorbis through libvorbisfile.

#include "Decoder.h"
#include "ReadCursor.h"
#include "StreamCodes.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>

namespace audio {

namespace {

// The file as libvorbisfile reads it. It tells the end from a read error by
// errno, which it clears before each read.
size_t sourceRead(void *ptr, size_t size, size_t count, void *stream)
{
    if (size == 0)
        return 0;
    const int64_t got = static_cast<ReadCursor *>(stream)->read(
        ptr, int64_t(std::min<size_t>(count, size_t(INT64_MAX) / size) * size));
    return got > 0 ? size_t(got) / size : 0;
}

int sourceSeek(void *stream, ogg_int64_t offset, int whence)
{
    return static_cast<ReadCursor *>(stream)->seek(offset, whence) ? 0 : -1;
}

long sourceTell(void *stream)
{
    return long(static_cast<ReadCursor *>(stream)->position);
}

int sourceClose(void *stream)
{
    delete static_cast<ReadCursor *>(stream);
    return 0;
}

class VorbisDecoder final : public Decoder
{
public:
    // Takes over an opened OggVorbis_File; ov_clear() in the destructor is its
    // only release.
    explicit VorbisDecoder(std::unique_ptr<OggVorbis_File> vf)
        : m_vf(std::move(vf))
    {
        const vorbis_info *vi = ov_info(m_vf.get(), -1);
        m_format.rate = uint32_t(vi->rate);
        m_format.channels = uint32_t(vi->channels);
        m_format.type = bass::kTypeOggVorbis;
        m_format.speakers = vorbisLayout(m_format.channels);
        // A chained file plays up to the first link with another rate or
        // channel count (see readFrames), so its length ends there too.
        for (int link = 0; link < ov_streams(m_vf.get()); ++link) {
            const vorbis_info *li = ov_info(m_vf.get(), link);
            const ogg_int64_t frames = ov_pcm_total(m_vf.get(), link);
            if (!li || li->channels != vi->channels || li->rate != vi->rate || frames < 0)
                break;
            m_length += uint64_t(frames);
        }
    }

    ~VorbisDecoder() override { ov_clear(m_vf.get()); }

    size_t readFrames(float *out, size_t frames) override
    {
        if (m_ended)
            return 0;
        // Never past the length: a file joined to itself (one serial number,
        // as cat makes it) decodes twice as far as its length says.
        frames = size_t(std::min<uint64_t>(frames, m_length - std::min(m_position, m_length)));
        const int channels = int(m_format.channels);
        size_t done = 0;
        int holes = 0;
        while (done < frames) {
            float **pcm = nullptr;
            int link = 0;
            const long n = decode(&pcm, std::min<uint64_t>(frames - done, 4096), &link, holes);
            if (n <= 0)
                break;
            // A chained file whose later part changes the layout ends here:
            // the stream's format is fixed when it is created.
            const vorbis_info *vi = ov_info(m_vf.get(), link);
            if (!vi || vi->channels != channels || uint32_t(vi->rate) != m_format.rate) {
                m_ended = true;
                break;
            }
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    out[(done + size_t(i)) * size_t(channels) + size_t(c)] = pcm[c][i];
            done += size_t(n);
        }
        m_position += done;
        return done;
    }

    bool seek(uint64_t frame) override
    {
        m_ended = false;
        if (frame >= m_length) {
            // ov_pcm_seek refuses the very end; there is simply nothing to read.
            m_ended = true;
            m_position = m_length;
            return frame == m_length;
        }
        // ov_pcm_seek is not used: libvorbisfile 1.3.7 counts the first link's
        // positions from that link's first granule while decoding but from 0
        // while seeking, so on a stream whose clock does not start at 0 (an
        // old muxer's, or one cut from a longer stream) its exact step lands
        // up to a block early or late. The page seek does agree with the
        // frames that follow it: it tells where decoding resumes, and the
        // frames up to the target are decoded and dropped here, counted by
        // what arrives rather than by the library's position.
        if (ov_pcm_seek_page(m_vf.get(), ogg_int64_t(frame)) != 0)
            return false;
        const ogg_int64_t resumed = ov_pcm_tell(m_vf.get());
        if (resumed < 0 || uint64_t(resumed) > frame)
            return false;
        int holes = 0;
        for (uint64_t at = uint64_t(resumed); at < frame;) {
            float **pcm = nullptr;
            int link = 0;
            const long n = decode(&pcm, std::min<uint64_t>(frame - at, 4096), &link, holes);
            if (n <= 0)
                return false;
            at += uint64_t(n);
        }
        m_position = frame;
        return true;
    }

private:
    // The next frames, up to `want`, as ov_read_float gives them; a gap in the
    // data (OV_HOLE) is skipped, but never forever: `holes` counts the gaps of
    // one read or seek, and the 16th ends it. 0 or less at the end or on an
    // error.
    long decode(float ***pcm, uint64_t want, int *link, int &holes)
    {
        long n = 0;
        do
            n = ov_read_float(m_vf.get(), pcm, int(want), link);
        while (n == OV_HOLE && ++holes < 16);
        return n;
    }

    std::unique_ptr<OggVorbis_File> m_vf;
    bool m_ended = false;
    uint64_t m_position = 0; // frames delivered since the start or the last seek's target
};

} // namespace

std::unique_ptr<Decoder> openVorbisDecoder(const std::shared_ptr<byteio::Reader> &bytes)
{
    auto source = std::make_unique<ReadCursor>(bytes);
    auto vf = std::make_unique<OggVorbis_File>();
    static const ov_callbacks callbacks = { sourceRead, sourceSeek, sourceClose, sourceTell };
    // On success libvorbisfile owns the source and closes it in ov_clear();
    // on failure it has released all else and leaves the source to us.
    if (ov_open_callbacks(source.get(), vf.get(), nullptr, 0, callbacks) != 0)
        return nullptr;
    source.release();
    auto decoder = std::make_unique<VorbisDecoder>(std::move(vf));
    if (decoder->format().channels == 0)
        return nullptr;
    return decoder;
}

} // namespace audio
