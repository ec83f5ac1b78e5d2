#include "ContentKind.h"

#include "ByteReader.h"

#include <cstring>

namespace audio {

namespace {

// The CRC-32 of an Ogg page: polynomial 0x04C11DB7, nothing reflected, starting
// from 0, computed with the page's own checksum field set to zero.
uint32_t oggChecksum(const std::vector<unsigned char> &page)
{
    uint32_t crc = 0;
    for (const unsigned char byte : page) {
        crc ^= uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

} // namespace

Family familyOf(const unsigned char *head, size_t size)
{
    const auto is = [&](size_t at, const char *magic) {
        const size_t n = std::strlen(magic);
        return size >= at + n && std::memcmp(head + at, magic, n) == 0;
    };
    if ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE"))
        return Family::Sndfile;
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return Family::Sndfile;
    if (is(0, "OggS") && size > 27 && is(27 + head[26], "OpusHead"))
        return Family::Opus;
    if (is(0, "OggS"))
        return Family::Vorbis;
    return size > 0 ? Family::Mpeg : Family::None;
}

std::vector<unsigned char> opusPageAsFamily1(byteio::Reader &bytes)
{
    // A page: "OggS", version, flags, granule, serial, sequence, checksum at
    // 22, the count of lacing values at 26, the values, then the body.
    constexpr size_t kHeader = 27;
    constexpr size_t kChecksum = 22;
    unsigned char header[kHeader];
    if (bytes.readAt(0, header, kHeader) != int64_t(kHeader) || std::memcmp(header, "OggS", 4) != 0
        || header[4] != 0 || !(header[5] & 0x02))
        return {};
    const size_t segments = header[26];
    std::vector<unsigned char> page(kHeader + segments);
    std::memcpy(page.data(), header, kHeader);
    if (bytes.readAt(kHeader, page.data() + kHeader, int64_t(segments)) != int64_t(segments))
        return {};
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i)
        body += page[kHeader + i];
    const size_t at = page.size();
    page.resize(at + body);
    if (bytes.readAt(int64_t(at), page.data() + at, int64_t(body)) != int64_t(body))
        return {};
    // The identification header: "OpusHead", version, channel count at 9,
    // family at 18, then stream count, coupled count and one entry per channel.
    const unsigned char *head = page.data() + at;
    if (body < 19 || std::memcmp(head, "OpusHead", 8) != 0 || head[18] != 255)
        return {};
    const size_t channels = head[9];
    if (channels < 1 || channels > 8 || body < 21 + channels)
        return {};
    page[at + 18] = 1;
    std::memset(page.data() + kChecksum, 0, 4);
    const uint32_t crc = oggChecksum(page);
    for (int i = 0; i < 4; ++i)
        page[kChecksum + size_t(i)] = uint8_t(crc >> (8 * i));
    return page;
}

} // namespace audio
