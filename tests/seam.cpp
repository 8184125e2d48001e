// The stand-ins of the platform layer's test build: tests/seam.h says what
// each does.
#include "seam.h"

#include "os_seam.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#ifndef _WIN32
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

// The environment is read again on each call, and a set value wins over the real clock: "1700x"
// gives 1700, and text with no leading number gives 0.
std::time_t os_seam_time(std::time_t* out) {
    const char* held = std::getenv("HELD_CLOCK");
    const std::time_t now = held ? static_cast<std::time_t>(std::strtoll(held, nullptr, 10)) : std::time(nullptr);
    if (out) *out = now;
    return now;
}

#ifdef _WIN32

BOOL(WINAPI* seam::write_file)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;

BOOL WINAPI os_seam_WriteFile(HANDLE handle, LPCVOID bytes, DWORD n, LPDWORD written, LPOVERLAPPED overlapped) {
    // While the pointer is null, the system's own WriteFile takes the call.
    return (seam::write_file ? seam::write_file : WriteFile)(handle, bytes, n, written, overlapped);
}

#else

bool seam::monotonic_held = false;
int seam::reads_answering_eagain = 0;
int seam::signal_after_a_key = 0;

// A read has returned bytes since the program began.
static bool key_bytes_read = false;

int os_seam_clock_gettime(clockid_t clock, struct timespec* t) {
    // Two monotonic readings taken while held differ by zero, so a timeout measured between them
    // never runs out.
    if (seam::monotonic_held && clock == CLOCK_MONOTONIC) {
        t->tv_sec = 1000;
        t->tv_nsec = 0;
        return 0;
    }
    return clock_gettime(clock, t);
}

ssize_t os_seam_read(int fd, void* bytes, size_t n) {
    // A count of 2 fails two calls without touching the descriptor, so waiting input stays there
    // for the third.
    if (seam::reads_answering_eagain > 0) {
        seam::reads_answering_eagain--;
        errno = EAGAIN;
        return -1;
    }
    const ssize_t got = read(fd, bytes, n);
    // End of file and errors don't count as a key.
    if (got > 0) key_bytes_read = true;
    return got;
}

int os_seam_tcgetattr(int fd, struct termios* settings) {
    if (key_bytes_read && seam::signal_after_a_key != 0) {
        const int s = seam::signal_after_a_key;
        // Cleared before raising, so the signal comes once even if its handler gets back here.
        seam::signal_after_a_key = 0;
        raise(s);
    }
    return tcgetattr(fd, settings);
}

#endif
