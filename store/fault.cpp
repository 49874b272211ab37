/*
 * Counts writes in process-wide atomics and decides, for each write that callers announce through
 * writeFails(), whether it fails with ENOSPC, meets the simulated full disk, or is preceded by the
 * process killing itself. The kill settings are read from the environment once, on first use.
 * Calls that arm them in code read the environment first, so that a later read cannot replace what
 * they set.
 */
#include "store/fault.h"

#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// The kills of a child process: the nth write from the start (or from killAtNthWrite), or a named
// stage.
std::atomic<long> killWriteAt{0};
std::atomic<long> killWritesSeen{0};
std::mutex killStageMutex;
std::string killStageName;
std::once_flag killFromEnvironment;

void readKillEnvironment()
{
    std::call_once(killFromEnvironment, [] {
        if (const char* n = std::getenv("KORVAN_FAULT_KILL_AT_WRITE")) killWriteAt = std::strtol(n, nullptr, 10);
        if (const char* s = std::getenv("KORVAN_FAULT_KILL_STAGE")) {
            std::lock_guard lock(killStageMutex);
            killStageName = s;
        }
    });
}

[[noreturn]] void die()
{
    ::kill(::getpid(), SIGKILL);
    std::_Exit(137);
}

void killIfDue()
{
    readKillEnvironment();
    const long at = killWriteAt.load(std::memory_order_relaxed);
    // The counter moves only while the kill is armed; with n = 2 the first write goes through and
    // the process dies before the second.
    if (at > 0 && ++killWritesSeen == at) die();
}
} // namespace

void stage(const char* name)
{
    readKillEnvironment();
    std::lock_guard lock(killStageMutex);
    if (!killStageName.empty() && killStageName == name) die();
}

void killAtNthWrite(long n)
{
    readKillEnvironment();
    killWritesSeen = 0;
    killWriteAt = n;
}

void killAtStage(const char* name)
{
    readKillEnvironment();
    std::lock_guard lock(killStageMutex);
    killStageName = name ? name : "";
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
    killIfDue();
    const int at = failAt.load(std::memory_order_relaxed);
    const int count = ++seen;
    // Every write is counted, even while the seam is disarmed. With failNthWrite(3), writes 1 and
    // 2 pass, write 3 fails, and writes from 4 on pass again, or keep failing when sticky.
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
    // st_blocks counts 512-byte units, so this product is the space the file already has. With 8
    // blocks (4096 bytes), a 100-byte write at offset 4000 fails. If fstat fails, the write goes
    // through.
    if (offset + n <= static_cast<unsigned long long>(st.st_blocks) * 512ULL) return false;
    errno = ENOSPC;
    return true;
}

} // namespace korvan::store::fault
