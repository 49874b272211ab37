#pragma once
// What a result kept from a file's contents (an order, an index of its values) depends on: the
// file's identity, size and the times of its last write and last change. A kept result is good
// while the file shows the same stamp, and is only worth keeping from a settled file: one whose
// last write lies more than three seconds back, since a later write landing in the same tick of a
// coarse file-system clock (two seconds on some shares) would leave the stamp as it was.
//
//     const auto stamp = store::stampOf(file.fd());
//     if (stamp && stamp->settled()) kept = {*stamp, result};
//     ...
//     if (kept && store::stampOf(file.fd()) == kept->stamp) use(kept->result);
#include <ctime>
#include <filesystem>
#include <optional>

#include <sys/types.h>

namespace korvan::store {

struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec written{}, changed{};

    bool operator==(const FileStamp& o) const;
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
    // The last write more than three seconds before now.
    bool settled() const;
};

// The stamp of an open file, or of the file at `path`; nothing when it cannot be examined.
std::optional<FileStamp> stampOf(int fd);
std::optional<FileStamp> stampOf(const std::filesystem::path& path);

} // namespace korvan::store
