#pragma once

#include <QString>

#include <cstdint>

// A file opened for the tag readers: read-only, regular files only, closed
// when the object goes away. Opening never blocks (a FIFO or a device named
// like an audio file is refused before anything is read from it), and reads
// are positioned, so the readers never depend on a shared file offset.
class TagFile
{
public:
    TagFile() = default;
    ~TagFile();
    TagFile(const TagFile &) = delete;
    TagFile &operator=(const TagFile &) = delete;

    // Opens an existing regular file for reading. Returns false for anything
    // else (missing, unreadable, folder, pipe, socket, device).
    bool open(const QString &path);
    // The same for a path given as the bytes the system holds.
    bool open(const QByteArray &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Length of the file in bytes, taken when it was opened.
    int64_t length() const { return m_length; }

    // Reads up to count bytes at offset into buffer and returns how many
    // arrived (fewer at the end of the file), or -1 on a read error.
    int64_t readAt(int64_t offset, void *buffer, int64_t count) const;

private:
    int m_fd = -1;
    int64_t m_length = 0;
};
