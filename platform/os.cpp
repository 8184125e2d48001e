// What every platform shares: the generator and the buffer in front of
// standard output.
#include "os.h"

#include "os_common.h"

#include <cstdlib>

// ---- Generator ------------------------------------------------------------

void os_srand(unsigned seed) { std::srand(seed); }

// The run-time library's generator is the one the programs are made to draw
// from; what they print follows its sequence, so nothing stronger stands in.
// NOLINTNEXTLINE(cert-msc30-c,cert-msc50-cpp)
int os_rand() { return std::rand(); }

// ---- Standard output ------------------------------------------------------
//
// A run writes hundreds of thousands of five-byte progress lines. They are
// gathered here and handed to the platform's write call in blocks of
// kOutputBlock (1 MiB), which costs a small fraction of a call per line and
// writes exactly the same bytes. A console takes large writes best: under
// Wine, 1 MiB writes reach it a third faster than 64 KiB ones.

static char buffer[kOutputBlock];
static std::size_t used;

void os_write(const char* s, std::size_t n) {
    if (n > sizeof buffer - used) {
        os_flush();
        if (n > sizeof buffer) {
            os_write_out(s, n);
            return;
        }
    }
    // Lines are a few bytes long: a plain copy beats a call to memcpy.
    char* d = buffer + used;
    used += n;
    while (n--) *d++ = *s++;
}

void os_flush() {
    if (used > 0) os_write_out(buffer, used);
    used = 0;
}

// ---- Command processor ------------------------------------------------------

void os_system(const char* command) {
    os_flush();
    os_run(command);
}
