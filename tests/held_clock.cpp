// Preloaded into a program under test (LD_PRELOAD): the calendar clock stands
// still at the second given in HELD_CLOCK, so that two runs draw alike.
#include <cstdlib>
#include <ctime>

extern "C" std::time_t time(std::time_t* out) {
    const char* held = std::getenv("HELD_CLOCK");
    std::time_t now = held ? static_cast<std::time_t>(std::strtoll(held, nullptr, 10)) : 0;
    if (out) *out = now;
    return now;
}
