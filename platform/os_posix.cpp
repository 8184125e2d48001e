// POSIX: the command processor is /bin/sh, which has no "pause". This layer
// answers "pause" itself, the way the Windows console does: a prompt, one key
// read without echo and without waiting for Enter, then a line end. Every
// other command goes to std::system.
#include "os.h"

#include "os_common.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// ---- Standard output -------------------------------------------------------
//
// A reader that goes away (a pipe into `head`) must not end the program: with
// SIGPIPE ignored such a write just fails, and write failures are ignored.
// It is ignored from the first write on; commands are handed the disposition
// the program was started with.
static void (*sigpipe_found)(int) = SIG_ERR;
static bool sigpipe_ignored;

static void ignore_sigpipe() {
    if (sigpipe_ignored) return;
    sigpipe_ignored = true;
    sigpipe_found = std::signal(SIGPIPE, SIG_IGN);
}

void os_write_out(const char* s, std::size_t n) {
    ignore_sigpipe();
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

// ---- Waiting for a key ----------------------------------------------------
//
// The pause reads a key as the Windows console's does: the prompt, then one
// key press, unechoed, whatever it sends (a byte, an escape sequence, a
// character of several bytes, a paste), and nothing of it is left for the
// next program. Ctrl-C, Ctrl-\, Ctrl-Z, Ctrl-S and Ctrl-Q are keys like any
// other. Keys typed while the placement ran are waiting already, and the
// first of them ends the pause at once, as the console's pause takes a key
// typed ahead.
//
// The terminal is shared with the shell that started the program, so the
// pause changes its settings only while the program is in the terminal's
// foreground, and puts them back on every way out:
// - It reads the settings to restore once it is in the foreground. Started
//   in the background, it stops until the shell brings it forward (fg).
//   A background group that does not stop for that (SIGTTOU ignored) or
//   cannot (an orphaned one) is not given the terminal: the pause ends as
//   it does without one.
// - It takes the terminal before it shows the prompt, so that a key typed
//   the moment the prompt appears is already read as a key.
// - A signal that would end the program puts the settings back and ends it,
//   at any moment: also while a write of the prompt or the read of the key
//   is blocked. One that stops it from outside (SIGTSTP, SIGTTIN, SIGTTOU)
//   puts them back and stops it. When it is continued, the pause reads the
//   settings again, since the shell may have changed them meanwhile, takes
//   the terminal again and waits on; the prompt is not written again.
//   SIGSTOP cannot be caught: the terminal keeps the pause's settings while
//   the program is stopped, and on SIGCONT, if they are still the pause's,
//   those found before are the ones kept to restore.
// - A signal that the program was started with ignored stays ignored.
// - A read that fails (standard input not open for reading, a terminal that
//   is gone) ends the pause, as if there were no terminal.

static const char prompt[] = "Press any key to continue . . . ";

static void show_prompt() {
    os_write(prompt, sizeof prompt - 1);
    os_flush();
}

static struct termios found;                  // the settings to put back
static struct termios raw_mode;               // the settings the pause sets
static bool found_before;                     // `found` holds what an earlier take read
static volatile std::sig_atomic_t taken;      // the terminal has `raw_mode`
static volatile std::sig_atomic_t continued;  // stopped and continued since the last take
static int wake[2] = {-1, -1};                // a handler's note that wakes the wait

// True unless another process group holds the terminal. A terminal that is
// not the program's controlling one has no foreground for it (tcgetpgrp
// fails), and there the settings are the pause's to change.
static bool in_foreground() {
    const pid_t group = tcgetpgrp(STDIN_FILENO);
    return group == -1 || group == getpgrp();
}

// Puts the settings found back if the pause holds the terminal, unless
// another group holds it now. Async-signal-safe.
static void put_back(int when) {
    if (taken && in_foreground()) tcsetattr(STDIN_FILENO, when, &found);
    taken = 0;
}

static void wake_up() {
    const int saved = errno;
    continued = 1;
    if (wake[1] >= 0 && write(wake[1], "", 1) < 0) {
        // Full: a note is waiting already.
    }
    errno = saved;
}

// A disposition: the handler (or SIG_DFL), with every other signal blocked
// while it runs.
static struct sigaction disposition(void (*handler)(int), int flags) {
    struct sigaction a;
    std::memset(&a, 0, sizeof a);
    a.sa_handler = handler;
    a.sa_flags = flags;
    sigfillset(&a.sa_mask);
    return a;
}

// The default action is back (SA_RESETHAND), and the signal raised again
// takes it as soon as this returns.
static void put_back_and_end(int s) {
    put_back(TCSANOW);
    (void)raise(s);
}

// Stops the program as the signal's default action does, with the terminal
// put back; once continued, the wait takes the terminal again.
static void put_back_and_stop(int s) {
    const int saved = errno;
    put_back(TCSANOW);
    struct sigaction mine;
    const struct sigaction stop = disposition(SIG_DFL, 0);
    sigaction(s, &stop, &mine);
    sigset_t only_s;
    sigemptyset(&only_s);
    sigaddset(&only_s, s);
    (void)raise(s);                              // pending while this handler blocks it
    sigprocmask(SIG_UNBLOCK, &only_s, nullptr);  // stopped here until SIGCONT
    sigaction(s, &mine, nullptr);
    errno = saved;
    wake_up();
}

static void note_continued(int) { wake_up(); }

// ---- Signals --------------------------------------------------------------

// Every signal whose default action ends the program. SIGIO and SIGPWR end
// it on Linux; elsewhere their default is to ignore them.
static const int ending_signals[] = {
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
#if defined(__linux__) && defined(SIGIO)
    SIGIO,
#endif
#if defined(__linux__) && defined(SIGPWR)
    SIGPWR,
#endif
};
static const int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

static sigset_t caught;                 // the signals the pause took, all found at SIG_DFL
static struct sigaction sigcont_found;  // SIGCONT as the pause found it

static void catch_signal(int s, void (*handler)(int), int flags) {
    struct sigaction now;
    if (sigismember(&caught, s) == 1 || sigaction(s, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) return;
    const struct sigaction mine = disposition(handler, flags);
    if (sigaction(s, &mine, nullptr) == 0) sigaddset(&caught, s);
}

static void catch_signals() {
    sigemptyset(&caught);
    const int reset = static_cast<int>(SA_RESETHAND);  // an unsigned constant on some systems
    for (int s : ending_signals) catch_signal(s, put_back_and_end, reset);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) catch_signal(s, put_back_and_end, reset);
#endif
    for (int s : stop_signals) catch_signal(s, put_back_and_stop, 0);

    const struct sigaction mine = disposition(note_continued, 0);
    sigaction(SIGCONT, &mine, &sigcont_found);
}

static void release_signals() {
    sigaction(SIGCONT, &sigcont_found, nullptr);
    const struct sigaction dfl = disposition(SIG_DFL, 0);
    for (int s = 1; s < 8 * static_cast<int>(sizeof(sigset_t)); s++)
        if (sigismember(&caught, s) == 1) sigaction(s, &dfl, nullptr);
}

// ---- The terminal ---------------------------------------------------------

static bool same_settings(const struct termios& x, const struct termios& y) {
    return x.c_iflag == y.c_iflag && x.c_oflag == y.c_oflag && x.c_cflag == y.c_cflag && x.c_lflag == y.c_lflag &&
           std::memcmp(x.c_cc, y.c_cc, sizeof x.c_cc) == 0;
}

// Waits until the program is in the terminal's foreground, reads the settings
// to restore and sets the raw ones. False when the terminal cannot be had.
static bool take_terminal() {
    for (;;) {
        continued = 0;
        char note[16];
        while (wake[0] >= 0 && read(wake[0], note, sizeof note) > 0) {
        }
        // Changes nothing; in the background it stops the program (SIGTTOU)
        // until it is brought to the foreground. EIO: an orphaned
        // background group, or a terminal that is gone.
        if (tcdrain(STDIN_FILENO) != 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // From the check to the change no signal can stop the program.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before);
        struct termios now;
        bool ok = in_foreground() && tcgetattr(STDIN_FILENO, &now) == 0;
        if (ok) {
            if (!(found_before && same_settings(now, raw_mode))) found = now;
            found_before = true;
            // Raw: no echo, no line editing, no signal keys, no flow
            // control; a read returns at once with what is there.
            raw_mode = found;
            raw_mode.c_iflag &= ~(tcflag_t)(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
            raw_mode.c_lflag &= ~(tcflag_t)(ECHO | ICANON | IEXTEN | ISIG);
            raw_mode.c_cc[VMIN] = 0;
            raw_mode.c_cc[VTIME] = 0;
            ok = tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode) == 0;
            taken = ok;
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return ok;
    }
}

static long milliseconds_since(const struct timespec& start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// A key is what arrives together: the bytes of an escape sequence can come
// apart over a slow link, as terminal editors know, who wait up to 100 ms
// for the rest. What follows within 100 ms of the bytes before it is read
// here, for at most a second; putting the settings back then drops whatever
// else is left.
static void read_rest_of_key() {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const long left = 1000 - milliseconds_since(start);
        if (left <= 0) return;
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        char rest[256];
        const ssize_t n = read(STDIN_FILENO, rest, sizeof rest);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
    }
}

// Waits for one key with the terminal taken; returns once it came, once the
// terminal cannot be read, or at once when it cannot be had.
static void wait_for_key() {
    catch_signals();
    if (pipe(wake) == 0) {
        for (int fd : wake) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        wake[0] = wake[1] = -1;  // then only an interrupted wait sees a SIGCONT
    }

    const bool have_terminal = take_terminal();
    show_prompt();
    while (have_terminal) {
        if (continued && !take_terminal()) break;
        struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[1].revents != 0 || p[0].revents == 0) continue;
        char key[256];
        const ssize_t n = read(STDIN_FILENO, key, sizeof key);
        if (n > 0) {
            read_rest_of_key();
            break;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) break;                      // nobody can press a key here
        if (n == 0 && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;  // the terminal is gone
        // Otherwise another reader of the terminal took the key: wait again.
    }

    put_back(TCSAFLUSH);
    release_signals();
    for (int& fd : wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// ---- Pause ------------------------------------------------------------------

static void pause_for_key() {
    // Without a terminal on standard input there is nobody to press a key:
    // the prompt is shown and the pause ends.
    struct termios settings;
    if (tcgetattr(STDIN_FILENO, &settings) == 0) {
        wait_for_key();
    } else {
        show_prompt();
    }
    os_write("\n", 1);
    os_flush();
}

// ---- Command processor ------------------------------------------------------

void os_run(const char* command) {
    if (std::strcmp(command, "pause") == 0) {
        pause_for_key();
        return;
    }
    ignore_sigpipe();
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
