// POSIX: the pause. /bin/sh has no "pause", so os_run (os_posix.cpp) hands
// the command here, and the platform layer answers it the way the Windows
// console does: a prompt, one key read without echo and without waiting for
// Enter, then a line end. Both are written with the write call itself
// (os_write_out): the caller has flushed standard output before.
//
// The file, in order: what the pause promises, its state (one struct), then
// its parts as a pause first comes to them, each function before those that
// call it:
//   The key reader     open_key_reader: where it waits, and the sleep
//   The settings       take_terminal, give_settings_back
//   Signals            catch_signals, release_signals and the handlers
//   The key            wait_for_key
//   The entry          os_pause
// Every call into the system is written OS_CALL(name) (os_seam.h).
#include "os_common.h"
#include "os_posix.h"
#include "os_seam.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifdef OMBRIN_HAVE_PPOLL
#include <poll.h>
#else
#include <sys/select.h>
#endif

// ---- The promise ----------------------------------------------------------------
//
// It reads a key as the Windows console's pause does: the prompt, then one
// key press, unechoed, whatever it sends (a byte, an escape sequence, a
// character of several bytes, a paste). Ctrl-C, Ctrl-\, Ctrl-Z, Ctrl-S and
// Ctrl-Q are keys like any other (raw_settings). Keys typed while the
// placement ran are waiting already, and end the pause at once, as the
// console's pause takes a key typed ahead. What arrives within kKeyGapMs of
// the bytes before it belongs to the same key, for at most kKeyCapMs; a gap
// of kKeyGapMs with nothing read ends the key whatever the clock says
// (read_rest_of_key). Then whatever is left of it is discarded, so that it
// does not reach the next program (give_settings_back).
constexpr long long kKeyGapMs = 100;
constexpr long long kKeyCapMs = 1000;
//
// The terminal is shared with the shell that started the program, and the
// pause must leave it a terminal that shell can read:
// - It waits only where its prompt is seen: standard input, open for
//   reading, and standard output, open for writing, must both be the
//   program's controlling terminal, and so must the descriptor the key is
//   read through, also where the group that holds the terminal has lost its
//   leader, as a pipeline's whose first process has ended (own_terminal).
//   Output to a pipe, a pager or a file, a terminal of another session
//   (whose shell holds its foreground) or a pseudo-terminal's master side
//   gets the prompt and no wait (open_key_reader).
// - Its settings change only while the program is in the foreground. Started
//   in the background, the pause stops until the shell brings it forward
//   (fg). A background group that does not stop for that (SIGTTOU ignored)
//   or cannot (an orphaned one) is not given the terminal either
//   (take_terminal). The check and the change are one step of the system's:
//   each call that changes the terminal is made with SIGTTOU let through,
//   so that in the background the system stops the program before anything
//   is written; and where the program was continued since it read the
//   settings, it reads them again (call_as_a_job). So a SIGSTOP at any
//   moment, then a continue while another job holds the terminal, leaves
//   the program waiting: stopped again at its next look at the terminal, as
//   a read of it would be.
// - It takes the terminal before it shows the prompt, so that a key typed
//   the moment the prompt appears is already read as a key (wait_for_key).
// - Its own settings leave reads blocking as a shell expects them (VMIN 1,
//   VTIME 0): left behind by SIGKILL or SIGSTOP, which no program can catch,
//   they give the shell keys, never an end of input (raw_settings).
// - On every way out, and before every stop, it gives back what it changed:
//   each flag and control character that it set is put back as found, and
//   a setting it never touched keeps what another program gave it meanwhile.
//   Where another program changed one of the pause's own (set a mode of its
//   own, as an editor sets VMIN and VTIME), nothing is put back
//   (give_settings_back, with_changes_undone).
// - It gives them back from the background too, where the shell that
//   started the program, or the session's leader, took the terminal while
//   the program was stopped, but never while another job holds it, whose
//   settings may be the very values of the pause's own. The system must let
//   that one write through (SIGTTOU blocked), so the pause looks at who
//   holds the terminal itself, and looks again where it was continued
//   since: only a stop within the few instructions between its last look
//   and the write, then another job taking the terminal and a continue from
//   outside, has it write over that job's settings. (So too for each change
//   in the foreground, where the program was started with SIGTTOU ignored
//   or blocked.) A shell whose line editor builds its mode from the pause's
//   settings it finds (busybox sh) holds the very values of the pause's
//   own, which nothing tells apart: continued from outside then, the pause
//   gives that editor the settings found. Input is discarded only in the
//   foreground (give_settings_back).
// - A signal that would end the program gives the settings back and ends it,
//   at any moment: also while a write of the prompt is blocked, and also
//   SIGPIPE, which the program ignores for its writes (while it waits, its
//   output is the terminal). Not SIGKILL, SIGSTOP, and the two real-time
//   signals below SIGRTMIN that the C library keeps for itself (glibc's 32
//   and 33): no program can catch those. Where another job holds the terminal
//   and the settings are still to be given back (left there by SIGSTOP), the
//   program stops until it can give them back, and ends at the first continue
//   that finds the terminal its own again (fg) or the shell's
//   (give_back_and_end). It waits so whatever the terminal holds meanwhile:
//   settings the shell put back when the program stopped (bash) look the
//   same as a mode the holder set over the pause's, which the holder puts
//   back as it ends (under dash). Without job control (SIGTTOU ignored or
//   blocked when it started) nothing can stop it for that, and in an
//   orphaned group nothing would continue it: there it ends at once, the
//   settings left. A signal that stops it from outside (SIGTSTP,
//   SIGTTIN, SIGTTOU) gives them back and stops it, also the moment a write
//   of the settings returns and while they are given back; only the system's
//   own SIGTTOU, for a write of the give-back's that it held back in the
//   background, stops it with nothing written, to look again once continued
//   (give_back_and_stop). Continued, the pause reads the settings again,
//   since the shell may have changed them meanwhile, takes the terminal again
//   and waits on; the prompt is not written again (read_terminal). After
//   SIGSTOP the terminal still has the pause's settings, and those found
//   before are the ones kept (take_terminal).
// - A signal that the program was started with ignored stays ignored, and
//   the pause leaves every disposition and the signal mask as it found them
//   (catch_signal, release_signals).
// - A terminal that can no longer be had or read (gone, or taken into the
//   background for good) ends the pause (read_terminal).

// ---- The state ------------------------------------------------------------------
//
// The process's own, as the signal handlers must reach it.
struct PauseState {
    // The terminal's settings as the pause found them: what it gives back.
    struct termios found;
    // `found` holds what an earlier take found; a later one keeps it when it
    // finds the pause's own settings still on the terminal (left by
    // SIGSTOP), with what others changed meanwhile of the rest.
    bool found_known;
    // The pause's own settings, as the terminal holds them once set.
    struct termios own;
    // The controlling terminal, opened again to read the key without blocking.
    int key_reader;
    // The process groups that may be given the settings back while the
    // program is in the background: that of the process that started it (its
    // shell), and that of the session's leader (the shell of the terminal).
    pid_t shell_group;
    pid_t leader_group;
    // The signal mask the pause found, and the same with SIGCONT let through,
    // as the wait sleeps.
    sigset_t mask_found;
    sigset_t mask_while_asleep;
    // Every signal blocked but SIGCONT, whose handler only counts, through
    // each step on the terminal; and the same with SIGTTOU let through too,
    // for the calls that the system checks (where job_control).
    sigset_t mask_in_a_step;
    sigset_t mask_as_a_job;
    // SIGTTOU is the pause's to let through (found at its default action,
    // not blocked): the system stops the program for a change of the
    // terminal in the background.
    bool job_control;
    // SIGCONT's disposition as the pause found it.
    struct sigaction sigcont_found;
    // The signals the pause handles, and the highest of them. Each was found
    // at its default action, but SIGPIPE, found ignored for the writes.
    sigset_t caught;
    int highest_caught;
    // Set and read by the signal handlers as well:
    volatile std::sig_atomic_t to_give_back;  // the terminal got `own` from this pause
    volatile std::sig_atomic_t key_read;      // bytes of the key have been read
    volatile std::sig_atomic_t continues;     // the continues so far (SIGCONT, and the stop handler)
    volatile std::sig_atomic_t taken_at;      // `continues` when the terminal was last taken
    volatile std::sig_atomic_t giving_back;   // give_settings_back is under way
};

static PauseState state;

static constexpr char kPrompt[] = "Press any key to continue . . . ";

// ---- The key reader -------------------------------------------------------------

// Whether fd is the controlling terminal: a terminal whose foreground
// process group is of the program's session, and not a pseudo-terminal's
// master side, which writes into the terminal's input. tcgetpgrp fails
// on any other terminal, whatever device number it reports (a /dev/tty
// bound to another terminal is not it); on a master side it answers the
// slave side's foreground group, or 0 where the slave side has none, and
// ptsname names the slave side. The session is read off the group, as
// the C library's tcgetsid does where the system lacks TIOCGSID:
// qemu-user, which runs the cross builds' tests, takes TIOCGSID's answer
// for an argument and leaves it unwritten. A group whose leader has exited
// (the first process of a pipeline, `ls | less`) has no session to read
// (ESRCH), yet is still the foreground group of the terminal's session:
// there the terminal is asked (TIOCGSID). Where its answer is left
// unwritten, tcgetpgrp's stands, which the system gives on a slave side
// only to a process of the terminal's session.
static bool own_terminal(int fd) {
    const pid_t foreground = OS_CALL(tcgetpgrp)(fd);
    if (foreground <= 0) return false;
    pid_t session = OS_CALL(getsid)(foreground);
    const bool leader_gone = session == -1 && errno == ESRCH;
    const pid_t mine = OS_CALL(getsid)(0);
    if (leader_gone) {
        const pid_t unanswered = -1;  // never a session's id
        session = unanswered;
        if (OS_CALL(ioctl)(fd, TIOCGSID, &session) != 0) return false;
        if (session == unanswered) session = mine;
    }
    return session == mine && OS_CALL(ptsname)(fd) == nullptr;
}

// Whether fd is open for reading, and for writing.
static bool open_for_reading(int fd) {
    const int mode = OS_CALL(fcntl)(fd, F_GETFL) & O_ACCMODE;
    return mode == O_RDONLY || mode == O_RDWR;
}
static bool open_for_writing(int fd) {
    const int mode = OS_CALL(fcntl)(fd, F_GETFL) & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR;
}

#ifdef OMBRIN_HAVE_PPOLL
// ppoll takes any descriptor.
static bool can_sleep_on(int) { return true; }

// As pselect: above 0 the terminal has bytes (or is gone), 0 the time ran
// out, below 0 a signal or a failure.
static int sleep_until_readable(const struct timespec* left) {
    struct pollfd p = {state.key_reader, POLLIN, 0};
    return OS_CALL(ppoll)(&p, 1, left, &state.mask_while_asleep);
}
#else
// Where the system has no ppoll, pselect takes descriptors below
// FD_SETSIZE alone.
static bool can_sleep_on(int fd) { return fd < FD_SETSIZE; }

static int sleep_until_readable(const struct timespec* left) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(state.key_reader, &readable);
    return OS_CALL(pselect)(state.key_reader + 1, &readable, nullptr, nullptr, left, &state.mask_while_asleep);
}
#endif

// The key is read through a descriptor of its own that does not block,
// so that a read never waits where a signal could be missed, and the
// shell's descriptor is left as it is.
static bool open_key_reader() {
    if (!own_terminal(STDIN_FILENO) || !open_for_reading(STDIN_FILENO) || !own_terminal(STDOUT_FILENO) ||
        !open_for_writing(STDOUT_FILENO))
        return false;
    state.key_reader = OS_CALL(open)("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (state.key_reader >= 0 && (!own_terminal(state.key_reader) || !can_sleep_on(state.key_reader))) {
        OS_CALL(close)(state.key_reader);
        state.key_reader = -1;
    }
    return state.key_reader >= 0;
}

// ---- The settings ---------------------------------------------------------------

// No echo, no line editing, no signal keys, no flow control; a read
// returns as soon as there is a byte, and waits for one.
static struct termios raw_settings(struct termios t) {
    t.c_iflag &= ~(tcflag_t)(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    t.c_lflag &= ~(tcflag_t)(ECHO | ICANON | IEXTEN | ISIG);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// The four sets of flags of a terminal's settings.
static constexpr tcflag_t termios::*kFlagSets[] = {&termios::c_iflag, &termios::c_oflag, &termios::c_cflag,
                                                   &termios::c_lflag};

// Whether every flag and control character that the pause changed (those
// in which `own` differs from `found`) holds the pause's value in t: then
// whatever else differs is another program's, on settings the pause never
// touched.
static bool holds_own_settings(const struct termios& t) {
    for (tcflag_t termios::*f : kFlagSets)
        if (((t.*f ^ state.own.*f) & (state.found.*f ^ state.own.*f)) != 0) return false;
    for (std::size_t i = 0; i < NCCS; i++)
        if (state.found.c_cc[i] != state.own.c_cc[i] && t.c_cc[i] != state.own.c_cc[i]) return false;
    return true;
}

// t with what the pause changed as the pause found it.
static struct termios with_changes_undone(struct termios t) {
    for (tcflag_t termios::*f : kFlagSets) {
        const tcflag_t changed = state.found.*f ^ state.own.*f;
        t.*f = (t.*f & ~changed) | (state.found.*f & changed);
    }
    for (std::size_t i = 0; i < NCCS; i++)
        if (state.found.c_cc[i] != state.own.c_cc[i]) t.c_cc[i] = state.found.c_cc[i];
    return t;
}

static bool same_settings(const struct termios& x, const struct termios& y) {
    for (tcflag_t termios::*f : kFlagSets)
        if (x.*f != y.*f) return false;
    return std::memcmp(x.c_cc, y.c_cc, sizeof x.c_cc) == 0;
}

static bool in_foreground() { return OS_CALL(tcgetpgrp)(STDIN_FILENO) == OS_CALL(getpgrp)(); }

// Makes `call`, a call that changes the terminal (0, or -1 with errno), as
// a job makes it: where job_control and `checked`, with SIGTTOU let
// through, so that in the background the system stops the program for it
// (SIGTTOU, whose handler stops it) before anything is written, and it
// fails with EINTR once the program is continued. Not `checked` (a
// give-back to the shell from the background), SIGTTOU stays blocked, and
// the call goes through. Either way it fails with EINTR, not made, where
// the program was continued since `seen` (a count of `continues`): stopped
// meanwhile, what the caller read before is to be read again. A stop can
// still land between that look and the call, a few instructions: the
// moment cannot be made smaller.
template <typename Call>
static int call_as_a_job(int seen, bool checked, Call call) {
    sigset_t before;
    OS_CALL(sigprocmask)(SIG_SETMASK, checked ? &state.mask_as_a_job : &state.mask_in_a_step, &before);
    int result = -1;
    if (state.continues != seen) {
        errno = EINTR;
    } else {
        result = call();
    }
    const int error = errno;
    OS_CALL(sigprocmask)(SIG_SETMASK, &before, nullptr);
    errno = error;
    return result;
}

// One try at take_terminal, every signal blocked but SIGCONT and, as the
// settings are set, SIGTTOU; a signal that comes meanwhile is taken once
// the try is over. What the try finds and makes is noted before the write,
// so that a stop that comes as the write returns (SIGTTOU, let through for
// it) finds the settings on the terminal the pause's own to give back. A
// write that does not go through leaves the terminal as it was, and the
// note is put back as it was: a handler that came for it found nothing of
// the try's own on the terminal, or what an earlier try set, which it gave
// back. 0: taken; EINTR: the program was stopped and continued, and the
// terminal is to be looked at again; anything else: it cannot be had.
static int take_terminal_once() {
    sigset_t before;
    OS_CALL(sigprocmask)(SIG_SETMASK, &state.mask_in_a_step, &before);
    const int seen = state.continues;
    state.taken_at = seen;
    struct termios now;
    int error = EIO;
    // Where the system does not stop the program for the write, the pause
    // looks at the foreground itself first.
    if (OS_CALL(tcgetattr)(STDIN_FILENO, &now) == 0 && (state.job_control || in_foreground())) {
        const struct termios found = state.found_known && holds_own_settings(now) ? with_changes_undone(now) : now;
        const struct termios own = raw_settings(found);
        const struct termios found_before = state.found;
        const struct termios own_before = state.own;
        const bool known_before = state.found_known;
        const bool to_give_back_before = state.to_give_back != 0;
        state.found = found;
        state.found_known = true;
        state.own = own;
        state.to_give_back = 1;
        if (call_as_a_job(seen, true, [&own] { return OS_CALL(tcsetattr)(STDIN_FILENO, TCSANOW, &own); }) == 0) {
            // What the terminal made of them is what a give-back compares,
            // unless another program may have set its own since.
            if (OS_CALL(tcgetattr)(STDIN_FILENO, &now) == 0 && state.continues == seen) state.own = now;
            error = state.continues == seen ? 0 : EINTR;  // stopped since: another job may hold it now
        } else {
            error = errno;
            state.found = found_before;
            state.found_known = known_before;
            state.own = own_before;
            state.to_give_back = state.to_give_back && to_give_back_before;  // 0: a handler gave them back
        }
    }
    OS_CALL(sigprocmask)(SIG_SETMASK, &before, nullptr);
    return error;
}

// Puts the pause's own settings on the terminal, made from those it finds
// there: false when the terminal cannot be had (gone, or in the background
// of a group that cannot stop for it). In the background the program stops
// until it is brought back, and looks again.
static bool take_terminal() {
    for (;;) {
        const int error = take_terminal_once();
        if (error != EINTR) return error == 0;
    }
}

// Gives the terminal back what the pause changed, and discards the rest of
// the key in the foreground. While another job holds the terminal nothing
// is written, and the settings are still to be given back; where
// `wait_for_the_terminal`, the program stops until it can give them back,
// as a job does.
//
// Async-signal-safe, with every signal blocked throughout but SIGCONT, and
// SIGTTOU for the calls that the system checks: no handler but SIGTTOU's
// can come between the check and the write, to find the settings given
// back before they are; a signal that comes meanwhile is taken once they
// are. A SIGTTOU sent from outside, let through so, gives them back from
// within this (give_back_and_stop), which then looks again. The shell that
// took the terminal while the program was stopped by SIGSTOP has no
// settings of its own on it yet, and is given them from the background,
// SIGTTOU blocked.
static void give_settings_back(bool wait_for_the_terminal) {
    sigset_t before;
    OS_CALL(sigprocmask)(SIG_SETMASK, &state.mask_in_a_step, &before);
    const std::sig_atomic_t outer = state.giving_back;
    state.giving_back = 1;
    for (;;) {
        const int seen = state.continues;
        const pid_t holder = OS_CALL(tcgetpgrp)(STDIN_FILENO);
        const bool foreground = holder > 0 && holder == OS_CALL(getpgrp)();
        // The shell that started the program, itself perhaps started from
        // another shell, has its own group; the session's leader (the
        // terminal's first shell, `script`, a terminal emulator's child)
        // may be the one that took the terminal when the program's shell
        // went away.
        const bool shells = !foreground && holder > 0 && (holder == state.shell_group || holder == state.leader_group);
        if (state.key_read && foreground &&
            call_as_a_job(seen, true, [] { return OS_CALL(tcflush)(STDIN_FILENO, TCIFLUSH); }) != 0 && errno == EINTR)
            continue;
        if (!state.to_give_back) break;
        if (!foreground && !shells) {
            // Another job's: tcdrain changes nothing, and stops the program
            // until it is continued; then it looks again. (No holder: the
            // terminal is gone, or no longer the program's.)
            if (!wait_for_the_terminal || !state.job_control || holder <= 0) break;
            if (call_as_a_job(seen, true, [] { return OS_CALL(tcdrain)(STDIN_FILENO); }) == 0 || errno == EINTR)
                continue;
            break;  // an orphaned group, or a terminal that is gone
        }
        struct termios now;
        if (OS_CALL(tcgetattr)(STDIN_FILENO, &now) != 0) break;
        if (state.continues != seen) continue;  // stopped since the look at the holder
        if (!holds_own_settings(now)) {
            state.to_give_back = 0;
            break;
        }
        const struct termios back = with_changes_undone(now);
        if (same_settings(back, now) ||
            call_as_a_job(seen, !shells, [&back] { return OS_CALL(tcsetattr)(STDIN_FILENO, TCSANOW, &back); }) == 0) {
            state.to_give_back = 0;
            break;
        }
        if (errno != EINTR) break;
    }
    state.giving_back = outer;
    OS_CALL(sigprocmask)(SIG_SETMASK, &before, nullptr);
}

// ---- Signals --------------------------------------------------------------------

// Every signal whose default action ends the program: SIGPOLL (SIGIO on
// Linux) where the system has it, SIGPWR only on Linux, where its default
// ends a program (elsewhere it is ignored), and the real-time ones
// (catch_signals).
static constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGXFSZ, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#if defined(__linux__) && defined(SIGPWR)
    SIGPWR,
#endif
};
static constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// With every other signal blocked while the handler runs.
static struct sigaction disposition(void (*handler)(int), int flags) {
    struct sigaction a;
    std::memset(&a, 0, sizeof a);
    a.sa_handler = handler;
    a.sa_flags = flags;
    sigfillset(&a.sa_mask);
    return a;
}

// The same for a handler told who sent the signal.
static struct sigaction disposition(void (*handler)(int, siginfo_t*, void*), int flags) {
    struct sigaction a = disposition(SIG_DFL, flags | static_cast<int>(SA_SIGINFO));
    a.sa_sigaction = handler;
    return a;
}

// Whether the system itself sent the signal, as job control sends SIGTTOU
// for a change of the terminal in the background, and not a process (kill,
// raise, sigqueue).
static bool sent_by_the_system(const siginfo_t* info) {
#ifdef SI_KERNEL
    return info->si_code == SI_KERNEL;
#else
    return info->si_code != SI_USER && info->si_code != SI_QUEUE;
#endif
}

// The default action is back (SA_RESETHAND), and the signal raised again
// takes it as soon as this returns. Where another job holds the terminal
// and the settings are still to be given back, the program stops until it
// can give them back (give_settings_back), and ends then.
static void give_back_and_end(int s) {
    give_settings_back(true);
    (void)OS_CALL(raise)(s);
}

// Stops the program as the signal's default action does; then the wait
// takes the terminal again. (In an orphaned process group the system
// discards the stop, and the wait takes it again at once.) The SIGTTOU that
// the system sends for a give-back's own write in the background only
// stops it: the give-back looks again once it is continued. Any other stop,
// one sent from outside as a give-back runs included, gives the settings
// back first.
static void give_back_and_stop(int s, siginfo_t* info, void*) {
    const int saved = errno;
    if (!state.giving_back || !sent_by_the_system(info)) give_settings_back(false);
    struct sigaction mine;
    const struct sigaction stop = disposition(SIG_DFL, 0);
    OS_CALL(sigaction)(s, &stop, &mine);
    sigset_t only_s;
    sigemptyset(&only_s);
    sigaddset(&only_s, s);
    (void)OS_CALL(raise)(s);                              // pending while this handler blocks it
    OS_CALL(sigprocmask)(SIG_UNBLOCK, &only_s, nullptr);  // stopped here until SIGCONT
    OS_CALL(sigaction)(s, &mine, nullptr);
    state.continues = state.continues + 1;
    errno = saved;
}

static void note_continued(int) { state.continues = state.continues + 1; }

// Only a signal found at its default action, or SIGPIPE, found ignored
// for the writes: a signal the program was started with ignored stays
// ignored.
template <typename Handler>
static void catch_signal(int s, Handler handler, int flags) {
    struct sigaction now;
    if (OS_CALL(sigaction)(s, nullptr, &now) != 0) return;
    const bool found = s == SIGPIPE ? !os_sigpipe_started_ignored() : now.sa_handler == SIG_DFL;
    if (!found) return;
    const struct sigaction mine = disposition(handler, flags);
    if (OS_CALL(sigaction)(s, &mine, nullptr) != 0) return;
    sigaddset(&state.caught, s);
    if (s > state.highest_caught) state.highest_caught = s;
}

static void catch_signals() {
    sigemptyset(&state.caught);
    state.highest_caught = 0;
    const int reset = static_cast<int>(SA_RESETHAND);  // an unsigned constant on some systems
    for (int s : kEndingSignals) catch_signal(s, give_back_and_end, reset);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) catch_signal(s, give_back_and_end, reset);
#endif
    for (int s : kStopSignals) catch_signal(s, give_back_and_stop, 0);
    sigset_t sigcont;
    sigemptyset(&sigcont);
    sigaddset(&sigcont, SIGCONT);
    OS_CALL(sigprocmask)(SIG_BLOCK, &sigcont, &state.mask_found);
    state.mask_while_asleep = state.mask_found;
    sigdelset(&state.mask_while_asleep, SIGCONT);
    sigfillset(&state.mask_in_a_step);
    sigdelset(&state.mask_in_a_step, SIGCONT);
    state.mask_as_a_job = state.mask_in_a_step;
    state.job_control = sigismember(&state.caught, SIGTTOU) == 1 && sigismember(&state.mask_found, SIGTTOU) != 1;
    if (state.job_control) sigdelset(&state.mask_as_a_job, SIGTTOU);
    const struct sigaction mine = disposition(note_continued, 0);
    OS_CALL(sigaction)(SIGCONT, &mine, &state.sigcont_found);
}

// Every disposition back as found, then the mask.
static void release_signals() {
    OS_CALL(sigaction)(SIGCONT, &state.sigcont_found, nullptr);
    for (int s = 1; s <= state.highest_caught; s++) {
        if (sigismember(&state.caught, s) != 1) continue;
        const struct sigaction found = disposition(s == SIGPIPE ? SIG_IGN : SIG_DFL, 0);
        OS_CALL(sigaction)(s, &found, nullptr);
    }
    OS_CALL(sigprocmask)(SIG_SETMASK, &state.mask_found, nullptr);
}

// ---- The key --------------------------------------------------------------------

static void show_prompt() { os_write_out(kPrompt, sizeof kPrompt - 1); }

static long long milliseconds_now() {
    struct timespec t;
    OS_CALL(clock_gettime)(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Sleeps until the terminal has bytes and reads them: true. False once
// `deadline` (milliseconds_now; -1 for none) has passed, or the terminal
// can no longer be had or read. SIGCONT is let through only while it
// sleeps (and in the steps on the terminal, which look for it), so that a
// continue always wakes it.
static bool read_terminal(long long deadline) {
    for (;;) {
        if (state.continues != state.taken_at && !take_terminal()) return false;
        struct timespec left = {0, 0};
        if (deadline >= 0) {
            const long long ms = deadline - milliseconds_now();
            if (ms <= 0) return false;
            left.tv_sec = static_cast<time_t>(ms / 1000);
            left.tv_nsec = static_cast<long>(ms % 1000 * 1000000);
        }
        const int ready = sleep_until_readable(deadline >= 0 ? &left : nullptr);
        if (ready < 0 && errno != EINTR) return false;
        // The time asked for passed with nothing to read: that is the
        // deadline, whatever a clock that may stand still says.
        if (ready == 0) return false;
        if (ready < 0) continue;  // a signal: the time left is looked at again above
        char bytes[256];
        const ssize_t n = OS_CALL(read)(state.key_reader, bytes, sizeof bytes);
        if (n > 0) return true;
        // Another reader of the terminal took them first, or the program
        // was stopped for reading in the background: wait again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        return false;  // the terminal is gone, or cannot be read in the background
    }
}

// The bytes of an escape sequence can come apart over a slow link, as
// terminal editors know, who wait up to kKeyGapMs for the rest.
static void read_rest_of_key() {
    const long long last = milliseconds_now() + kKeyCapMs;
    for (;;) {
        const long long gap = milliseconds_now() + kKeyGapMs;
        if (!read_terminal(gap < last ? gap : last)) return;
    }
}

static void wait_for_key() {
    state.found_known = false;
    state.key_read = 0;
    state.shell_group = OS_CALL(getpgid)(OS_CALL(getppid)());
    state.leader_group = OS_CALL(getsid)(0);  // a session's leader leads its own group
    catch_signals();
    const bool taken = take_terminal();
    show_prompt();
    if (taken && read_terminal(-1)) {
        state.key_read = 1;
        read_rest_of_key();
    }
    give_settings_back(true);
    release_signals();
}

// ---- The entry ------------------------------------------------------------------

void os_pause() {
    os_ignore_sigpipe();  // first: the disposition that the pause finds is the writes' own
    if (open_key_reader()) {
        wait_for_key();
        OS_CALL(close)(state.key_reader);
        state.key_reader = -1;
    } else {
        show_prompt();  // nobody can press a key here
    }
    os_write_out("\n", 1);
}
