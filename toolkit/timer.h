#pragma once
// Timer: a window timer as the toolkit's windows use it (enabled or not, an interval, a tick).
// Unlike QTimer::start, enabling a timer that already runs does not restart it; changing the
// interval of a running timer does.
//
// ManualClock: a clock that tests advance by hand. While one exists, every Timer enabled from then
// on is driven by it instead of the event loop: advance(ms) fires the due ticks in time order.
//
//     ManualClock clock;
//     TfrmUtiAguarde wait;          // its timers start on the manual clock
//     clock.advance(1000);          // Timerlbl1 ticks once
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <vector>

namespace korvan::toolkit {

class ManualClock;

class Timer : public QObject {
    Q_OBJECT
public:
    // Created disabled.
    explicit Timer(int intervalMs = 1000, QObject* parent = nullptr);
    ~Timer() override;

    bool isEnabled() const { return enabled_; }
    // Enabling an enabled timer changes nothing; enabling a disabled one starts a new interval.
    void setEnabled(bool on);
    int interval() const { return interval_; }
    void setInterval(int ms);

Q_SIGNALS:
    void timeout();

private:
    friend class ManualClock;
    void schedule();
    void unschedule();

    bool enabled_ = false;
    int interval_;                 // ms; a timer with 0 never ticks
    QTimer real_;                  // used when no manual clock drives the timer
    ManualClock* clock_ = nullptr; // the manual clock it is scheduled on, if any
    int64_t due_ = 0;              // manual clock time of the next tick
    uint64_t order_ = 0;           // ties between equal due times go in scheduling order
};

class ManualClock {
public:
    ManualClock();   // becomes the clock of timers enabled from now on
    ~ManualClock();  // timers it drove stop ticking
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Moves time forward by `ms`, firing every tick that falls due, earliest first. Not
    // re-entrant: a call from inside a tick is ignored.
    void advance(int ms);
    int64_t now() const { return now_; }

    static ManualClock* current();

private:
    friend class Timer;
    std::vector<Timer*> timers_;   // scheduled (enabled) timers
    int64_t now_ = 0;
    uint64_t nextOrder_ = 0;
    bool advancing_ = false;
    ManualClock* previous_;        // restored as current() by the destructor
};

} // namespace korvan::toolkit
