#include "store/fault.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace korvan::store::fault {
namespace {
std::atomic<int> failAt{0};
std::atomic<int> seen{0};
std::atomic<bool> keepFailing{false};

// The kills of a child process: the nth write from the start, or a named stage.
std::atomic<int> killWriteAt{0};
std::atomic<int> killWritesSeen{0};
std::mutex killStageMutex;
std::string killStageName;
std::once_flag killFromEnvironment;

void readKillEnvironment()
{
    std::call_once(killFromEnvironment, [] {
        if (const char* n = std::getenv("KORVAN_FAULT_KILL_WRITE")) killWriteAt = std::atoi(n);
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
    const int at = killWriteAt.load(std::memory_order_relaxed);
    if (at > 0 && ++killWritesSeen == at) die();
}
} // namespace

void stage(const char* name)
{
    readKillEnvironment();
    std::lock_guard lock(killStageMutex);
    if (!killStageName.empty() && killStageName == name) die();
}

void killAtNthWrite(int n)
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
    if (at == 0 || count < at || (count > at && !keepFailing)) return false;
    errno = ENOSPC;
    return true;
}

} // namespace korvan::store::fault
