// POSIX: standard output is descriptor 1, written with write(2); the command
// processor is /bin/sh, reached through std::system. It has no "pause": that
// command is answered by this layer itself, in pause_posix.cpp.
//
// The file, in order:
//   Standard output     os_write_out, and SIGPIPE for the writes
//   Command processor   os_run
#include "os_common.h"
#include "os_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>

// ---- Standard output -------------------------------------------------------
//
// A reader that goes away (a pipe into `head`) must not end the program: with
// SIGPIPE ignored such a write just fails, and write failures are ignored.
// It is ignored from the first write or the pause on, whichever comes first;
// commands are handed the disposition the program was started with.
static void (*sigpipe_found)(int) = SIG_ERR;
static bool sigpipe_ignored;

void os_ignore_sigpipe() {
    if (sigpipe_ignored) return;
    sigpipe_ignored = true;
    sigpipe_found = std::signal(SIGPIPE, SIG_IGN);
}

void os_write_out(const char* s, std::size_t n) {
    os_ignore_sigpipe();
    while (n > 0) {
        ssize_t k = write(STDOUT_FILENO, s, n);
        if (k > 0) {
            s += k;
            n -= static_cast<std::size_t>(k);
        } else if (k < 0 && errno == EINTR) {
            continue;
        } else if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard output was left non-blocking by whoever shares it:
            // sleep until it takes bytes again, as a blocking one would.
            struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
        } else {
            return;  // closed, full or gone: the rest is dropped
        }
    }
}

// ---- Command processor ------------------------------------------------------

void os_run(const char* command) {
    if (std::strcmp(command, "pause") == 0) {
        os_pause();
        return;
    }
    os_ignore_sigpipe();
    // Setting a disposition that was read back a moment ago cannot fail.
    if (sigpipe_found != SIG_ERR) (void)std::signal(SIGPIPE, sigpipe_found);
    // Running the command processor is this call's job; its command lines are
    // the programs' own constants, and what becomes of them is not reported.
    // NOLINTNEXTLINE(cert-env33-c)
    if (std::system(command) != 0) {
        // An unknown or failing command changes nothing for the caller.
    }
    if (sigpipe_found != SIG_ERR) (void)std::signal(SIGPIPE, SIG_IGN);
}
