/*
 * Reads an open stdio file at absolute offsets, bounded by a length measured once at construction.
 */
#include "ByteReader.h"

#include <sys/types.h>

namespace audio {

FileReader::FileReader(std::FILE *file)
    : m_file(file)
{
    // If seeking fails the size stays 0, so readAt returns 0 for any offset.
    if (::fseeko(m_file, 0, SEEK_END) == 0)
        m_size = std::max<int64_t>(::ftello(m_file), 0);
}

size_t FileReader::readAt(int64_t offset, void *buffer, size_t count)
{
    if (offset < 0 || offset >= m_size || ::fseeko(m_file, off_t(offset), SEEK_SET) != 0)
        return 0;
    return std::fread(buffer, 1, count, m_file);
}

} // namespace audio
