#include "store/fault.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace korvan::store::fault {
namespace {
std::atomic<int> failAt{0};
std::atomic<int> seen{0};
std::atomic<bool> keepFailing{false};
std::atomic<int> fullAt{0};     // the disk is full from this write on (0: never)
std::atomic<int> fullSeen{0};
std::atomic<long> written{0};   // writes since the kill was armed
std::atomic<long> killAt{[] {
    const char* v = std::getenv("KORVAN_FAULT_KILL_AT_WRITE");
    return v ? std::strtol(v, nullptr, 10) : 0L;
}()};
} // namespace

void killAtNthWrite(long n)
{
    written = 0;
    killAt = n;
}

void failNthWrite(int n, bool sticky)
{
    seen = 0;
    keepFailing = sticky;
    failAt = n;
}

int writesSeen() { return seen; }

bool writeFails()
{
    if (const long k = killAt.load(std::memory_order_relaxed); k > 0 && ++written == k) ::raise(SIGKILL);
    const int at = failAt.load(std::memory_order_relaxed);
    const int count = ++seen;
    if (at == 0 || count < at || (count > at && !keepFailing)) return false;
    errno = ENOSPC;
    return true;
}

void fillDiskAtNthWrite(int n)
{
    fullSeen = 0;
    fullAt = n;
}

bool writeFails(int fd, unsigned long long offset, unsigned long long n)
{
    if (writeFails()) return true;
    const int at = fullAt.load(std::memory_order_relaxed);
    if (at == 0 || ++fullSeen < at) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (offset + n <= static_cast<unsigned long long>(st.st_blocks) * 512ULL) return false;
    errno = ENOSPC;
    return true;
}

} // namespace korvan::store::fault
