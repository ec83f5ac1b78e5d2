#pragma once

#include <QByteArray>

#include <cerrno>

// File-system operations of the program. Paths are byte strings with '/' as
// the separator (see Paths.h); symbolic links are followed unless said
// otherwise.
//
// One error convention for the whole layer: an operation that changes
// something returns a Result (success, or the system's error number); a test
// (fileExists, folderExists) returns a bool; the folder walk reports nothing.
// Nothing throws. A path that is empty or holds a zero byte never reaches the
// system: the system would read it only up to the zero, so it is refused as a
// name the file system does not accept (EINVAL; ENOENT for an empty path).
namespace fsys {

class Result
{
public:
    Result() = default; // success
    // The outcome with the system's error number error. 0 stands for
    // success, so a step that gives 0 or an error number passes straight
    // through.
    static Result failure(int error) { return Result(error); }

    bool ok() const { return m_error == 0; }
    explicit operator bool() const { return ok(); }
    // The system's error number; 0 on success.
    int error() const { return m_error; }

private:
    explicit Result(int error)
        : m_error(error)
    { }
    int m_error = 0;
};

// 0 when the system may be given the path, otherwise the error it is refused
// with: ENOENT for an empty path, EINVAL for one holding a zero byte.
int unusablePath(const QByteArray &path);

// The error a move gives when the source was changed, replaced or appended to
// by another program while it was being copied (the copy is then removed).
inline constexpr int kSourceChanged = EBUSY;

// An existing regular file (after following links); a folder does not count.
bool fileExists(const QByteArray &path);
// An existing folder (after following links).
bool folderExists(const QByteArray &path);
// The process's working folder; empty when it cannot be found.
QByteArray workingFolder();

// The longest file name, in bytes, that the program counts on: the limit of
// Linux file systems. FAT and exFAT count their 255 in UTF-16 units and
// report six bytes for each, a figure no name can reach in practice.
inline constexpr qsizetype kNameMax = 255;

// Whether a new file could be made at path now: nothing is there (not even a
// dangling link), and its name fits the file system of its folder (the
// nearest existing folder above it when that is still to be made), at most
// kNameMax bytes. ENAMETOOLONG, EEXIST, or the error of looking.
Result canCreate(const QByteArray &path);

// Creates the folder and every missing folder above it. Succeeds when the
// folder exists afterwards.
Result createFolderChain(const QByteArray &path);

// Moves the file at source to target. Never overwrites and never loses data:
// it fails when anything exists at target, when target's folder is missing,
// when source is gone or is neither a regular file nor a link to one.
//
// Within one file system the move is one atomic rename. Across file systems
// the file is copied under a temporary name in the target folder, flushed to
// disk with its permission bits and modification time, put in place without
// replacing anything, and only then is the source removed; when the source
// is no longer the file that was copied (replaced, appended to or changed
// meanwhile by another program), the copy is removed instead and the move
// fails with kSourceChanged (ENOENT when it vanished). On failure the source
// is as it was and no partial copy is left.
//
// The temporary file has no name where the file system offers unnamed ones;
// elsewhere (FUSE, network file systems) it is a hidden file whose name
// carries its owner (machine, boot and process), and a process killed
// half-way leaves it behind. The mover holds an open-file-description lock
// on it for its whole life. Before such a copy, the move removes from the
// target folder every such file whose name says its owner is gone (an
// earlier boot of this machine, a process of this boot that no longer runs,
// a process-id namespace of this boot in which nothing runs) and whose lock
// it can take: machines cloned from one image share a machine id, and only
// the lock tells their live movers from gone ones. Where the file system
// has no locks, the name alone decides, and a gone namespace is not enough.
// Another running program's temporary file, another machine's and any file
// of another name are never touched.
//
// A symbolic link is moved as a link that reaches the same file from its new
// folder: its text stays when it still resolves to that file there, and
// becomes the absolute path of the file otherwise. The file it points at is
// never moved or changed.
Result moveFile(const QByteArray &source, const QByteArray &target);

} // namespace fsys
