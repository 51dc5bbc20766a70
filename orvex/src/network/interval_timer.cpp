/*
 * Emits the steady-clock timer's code that the header's extern declaration keeps out of other
 * units.
 */
#include "network/interval_timer.h"

template class BasicIntervalTimer<std::chrono::steady_clock>;
