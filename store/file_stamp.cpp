/*
 * Takes a file's stamp from stat, by descriptor or by path, and compares stamps field by field
 * with nanoseconds included, so a new inode, size, write time or change time makes two stamps
 * differ.
 */
#include "store/file_stamp.h"

#include <sys/stat.h>

namespace korvan::store {
namespace {

FileStamp fromStat(const struct stat& st) { return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

bool same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

bool FileStamp::operator==(const FileStamp& o) const
{
    return dev == o.dev && ino == o.ino && size == o.size && same(written, o.written) && same(changed, o.changed);
}

// Compares whole seconds only: a file written at 10.9 s and checked at 13.0 s counts as settled.
bool FileStamp::settled() const { return ::time(nullptr) - written.tv_sec >= 3; }

std::optional<FileStamp> stampOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return fromStat(st);
}

std::optional<FileStamp> stampOf(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return fromStat(st);
}

} // namespace korvan::store
