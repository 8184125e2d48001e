// The built programs, run as a user runs them on Linux: whole runs at a held
// clock, and hostile surroundings. The pause on a terminal and under job
// control is in programs_linux_pause_test.cpp.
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
