#pragma once
// Helpers shared by the fuzz targets: inputs become files without leaving anything behind.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace korvan::fuzz {

// An anonymous in-memory file (memfd) holding `data`, opened by the store through /proc/self/fd:
// nothing reaches the disk, and it goes away with the object (or the process).
class MemFile {
public:
    MemFile(const char* name, std::string_view data)
    {
        fd_ = memfd_create(name, MFD_CLOEXEC);
        if (fd_ < 0) return;
        size_t done = 0;
        while (done < data.size()) {
            ssize_t w = ::write(fd_, data.data() + done, data.size() - done);
            if (w <= 0) break;
            done += size_t(w);
        }
    }
    ~MemFile()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::filesystem::path path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_ = -1;
};

// A private folder for targets that need file names (SQL names tables by file): made once per
// process under /dev/shm and removed at exit.
inline const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::temp_directory_path() / ("korvan-fuzz-" + std::to_string(getpid()));
        if (std::filesystem::exists("/dev/shm")) d = std::filesystem::path("/dev/shm") / d.filename();
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchFolder(), ec);
        });
        return d;
    }();
    return dir;
}

// Splits an input into parts at the first occurrences of `sep` (a byte string unlikely in data).
inline std::string_view takePart(std::string_view& rest, std::string_view sep)
{
    size_t at = rest.find(sep);
    std::string_view part = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + sep.size());
    return part;
}

} // namespace korvan::fuzz
