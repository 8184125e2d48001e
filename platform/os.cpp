// What every platform shares: the clock, the generator and standard output.
#include "os.h"

#include <cstdlib>
#include <iostream>

// ---- Clock and generator --------------------------------------------------

std::time_t os_time() { return std::time(nullptr); }

void os_srand(unsigned seed) { std::srand(seed); }

// The run-time library's generator is the one the programs are made to draw
// from; what they print follows its sequence, so nothing stronger stands in.
// NOLINTNEXTLINE(cert-msc30-c,cert-msc50-cpp)
int os_rand() { return std::rand(); }

// ---- Standard output ------------------------------------------------------
//
// A run writes hundreds of thousands of five-byte progress lines. They are
// gathered here and handed to std::cout in large blocks, which costs a small
// fraction of a stream insertion per line and writes exactly the same bytes.

static char bufor[1 << 16];
static std::size_t zajete;

static void oddaj() {
    std::cout.write(bufor, static_cast<std::streamsize>(zajete));
    zajete = 0;
}

void os_write(const char* s, std::size_t n) {
    if (n > sizeof bufor - zajete) {
        oddaj();
        if (n > sizeof bufor) {
            std::cout.write(s, static_cast<std::streamsize>(n));
            return;
        }
    }
    // Lines are a few bytes long: a plain copy beats a call to memcpy.
    char* d = bufor + zajete;
    zajete += n;
    while (n--) *d++ = *s++;
}

void os_flush() {
    oddaj();
    std::cout.flush();
}
