// tavrel's row guards, on the real placement routine against the stand-in
// platform layer.
#include "engine_test.h"

#include <string>
#include <vector>

using Guards = EngineTest;

struct GuardCase {
    const char* name;
    int row;     // 7 or 8
    int preset;  // that guard's count from earlier placements
    int taken;   // attempts on a taken square in that row, the last the guard allows or the one before
};

void PrintTo(const GuardCase& t, std::ostream* os) { *os << t.name; }

// The rows before the case's row take one draw each; in its row the case's
// taken attempts come first, then, where the guard lets one more through, the
// rest of the solution. Whatever restarts then gets a solution too.
class RowGuard : public Guards, public ::testing::WithParamInterface<GuardCase> {
protected:
    int& Guard() { return GetParam().row == 8 ? dlao : dlao2; }
    int& Other() { return GetParam().row == 8 ? dlao2 : dlao; }
    void Script(bool trips) {
        const GuardCase& t = GetParam();
        Guard() = t.preset;
        Other() = 37;
        for (int r = 1; r < t.row; r++) fake::columns({kSolution[r - 1]});
        fake::columns({kTakenColumn}, t.taken);
        if (!trips) {
            for (int r = t.row; r <= 8; r++) fake::columns({kSolution[r - 1]});
        }
        ScriptSolution();
    }
};

// The 100th attempt in the row, the last its guard lets through, and the
// 101st, which trips it: tavrel clears and restarts. "CountCarried": the
// guard counted from earlier placements on.
class RowGuardAt100 : public RowGuard {};
class RowGuardAt101 : public RowGuard {};

TEST_P(RowGuardAt100, StillDrawsAndTests) {
    const GuardCase& t = GetParam();
    Script(false);
    Output o = Run();
    ASSERT_TRUE(ValidBoards(o));
    EXPECT_EQ(QueenColumns(o), kSolution);
    EXPECT_EQ(o.banners.size(), 1u);
    EXPECT_EQ(Guard(), t.preset + t.taken + 1) << "the last attempt was still counted and tested";
    EXPECT_TRUE(fake::commands.empty());
}

INSTANTIATE_TEST_SUITE_P(, RowGuardAt100, ::testing::Values(GuardCase{"Row8", 8, 0, 99}, GuardCase{"Row7", 7, 0, 99}),
                         ::testing::PrintToStringParamName());

TEST_P(RowGuardAt101, TripsWithoutADraw) {
    const GuardCase& t = GetParam();
    Script(true);
    const long draws_before_restart = t.row - 1 + t.taken;
    const int other_before_restart = 37 + (t.row == 8 ? 1 : 0);  // row 7's one attempt
    fake::at_draw(draws_before_restart, [&] {
        EXPECT_EQ(Guard(), 0);
        EXPECT_EQ(Other(), other_before_restart) << "the other guard must not be reset";
        EXPECT_EQ(licznik, draws_before_restart) << "licznik must not be reset";
        ASSERT_EQ(fake::commands.size(), 1u);
        EXPECT_EQ(fake::commands[0].line, "clear");
    });

    Output o = Run();
    ASSERT_TRUE(ValidBoards(o));
    EXPECT_EQ(QueenColumns(o), kSolution) << "a tripped guard must not take a draw";
    EXPECT_TRUE(fake::checked);
    ASSERT_EQ(o.banners.size(), 2u);
    EXPECT_EQ(o.attempts_before[1], static_cast<std::size_t>(draws_before_restart))
        << "a tripped guard writes no progress line";
    ASSERT_EQ(fake::commands.size(), 1u);
    EXPECT_EQ(fake::commands[0].flushed, o.banners[1]) << "output before the clear must be flushed";
    EXPECT_EQ(Guard(), 1) << "counts again from 0: the new placement made one attempt in that row";
}

INSTANTIATE_TEST_SUITE_P(, RowGuardAt101,
                         ::testing::Values(GuardCase{"Row8", 8, 0, 100}, GuardCase{"Row8CountCarried", 8, 60, 40},
                                           GuardCase{"Row7", 7, 0, 100}, GuardCase{"Row7CountCarried", 7, 99, 1}),
                         ::testing::PrintToStringParamName());
