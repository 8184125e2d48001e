// Takes the place of the C library's time() in the test copies of the
// programs and in the benchmarks, linked in: the calendar clock stands still
// at the second given in HELD_CLOCK, so that two runs draw alike. Without
// HELD_CLOCK it is the real clock.
#include <cstdlib>
#include <ctime>

extern "C" std::time_t time(std::time_t* out) {
    std::time_t now;
    if (const char* held = std::getenv("HELD_CLOCK")) {
        now = static_cast<std::time_t>(std::strtoll(held, nullptr, 10));
    } else {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (out) *out = now;
    return now;
}
