#pragma once
// Where the program reads the date and the time of day. The user stamp written into ITEM and
// FORNECED records reads the date and the time separately, so a test fixes both with FixedClock.
#include <QDate>
#include <QDateTime>
#include <QTime>

namespace korvan::company {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDate currentDate() const = 0;
    virtual QTime currentTime() const = 0;
};

// The machine's local date and time.
class SystemClock final : public Clock {
public:
    QDate currentDate() const override { return QDate::currentDate(); }
    QTime currentTime() const override { return QTime::currentTime(); }
};

// Always the moment it was given (tests).
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at) : at_(std::move(at)) {}
    void set(const QDateTime& at) { at_ = at; }
    QDate currentDate() const override { return at_.date(); }
    QTime currentTime() const override { return at_.time(); }

private:
    QDateTime at_;
};

// The process-wide system clock, for callers that take a `const Clock&`.
const Clock& systemClock();

} // namespace korvan::company
