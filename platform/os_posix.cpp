// POSIX: standard output is descriptor 1, written with write(2); the command
// processor is /bin/sh, run as std::system runs it. It has no "pause": that
// command is answered by this layer itself, in pause_posix.cpp.
//
// The file, in order:
//   Clock               os_time
//   Standard output     os_write_out, and SIGPIPE for the writes
//   Command processor   os_run
#include "os.h"
#include "os_common.h"
#include "os_posix.h"
#include "os_seam.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// ---- Clock -------------------------------------------------------------------

std::int64_t os_time() { return OS_CALL(time)(nullptr); }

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
    sigpipe_found = OS_CALL(signal)(SIGPIPE, SIG_IGN);
}

bool os_sigpipe_started_ignored() {
    os_ignore_sigpipe();
    return sigpipe_found == SIG_IGN;
}

void os_write_out(const char* s, std::size_t n) {
    os_ignore_sigpipe();
    while (n > 0) {
        ssize_t k = OS_CALL(write)(STDOUT_FILENO, s, n);
        if (k > 0) {
            s += k;
            n -= static_cast<std::size_t>(k);
        } else if (k < 0 && errno == EINTR) {
            continue;
        } else if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard output was left non-blocking by whoever shares it:
            // sleep until it takes bytes again, as a blocking one would.
            struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
            if (OS_CALL(poll)(&p, 1, -1) < 0 && errno != EINTR) return;
        } else {
            return;  // closed, full or gone: the rest is dropped
        }
    }
}

// ---- Command processor ------------------------------------------------------
//
// A command runs as std::system runs it, `/bin/sh -c -- command`, waited
// for, but for one thing. std::system ignores SIGINT and SIGQUIT in the
// program meanwhile, as POSIX has it, and leaves them to the command
// processor; but dash, run with -c, catches them itself, and one that comes
// as it finishes its command is lost (it ends with status 0). So Ctrl-C (or
// Ctrl-\) typed at the terminal while a command runs would not always stop
// the program. Here the program notes either signal instead of ignoring it,
// and once the command processor has ended, ends by that signal: as it would
// have at once, and as a shell does when a command ends so. So also where
// the command processor ended by one of them itself (a kill aimed at it). A
// signal the program was started with ignored stays ignored, for the command
// too. Whatever else becomes of a command changes nothing for the program.

extern char** environ;

static volatile std::sig_atomic_t interrupted;  // SIGINT or SIGQUIT, as it came while a command ran

static void note_interrupt(int s) { interrupted = s; }

void os_run(const char* command) {
    if (std::strcmp(command, "pause") == 0) {
        os_pause();
        return;
    }
    os_ignore_sigpipe();
    // Setting a disposition that was read back a moment ago cannot fail.
    if (sigpipe_found != SIG_ERR) (void)OS_CALL(signal)(SIGPIPE, sigpipe_found);
    struct sigaction note;
    std::memset(&note, 0, sizeof note);
    note.sa_handler = note_interrupt;
    sigemptyset(&note.sa_mask);
    const int interrupts[] = {SIGINT, SIGQUIT};
    struct sigaction found[2];
    interrupted = 0;
    for (int i = 0; i < 2; i++) {
        OS_CALL(sigaction)(interrupts[i], nullptr, &found[i]);
        if (found[i].sa_handler == SIG_DFL) OS_CALL(sigaction)(interrupts[i], &note, nullptr);
    }

    // Running the command processor is this call's job; its command lines are
    // the programs' own constants. A caught signal is at its default action
    // in the command processor, as an ignored one stays ignored.
    char sh[] = "sh";
    char dash_c[] = "-c";
    char end_of_options[] = "--";
    char* argv[] = {sh, dash_c, end_of_options, const_cast<char*>(command), nullptr};
    pid_t pid;
    int status = 0;
    if (OS_CALL(posix_spawn)(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) {
        while (OS_CALL(waitpid)(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }

    for (int i = 0; i < 2; i++) OS_CALL(sigaction)(interrupts[i], &found[i], nullptr);
    if (sigpipe_found != SIG_ERR) (void)OS_CALL(signal)(SIGPIPE, SIG_IGN);
    int s = interrupted;
    if (s == 0 && WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT))
        s = WTERMSIG(status);
    if (s != 0) (void)OS_CALL(raise)(s);  // at its default action again, or ignored as it was started
}
