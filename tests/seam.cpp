// The stand-ins of the platform layer's test build: tests/seam.h says what
// each does; those it does not name pass the call on as it is.
#include "seam.h"

#include "os_seam.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#ifdef _WIN32

// The held second as the FILETIME the system would give at its start: in
// 100-nanosecond units since 1601-01-01 UTC.
void WINAPI os_seam_GetSystemTimeAsFileTime(LPFILETIME now) {
    const char* held = std::getenv("HELD_CLOCK");
    // The variable is looked up on each call, so without HELD_CLOCK the real clock answers.
    if (!held) {
        GetSystemTimeAsFileTime(now);
        return;
    }
    // 11644473600 is the number of seconds from 1601 to 1970, where the held second starts
    // counting. A held 1 gives 11644473601 seconds, or 116444736010000000 units. Text that is not
    // a number reads as 0, the start of 1970.
    const unsigned long long units = (std::strtoull(held, nullptr, 10) + 11644473600ULL) * 10000000ULL;
    // The cast keeps the low 32 bits; the shift below brings down the rest.
    now->dwLowDateTime = static_cast<DWORD>(units);
    now->dwHighDateTime = static_cast<DWORD>(units >> 32);
}

// Null means that the system's own WriteFile is called.
BOOL(WINAPI* seam::write_file)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;

BOOL WINAPI os_seam_WriteFile(HANDLE handle, LPCVOID bytes, DWORD n, LPDWORD written, LPOVERLAPPED overlapped) {
    // The pointer is read at each call, so a change to it takes effect from the next write.
    return (seam::write_file ? seam::write_file : WriteFile)(handle, bytes, n, written, overlapped);
}

HANDLE WINAPI os_seam_GetStdHandle(DWORD which) { return GetStdHandle(which); }
DWORD WINAPI os_seam_GetLastError() { return GetLastError(); }
void WINAPI os_seam_Sleep(DWORD ms) { Sleep(ms); }
int os_seam_system(const char* command) { return std::system(command); }

#else

time_t os_seam_time(time_t* out) {
    const char* held = std::getenv("HELD_CLOCK");
    const time_t now = held ? static_cast<time_t>(std::strtoll(held, nullptr, 10)) : time(nullptr);
    if (out) *out = now;
    return now;
}

bool seam::monotonic_held = false;
// How many of the next reads fail; each failing read takes one off.
int seam::reads_answering_eagain = 0;
// Armed while its signal is not 0; terminal_call disarms it as it fires.
seam::Step seam::raise_at;

// Standard output has been written to, and a read has returned bytes,
// since the program began. Set and read by signal handlers too, as the
// terminal's calls are made in them.
static volatile std::sig_atomic_t output_written = 0;
static volatile std::sig_atomic_t key_bytes_read = 0;
// Counts only calls that pass the step's conditions, and is never set back to 0, so a step armed
// after another has fired counts on from there.
static volatile std::sig_atomic_t calls_counted = 0;

// A call into the terminal named `call`, about to be made or just made.
static void terminal_call(const char* call, bool made) {
    seam::Step& step = seam::raise_at;
    if (step.signal == 0) return;
    // Calls made before the step's starting point are not counted towards nth.
    if ((step.from == seam::Step::kPrompt && !output_written) || (step.from == seam::Step::kKey && !key_bytes_read))
        return;
    // A step without a call name matches every terminal call.
    if (step.call && std::strcmp(step.call, call) != 0) return;
    // Only the look before a call counts it, so both looks at one call see the same number. With
    // nth 2 and after true, the second call raises the count to 2, and the look after it fires.
    if (!made) calls_counted = calls_counted + 1;
    if (calls_counted != step.nth || made != step.after) return;
    const int s = step.signal;
    // Disarmed before the raise: a handler may run inside raise() and make terminal calls of its
    // own, which would find the step still armed.
    step.signal = 0;
    raise(s);
}

int os_seam_clock_gettime(clockid_t clock, struct timespec* t) {
    // Time stands still at 1000 s, so any interval measured on this clock is zero. Other clocks
    // pass through.
    if (seam::monotonic_held && clock == CLOCK_MONOTONIC) {
        t->tv_sec = 1000;
        t->tv_nsec = 0;
        return 0;
    }
    return clock_gettime(clock, t);
}

ssize_t os_seam_read(int fd, void* bytes, size_t n) {
    // The descriptor is not touched, so waiting input stays there for a later read.
    if (seam::reads_answering_eagain > 0) {
        seam::reads_answering_eagain--;
        errno = EAGAIN;
        return -1;
    }
    const ssize_t got = read(fd, bytes, n);
    // End of input and errors do not count as a key.
    if (got > 0) key_bytes_read = 1;
    return got;
}

// Makes the call between the two looks at the step, keeping its errno.
template <typename Call>
static auto at_a_step(const char* name, Call call) {
    terminal_call(name, false);
    const auto result = call();
    // The second look may raise a signal whose handler changes errno, while the caller must see
    // the value this call left.
    const int error = errno;
    terminal_call(name, true);
    errno = error;
    return result;
}

pid_t os_seam_tcgetpgrp(int fd) {
    // The name is what a step's call is compared with, so it must match the text a test gives.
    return at_a_step("tcgetpgrp", [&] { return tcgetpgrp(fd); });
}
int os_seam_tcgetattr(int fd, struct termios* settings) {
    return at_a_step("tcgetattr", [&] { return tcgetattr(fd, settings); });
}
int os_seam_tcsetattr(int fd, int when, const struct termios* settings) {
    return at_a_step("tcsetattr", [&] { return tcsetattr(fd, when, settings); });
}
int os_seam_tcdrain(int fd) {
    return at_a_step("tcdrain", [&] { return tcdrain(fd); });
}
int os_seam_tcflush(int fd, int which) {
    return at_a_step("tcflush", [&] { return tcflush(fd, which); });
}

// No mode is passed on, so the flags must not ask for a file to be created.
int os_seam_open(const char* path, int flags) { return open(path, flags); }
int os_seam_close(int fd) { return close(fd); }
int os_seam_fcntl(int fd, int command) { return fcntl(fd, command); }
ssize_t os_seam_write(int fd, const void* bytes, size_t n) {
    const ssize_t written = write(fd, bytes, n);
    // Only bytes that reached standard output open the way for a kPrompt step; a failed or empty
    // write does not.
    if (fd == STDOUT_FILENO && written > 0) output_written = 1;
    return written;
}
int os_seam_poll(struct pollfd* fds, nfds_t n, int ms) { return poll(fds, n, ms); }
#ifdef OMBRIN_HAVE_PPOLL
int os_seam_ppoll(struct pollfd* fds, nfds_t n, const struct timespec* left, const sigset_t* mask) {
    return ppoll(fds, n, left, mask);
}
#endif
int os_seam_pselect(int n, fd_set* readable, fd_set* writable, fd_set* failed, const struct timespec* left,
                    const sigset_t* mask) {
    return pselect(n, readable, writable, failed, left, mask);
}
char* os_seam_ptsname(int fd) { return ptsname(fd); }
int os_seam_ioctl(int fd, unsigned long request, void* argument) { return ioctl(fd, request, argument); }
pid_t os_seam_getsid(pid_t pid) { return getsid(pid); }
pid_t os_seam_getpgid(pid_t pid) { return getpgid(pid); }
pid_t os_seam_getpgrp() { return getpgrp(); }
pid_t os_seam_getppid() { return getppid(); }
int os_seam_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    return posix_spawn(pid, path, actions, attributes, argv, envp);
}
pid_t os_seam_waitpid(pid_t pid, int* status, int options) { return waitpid(pid, status, options); }
os_seam_handler os_seam_signal(int s, os_seam_handler handler) { return signal(s, handler); }
int os_seam_sigaction(int s, const struct sigaction* action, struct sigaction* found) {
    return sigaction(s, action, found);
}
int os_seam_sigprocmask(int how, const sigset_t* set, sigset_t* found) { return sigprocmask(how, set, found); }
int os_seam_raise(int s) { return raise(s); }

#endif
