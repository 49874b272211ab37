#pragma once
// A second real process holding a lock on a file until the test lets it go: a byte range with a
// classic POSIX lock (as another xBase engine locks a table's header, a record or an index), or the
// whole file with flock (as another run of this program holds a table it opened).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace korvan::test {

class LockHolder {
public:
    // A byte range [start, start + len) locked for writing.
    static LockHolder range(const std::filesystem::path& file, off_t start, off_t len) { return LockHolder(file, start, len, false); }
    // The whole file with flock(LOCK_EX).
    static LockHolder whole(const std::filesystem::path& file) { return LockHolder(file, 0, 0, true); }

    LockHolder(LockHolder&& o) noexcept : pid_(o.pid_), release_(o.release_), held_(o.held_) { o.pid_ = 0; o.release_ = -1; }
    ~LockHolder() { release(); }
    bool held() const { return held_; }

    void release()
    {
        if (pid_ <= 0) return;
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    LockHolder(const std::filesystem::path& file, off_t start, off_t len, bool whole)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(file.c_str(), O_RDWR);
            char ok = 0;
            if (fd >= 0) {
                if (whole) {
                    ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                } else {
                    struct flock fl {};
                    fl.l_type = F_WRLCK;
                    fl.l_whence = SEEK_SET;
                    fl.l_start = start;
                    fl.l_len = len;
                    ok = ::fcntl(fd, F_SETLK, &fl) == 0;
                }
            }
            (void)!::write(ready[1], &ok, 1);
            char c;
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = 0;
        held_ = ::read(ready[0], &ok, 1) == 1 && ok;
        ::close(ready[0]);
    }

    pid_t pid_ = 0;
    int release_ = -1;
    bool held_ = false;
};

} // namespace korvan::test
