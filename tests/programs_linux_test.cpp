// The built programs, run as a user runs them on Linux: at a held clock, on
// terminals and under job control, in hostile surroundings.
#include "child.h"
#include "output_check.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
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
    const char* path;  // the program as built
    const char* held;  // its test copy, whose clock reads HELD_CLOCK
};
static const Program kPrograms[] = {{"ombrin", OMBRIN_PATH, OMBRIN_HELD_PATH},
                                    {"tavrel", TAVREL_PATH, TAVREL_HELD_PATH}};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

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
    std::vector<std::size_t> OutputSizes() const {
        std::vector<std::size_t> sizes;
        for (const Call& call : Calls()) sizes.push_back(call.output_size);
        return sizes;
    }

private:
    std::string dir_;
};

// A run of a program's test copy at a held second, with the stand-in clear
// first on PATH.
static ChildSpec HeldRun(const Program& program, const StandInClear& clear, std::time_t second = kRestartingSecond) {
    ChildSpec spec;
    spec.program = program.held;
    spec.extra_env = {clear.Path()};
    spec.held_clock = second;
    return spec;
}

static Ending RunToTheEnd(const ChildSpec& spec) {
    Child child = Start(spec);
    return Finish(child);
}

// The program ended by itself, with status 0.
static ::testing::AssertionResult EndedByItself(const Ending& end) {
    if (end.timed_out) return ::testing::AssertionFailure() << "it did not end";
    if (!end.exited) return ::testing::AssertionFailure() << "ended by signal " << end.signal;
    if (end.status != 0) return ::testing::AssertionFailure() << "exit status " << end.status;
    return ::testing::AssertionSuccess();
}

// Its output ends with the prompt and the line end that follows the pause.
static ::testing::AssertionResult EndsWithThePrompt(const std::string& out) {
    const std::string end = std::string(kPrompt) + "\n";
    if (out.size() >= end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the output ends with \""
                                         << out.substr(out.size() < end.size() ? 0 : out.size() - end.size()) << "\"";
}

// ---- A whole run ----------------------------------------------------------------

class WholeRun : public ::testing::TestWithParam<Program> {};

TEST_P(WholeRun, RestartsClearOnlyInTavrelAndPauseComesOnceAfterTheBoards) {
    StandInClear clear;
    const Ending end = RunToTheEnd(HeldRun(GetParam(), clear));
    ASSERT_TRUE(EndedByItself(end));

    Output o;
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

INSTANTIATE_TEST_SUITE_P(Programs, WholeRun, ::testing::ValuesIn(kPrograms), ::testing::PrintToStringParamName());

// ---- The seed --------------------------------------------------------------------
//
// Every draw of a run, across its restarts, continues the sequence that the
// run-time library's generator gives from the held second as its seed.

class Seed : public ::testing::TestWithParam<std::tuple<Program, std::time_t>> {};

TEST_P(Seed, DrawsFollowTheGeneratorFromTheSecondOfTheRun) {
    StandInClear clear;
    const std::time_t second = std::get<1>(GetParam());
    const Ending end = RunToTheEnd(HeldRun(std::get<0>(GetParam()), clear, second));
    ASSERT_EQ(end.status, 0);
    Output o;
    ASSERT_TRUE(Parse(end.out, o));
    ASSERT_TRUE(ValidBoards(o));

    std::srand(static_cast<unsigned>(second));
    for (std::size_t i = 0; i < o.attempts.size(); i++)
        ASSERT_EQ(o.attempts[i].first, std::rand() % 8 + 1) << "attempt " << i + 1 << " of " << o.attempts.size();
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, Seed, ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::Values<std::time_t>(1, 2, 1767225600)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_At" + std::to_string(std::get<1>(info.param));
    });

// ---- SIGPIPE for commands ----------------------------------------------------------
//
// The programs ignore SIGPIPE for their own writes, but a command they run
// starts with the disposition that the program itself was started with.

class CommandSigpipe : public ::testing::TestWithParam<bool> {};

TEST_P(CommandSigpipe, ClearStartsWithTheDispositionTheProgramFound) {
    const bool ignored = GetParam();
    StandInClear clear;
    ChildSpec spec = HeldRun(kPrograms[1], clear);
    spec.sigpipe_ignored = ignored;
    ASSERT_EQ(RunToTheEnd(spec).status, 0);

    const unsigned long long sigpipe = 1ULL << (SIGPIPE - 1);
    std::vector<StandInClear::Call> calls = clear.Calls();
    ASSERT_FALSE(calls.empty()) << "tavrel should restart";
    for (std::size_t i = 0; i < calls.size(); i++)
        EXPECT_EQ((calls[i].ignored & sigpipe) != 0, ignored) << "clear number " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(StartedWith, CommandSigpipe, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Ignored" : "Default"); });

// ---- The pause on a terminal -------------------------------------------------------

// Settings no default would restore by chance, set on a terminal.
static termios Unusual(int terminal, cc_t erase = 0x08) {
    termios t{};
    EXPECT_EQ(tcgetattr(terminal, &t), 0);
    t.c_lflag &= ~(tcflag_t)ECHOCTL;
    t.c_cc[VERASE] = erase;
    t.c_cc[VTIME] = 7;
    EXPECT_EQ(tcsetattr(terminal, TCSANOW, &t), 0);
    return t;
}

static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t i = text.find(part); i != std::string::npos; i = text.find(part, i + 1)) n++;
    return n;
}

// What every pause that a key ended leaves: status 0, the prompt once and a
// line end, nothing of the key on the terminal or left for the next program.
static void EndedByTheKey(const Ending& end, bool echo_expected = false) {
    EXPECT_TRUE(EndedByItself(end));
    EXPECT_EQ(Count(end.out, kPrompt), 1u);
    EXPECT_TRUE(EndsWithThePrompt(end.out));
    EXPECT_EQ(end.terminal_unread, "") << "part of the key was left for the next program";
    if (!echo_expected) {
        EXPECT_EQ(end.terminal_shown, "") << "the key was echoed";
    }
}

// ombrin on a terminal, its output read as it comes, so that the test
// answers the moment the prompt is written: the leader of a session of its
// own, or a job of the stand-in shell, which leads the terminal's session as
// a user's shell does. The terminal has Unusual settings, noted in found_,
// before the program starts.
class Pause : public OnTerminal {
protected:
    void StartOnTerminal(Job job = Job::Leader, std::vector<int> ignored = {}, cc_t erase = 0x08,
                         In in = In::Terminal) {
        ChildSpec spec;
        spec.program = OMBRIN_PATH;
        spec.in = in;
        spec.out = Out::Pipe;
        spec.job = job;
        spec.ignored = std::move(ignored);
        spec.prepare_terminal = [this, erase](int t) { found_ = Unusual(t, erase); };
        StartChild(spec);
    }
    // Waits for the prompt, with the terminal taken.
    void AtThePrompt() {
        ASSERT_TRUE(WaitForOutput(child(), kPrompt)) << "no prompt";
        ASSERT_TRUE(TerminalTaken(terminal())) << "the terminal was not taken";
    }
    void StillWaits() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Ending end;
        ASSERT_FALSE(Ended(child(), end)) << "the pause ended by itself";
    }
    // Stops the program from outside, and waits until it has stopped.
    void Stop(int signal) {
        kill(child().program, signal);
        ASSERT_TRUE(WaitStopped(child())) << "the program did not stop";
    }
};

// One key press, whatever it sends, ends the pause.
struct Key {
    const char* name;
    std::string bytes;
    bool spaced = false;  // 10 ms apart, as a slow link delivers an escape sequence
};

void PrintTo(const Key& t, std::ostream* os) { *os << t.name; }

class PauseKey : public Pause, public ::testing::WithParamInterface<Key> {};

TEST_P(PauseKey, OneKeyEndsItAndTheTerminalIsLeftAsFound) {
    StartOnTerminal();
    AtThePrompt();
    if (GetParam().spaced) {
        for (char byte : GetParam().bytes) {
            Type(child(), std::string(1, byte));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else {
        Type(child(), GetParam().bytes);
    }
    EndedByTheKey(End());
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseKey,
                         ::testing::Values(Key{"Letter", "x"}, Key{"Enter", "\r"}, Key{"CtrlC", "\x03"},
                                           Key{"CtrlBackslash", "\x1c"}, Key{"CtrlZ", "\x1a"}, Key{"CtrlS", "\x13"},
                                           Key{"CtrlQ", "\x11"}, Key{"Up", "\x1b[A"}, Key{"F5", "\x1b[15~"},
                                           Key{"F5Spaced", "\x1b[15~", true}, Key{"LetterOutsideAscii", "\xc5\xbc"},
                                           Key{"Paste", "Prosze czekac!!!"},
                                           // more than one read takes, and more than the terminal hands over at once
                                           Key{"LongPaste", std::string(3000, 'p')}),
                         ::testing::PrintToStringParamName());

TEST_F(Pause, AKeyLateStillEndsIt) {
    StartOnTerminal();
    AtThePrompt();
    StillWaits();
    Type(child(), "x");
    EndedByTheKey(End());
}

// Keys typed while the placement runs wait in the terminal: the first ends
// the pause as soon as it begins. The terminal echoes them as they are typed.
TEST_F(Pause, AKeyTypedAheadEndsItAtOnce) {
    StartOnTerminal();
    Type(child(), "ab");
    ASSERT_TRUE(WaitForOutput(child(), kPrompt)) << "no prompt";
    EndedByTheKey(End(), true);
}

// Another program on the same terminal, such as a pager that the program's
// output went to, puts back the settings it found while the pause waits:
// after the key they stay as it set them.
TEST_F(Pause, SettingsAnotherProgramSetMeanwhileStay) {
    StartOnTerminal();
    AtThePrompt();
    const termios other = Unusual(terminal(), 0x7f);
    Type(child(), "x\r");  // a line, as its settings read one
    EndedByTheKey(End(other), true);
}

// Input that never stops, a byte every 20 ms for 3 s: the pause reads it as
// one key for a second, then ends, and what is left for the next program
// came after its end.
TEST_F(Pause, EndlessInputEndsItAfterASecondAndLeavesOnlyWhatCameLater) {
    StartOnTerminal();
    AtThePrompt();
    const auto start = std::chrono::steady_clock::now();
    std::string sent;
    std::size_t sent_before_the_end = 0;
    double ended_after = 0;
    Ending end;
    bool ended = false;
    for (int i = 0; i < 150; i++) {
        if (!ended && Ended(child(), end)) {
            ended = true;
            sent_before_the_end = sent.size();
            ended_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        sent += static_cast<char>('a' + i % 26);
        Type(child(), sent.substr(sent.size() - 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(ended) << "the pause did not end while the input went on";
    EXPECT_GE(ended_after, 1.0) << "it ended before a second of the key had passed";
    EXPECT_LT(ended_after, 2.5) << "it went on reading past a second";
    end = End();
    EXPECT_TRUE(EndedByItself(end));
    // The byte typed as it ended may have come just after.
    const std::string& left = end.terminal_unread;
    EXPECT_LE(left.size(), sent.size() - sent_before_the_end + 1) << "input from before the end was left";
    EXPECT_EQ(left, sent.substr(sent.size() - std::min(left.size(), sent.size())));
}

TEST_F(Pause, ASignalStartedIgnoredStaysIgnored) {
    StartOnTerminal(Job::Leader, {SIGHUP});
    AtThePrompt();
    kill(child().program, SIGHUP);
    StillWaits();
    Type(child(), "x");
    EndedByTheKey(End());
}

// Every signal whose default ends a program ends it during the pause, by
// that signal, with the terminal put back first: at once, or once the pause
// is seen to wait.
struct EndingSignal {
    const char* name;
    int signal;
    bool late = false;
};

void PrintTo(const EndingSignal& t, std::ostream* os) { *os << t.name; }

class PauseSignal : public Pause, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(PauseSignal, EndsItByThatSignalWithTheTerminalPutBack) {
    StartOnTerminal();
    AtThePrompt();
    if (GetParam().late) StillWaits();
    kill(child().program, GetParam().signal);
    EXPECT_EQ(End().signal, GetParam().signal) << "the signal should take its usual effect";
}

INSTANTIATE_TEST_SUITE_P(Signals, PauseSignal,
                         ::testing::Values(EndingSignal{"Sigterm", SIGTERM}, EndingSignal{"SighupLate", SIGHUP, true},
                                           EndingSignal{"Sigquit", SIGQUIT}, EndingSignal{"Sigabrt", SIGABRT},
                                           EndingSignal{"Sigusr2", SIGUSR2}, EndingSignal{"Sigpwr", SIGPWR},
                                           EndingSignal{"Sigsys", SIGSYS}, EndingSignal{"Sigrtmin", SIGRTMIN},
                                           EndingSignal{"Sigrtmax", SIGRTMAX}),
                         ::testing::PrintToStringParamName());

// A case that stops the program first, or not.
struct StopFirst {
    const char* name;
    int stop;  // sent first, or 0
};

void PrintTo(const StopFirst& t, std::ostream* os) { *os << t.name; }

// SIGKILL cannot be caught, nor SIGSTOP before it: the terminal keeps the
// pause's settings. Those still give a shell that reads it keys, and no end
// of input.
class PauseKilled : public Pause, public ::testing::WithParamInterface<StopFirst> {};

TEST_P(PauseKilled, TheSettingsLeftStillWaitForAKey) {
    StartOnTerminal();
    AtThePrompt();
    if (GetParam().stop) Stop(GetParam().stop);
    kill(child().program, SIGKILL);
    const Ending end = Finish(child(), 10);
    EXPECT_EQ(end.signal, SIGKILL);
    EXPECT_FALSE(end.terminal_reads_eof) << "a shell reading the terminal now would see end of input";
}

INSTANTIATE_TEST_SUITE_P(Signals, PauseKilled,
                         ::testing::Values(StopFirst{"Sigkill", 0}, StopFirst{"SigstopThenSigkill", SIGSTOP}),
                         ::testing::PrintToStringParamName());

// Where the terminal is not the pause's to take, the pause shows its prompt
// and ends at once, and the terminal keeps its settings: in a session of its
// own, its standard input the terminal whose foreground another session's
// shell holds; standard input not open for reading; and in the background
// with SIGTTIN and SIGTTOU ignored, where nothing stops it for the terminal.
struct NotItsTerminal {
    const char* name;
    Job job;
    In in;
    std::vector<int> ignored;
};

void PrintTo(const NotItsTerminal& t, std::ostream* os) { *os << t.name; }

class PauseNotItsTerminal : public Pause, public ::testing::WithParamInterface<NotItsTerminal> {};

TEST_P(PauseNotItsTerminal, ItShowsThePromptAndEndsLeavingTheTerminalAlone) {
    const NotItsTerminal& t = GetParam();
    StartOnTerminal(t.job, t.ignored, 0x01, t.in);
    const Ending end = End();
    EXPECT_TRUE(EndedByItself(end));
    EXPECT_TRUE(EndsWithThePrompt(end.out));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PauseNotItsTerminal,
    ::testing::Values(NotItsTerminal{"AnotherSessionsTerminal", Job::OtherSession, In::Terminal, {}},
                      NotItsTerminal{"WriteOnly", Job::Leader, In::TerminalWriteOnly, {}},
                      NotItsTerminal{"InTheBackgroundNotStopping", Job::Background, In::Terminal, {SIGTTIN, SIGTTOU}}),
    ::testing::PrintToStringParamName());

// A terminal that goes away ends the pause, with status 0, and at no moment
// does the pause spin: while it waits, or while it is stopped, when the
// hang-up continues it.
class PauseTerminalGone : public Pause, public ::testing::WithParamInterface<StopFirst> {};

TEST_P(PauseTerminalGone, EndsItWithZeroWithoutSpinning) {
    StartOnTerminal(Job::Leader, {SIGHUP});  // the leader of the session would otherwise die by the hang-up
    AtThePrompt();
    const double placement_cpu = CpuSeconds(child());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (GetParam().stop) Stop(GetParam().stop);
    child().terminal.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Ending end = Finish(child(), 10);
    EXPECT_TRUE(EndedByItself(end));
    EXPECT_TRUE(EndsWithThePrompt(end.out));
    EXPECT_LT(end.cpu_seconds - placement_cpu, 0.2) << "the pause spun";
}

INSTANTIATE_TEST_SUITE_P(Terminals, PauseTerminalGone,
                         ::testing::Values(StopFirst{"WhileItWaits", 0}, StopFirst{"WhileItIsStopped", SIGSTOP}),
                         ::testing::PrintToStringParamName());

// ---- The pause under job control ---------------------------------------------------
//
// The program as a job of the stand-in shell.

// A stop from outside puts the terminal back before the program stops; the
// shell may change the settings meanwhile; continued, the pause takes the
// terminal again, waits for one key and puts back what it found last.
// SIGSTOP cannot be caught: the terminal keeps the pause's settings, and
// those found first are put back in the end.
struct StopSignal {
    const char* name;
    int signal;
};

void PrintTo(const StopSignal& t, std::ostream* os) { *os << t.name; }

class PauseStopped : public Pause, public ::testing::WithParamInterface<StopSignal> {};

TEST_P(PauseStopped, ContinuedItTakesTheTerminalAgainAndOneKeyEndsIt) {
    const int stop = GetParam().signal;
    StartOnTerminal(Job::Foreground);
    AtThePrompt();

    Stop(stop);
    TakeTerminal(child());
    termios expected = found_;
    if (stop != SIGSTOP) {
        termios stopped;
        ASSERT_EQ(tcgetattr(terminal(), &stopped), 0);
        EXPECT_TRUE(SameSettings(found_, stopped)) << "stopped with the terminal still taken";
        expected = Unusual(terminal(), 0x7f);  // the shell's own, as it sets them for itself
    }
    GiveTerminal(child());
    ASSERT_TRUE(TerminalTaken(terminal())) << "not taken again once continued";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Ending end;
    ASSERT_FALSE(Ended(child(), end)) << "the pause ended without a key";

    Type(child(), "x");
    EndedByTheKey(End(expected));
}

INSTANTIATE_TEST_SUITE_P(Signals, PauseStopped,
                         ::testing::Values(StopSignal{"Sigtstp", SIGTSTP}, StopSignal{"Sigttin", SIGTTIN},
                                           StopSignal{"Sigttou", SIGTTOU}, StopSignal{"Sigstop", SIGSTOP}),
                         ::testing::PrintToStringParamName());

// Started in the background, the pause stops before it reads the settings to
// restore, whoever holds the terminal meanwhile; brought to the foreground,
// it takes the terminal as the shell left it, and puts that back.
TEST_F(Pause, StartedInTheBackgroundItWaitsForTheForeground) {
    // Meanwhile a foreground program's own settings, erase ^A.
    StartOnTerminal(Job::Background, {}, 0x01);
    ASSERT_TRUE(WaitStopped(child())) << "the pause did not stop in the background";
    const termios shell = Unusual(terminal(), 0x7f);
    GiveTerminal(child());
    AtThePrompt();

    Type(child(), "x");
    EndedByTheKey(End(shell));
}

// Stopped by SIGSTOP, the terminal keeps the pause's settings; the shell
// takes it and sets its own. Sent SIGTERM then, and continued in the
// foreground, the pause ends by that signal and leaves the shell's settings
// as they are.
TEST_F(Pause, StoppedThenEndedItLeavesTheShellsSettings) {
    StartOnTerminal(Job::Foreground);
    AtThePrompt();
    Stop(SIGSTOP);
    TakeTerminal(child());
    const termios shell = Unusual(terminal(), 0x7f);
    kill(child().program, SIGTERM);
    GiveTerminal(child());
    EXPECT_EQ(End(shell).signal, SIGTERM);
}

// Taken into the background while it waits, the program stops at the key,
// which it may not read there; brought back, it reads that key and ends.
TEST_F(Pause, TakenIntoTheBackgroundItStopsAtTheKeyUntilBroughtBack) {
    StartOnTerminal(Job::Foreground);
    AtThePrompt();
    TakeTerminal(child());
    Type(child(), "x");
    ASSERT_TRUE(WaitStopped(child())) << "the program read the terminal in the background";
    GiveTerminal(child());
    EndedByTheKey(End());
}

// Stopped in the second after a key, while the rest of it is still read,
// and continued: nothing of the key is left for the next program, also not
// what arrived while the program was stopped.
TEST_F(Pause, StoppedWhileTheKeyIsReadNothingOfItIsLeft) {
    StartOnTerminal(Job::Foreground);
    AtThePrompt();
    Type(child(), "\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Stop(SIGTSTP);
    Type(child(), "[A");
    GiveTerminal(child());
    EndedByTheKey(End(), true);  // typed while stopped, the rest was echoed
}

// ---- Hostile surroundings ----------------------------------------------------------
//
// Whatever the program is given, it ends by itself with status 0. Where its
// output can be read, it is byte for byte that of a plain run at the same
// second. No argument reaches a shell: "@DIR@" in one stands for a folder
// of the test's, which must stay empty.

struct Surroundings {
    const char* name;
    In in;
    Out out;
    bool empty_environment;
    std::vector<std::string> args;
};

void PrintTo(const Surroundings& t, std::ostream* os) { *os << t.name; }

static const Surroundings kSurroundings[] = {
    {"StdoutClosed", In::Null, Out::Closed, false, {}},
    {"StdoutFull", In::Null, Out::Full, false, {}},
    {"ReaderGoesAway", In::Null, Out::ShortReader, false, {}},
    {"StdinClosed", In::Closed, Out::File, false, {}},
    {"StdinSilentPipe", In::SilentPipe, Out::File, false, {}},
    {"EmptyEnvironment", In::Null, Out::File, true, {}},
    {"ManyArguments", In::Null, Out::File, false, std::vector<std::string>(20000, "argument")},
    {"LongArgument", In::Null, Out::File, false, {std::string(100000, 'x')}},
    {"NotUtf8Arguments", In::Null, Out::File, false, {"\xff\xfe", "caf\xe9", "\xc3\x28", "\xed\xa0\x80"}},
    {"ShellSyntaxArguments",
     In::Null,
     Out::File,
     false,
     {"$(touch @DIR@/a)", "`touch @DIR@/b`", "; touch @DIR@/c", "| touch @DIR@/d", "&& touch @DIR@/e", "clear",
      "pause"}},
};

class Hostile : public ::testing::TestWithParam<std::tuple<Program, Surroundings>> {
protected:
    ChildSpec Plain(const StandInClear& clear) const { return HeldRun(std::get<0>(GetParam()), clear); }
};

TEST_P(Hostile, EndsByItselfWithZeroAndTheSameOutput) {
    const Surroundings& t = std::get<1>(GetParam());
    StandInClear clear;

    const std::string dir = TempDir();
    ChildSpec spec = Plain(clear);
    spec.in = t.in;
    spec.out = t.out;
    spec.empty_environment = t.empty_environment;  // no PATH, no TERM: the real clear fails
    if (t.empty_environment) spec.extra_env.clear();
    for (std::string arg : t.args) {
        for (std::size_t at; (at = arg.find("@DIR@")) != std::string::npos;) arg.replace(at, 5, dir);
        spec.args.push_back(arg);
    }
    const Ending plain = RunToTheEnd(Plain(clear));
    const Ending end = RunToTheEnd(spec);
    ASSERT_EQ(plain.status, 0);
    EXPECT_TRUE(EndedByItself(end));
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
