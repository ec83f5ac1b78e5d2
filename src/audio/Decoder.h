#pragma once

// Decoders turn one audio file into interleaved 32-bit float frames at the
// file's own rate and channel count. They know nothing of output or threads.
//
// Calling rules:
// - openDecoder() runs on the caller's thread (the GUI thread) and may read the
//   whole file when a pre-scan is asked for.
// - After that a decoder belongs to exactly one thread at a time (the stream's
//   decoding thread); it has no locks of its own.
// - Damaged input never throws or hangs: read() returns fewer frames, or 0 at
//   the end or at an error it cannot get past.

#include "SpeakerLayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace byteio {
class Reader;
}

namespace audio {

struct SourceFormat
{
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t type = 0; // stream type code reported to the program
    uint32_t bits = 0; // bits per sample of the source, 0 when not fixed
    // Each channel's speaker; left Unknown, the type's default order applies.
    SpeakerLayout speakers {};
};

class Decoder
{
public:
    virtual ~Decoder() = default;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    const SourceFormat &format() const { return m_format; }
    // Length in frames: exact for PCM, Vorbis, Opus and pre-scanned MPEG, otherwise
    // an estimate from the first frames.
    uint64_t lengthFrames() const { return m_length; }

    // Decodes up to `frames` frames into `out` (frames x channels floats).
    // Returns the number of frames written; 0 at the end or on a fatal error.
    // Every sample written is finite: NaN and infinity (float WAV files, broken
    // encoders) would otherwise reach the sound server, which mixes them into
    // other programs' sound, and poison the level and the spectrum.
    size_t read(float *out, size_t frames);
    // Moves the read point to `frame`. false when the file cannot get there.
    virtual bool seek(uint64_t frame) = 0;

protected:
    Decoder() = default;
    // The family's own decoding, with the contract of read() but for finite samples.
    virtual size_t readFrames(float *out, size_t frames) = 0;
    SourceFormat m_format;
    uint64_t m_length = 0;
};

// Opens the regular file `path` (UTF-8) with the decoder its content calls
// for: RIFF/WAVE and AIFF through libsndfile, Ogg Vorbis through
// libvorbisfile, Ogg Opus through libopusfile, everything else is tried as
// MPEG audio. Returns null when the file is none of these, or is no regular
// file (a pipe would wait for a writer, a device never ends).
std::unique_ptr<Decoder> openDecoder(const std::string &path, bool prescan);
// The same for any bytes (memory in tests and fuzzers). Every library reads
// through the reader, which the decoder keeps as long as it lives; the file
// path above is this with a file's reader.
std::unique_ptr<Decoder> openDecoder(std::shared_ptr<byteio::Reader> bytes, bool prescan);

// The individual families; each returns null when the bytes are not its kind.
std::unique_ptr<Decoder> openSndfileDecoder(const std::shared_ptr<byteio::Reader> &bytes);
std::unique_ptr<Decoder> openVorbisDecoder(const std::shared_ptr<byteio::Reader> &bytes);
std::unique_ptr<Decoder> openOpusDecoder(const std::shared_ptr<byteio::Reader> &bytes);
std::unique_ptr<Decoder> openMpegDecoder(
    const std::shared_ptr<byteio::Reader> &bytes, bool prescan);

// Highest channel count and rate range accepted; anything outside is refused
// when the stream is created rather than handed to the sound server.
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 384000;

} // namespace audio
