// The built programs, run as a user runs them.
#include "child.h"
#include "output_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

static const char kPrompt[] = "Press any key to continue . . . ";

// A second at which, with glibc's generator, the first placements of both
// programs get stuck, so that they restart before they finish.
static const std::time_t kRestartingSecond = 1;

struct Program {
    const char* name;
    const char* path;
};
static const Program kPrograms[] = {{"ombrin", OMBRIN_PATH}, {"tavrel", TAVREL_PATH}};

// Whether the programs take the stand-in clock: there is none for static
// programs.
static const bool kClockHeld = HELD_CLOCK_LIB[0] != '\0';

static std::string ProgramName(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

// A stand-in for `clear`, first on PATH: it prints nothing and notes, a line a
// call, how many bytes of output stood in the file when it was called and
// the signals it started with ignored.
class StandInClear {
public:
    struct Call {
        std::size_t output_size;
        unsigned long long ignored;  // mask: bit n - 1 for signal n
    };

    StandInClear() : dir_(TempDir()) {
        std::ofstream script(dir_ + "/clear");
        script << "#!/bin/sh\n"
                  "n=$(stat -L -c %s /proc/$$/fd/1)\n"
                  "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
                  "echo \"$n $ign\" >> \"$(dirname \"$0\")/calls\"\n";
        script.close();
        chmod((dir_ + "/clear").c_str(), 0755);
    }
    ~StandInClear() {
        unlink((dir_ + "/clear").c_str());
        unlink((dir_ + "/calls").c_str());
        rmdir(dir_.c_str());
    }
    std::string Path() const {
        const char* path = std::getenv("PATH");
        return "PATH=" + dir_ + ":" + (path ? path : "/usr/bin:/bin");
    }
    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        std::ifstream in(dir_ + "/calls");
        std::size_t n;
        std::string ignored;
        while (in >> n >> ignored) calls.push_back({n, std::stoull(ignored, nullptr, 16)});
        return calls;
    }
    // Forgets the calls noted so far, before a run whose calls are wanted.
    void Forget() const { unlink((dir_ + "/calls").c_str()); }
    std::vector<std::size_t> OutputSizes() const {
        std::vector<std::size_t> sizes;
        for (const Call& call : Calls()) sizes.push_back(call.output_size);
        return sizes;
    }

private:
    std::string dir_;
};

// A run of `program` at a held second, with the stand-in clear first on PATH.
static ChildSpec HeldRun(const char* program, const StandInClear& clear, std::time_t second = kRestartingSecond) {
    ChildSpec spec;
    spec.program = program;
    spec.extra_env = {clear.Path()};
    spec.held_clock = second;
    return spec;
}

// ---- Runs at one second -------------------------------------------------------------
//
// A dynamically linked program runs at its held second. A static one cannot
// have its clock held (the stand-in is preloaded), so it runs at the real
// clock, again until the second is the same before and after: that second
// is the one it read.

struct Timed {
    std::vector<Ending> ends;  // one per run, in the order given
    std::time_t second = 0;
};

// Runs the children one after another, all at one second. `clear`, if given,
// is made to forget the calls of every try but the last.
static Timed RunAtOneSecond(std::vector<ChildSpec> specs, const StandInClear* clear = nullptr) {
    Timed t;
    for (int attempt = 0; attempt < 20; attempt++) {
        t.ends.clear();
        if (clear) clear->Forget();
        const std::time_t before = std::time(nullptr);
        for (ChildSpec spec : specs) {
            if (!kClockHeld) spec.held_clock = 0;
            Child child = Start(spec);
            t.ends.push_back(Finish(child));
        }
        t.second = kClockHeld ? specs[0].held_clock : before;
        if (kClockHeld || std::time(nullptr) == before) return t;
    }
    ADD_FAILURE() << "the runs never fitted in one second";
    return t;
}

static Timed RunAtOneSecond(const ChildSpec& spec, const StandInClear* clear = nullptr) {
    return RunAtOneSecond(std::vector<ChildSpec>{spec}, clear);
}

// A run whose placement restarts, at one second. A held clock restarts at
// kRestartingSecond; at the real clock most seconds restart, and the run is
// made again in the next second until one does. `clear` then holds the calls
// of the run returned, and of no other.
static Timed RestartingRun(const ChildSpec& spec, const StandInClear& clear, Output& o) {
    for (int attempt = 0; attempt < 20; attempt++) {
        Timed t = RunAtOneSecond(spec, &clear);
        if (!Parse(t.ends[0].out, o) || o.banners.size() > 1 || kClockHeld) return t;
        while (std::time(nullptr) == t.second) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no run restarted";
    return {};
}

// ---- A whole run ----------------------------------------------------------------

class Run : public ::testing::TestWithParam<Program> {};

TEST_P(Run, RestartsClearOnlyInTavrelAndPauseComesOnceAfterTheBoards) {
    StandInClear clear;
    Output o;
    Timed run = RestartingRun(HeldRun(GetParam().path, clear), clear, o);
    ASSERT_FALSE(run.ends.empty());
    const Ending& end = run.ends[0];
    ASSERT_FALSE(end.timed_out);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);

    ASSERT_TRUE(Parse(end.out, o));
    EXPECT_TRUE(ValidBoards(o));
    ASSERT_GT(o.banners.size(), 1u) << "the placement should restart";
    EXPECT_EQ(o.rest, std::string(kPrompt) + "\n");

    // tavrel clears the console before each restart, with everything before
    // the restart already written; ombrin never does.
    std::vector<std::size_t> expected;
    if (std::string(GetParam().name) == "tavrel") expected.assign(o.banners.begin() + 1, o.banners.end());
    EXPECT_EQ(clear.OutputSizes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, Run, ::testing::ValuesIn(kPrograms), ProgramName);

// ---- The seed --------------------------------------------------------------------
//
// Every draw of a run, across its restarts, continues the sequence that the
// run-time library's generator gives from the held second as its seed.

class Seed : public ::testing::TestWithParam<std::tuple<Program, std::time_t>> {};

TEST_P(Seed, DrawsFollowTheGeneratorFromTheSecondOfTheRun) {
    StandInClear clear;
    Timed run = RunAtOneSecond(HeldRun(std::get<0>(GetParam()).path, clear, std::get<1>(GetParam())));
    const Ending& end = run.ends[0];
    ASSERT_EQ(end.status, 0);
    Output o;
    ASSERT_TRUE(Parse(end.out, o));
    ASSERT_TRUE(ValidBoards(o));

    std::srand(static_cast<unsigned>(run.second));
    for (std::size_t i = 0; i < o.attempts.size(); i++)
        ASSERT_EQ(o.attempts[i].first, std::rand() % 8 + 1) << "attempt " << i + 1 << " of " << o.attempts.size();
}

// Without a held clock, the one second is whichever the run finds.
static const std::time_t kSeconds[] = {1, 2, 1767225600};
INSTANTIATE_TEST_SUITE_P(Seconds, Seed,
                         ::testing::Combine(::testing::ValuesIn(kPrograms),
                                            kClockHeld ? ::testing::ValuesIn(kSeconds)
                                                       : ::testing::ValuesIn(kSeconds, kSeconds + 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_At" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ---- SIGPIPE for commands ----------------------------------------------------------
//
// The programs ignore SIGPIPE for their own writes, but a command they run
// starts with the disposition that the program itself was started with.

class CommandSigpipe : public ::testing::TestWithParam<bool> {};

TEST_P(CommandSigpipe, ClearStartsWithTheDispositionTheProgramFound) {
    const bool ignored = GetParam();
    StandInClear clear;
    ChildSpec spec = HeldRun(TAVREL_PATH, clear);
    spec.sigpipe_ignored = ignored;
    Output o;
    Timed run = RestartingRun(spec, clear, o);
    ASSERT_FALSE(run.ends.empty());
    ASSERT_EQ(run.ends[0].status, 0);

    const unsigned long long sigpipe = 1ULL << (SIGPIPE - 1);
    std::vector<StandInClear::Call> calls = clear.Calls();
    ASSERT_FALSE(calls.empty()) << "tavrel should restart";
    for (std::size_t i = 0; i < calls.size(); i++)
        EXPECT_EQ((calls[i].ignored & sigpipe) != 0, ignored) << "clear number " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(StartedWith, CommandSigpipe, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Ignored" : "Default"); });

// ---- The pause on a terminal -------------------------------------------------------

struct PauseEnd {
    const char* name;
    std::string keys;     // what one key press sends, typed on the terminal, or
    int signal;           // a signal sent to the program,
    bool late;            // at once when the prompt can be read, or only once the pause is seen to wait
    bool typed_ahead;     // the keys typed while the placement runs, before the prompt
    int ignored;          // a signal the program is started with ignored, sent during the pause (then the keys)
    bool spaced = false;  // the bytes of the key 10 ms apart, as a slow link delivers them
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }
void PrintTo(const PauseEnd& t, std::ostream* os) { *os << t.name; }

class Pause : public ::testing::TestWithParam<PauseEnd> {};

static bool SameSettings(const termios& x, const termios& y) {
    return x.c_iflag == y.c_iflag && x.c_oflag == y.c_oflag && x.c_cflag == y.c_cflag && x.c_lflag == y.c_lflag &&
           std::memcmp(x.c_cc, y.c_cc, sizeof x.c_cc) == 0;
}

static void Type(Child& child, const std::string& keys) {
    ASSERT_EQ(write(child.terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Settings no default would restore by chance, set on the child's terminal.
static termios Unusual(Child& child, cc_t erase = 0x08) {
    termios t{};
    EXPECT_EQ(tcgetattr(child.terminal_slave, &t), 0);
    t.c_lflag &= ~(tcflag_t)ECHOCTL;
    t.c_cc[VERASE] = erase;
    t.c_cc[VTIME] = 7;
    EXPECT_EQ(tcsetattr(child.terminal_slave, TCSANOW, &t), 0);
    return t;
}

// Whether the terminal is out of line mode, echo and signal keys within
// `seconds`.
static bool TerminalTaken(const Child& child, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        termios now;
        if (tcgetattr(child.terminal_slave, &now) == 0 && (now.c_lflag & (ECHO | ICANON | ISIG)) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t i = text.find(part); i != std::string::npos; i = text.find(part, i + 1)) n++;
    return n;
}

// What every pause that a key ended leaves: status 0, the prompt once and a
// line end, nothing of the key on the terminal or left for the next program.
static void EndedByTheKey(const Ending& end, bool echo_expected = false) {
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(Count(end.out, kPrompt), 1u);
    EXPECT_EQ(end.out.substr(end.out.size() - sizeof kPrompt), std::string(kPrompt) + "\n");
    EXPECT_EQ(end.terminal_unread, "") << "part of the key was left for the next program";
    if (!echo_expected) {
        EXPECT_EQ(end.terminal_shown, "") << "the key was echoed";
    }
}

TEST_P(Pause, OneKeyEndsItAndTheTerminalIsLeftAsFound) {
    const PauseEnd& t = GetParam();
    ChildSpec spec;
    spec.program = OMBRIN_PATH;
    spec.in = In::Terminal;
    spec.out = Out::Pipe;  // read as it comes, so that the test answers the moment the prompt is written
    if (t.ignored) spec.ignored = {t.ignored};
    Child child = Start(spec);

    const termios found = Unusual(child);
    if (t.typed_ahead) Type(child, t.keys);

    ASSERT_TRUE(WaitForOutput(child, kPrompt)) << "no prompt";
    Ending end;
    if (!t.typed_ahead) {
        termios at_prompt;
        ASSERT_EQ(tcgetattr(child.terminal_slave, &at_prompt), 0);
        EXPECT_EQ(at_prompt.c_lflag & (ECHO | ICANON | ISIG), 0u) << "the prompt came before the terminal was taken";
        EXPECT_EQ(at_prompt.c_iflag & IXON, 0u) << "Ctrl-S and Ctrl-Q would still stop and start the output";
        if (t.late || t.ignored) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_FALSE(Ended(child, end)) << "the pause did not wait";
        }
        if (t.ignored) {
            kill(child.pid, t.ignored);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_FALSE(Ended(child, end)) << "an ignored signal ended the pause";
        }
        if (t.signal) {
            kill(child.pid, t.signal);
        } else if (t.spaced) {
            for (char key : t.keys) {
                Type(child, std::string(1, key));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else {
            Type(child, t.keys);
        }
    }
    end = Finish(child, 10);
    ASSERT_FALSE(end.timed_out) << "the pause did not end";
    EXPECT_TRUE(SameSettings(found, end.terminal_left)) << "terminal settings changed";

    if (t.signal) {
        EXPECT_EQ(end.signal, t.signal) << "the signal should take its usual effect";
    } else {
        EndedByTheKey(end, t.typed_ahead);  // keys typed ahead are echoed as they are typed
    }
}

// A paste of more than one read can take, and more than the terminal hands
// over at once.
static const std::string kLongPaste(3000, 'p');

INSTANTIATE_TEST_SUITE_P(
    Endings, Pause,
    ::testing::Values(PauseEnd{"Key", "x", 0, false, false, 0}, PauseEnd{"Enter", "\r", 0, false, false, 0},
                      PauseEnd{"CtrlC", "\x03", 0, false, false, 0},
                      PauseEnd{"CtrlBackslash", "\x1c", 0, false, false, 0},
                      PauseEnd{"CtrlZ", "\x1a", 0, false, false, 0}, PauseEnd{"CtrlS", "\x13", 0, false, false, 0},
                      PauseEnd{"CtrlQ", "\x11", 0, false, false, 0}, PauseEnd{"Up", "\x1b[A", 0, false, false, 0},
                      PauseEnd{"F5", "\x1b[15~", 0, false, false, 0},
                      PauseEnd{"F5Spaced", "\x1b[15~", 0, false, false, 0, true},
                      PauseEnd{"LetterOutsideAscii", "\xc5\xbc", 0, false, false, 0},
                      PauseEnd{"Paste", "Prosze czekac!!!", 0, false, false, 0},
                      PauseEnd{"LongPaste", kLongPaste, 0, false, false, 0},
                      PauseEnd{"KeyLate", "x", 0, true, false, 0}, PauseEnd{"TypedAhead", "ab", 0, false, true, 0},
                      PauseEnd{"SighupIgnoredThenKey", "x", 0, false, false, SIGHUP}),
    ::testing::PrintToStringParamName());

// Every signal whose default ends a program ends it during the pause, by
// that signal, with the terminal put back first.
static const PauseEnd kEndingSignals[] = {
    {"Sigterm", "", SIGTERM, false, false, 0},   {"SighupLate", "", SIGHUP, true, false, 0},
    {"Sigquit", "", SIGQUIT, false, false, 0},   {"Sigabrt", "", SIGABRT, false, false, 0},
    {"Sigusr2", "", SIGUSR2, false, false, 0},   {"Sigpwr", "", SIGPWR, false, false, 0},
    {"Sigsys", "", SIGSYS, false, false, 0},     {"Sigrtmin", "", SIGRTMIN, false, false, 0},
    {"Sigrtmax", "", SIGRTMAX, false, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Signals, Pause, ::testing::ValuesIn(kEndingSignals), ::testing::PrintToStringParamName());

// ---- The pause under job control ---------------------------------------------------
//
// The program as a job of a stand-in shell, which leads the terminal's
// session as a user's shell does.

class PauseJob : public ::testing::Test {
protected:
    Child StartJob(Job job, std::vector<int> ignored = {}) {
        ChildSpec spec;
        spec.program = OMBRIN_PATH;
        spec.in = In::Terminal;
        spec.out = Out::Pipe;
        spec.job = job;
        spec.ignored = std::move(ignored);
        return Start(spec);
    }
};

// A stop from outside puts the terminal back before the program stops; the
// shell may change the settings meanwhile; continued, the pause takes the
// terminal again, waits for one key and puts back what it found last.
// SIGSTOP cannot be caught: the terminal keeps the pause's settings, and
// those found first are put back in the end.
class PauseStopped : public PauseJob, public ::testing::WithParamInterface<int> {};

TEST_P(PauseStopped, ContinuedItTakesTheTerminalAgainAndOneKeyEndsIt) {
    const int stop = GetParam();
    Child child = StartJob(Job::Foreground);
    const termios found = Unusual(child);
    ASSERT_TRUE(WaitForOutput(child, kPrompt)) << "no prompt";
    ASSERT_TRUE(TerminalTaken(child));

    kill(child.program, stop);
    ASSERT_TRUE(WaitStopped(child)) << "the program did not stop";
    TakeTerminal(child);
    termios expected = found;
    if (stop != SIGSTOP) {
        termios stopped;
        ASSERT_EQ(tcgetattr(child.terminal_slave, &stopped), 0);
        EXPECT_TRUE(SameSettings(found, stopped)) << "stopped with the terminal still taken";
        expected = Unusual(child, 0x7f);  // the shell's own, as it sets them for itself
    }
    GiveTerminal(child);
    ASSERT_TRUE(TerminalTaken(child)) << "not taken again once continued";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Ending end;
    ASSERT_FALSE(Ended(child, end)) << "the pause ended without a key";

    Type(child, "x");
    end = Finish(child, 10);
    ASSERT_FALSE(end.timed_out) << "the pause did not end";
    EndedByTheKey(end);
    EXPECT_TRUE(SameSettings(expected, end.terminal_left)) << "terminal settings changed";
}

INSTANTIATE_TEST_SUITE_P(Signals, PauseStopped, ::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP),
                         [](const auto& info) {
                             switch (info.param) {
                             case SIGTSTP: return std::string("Sigtstp");
                             case SIGTTIN: return std::string("Sigttin");
                             case SIGTTOU: return std::string("Sigttou");
                             default: return std::string("Sigstop");
                             }
                         });

// Started in the background, the pause stops before it reads the settings to
// restore, whoever holds the terminal meanwhile; brought to the foreground,
// it takes the terminal as the shell left it, and puts that back.
TEST_F(PauseJob, StartedInTheBackgroundItWaitsForTheForeground) {
    Child child = StartJob(Job::Background);
    Unusual(child, 0x01);  // a foreground program's own settings, while the job runs behind it
    ASSERT_TRUE(WaitStopped(child)) << "the pause did not stop in the background";
    const termios shell = Unusual(child, 0x7f);
    GiveTerminal(child);
    ASSERT_TRUE(WaitForOutput(child, kPrompt)) << "no prompt";
    ASSERT_TRUE(TerminalTaken(child));

    Type(child, "x");
    const Ending end = Finish(child, 10);
    ASSERT_FALSE(end.timed_out) << "the pause did not end";
    EndedByTheKey(end);
    EXPECT_TRUE(SameSettings(shell, end.terminal_left)) << "the settings of another program were put back";
}

// In the background with SIGTTIN and SIGTTOU ignored, nothing stops the
// program for the terminal: the pause leaves the foreground's terminal
// alone and ends as it does without one.
TEST_F(PauseJob, InTheBackgroundWithoutStoppingItLeavesTheTerminalAlone) {
    Child child = StartJob(Job::Background, {SIGTTIN, SIGTTOU});
    const termios foreground = Unusual(child, 0x01);
    const Ending end = Finish(child, 10);
    ASSERT_FALSE(end.timed_out) << "the pause did not end";
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.out.substr(end.out.size() - sizeof kPrompt), std::string(kPrompt) + "\n");
    EXPECT_TRUE(SameSettings(foreground, end.terminal_left)) << "the foreground's terminal was changed";
}

// A terminal that cannot be read ends the pause, with status 0, and at no
// moment does the pause spin.
enum class Unreadable { WriteOnly, Gone };

class PauseUnreadable : public ::testing::TestWithParam<Unreadable> {};

TEST_P(PauseUnreadable, EndsItWithZeroWithoutSpinning) {
    ChildSpec spec;
    spec.program = OMBRIN_PATH;
    spec.in = GetParam() == Unreadable::WriteOnly ? In::TerminalWriteOnly : In::Terminal;
    spec.out = Out::Pipe;
    spec.ignored = {SIGHUP};  // the leader of the session would otherwise die by the hang-up
    Child child = Start(spec);
    ASSERT_TRUE(WaitForOutput(child, kPrompt)) << "no prompt";
    const double placement_cpu = CpuSeconds(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (GetParam() == Unreadable::WriteOnly) {
        Type(child, "x");
    } else {
        close(child.terminal);
        child.terminal = -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Ending end = Finish(child, 10);
    ASSERT_FALSE(end.timed_out) << "the pause did not end";
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.out.substr(end.out.size() - sizeof kPrompt), std::string(kPrompt) + "\n");
    EXPECT_LT(end.cpu_seconds - placement_cpu, 0.2) << "the pause spun";
}

INSTANTIATE_TEST_SUITE_P(Terminals, PauseUnreadable, ::testing::Values(Unreadable::WriteOnly, Unreadable::Gone),
                         [](const auto& info) {
                             return std::string(info.param == Unreadable::WriteOnly ? "WriteOnly" : "Gone");
                         });

// ---- Hostile surroundings ----------------------------------------------------------
//
// Whatever the program is given, it ends by itself with status 0. Where its
// output can be read, it is byte for byte that of a plain run at the same
// second.

enum class Args { None, Many, Long, NotUtf8, ShellSyntax };

struct Surroundings {
    const char* name;
    In in;
    Out out;
    bool empty_environment;
    Args args;
};

void PrintTo(const Surroundings& t, std::ostream* os) { *os << t.name; }

static const Surroundings kSurroundings[] = {
    {"StdoutClosed", In::Null, Out::Closed, false, Args::None},
    {"StdoutFull", In::Null, Out::Full, false, Args::None},
    {"ReaderGoesAway", In::Null, Out::ShortReader, false, Args::None},
    {"StdinClosed", In::Closed, Out::File, false, Args::None},
    {"StdinSilentPipe", In::SilentPipe, Out::File, false, Args::None},
    {"EmptyEnvironment", In::Null, Out::File, true, Args::None},
    {"ManyArguments", In::Null, Out::File, false, Args::Many},
    {"LongArgument", In::Null, Out::File, false, Args::Long},
    {"NotUtf8Arguments", In::Null, Out::File, false, Args::NotUtf8},
    {"ShellSyntaxArguments", In::Null, Out::File, false, Args::ShellSyntax},
};

class Hostile : public ::testing::TestWithParam<std::tuple<Program, Surroundings>> {
protected:
    ChildSpec Plain(const StandInClear& clear) const { return HeldRun(std::get<0>(GetParam()).path, clear); }
};

TEST_P(Hostile, EndsByItselfWithZeroAndTheSameOutput) {
    const Surroundings& t = std::get<1>(GetParam());
    StandInClear clear;

    const std::string dir = TempDir();  // what shell syntax in an argument would touch
    ChildSpec spec = Plain(clear);
    spec.in = t.in;
    spec.out = t.out;
    spec.empty_environment = t.empty_environment;  // no PATH, no TERM: the real clear fails
    if (t.empty_environment) spec.extra_env.clear();
    switch (t.args) {
    case Args::None: break;
    case Args::Many: spec.args.assign(20000, "argument"); break;
    case Args::Long: spec.args = {std::string(100000, 'x')}; break;
    case Args::NotUtf8: spec.args = {"\xff\xfe", "caf\xe9", "\xc3\x28", "\xed\xa0\x80"}; break;
    case Args::ShellSyntax:
        spec.args = {"$(touch " + dir + "/a)",
                     "`touch " + dir + "/b`",
                     "; touch " + dir + "/c",
                     "| touch " + dir + "/d",
                     "&& touch " + dir + "/e",
                     "clear",
                     "pause"};
        break;
    }
    Timed runs = RunAtOneSecond({Plain(clear), spec});
    const Ending& plain = runs.ends[0];
    const Ending& end = runs.ends[1];
    ASSERT_EQ(plain.status, 0);
    ASSERT_FALSE(end.timed_out) << "did not end by itself";
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 0);
    if (t.out == Out::File) {
        EXPECT_TRUE(end.out == plain.out) << "output differs from a plain run";
    }
    for (const char* touched : {"a", "b", "c", "d", "e"})
        EXPECT_NE(access((dir + "/" + touched).c_str(), F_OK), 0) << "an argument reached a shell";
    rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Surroundings, Hostile,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kSurroundings)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
