/*
 * Timer fires through a QTimer, unless a ManualClock exists when it is scheduled; it then
 * registers with the innermost clock, whose advance() fires due timers in time order. Clocks nest
 * through the global pointer and restore the previous one when destroyed.
 */
#include "toolkit/timer.h"

#include <algorithm>

namespace korvan::toolkit {

namespace {
ManualClock* g_clock = nullptr;
}

Timer::Timer(int intervalMs, QObject* parent) : QObject(parent), interval_(intervalMs)
{
    real_.setInterval(intervalMs);
    connect(&real_, &QTimer::timeout, this, &Timer::timeout);
}

Timer::~Timer() { unschedule(); }

void Timer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (on)
        schedule();
    else
        unschedule();
}

void Timer::setInterval(int ms)
{
    interval_ = ms;
    real_.setInterval(ms);
    if (enabled_) {
        unschedule();
        schedule();
    }
}

void Timer::schedule()
{
    // An interval of 0 or less leaves an enabled timer unscheduled.
    if (interval_ <= 0)
        return;
    if (ManualClock* clock = ManualClock::current()) {
        clock_ = clock;
        due_ = clock->now_ + interval_;
        order_ = clock->nextOrder_++;
        clock->timers_.push_back(this);
    } else {
        real_.start();
    }
}

void Timer::unschedule()
{
    real_.stop();
    if (clock_) {
        auto& list = clock_->timers_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        clock_ = nullptr;
    }
}

ManualClock::ManualClock() : previous_(g_clock) { g_clock = this; }

ManualClock::~ManualClock()
{
    // Detaches every timer so that its later unschedule does not touch the destroyed clock's list.
    for (Timer* t : timers_)
        t->clock_ = nullptr;
    g_clock = previous_;
}

ManualClock* ManualClock::current() { return g_clock; }

void ManualClock::advance(int ms)
{
    // A call from inside a timeout slot, or with negative time, is ignored.
    if (advancing_ || ms < 0)
        return;
    advancing_ = true;
    const int64_t target = now_ + ms;
    for (;;) {
        // Earliest due time first; equal times fire in scheduling order.
        auto next = std::min_element(timers_.begin(), timers_.end(), [](Timer* a, Timer* b) {
            return a->due_ != b->due_ ? a->due_ < b->due_ : a->order_ < b->order_;
        });
        if (next == timers_.end() || (*next)->due_ > target)
            break;
        Timer* t = *next;
        now_ = t->due_;
        // Rescheduled one interval on: interval 100, advance(250) from 0 fires at 100 and 200,
        // ending at 250.
        t->due_ += t->interval_;
        t->order_ = nextOrder_++;
        Q_EMIT t->timeout();
    }
    now_ = target;
    advancing_ = false;
}

} // namespace korvan::toolkit
