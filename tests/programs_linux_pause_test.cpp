// ombrin's pause on a terminal, as a user meets it on Linux: keys, signals,
// the settings it gives back, terminals that are not its own, job control.
#include "programs_linux.h"

#include "child.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// ---- The pause on a terminal -------------------------------------------------------

// Settings no default would restore by chance, set on a terminal. Their
// erase key tells one program's settings from another's.
static const cc_t kFoundErase = 0x08;   // the terminal's, as the program finds it
static const cc_t kShellsErase = 0x7f;  // a shell's, or another program's, set meanwhile
static const cc_t kOtherErase = 0x01;   // a third program's

static termios Unusual(int terminal, cc_t erase = kFoundErase) {
    termios t{};
    EXPECT_EQ(tcgetattr(terminal, &t), 0);
    t.c_lflag &= ~(tcflag_t)ECHOCTL;
    t.c_cc[VERASE] = erase;
    t.c_cc[VTIME] = 7;
    EXPECT_EQ(tcsetattr(terminal, TCSANOW, &t), 0);
    return t;
}

// The settings a shell puts on when it takes the terminal back: line mode,
// echo and signal keys, as `found` has them, with an erase key of its own.
static termios ShellsOwn(int terminal, const termios& found, cc_t erase) {
    termios t = found;
    t.c_cc[VERASE] = erase;
    EXPECT_EQ(tcsetattr(terminal, TCSANOW, &t), 0);
    EXPECT_EQ(tcgetattr(terminal, &t), 0);
    return t;
}

static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t i = text.find(part); i != std::string::npos; i = text.find(part, i + 1)) n++;
    return n;
}

// A terminal shows a line end as "\r\n".
static const char kShownLineEnd[] = "\r\n";

// What every pause that a key ended leaves: status 0, the prompt shown once
// and then only its line end, the key neither echoed nor left for the next
// program. What was echoed before the prompt (keys typed ahead) is no
// matter; echo after it is expected only where the test says so.
// The line end is shown as the settings given back show it.
static void EndedByTheKey(const Ending& end, bool echo_expected = false, const std::string& line_end = kShownLineEnd) {
    EXPECT_TRUE(EndedByItself(end));
    EXPECT_EQ(Count(end.out, kPrompt), 1u);
    const std::size_t prompt = end.out.rfind(kPrompt);
    const std::string after = prompt == std::string::npos ? "" : end.out.substr(prompt + sizeof kPrompt - 1);
    if (echo_expected) {
        const std::size_t n = line_end.size();
        EXPECT_TRUE(after.size() >= n && after.compare(after.size() - n, n, line_end) == 0)
            << "no line end shown last: " << after;
    } else {
        EXPECT_EQ(after, line_end) << "the key was echoed";
    }
    EXPECT_EQ(end.terminal_unread, "") << "part of the key was left for the next program";
}

// How a pause test starts ombrin: the leader of a session of its own, on
// its terminal, with the output shown there, unless told otherwise; a job
// of the stand-in shell is PauseRun(job).
struct PauseRun {
    PauseRun() = default;
    explicit PauseRun(Job as) : job(as) {}

    Job job = Job::Leader;
    In in = In::Terminal;
    Out out = Out::Terminal;
    std::vector<int> ignored;  // signals it is started with ignored
    std::vector<int> blocked;  // signals it is started with blocked
    cc_t erase = kFoundErase;  // of the Unusual settings the terminal has when it starts
    std::string typed_ahead;   // typed before it starts
    bool dev_tty_elsewhere = false;
    bool other_terminal_has_a_session = false;
    tcflag_t locked_lflags = 0;  // local flags the terminal keeps as they are, whatever it is given
};

// ombrin on a terminal, its output read as it comes, so that the test
// answers the moment the prompt is shown: the leader of a session of its
// own, or a job of the stand-in shell, which leads the terminal's session as
// a user's shell does. The terminal has Unusual settings, noted in found_,
// before the program starts. Every pause test starts it with
// StartOnTerminal.
class OmbrinOnTerminal : public OnTerminal {
protected:
    void StartOnTerminal(const PauseRun& run = {}) {
        ChildSpec spec;
        spec.path = OMBRIN_PATH;
        spec.in = run.in;
        spec.out = run.out;
        spec.job = run.job;
        spec.ignored = run.ignored;
        spec.blocked = run.blocked;
        spec.typed_ahead = run.typed_ahead;
        spec.dev_tty_elsewhere = run.dev_tty_elsewhere;
        spec.other_terminal_has_a_session = run.other_terminal_has_a_session;
        const cc_t erase = run.erase;
        const tcflag_t locked = run.locked_lflags;
        spec.prepare_terminal = [this, erase, locked](int t) {
            found_ = Unusual(t, erase);
            if (locked) {
                termios lock{};
                lock.c_lflag = locked;
                locked_ = ioctl(t, TIOCSLCKTRMIOS, &lock) == 0;  // root alone may lock a terminal's settings
            }
        };
        StartChild(spec);
    }
    // Whether the prompt is shown, with the terminal taken.
    ::testing::AssertionResult AtItsPrompt() {
        if (!WaitForOutput(child(), kPrompt)) return ::testing::AssertionFailure() << "no prompt";
        if (!TerminalTaken(terminal())) return ::testing::AssertionFailure() << "the terminal was not taken";
        return ::testing::AssertionSuccess();
    }
    // Whether it still waits after a while: nothing tells a pause that
    // waits on from one about to end, but time.
    ::testing::AssertionResult StillWaits() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Ending end;
        if (Ended(child(), end)) return ::testing::AssertionFailure() << "the pause ended by itself";
        return ::testing::AssertionSuccess();
    }
    // Stops the program from outside, and waits until it has stopped.
    ::testing::AssertionResult Stop(int signal) {
        kill(child().program_pid, signal);
        if (!WaitStopped(child())) return ::testing::AssertionFailure() << "the program did not stop";
        return ::testing::AssertionSuccess();
    }
    // The terminal's settings now.
    termios Now() {
        termios now{};
        EXPECT_EQ(tcgetattr(terminal(), &now), 0);
        return now;
    }

    bool locked_ = false;  // the terminal keeps PauseRun::locked_lflags
};

// A pause test whose program is at its prompt, the terminal taken, when the
// body begins: started as Run() says, which a fixture of its own, or a
// table's fixture reading its case, overrides.
class AtThePrompt : public OmbrinOnTerminal {
protected:
    virtual PauseRun Run() const { return {}; }
    void SetUp() override {
        StartOnTerminal(Run());
        ASSERT_TRUE(AtItsPrompt());
    }
};

// A job of the stand-in shell.
class JobAtThePrompt : public AtThePrompt {
protected:
    PauseRun Run() const override { return PauseRun(Job::Foreground); }
};

// One key press, whatever it sends, ends the pause.
struct Key {
    const char* name;
    std::string bytes;
    bool spaced = false;  // 10 ms apart, as a slow link delivers an escape sequence
};

void PrintTo(const Key& t, std::ostream* os) { *os << t.name; }

class PauseKey : public AtThePrompt, public ::testing::WithParamInterface<Key> {};

TEST_P(PauseKey, OneEndsItTerminalAsFound) {
    if (GetParam().spaced) {
        for (char byte : GetParam().bytes) {
            Type(child(), std::string(1, byte));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else {
        Type(child(), GetParam().bytes);
    }
    EndedByTheKey(EndLeavingTheSettingsFound());
}

INSTANTIATE_TEST_SUITE_P(, PauseKey,
                         ::testing::Values(Key{"Letter", "x"}, Key{"Enter", "\r"}, Key{"CtrlC", "\x03"},
                                           Key{"CtrlBackslash", "\x1c"}, Key{"CtrlZ", "\x1a"}, Key{"CtrlS", "\x13"},
                                           Key{"CtrlQ", "\x11"}, Key{"Up", "\x1b[A"}, Key{"F5", "\x1b[15~"},
                                           Key{"F5Spaced", "\x1b[15~", true}, Key{"NonAsciiLetter", "\xc5\xbc"},
                                           Key{"Paste", "Prosze czekac!!!"},
                                           // more than one read takes, and more than the terminal hands over at once
                                           Key{"LongPaste", std::string(3000, 'p')}),
                         ::testing::PrintToStringParamName());

TEST_F(AtThePrompt, AKeyLateStillEndsIt) {
    ASSERT_TRUE(StillWaits());
    Type(child(), "x");
    EndedByTheKey(EndLeavingTheSettingsFound());
}

// Standard output opened through /dev/tty is the controlling terminal too,
// though its device number is /dev/tty's own: the prompt is seen, and the
// pause waits for a key.
class OutputToDevTtyAtThePrompt : public AtThePrompt {
protected:
    PauseRun Run() const override {
        PauseRun run;
        run.out = Out::DevTty;
        return run;
    }
};

TEST_F(OutputToDevTtyAtThePrompt, StillWaitsForAKey) {
    ASSERT_TRUE(StillWaits());
    Type(child(), "x");
    EndedByTheKey(EndLeavingTheSettingsFound());
}

// Keys typed while the placement runs wait in the terminal: the first ends
// the pause as soon as it begins. The terminal echoes them as they are typed.
TEST_F(OmbrinOnTerminal, AKeyTypedAheadEndsItAtOnce) {
    PauseRun run;
    run.typed_ahead = "ab";
    StartOnTerminal(run);
    EndedByTheKey(EndLeavingTheSettingsFound());
}

// Another program changes the terminal's settings while the pause waits:
// `stty -F` from another terminal, or a pager that the program's output went
// to, putting back the settings it found. Where it changed only settings
// that the pause never touched (an input or an output flag, a control
// character), the pause gives back its own as found and the change stays;
// where it changed one of the pause's own (set a mode of its own, as an
// editor sets VMIN and VTIME), the pause leaves all of them as that program
// set them.
struct Meanwhile {
    const char* name;
    void (*change)(termios&);              // what the other program changes of the settings it finds
    bool of_the_pauses_own;                // the change touches the pause's own settings
    const char* key = "x";                 // what ends the pause under the settings changed
    bool echoed = false;                   // the key is echoed under them
    const char* line_end = kShownLineEnd;  // as the settings given back show one
};

void PrintTo(const Meanwhile& t, std::ostream* os) { *os << t.name; }

class ChangedMeanwhile : public AtThePrompt, public ::testing::WithParamInterface<Meanwhile> {};

TEST_P(ChangedMeanwhile, TheChangeStays) {
    const Meanwhile& t = GetParam();
    termios other = Now();
    t.change(other);
    ASSERT_EQ(tcsetattr(terminal(), TCSANOW, &other), 0);
    other = Now();
    termios expected = other;
    if (!t.of_the_pauses_own) {
        expected = found_;
        t.change(expected);
    }
    Type(child(), t.key);
    EndedByTheKey(EndLeavingTheSettings(expected), t.echoed, t.line_end);
}

INSTANTIATE_TEST_SUITE_P(
    , ChangedMeanwhile,
    ::testing::Values(Meanwhile{"InputFlag", [](termios& t) { t.c_iflag |= IXANY; }, false},
                      Meanwhile{"OutputFlag", [](termios& t) { t.c_oflag &= ~(tcflag_t)ONLCR; }, false, "x", false,
                                "\n"},
                      Meanwhile{"ControlCharacter", [](termios& t) { t.c_cc[VKILL] = 0x02; }, false},
                      Meanwhile{"EchoBackOn", [](termios& t) { t.c_lflag |= ECHO; }, true, "x", true},
                      Meanwhile{"VminAndVtime", [](termios& t) { t.c_cc[VMIN] = 0, t.c_cc[VTIME] = 1; }, true},
                      // a program that puts back what it found, the terminal's settings but for its erase key
                      Meanwhile{"ModeOfItsOwn",
                                [](termios& t) {
                                    t.c_lflag &= ~(tcflag_t)ECHOCTL;
                                    t.c_cc[VERASE] = kShellsErase;
                                    t.c_cc[VTIME] = 7;
                                },
                                true, "x\r", true}),  // a line, as its settings may read one
    ::testing::PrintToStringParamName());

// A terminal may keep a setting it is given as it was (here a local flag
// that root locked, IEXTEN): what the pause compares at the end is what the
// terminal made of its settings, and it gives back those found all the same.
class LockedFlagAtThePrompt : public AtThePrompt {
protected:
    PauseRun Run() const override {
        PauseRun run;
        run.locked_lflags = IEXTEN;
        return run;
    }
};

TEST_F(LockedFlagAtThePrompt, GetsTheSettingsFoundBack) {
    if (!locked_) GTEST_SKIP() << "the terminal's settings could not be locked (TIOCSLCKTRMIOS needs root)";
    ASSERT_TRUE(Now().c_lflag & IEXTEN) << "the lock did not keep IEXTEN";
    Type(child(), "x");
    EndedByTheKey(EndLeavingTheSettingsFound());
}

// A pager that the output goes to (`ombrin | less`) takes the terminal once
// the program has written everything. The pause does not wait where its
// prompt goes to a pipe, so the pager saves the terminal's own settings,
// and those it sets stay.
TEST_F(OmbrinOnTerminal, PagerAfterItKeepsItsSettings) {
    PauseRun run;
    run.out = Out::Pipe;
    StartOnTerminal(run);
    ASSERT_TRUE(WaitForOutput(child(), std::string(kPrompt) + "\n")) << "the pause waited behind a pipe";
    termios saved{};
    ASSERT_EQ(tcgetattr(terminal(), &saved), 0);
    const termios pager = Unusual(terminal(), kShellsErase);
    EXPECT_TRUE(EndedByItself(EndLeavingTheSettings(pager)));
    EXPECT_TRUE(SameSettings(saved, found_)) << "the pager found the pause's settings";
}

// Input that never stops, a byte every 20 ms for 3 s: the pause reads it as
// one key for a second, then ends, and what is left for the next program
// came after its end. The key began with the first byte, so that every byte
// sent within a second of it was sent before the end, whenever the end was
// seen here; a machine so loaded that the input stood still for the 100 ms
// that end a key has not sent endless input, and the case says so.
TEST_F(AtThePrompt, EndlessInputIsOneKeyForASecond) {
    using Clock = std::chrono::steady_clock;
    auto seconds_since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    const Clock::time_point start = Clock::now();
    std::string sent;
    std::vector<double> sent_at;  // when each byte had been sent, in seconds from the start
    double ended_after = 0;
    Ending end;
    bool ended = false;
    for (int i = 0; i < 150; i++) {
        if (!ended && Ended(child(), end)) {
            ended = true;
            ended_after = seconds_since(start);
        }
        sent += static_cast<char>('a' + i % 26);
        Type(child(), sent.substr(sent.size() - 1));
        sent_at.push_back(seconds_since(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(ended) << "the pause did not end while the input went on";
    for (std::size_t i = 1; i < sent_at.size() && sent_at[i - 1] < ended_after; i++)
        if (sent_at[i] - sent_at[i - 1] >= 0.1) GTEST_SKIP() << "the input stood still for 100 ms: not endless";
    EXPECT_GE(ended_after, 1.0) << "it ended before a second of the key had passed";
    EXPECT_LT(ended_after, 2.5) << "it went on reading past a second";
    end = EndLeavingTheSettingsFound();
    EXPECT_TRUE(EndedByItself(end));
    const std::size_t after_the_second =
        static_cast<std::size_t>(std::count_if(sent_at.begin(), sent_at.end(), [](double t) { return t >= 1.0; }));
    const std::string& left = end.terminal_unread;
    EXPECT_LE(left.size(), after_the_second) << "input sent within the key's second was left";
    EXPECT_EQ(left, sent.substr(sent.size() - std::min(left.size(), sent.size())));
}

// A gap with nothing read ends the key, not the second's cap: a command
// typed a moment after the key is the shell's.
TEST_F(AtThePrompt, CommandJustAfterTheKeyIsTheShells) {
    Type(child(), "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Type(child(), "ls\r");
    const Ending end = EndLeavingTheSettingsFound();
    EXPECT_TRUE(EndedByItself(end));
    EXPECT_EQ(end.terminal_unread, "ls\n") << "the command did not reach the shell";
}

// Every signal whose default action ends a program ends it during the
// pause, by that signal, with the terminal put back first: at once, or once
// the pause is seen to wait. SIGPIPE too, which the program ignores for its
// writes: while it waits its output is the terminal, and a SIGPIPE is one
// sent to end it.
struct EndingSignal {
    std::string name;
    int signal;
    bool late = false;
};

void PrintTo(const EndingSignal& t, std::ostream* os) { *os << t.name; }

static std::vector<EndingSignal> EveryEndingSignal() {
    std::vector<EndingSignal> all = {{"Sighup", SIGHUP},       {"SighupLate", SIGHUP, true},
                                     {"Sigint", SIGINT},       {"Sigquit", SIGQUIT},
                                     {"Sigill", SIGILL},       {"Sigtrap", SIGTRAP},
                                     {"Sigabrt", SIGABRT},     {"Sigbus", SIGBUS},
                                     {"Sigfpe", SIGFPE},       {"Sigusr1", SIGUSR1},
                                     {"Sigsegv", SIGSEGV},     {"Sigusr2", SIGUSR2},
                                     {"Sigpipe", SIGPIPE},     {"SigpipeLate", SIGPIPE, true},
                                     {"Sigalrm", SIGALRM},     {"Sigterm", SIGTERM},
                                     {"Sigstkflt", SIGSTKFLT}, {"Sigxcpu", SIGXCPU},
                                     {"Sigxfsz", SIGXFSZ},     {"Sigvtalrm", SIGVTALRM},
                                     {"Sigprof", SIGPROF},     {"Sigio", SIGIO},
                                     {"Sigpwr", SIGPWR},       {"Sigsys", SIGSYS}};
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) all.push_back({"SigrtminPlus" + std::to_string(s - SIGRTMIN), s});
    return all;
}

// In a program built with AddressSanitizer (the sanitize preset), these
// are its own, in place of their default action.
static bool TakenBySanitizer(int s) {
#if defined(__SANITIZE_ADDRESS__)
    return s == SIGSEGV || s == SIGBUS || s == SIGFPE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return s == SIGSEGV || s == SIGBUS || s == SIGFPE;
#endif
#endif
    (void)s;
    return false;
}

class PauseSignal : public AtThePrompt, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(PauseSignal, EndsItTerminalPutBack) {
    if (TakenBySanitizer(GetParam().signal)) GTEST_SKIP() << "AddressSanitizer handles it in the program";
    if (GetParam().late) {
        ASSERT_TRUE(WaitAsleep(child())) << "the pause was not seen to wait";
    }
    kill(child().program_pid, GetParam().signal);
    EXPECT_EQ(EndLeavingTheSettingsFound().signal, GetParam().signal) << "the signal should take its usual effect";
}

INSTANTIATE_TEST_SUITE_P(, PauseSignal, ::testing::ValuesIn(EveryEndingSignal()), ::testing::PrintToStringParamName());

// A signal started ignored stays ignored: SIGPIPE as well, which the pause
// takes only from the writes.
class PauseIgnoredSignal : public AtThePrompt, public ::testing::WithParamInterface<EndingSignal> {
protected:
    PauseRun Run() const override {
        PauseRun run;
        run.ignored = {GetParam().signal};
        return run;
    }
};

TEST_P(PauseIgnoredSignal, StaysIgnored) {
    kill(child().program_pid, GetParam().signal);
    ASSERT_TRUE(StillWaits());
    Type(child(), "x");
    EndedByTheKey(EndLeavingTheSettingsFound());
}

INSTANTIATE_TEST_SUITE_P(, PauseIgnoredSignal,
                         ::testing::Values(EndingSignal{"Sighup", SIGHUP}, EndingSignal{"Sigpipe", SIGPIPE}),
                         ::testing::PrintToStringParamName());

// A stop from outside, in the tables below: the signal (0: none), and, for
// a job of the stand-in shell, what goes with it.
struct StopCase {
    const char* name;
    int signal = 0;
    bool shell_sets_its_own = true;  // while it is stopped
    int times = 1;
    std::vector<int> blocked = {};  // started with these blocked
};

void PrintTo(const StopCase& t, std::ostream* os) { *os << t.name; }

// SIGKILL cannot be caught, nor SIGSTOP before it: the terminal keeps the
// pause's settings. Those still give a shell that reads it keys, and no end
// of input.
class PauseKilled : public AtThePrompt, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PauseKilled, LeavesNoEndOfInput) {
    if (GetParam().signal) {
        ASSERT_TRUE(Stop(GetParam().signal));
    }
    kill(child().program_pid, SIGKILL);
    const Ending end = Finish(child(), 10);
    EXPECT_EQ(end.signal, SIGKILL);
    EXPECT_FALSE(end.terminal_reads_eof) << "a shell reading the terminal now would see end of input";
}

INSTANTIATE_TEST_SUITE_P(, PauseKilled, ::testing::Values(StopCase{"WhileWaiting"}, StopCase{"WhileStopped", SIGSTOP}),
                         ::testing::PrintToStringParamName());

// Where nobody sees the prompt, or the terminal is not the pause's to take,
// the pause shows its prompt and ends at once; the terminal keeps its
// settings, and a command typed meanwhile is left for the shell: standard
// output a pipe, a file, or the master side of another pseudo-terminal;
// standard input closed or not open for reading; in a session of its own,
// its standard streams the terminal whose foreground another session's shell
// holds; /dev/tty bound to another terminal, whose own input is left alone
// too; and in the background with SIGTTIN and SIGTTOU ignored, where nothing
// stops it for the terminal, also with nothing typed that a read of it in
// the background would fail on.
struct NoWaitCase {
    const char* name;
    PauseRun run;
};

void PrintTo(const NoWaitCase& t, std::ostream* os) { *os << t.name; }

static NoWaitCase NoWait(const char* name, Job job, In in, Out out, std::vector<int> ignored = {},
                         bool dev_tty_elsewhere = false, const char* typed_ahead = "ls\r") {
    NoWaitCase t{name, {}};
    t.run.job = job;
    t.run.in = in;
    t.run.out = out;
    t.run.ignored = std::move(ignored);
    t.run.typed_ahead = typed_ahead;
    t.run.dev_tty_elsewhere = dev_tty_elsewhere;
    return t;
}

static NoWaitCase InAnotherSession(NoWaitCase t) {
    t.run.other_terminal_has_a_session = true;
    return t;
}

class NotItsTerminal : public OmbrinOnTerminal, public ::testing::WithParamInterface<NoWaitCase> {};

TEST_P(NotItsTerminal, LeavesItAlone) {
    const PauseRun& run = GetParam().run;
    StartOnTerminal(run);
    if (run.dev_tty_elsewhere) Type(child().other_terminal, "pwd\r");
    const Ending end = EndLeavingTheSettingsFound();
    if (end.exited && end.status == kNoNamespace) GTEST_SKIP() << "no mount namespace to bind /dev/tty in";
    EXPECT_TRUE(EndedByItself(end));
    const bool shown = run.out == Out::Terminal;
    EXPECT_TRUE(EndsWithThePrompt(end.out, shown ? kShownLineEnd : "\n"));
    std::string command = run.typed_ahead;
    std::replace(command.begin(), command.end(), '\r', '\n');  // as the terminal's settings read it
    EXPECT_EQ(end.terminal_unread, command) << "the shell's command was taken";
    if (run.dev_tty_elsewhere) {
        EXPECT_EQ(Unread(child().other_terminal_slave.get()), "pwd\n") << "the other terminal's input was taken";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , NotItsTerminal,
    ::testing::Values(NoWait("StdoutPipe", Job::Leader, In::Terminal, Out::Pipe),
                      NoWait("StdoutFile", Job::Leader, In::Terminal, Out::File),
                      NoWait("StdoutMasterNoSession", Job::Leader, In::Terminal, Out::OtherMaster),
                      InAnotherSession(NoWait("StdoutMasterOfASession", Job::Leader, In::Terminal, Out::OtherMaster)),
                      NoWait("StdinClosed", Job::Leader, In::Closed, Out::Terminal),
                      NoWait("StdinWriteOnly", Job::Leader, In::TerminalWriteOnly, Out::Terminal),
                      NoWait("OtherSessionsTerminal", Job::OtherSession, In::Terminal, Out::Terminal),
                      NoWait("DevTtyElsewhere", Job::Leader, In::Terminal, Out::Terminal, {}, true),
                      NoWait("BgNoStop", Job::Background, In::Terminal, Out::Terminal, {SIGTTIN, SIGTTOU}),
                      NoWait("BgNoStopNoInput", Job::Background, In::Terminal, Out::Terminal, {SIGTTIN, SIGTTOU}, false,
                             "")),
    ::testing::PrintToStringParamName());

// A terminal that goes away ends the pause, with status 0, and at no moment
// does the pause spin: while it waits, or while it is stopped, when the
// hang-up continues it.
class TerminalGone : public AtThePrompt, public ::testing::WithParamInterface<StopCase> {
protected:
    PauseRun Run() const override {
        PauseRun run;
        run.ignored = {SIGHUP};  // the session's leader would otherwise die by it
        return run;
    }
};

TEST_P(TerminalGone, ExitsZeroNoSpinning) {
    const double placement_cpu = CpuSeconds(child());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (GetParam().signal) {
        ASSERT_TRUE(Stop(GetParam().signal));
    }
    child().terminal.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Ending end = Finish(child(), 10);
    EXPECT_TRUE(EndedByItself(end));
    EXPECT_LT(end.cpu_seconds - placement_cpu, 0.2) << "the pause spun";
}

INSTANTIATE_TEST_SUITE_P(, TerminalGone, ::testing::Values(StopCase{"WhileWaiting"}, StopCase{"WhileStopped", SIGSTOP}),
                         ::testing::PrintToStringParamName());

// The leader of its own session (as `xterm -e` or `ssh -t` start it) is in
// an orphaned process group, where the system discards SIGTSTP: the pause
// waits on with its own settings, and one key ends it.
TEST_F(AtThePrompt, DiscardedSigtstpLeavesItWaiting) {
    kill(child().program_pid, SIGTSTP);
    ASSERT_TRUE(StillWaits());
    ASSERT_TRUE(TerminalTaken(terminal())) << "the terminal was not taken again";
    Type(child(), "x");
    EndedByTheKey(EndLeavingTheSettingsFound());
}

// ---- The pause under job control ---------------------------------------------------
//
// The program as a job of the stand-in shell.

// A stop from outside puts the terminal back before the program stops; the
// shell may put its own settings on meanwhile (line mode and echo, with an
// erase key of its own), as bash does; continued, the pause takes the
// terminal again, waits for one key and puts back what it found last.
// SIGSTOP cannot be caught: the terminal keeps the pause's settings, and
// those found first are put back in the end, unless the shell set its own
// meanwhile. So every time it stops; a continue wakes it even when it was
// started with SIGCONT blocked.
class PauseStopped : public AtThePrompt, public ::testing::WithParamInterface<StopCase> {
protected:
    PauseRun Run() const override {
        PauseRun run(Job::Foreground);
        run.blocked = GetParam().blocked;
        return run;
    }
};

TEST_P(PauseStopped, RetakesTheTerminal) {
    const StopCase& t = GetParam();
    termios expected = found_;
    for (int i = 0; i < t.times; i++) {
        ASSERT_TRUE(Stop(t.signal));
        ShellTakesTheTerminal(child());
        if (t.signal != SIGSTOP) {
            termios stopped;
            ASSERT_EQ(tcgetattr(terminal(), &stopped), 0);
            EXPECT_TRUE(SameSettings(expected, stopped)) << "stopped with the terminal still taken, stop " << i + 1;
        }
        if (t.shell_sets_its_own) expected = ShellsOwn(terminal(), found_, static_cast<cc_t>(kShellsErase - i));
        BringToTheForeground(child());
        ASSERT_TRUE(TerminalTaken(terminal())) << "not taken again once continued, stop " << i + 1;
    }
    ASSERT_TRUE(StillWaits());
    Type(child(), "x");
    EndedByTheKey(EndLeavingTheSettings(expected));
}

INSTANTIATE_TEST_SUITE_P(, PauseStopped,
                         ::testing::Values(StopCase{"Sigtstp", SIGTSTP}, StopCase{"Sigttin", SIGTTIN},
                                           StopCase{"Sigttou", SIGTTOU}, StopCase{"Sigstop", SIGSTOP, false},
                                           StopCase{"SigstopShellsOwn", SIGSTOP, true},
                                           StopCase{"SigtstpTwice", SIGTSTP, true, 2},
                                           StopCase{"SigstopContBlocked", SIGSTOP, true, 1, {SIGCONT}},
                                           StopCase{"SigtstpContBlocked", SIGTSTP, true, 1, {SIGCONT}}),
                         ::testing::PrintToStringParamName());

// Started in the background, the pause stops before it changes anything or
// shows its prompt, whoever holds the terminal meanwhile: the shell, or
// another job, a pipeline whose first process has ended (`ls | less`), its
// group left without a leader. Brought to the foreground once that job has
// ended, it reads the settings again, takes the terminal as the shell left
// it, and puts that back.
class StartedInTheBg : public OmbrinOnTerminal, public ::testing::WithParamInterface<Job> {};

TEST_P(StartedInTheBg, WaitsForFg) {
    PauseRun run(GetParam());
    run.erase = kOtherErase;  // meanwhile a foreground program's own settings
    StartOnTerminal(run);
    ASSERT_TRUE(WaitStopped(child())) << "the pause did not stop in the background";
    EXPECT_EQ(child().piped.find(kPrompt), std::string::npos) << "it showed its prompt from the background";
    EXPECT_TRUE(SameSettings(found_, Now())) << "it changed the settings from the background";
    TheOtherJobEnds(child());
    const termios shell = Unusual(terminal(), kShellsErase);
    BringToTheForeground(child());
    ASSERT_TRUE(AtItsPrompt());

    Type(child(), "x");
    EndedByTheKey(EndLeavingTheSettings(shell));
}

INSTANTIATE_TEST_SUITE_P(, StartedInTheBg, ::testing::Values(Job::Background, Job::BehindAPipeline),
                         ::testing::PrintToStringParamName());

// Stopped by SIGSTOP, the terminal keeps the pause's settings; the shell
// takes it and sets its own. Sent SIGTERM then, and continued in the
// foreground, the pause ends by that signal and leaves the shell's settings
// as they are.
TEST_F(JobAtThePrompt, StoppedThenEndedLeavesShellsOwn) {
    ASSERT_TRUE(Stop(SIGSTOP));
    ShellTakesTheTerminal(child());
    const termios shell = ShellsOwn(terminal(), found_, kShellsErase);
    kill(child().program_pid, SIGTERM);
    BringToTheForeground(child());
    EXPECT_EQ(EndLeavingTheSettings(shell).signal, SIGTERM);
}

// Stopped by SIGSTOP and continued from outside with no `fg`, as under
// dash, where the shell has taken the terminal back with the pause's
// settings still on it: the program stops again at once for the terminal,
// and puts the settings found back first, from the background. So for a
// shell that leads the session, and for one started from it (dash from
// bash), which does not.
class BgAfterSigstop : public AtThePrompt, public ::testing::WithParamInterface<Job> {
protected:
    PauseRun Run() const override { return PauseRun(GetParam()); }
};

TEST_P(BgAfterSigstop, PutsTheSettingsBack) {
    ASSERT_TRUE(Stop(SIGSTOP));
    ShellTakesTheTerminal(child());
    ContinueInTheBackground(child());
    ASSERT_TRUE(WaitStopped(child())) << "it did not stop again in the background";
    EXPECT_TRUE(SameSettings(found_, Now())) << "the shell was left the pause's settings";

    BringToTheForeground(child());
    ASSERT_TRUE(TerminalTaken(terminal())) << "not taken again once brought back";
    Type(child(), "x");
    EndedByTheKey(EndLeavingTheSettingsFound());
}

INSTANTIATE_TEST_SUITE_P(, BgAfterSigstop, ::testing::Values(Job::Foreground, Job::OfANestedShell),
                         [](const auto& info) {
                             return std::string(info.param == Job::Foreground ? "LeadingShell" : "NestedShell");
                         });

// Stopped by SIGSTOP, the program leaves the pause's settings on the
// terminal. The shell takes the terminal, puts its own settings on or not,
// and starts another job, which sets raw settings of its own, made from
// what it found: the very values of the pause's own (found on the terminal,
// under dash), or those but for the shell's erase key (bash's settings
// found). Continued from outside then, in the background, the program
// writes nothing over that job's settings, and stops again for the terminal.
// Once that job has ended and the shell holds the terminal again, continued
// once more, it gives the shell the settings found where the pause's own are
// still on the terminal, and leaves the shell's own.
struct AnotherJob {
    const char* name;
    Job job;
    bool shell_sets_its_own;
};

void PrintTo(const AnotherJob& t, std::ostream* os) { *os << t.name; }

class OtherJobsSettings : public AtThePrompt, public ::testing::WithParamInterface<AnotherJob> {
protected:
    PauseRun Run() const override { return PauseRun(GetParam().job); }
};

TEST_P(OtherJobsSettings, NeverWrittenOver) {
    const AnotherJob& t = GetParam();
    const termios pauses = Now();
    ASSERT_TRUE(Stop(SIGSTOP));
    ShellTakesTheTerminal(child());
    const termios shells = t.shell_sets_its_own ? ShellsOwn(terminal(), found_, kShellsErase) : pauses;
    AnotherJobTakesTheTerminal(child());
    termios others = pauses;
    if (t.shell_sets_its_own) others.c_cc[VERASE] = kShellsErase;
    ASSERT_EQ(tcsetattr(terminal(), TCSANOW, &others), 0);
    others = Now();

    ContinueInTheBackground(child());
    ASSERT_TRUE(WaitStopped(child())) << "it did not stop again in the background";
    EXPECT_TRUE(SameSettings(others, Now())) << "it wrote over the settings of the job that holds the terminal";

    ASSERT_EQ(tcsetattr(terminal(), TCSANOW, &shells), 0);  // that job puts back what it found, and ends
    TheOtherJobEnds(child());
    ContinueInTheBackground(child());
    ASSERT_TRUE(WaitStopped(child())) << "it did not stop again in the background";
    const termios expected = t.shell_sets_its_own ? shells : found_;
    EXPECT_TRUE(SameSettings(expected, Now()))
        << (t.shell_sets_its_own ? "it wrote over the shell's settings" : "the shell was left the pause's settings");

    BringToTheForeground(child());
    ASSERT_TRUE(TerminalTaken(terminal())) << "not taken again once brought back";
    Type(child(), "x");
    EndedByTheKey(EndLeavingTheSettings(expected));
}

INSTANTIATE_TEST_SUITE_P(, OtherJobsSettings,
                         ::testing::Values(AnotherJob{"ShellSetsNone", Job::Foreground, false},
                                           AnotherJob{"ShellSetsItsOwn", Job::Foreground, true},
                                           AnotherJob{"NestedShell", Job::OfANestedShell, false}),
                         ::testing::PrintToStringParamName());

// Taken into the background while it waits, the program stops at the key,
// which it may not read there; brought back, it reads that key and ends.
TEST_F(JobAtThePrompt, InTheBackgroundStopsAtTheKey) {
    ShellTakesTheTerminal(child());
    Type(child(), "x");
    ASSERT_TRUE(WaitStopped(child())) << "the program read the terminal in the background";
    BringToTheForeground(child());
    EndedByTheKey(EndLeavingTheSettingsFound());
}

// Stopped in the second after a key, while the rest of it is still read,
// and continued: nothing of the key is left for the next program, also not
// what arrived while the program was stopped.
TEST_F(JobAtThePrompt, StoppedMidKeyLeavesNoneOfIt) {
    ASSERT_TRUE(TypeAndWaitUntilRead(child(), "\x1b"));
    ASSERT_TRUE(Stop(SIGTSTP));
    Type(child(), "[A");
    BringToTheForeground(child());
    EndedByTheKey(EndLeavingTheSettingsFound(), true);  // typed while stopped, the rest was echoed
}

// The rest of an escape sequence already waiting when a stop comes is
// discarded before the program stops: the shell that takes the terminal
// never reads it.
TEST_F(JobAtThePrompt, RestOfKeyAtStopIsNotTheShells) {
    ASSERT_TRUE(TypeAndWaitUntilRead(child(), "\x1b"));
    Type(child(), "[A");
    ASSERT_TRUE(Stop(SIGTSTP));
    ShellTakesTheTerminal(child());
    EXPECT_EQ(Unread(terminal()), "") << "the shell read the rest of the key";
    BringToTheForeground(child());
    EndedByTheKey(EndLeavingTheSettingsFound());
}

// Stopped while a key is read and continued in the background (`bg`), the
// program stops for the terminal again, and what the user typed for the
// shell meanwhile stays the shell's.
TEST_F(JobAtThePrompt, BgMidKeyLeavesTheShellsInput) {
    ASSERT_TRUE(TypeAndWaitUntilRead(child(), "p"));  // the stop comes while the rest of the key is read
    ASSERT_TRUE(Stop(SIGTSTP));
    ShellTakesTheTerminal(child());
    Type(child(), "ls\r");
    ContinueInTheBackground(child());
    ASSERT_TRUE(WaitStopped(child())) << "it did not stop for the terminal in the background";
    EXPECT_EQ(Unread(terminal()), "ls\n") << "the shell's input was discarded";
    BringToTheForeground(child());
    EndedByTheKey(EndLeavingTheSettingsFound(), true);  // the shell's settings echoed its command
}

// The shell that started the program dies during the pause: the shell
// before it takes the terminal back, and the program is left in the
// background in an orphaned group, where reading the terminal fails. The
// pause ends at its next read, puts back the settings, which the shell
// still has, and leaves the key for the shell.
class SubshellJob : public AtThePrompt {
protected:
    PauseRun Run() const override { return PauseRun(Job::OfASubshell); }
};

TEST_F(SubshellJob, ItsShellDyingEndsItAtTheNextRead) {
    KillSubshell(child());
    Type(child(), "x");
    const Ending end = EndLeavingTheSettingsFound();
    EXPECT_TRUE(EndedByItself(end));
    EXPECT_EQ(end.terminal_unread, "x") << "the key was not left for the shell";
}
