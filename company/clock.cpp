/*
 * One SystemClock, built on first call and kept until exit.
 */
#include "company/clock.h"

namespace korvan::company {

const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

} // namespace korvan::company
