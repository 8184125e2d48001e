// The built programs, run as a user runs them on Linux: whole runs at a held
// clock, Ctrl-C during a run, and hostile surroundings. The pause on a
// terminal and under job control is in programs_linux_pause_test.cpp.
#include "programs_linux.h"

#include "child.h"
#include "output_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

// ---- A whole run ----------------------------------------------------------------

class WholeRun : public ::testing::TestWithParam<Program> {};

TEST_P(WholeRun, ClearOnlyInTavrelPromptLast) {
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

INSTANTIATE_TEST_SUITE_P(, WholeRun, ::testing::ValuesIn(kPrograms), ::testing::PrintToStringParamName());

// ---- The seed --------------------------------------------------------------------
//
// Every draw of a run, across its restarts, continues the sequence that the
// run-time library's generator gives from the held second as its seed.

class Seed : public ::testing::TestWithParam<std::tuple<Program, std::time_t>> {};

TEST_P(Seed, IsTheSecondOfTheRun) {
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
    , Seed, ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::Values<std::time_t>(1, 2, 1767225600)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_At" + std::to_string(std::get<1>(info.param));
    });

// ---- Signals for commands -----------------------------------------------------------
//
// The programs ignore SIGPIPE for their own writes, and note SIGINT and
// SIGQUIT while a command runs, but a command they run starts with each of
// these as the program itself was started with it: ignored, or at its
// default action.

struct CommandSignal {
    const char* name;
    int signal;
    bool ignored;  // the program was started with it ignored
};

void PrintTo(const CommandSignal& t, std::ostream* os) { *os << t.name; }

class CommandSignals : public ::testing::TestWithParam<CommandSignal> {};

TEST_P(CommandSignals, AsTheProgramFound) {
    const CommandSignal& t = GetParam();
    StandInClear clear;
    ChildSpec spec = HeldRun(kPrograms[1], clear);
    if (t.ignored) spec.ignored = {t.signal};
    ASSERT_EQ(RunToTheEnd(spec).status, 0);

    const unsigned long long bit = 1ULL << (t.signal - 1);
    std::vector<StandInClear::Call> calls = clear.Calls();
    ASSERT_FALSE(calls.empty()) << "tavrel should restart";
    for (std::size_t i = 0; i < calls.size(); i++)
        EXPECT_EQ((calls[i].ignored & bit) != 0, t.ignored) << "clear number " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    , CommandSignals,
    ::testing::Values(CommandSignal{"SigpipeIgnored", SIGPIPE, true}, CommandSignal{"SigpipeDefault", SIGPIPE, false},
                      CommandSignal{"SigintIgnored", SIGINT, true}, CommandSignal{"SigintDefault", SIGINT, false},
                      CommandSignal{"SigquitIgnored", SIGQUIT, true}, CommandSignal{"SigquitDefault", SIGQUIT, false}),
    ::testing::PrintToStringParamName());

// ---- Ctrl-C during a run -------------------------------------------------------------
//
// Ctrl-C (or Ctrl-\) typed while tavrel places its queens ends it by that
// signal at any moment: also while it waits for clear, and as clear ends,
// when the command processor may take the signal and end by itself. A run
// started with the signal ignored goes on to its end. Here the first clear
// of a run at a restarting second takes its time, and the key is typed
// while it runs; or clear returns at once, and the key is typed as soon as
// it has noted its call, which is its last step.

struct Interrupt {
    const char* name;
    const char* key;
    int ends_by;        // the signal the run must end by; 0: it ends by itself with status 0
    bool during_clear;  // typed while the first clear runs; else as it ends
    std::vector<int> ignored = {};
};

void PrintTo(const Interrupt& t, std::ostream* os) { *os << t.name; }

// Whether a file exists within `seconds`.
static bool Appears(const std::string& path, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class TavrelInterrupted : public ::testing::TestWithParam<Interrupt> {};

TEST_P(TavrelInterrupted, EndsAtAnyMoment) {
    const Interrupt& t = GetParam();
    StandInClear clear(t.during_clear ? "[ -e \"$here/busy\" ] || { : >\"$here/busy\"; sleep 1; }" : "");
    ChildSpec spec = HeldRun(kPrograms[1], clear);
    spec.in = In::Terminal;  // the leader of its session, in its terminal's foreground
    spec.ignored = t.ignored;
    Child child = Start(spec);
    ASSERT_TRUE(Appears(clear.Dir() + (t.during_clear ? "/busy" : "/calls"))) << "tavrel ran no clear";
    Type(child, t.key);
    const Ending end = Finish(child);
    if (t.ends_by) {
        EXPECT_FALSE(end.timed_out) << "it did not end";
        EXPECT_EQ(end.signal, t.ends_by) << (end.exited
                                                 ? "it ended by itself, with status " + std::to_string(end.status)
                                                 : "ended by signal " + std::to_string(end.signal));
    } else {
        EXPECT_TRUE(EndedByItself(end));
    }
}

INSTANTIATE_TEST_SUITE_P(, TavrelInterrupted,
                         ::testing::Values(Interrupt{"CtrlCInClear", "\x03", SIGINT, true},
                                           Interrupt{"CtrlBackslashInClear", "\x1c", SIGQUIT, true},
                                           Interrupt{"CtrlCAsClearEnds", "\x03", SIGINT, false},
                                           Interrupt{"CtrlCInClearIgnored", "\x03", 0, true, {SIGINT}}),
                         ::testing::PrintToStringParamName());

// The same where SIGINT ends the command processor alone, sent to it from
// outside: tavrel ends by it as well.
TEST(TavrelsCommandProcessor, SigintEndingItEndsTavrel) {
    StandInClear clear("[ -e \"$here/busy\" ] || { : >\"$here/busy\"; kill -INT $PPID; sleep 0.2; }");
    const Ending end = RunToTheEnd(HeldRun(kPrograms[1], clear));
    EXPECT_EQ(end.signal, SIGINT) << (end.exited ? "it ended by itself" : "ended by another signal");
    EXPECT_EQ(clear.Calls().size(), 1u) << "tavrel went on";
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
    {"ReaderGone", In::Null, Out::ShortReader, false, {}},
    {"StdinClosed", In::Closed, Out::File, false, {}},
    {"StdinSilent", In::SilentPipe, Out::File, false, {}},
    {"EmptyEnv", In::Null, Out::File, true, {}},
    {"ManyArgs", In::Null, Out::File, false, std::vector<std::string>(20000, "argument")},
    {"LongArg", In::Null, Out::File, false, {std::string(100000, 'x')}},
    {"NotUtf8Args", In::Null, Out::File, false, {"\xff\xfe", "caf\xe9", "\xc3\x28", "\xed\xa0\x80"}},
    {"ShellSyntax",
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

TEST_P(Hostile, ExitsZeroSameOutput) {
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

INSTANTIATE_TEST_SUITE_P(, Hostile,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kSurroundings)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
