// Each built program run whole through the command processor, as from a
// console, with and without arguments, on every platform the tests run on.
#include "output_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#define popen _popen
#define pclose _pclose
static const char kRunPrefix[] = "";
static const char kNoInput[] = " <NUL";
static int ExitStatus(int closed) { return closed; }
#else
#include <sys/wait.h>
// On a terminal that cannot clear, `clear` writes nothing into the output. A
// cross build runs the programs under the emulator that runs this test.
static const char kRunPrefix[] = "TERM=dumb " RUN_EMULATOR "./";
static const char kNoInput[] = " </dev/null";
static int ExitStatus(int closed) { return WIFEXITED(closed) ? WEXITSTATUS(closed) : -1; }
#endif

struct RunCase {
    const char* name;
    const char* program;
    const char* args;
};

void PrintTo(const RunCase& t, std::ostream* os) { *os << t.name; }

class WholeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WholeRun, ExitsZeroAfterBoardsAndPrompt) {
    const RunCase& t = GetParam();
    const std::string command = std::string(kRunPrefix) + t.program + t.args + kNoInput;
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
    EXPECT_EQ(ExitStatus(pclose(out)), 0);

    // On Windows the programs write each "\n" as "\r\n", as text mode does.
    for (std::size_t i; (i = text.find("\r\n")) != std::string::npos;) text.erase(i, 1);
    Output o;
    ASSERT_TRUE(Parse(text, o));
    EXPECT_TRUE(ValidBoards(o));
    EXPECT_EQ(o.rest.rfind("Press any key to continue", 0), 0u) << "after the boards: " << o.rest;
}

INSTANTIATE_TEST_SUITE_P(, WholeRun,
                         ::testing::Values(RunCase{"Ombrin", "ombrin", ""},
                                           RunCase{"OmbrinWithArgs", "ombrin", " -h --help 8 x"},
                                           RunCase{"Tavrel", "tavrel", ""},
                                           RunCase{"TavrelWithArgs", "tavrel", " -h --help 8 x"}),
                         ::testing::PrintToStringParamName());
