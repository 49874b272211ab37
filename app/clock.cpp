/*
 * Gives one process-wide SystemClock, built on first use.
 */
#include "app/clock.h"

namespace korvan::app {

const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

} // namespace korvan::app
