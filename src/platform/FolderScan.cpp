// The walk reads each folder once with readdir and takes the entry type from
// it; only links and file systems that report no type cost a stat call. That
// keeps a scan of a hundred thousand files close to the speed of find(1).
#include "FolderScan.h"

#include "Paths.h"

#include <QByteArray>
#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace fsys {

namespace {

// Closes the folder stream (and its descriptor) on every path.
struct DirCloser
{
    void operator()(DIR *d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

class Walker
{
public:
    Walker(const QList<QByteArray> &extensions, QList<QByteArray> &list)
        : m_list(list)
    {
        for (const QByteArray &e : extensions)
            m_extensions.push_back(e.toLower());
    }

    // fd is an open folder; prefix its text, ending in '/'.
    void walk(int fd, const QByteArray &prefix, bool subfolders)
    {
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return;
        }
        DirPtr dir(::fdopendir(fd));
        if (!dir) {
            ::close(fd);
            return;
        }
        m_way.emplace_back(st.st_dev, st.st_ino);

        std::vector<QByteArray> folders;
        while (const dirent *e = ::readdir(dir.get())) {
            if (e->d_name[0] == '.')
                continue; // hidden, and "." and ".."
            unsigned char type = e->d_type;
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat target;
                if (::fstatat(::dirfd(dir.get()), e->d_name, &target, 0) != 0)
                    continue; // a dangling link
                type = S_ISREG(target.st_mode) ? DT_REG
                    : S_ISDIR(target.st_mode)  ? DT_DIR
                                               : DT_UNKNOWN;
            }
            if (type == DT_REG) {
                if (matches(e->d_name))
                    m_list.append(prefix + e->d_name);
            } else if (type == DT_DIR) {
                if (subfolders)
                    folders.emplace_back(e->d_name);
            }
            // Pipes, sockets and devices count as system entries: never listed.
        }

        for (const QByteArray &name : folders) {
            const int sub = ::openat(::dirfd(dir.get()), name.constData(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
            if (sub < 0)
                continue;
            struct stat subSt;
            if (::fstat(sub, &subSt) != 0 || onTheWay(subSt) || isKernelView(sub)) {
                ::close(sub);
                continue;
            }
            walk(sub, prefix + name + '/', true);
        }
        m_way.pop_back();
    }

private:
    bool matches(const char *name) const
    {
        const size_t len = std::strlen(name);
        for (const QByteArray &ext : m_extensions) {
            const size_t n = size_t(ext.size());
            if (len < n)
                continue;
            const char *tail = name + len - n;
            bool same = true;
            for (size_t i = 0; i < n && same; ++i) {
                char c = tail[i];
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
                same = c == ext[qsizetype(i)];
            }
            if (same)
                return true;
        }
        return false;
    }

    // The kernel's own views (/proc, /sys and their kind) hold no audio files,
    // and their web of links to folders makes a walk that follows links run
    // practically forever, though it never loops: a scan of "/" with its
    // subfolders would hang the window. They are not entered.
    static bool isKernelView(int fd)
    {
        struct statfs fs;
        if (::fstatfs(fd, &fs) != 0)
            return false;
        switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
            return true;
        default:
            return false;
        }
    }

    bool onTheWay(const struct stat &st) const
    {
        return std::find(m_way.begin(), m_way.end(), std::pair(st.st_dev, st.st_ino))
            != m_way.end();
    }

    std::vector<QByteArray> m_extensions; // lower case
    std::vector<std::pair<dev_t, ino_t>> m_way; // folders from the top down to here
    QList<QByteArray> &m_list;
};

// The length of the text all entries begin with, up to and including its
// last separator; 0 when they share none.
qsizetype sharedFolderLength(const QList<ListEntry> &list)
{
    if (list.isEmpty())
        return 0;
    QStringView shared(list.first().text);
    for (const ListEntry &e : list) {
        qsizetype n = 0;
        const qsizetype limit = qMin(shared.size(), e.text.size());
        while (n < limit && shared[n] == e.text[n])
            ++n;
        shared.truncate(n);
    }
    return shared.lastIndexOf(u'/') + 1;
}

// Case folding with a fast path for plain ASCII, which most paths are.
QString caseFolded(QStringView s)
{
    QString out(s.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 0x80)
            return s.toString().toCaseFolded();
        d[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    return out;
}

template<typename Key, typename Compare>
void sortByKeys(QList<ListEntry> &list, const std::vector<Key> &keys, Compare compare)
{
    std::vector<qsizetype> order(size_t(list.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int c = compare(keys[size_t(a)], keys[size_t(b)]);
        if (c != 0)
            return c < 0;
        const int raw = list.at(a).path.compare(list.at(b).path);
        return raw != 0 ? raw < 0 : a < b;
    });
    QList<ListEntry> sorted;
    sorted.reserve(list.size());
    for (qsizetype i : order)
        sorted.append(std::move(list[i]));
    list.swap(sorted);
}

} // namespace

void scanFolder(const QByteArray &folder, const QList<QByteArray> &extensions, bool subfolders,
    QList<QByteArray> &list)
{
    if (folder.isEmpty() || folder.contains('\0'))
        return;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    Walker(extensions, list).walk(fd, folder, subfolders);
}

QList<ListEntry> sortForFileList(const QList<QByteArray> &paths)
{
    QList<ListEntry> list;
    list.reserve(paths.size());
    for (const QByteArray &path : paths)
        list.append({ path, displayText(path) });

    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // One key per entry, made once: comparing keys is a plain comparison, far
    // cheaper than collating two texts at each step of the sort. The folders
    // all entries share decide nothing, so keys are made from what follows
    // them; a separator never joins letters into one collation element, so
    // cutting there cannot change the order. Entries the collation finds
    // equal (differing only in letter case) are all kept, in the order of
    // their bytes, so the list does not depend on the order the folders were
    // read in.
    const qsizetype skip = sharedFolderLength(list);
    if (collator.locale().language() == QLocale::C) {
        // The C locale's collation compares case-folded code points, but its
        // sort keys do not fold case: fold here.
        std::vector<QString> keys;
        keys.reserve(size_t(list.size()));
        for (const ListEntry &e : std::as_const(list))
            keys.push_back(caseFolded(QStringView(e.text).mid(skip)));
        sortByKeys(list, keys, [](const QString &a, const QString &b) { return a.compare(b); });
    } else {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(list.size()));
        for (const ListEntry &e : std::as_const(list))
            keys.push_back(collator.sortKey(e.text.mid(skip)));
        sortByKeys(list, keys,
            [](const QCollatorSortKey &a, const QCollatorSortKey &b) { return a.compare(b); });
    }
    return list;
}

QList<QByteArray> subfolderNames(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (folder.isEmpty() || folder.contains('\0'))
        return names;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return names;
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent *e = ::readdir(dir.get())) {
        if (e->d_name[0] == '.')
            continue; // hidden, and "." and ".."
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat target;
            isFolder = ::fstatat(::dirfd(dir.get()), e->d_name, &target, 0) == 0
                && S_ISDIR(target.st_mode);
        }
        if (isFolder)
            names.append(QByteArray(e->d_name));
    }
    return names;
}

} // namespace fsys
