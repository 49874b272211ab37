#include "store/fault.h"

#include <atomic>
#include <cerrno>

namespace korvan::store::fault {
namespace {
std::atomic<int> failAt{0};
std::atomic<int> seen{0};
std::atomic<bool> keepFailing{false};
} // namespace

void failNthWrite(int n, bool sticky)
{
    seen = 0;
    keepFailing = sticky;
    failAt = n;
}

int writesSeen() { return seen; }

bool writeFails()
{
    const int at = failAt.load(std::memory_order_relaxed);
    const int count = ++seen;
    if (at == 0 || count < at || (count > at && !keepFailing)) return false;
    errno = ENOSPC;
    return true;
}

} // namespace korvan::store::fault
