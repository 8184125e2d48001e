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
    int taken;   // attempts on a taken square in that row
    bool trips;  // whether the next attempt trips the guard
};

void PrintTo(const GuardCase& t, std::ostream* os) { *os << t.name; }

class RowGuard : public Guards, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(RowGuard, HundredFirstAttemptInItsRowClearsAndRestartsWithoutDrawing) {
    const GuardCase& t = GetParam();
    int& guard = t.row == 8 ? dlao : dlao2;
    int& other = t.row == 8 ? dlao2 : dlao;
    guard = t.preset;
    other = 37;

    for (int r = 1; r < t.row; r++) fake::columns({kSolution[r - 1]});
    fake::columns({kTakenColumn}, t.taken);
    if (!t.trips) {
        for (int r = t.row; r <= 8; r++) fake::columns({kSolution[r - 1]});
    }
    ScriptSolution();  // for the placement after a restart

    const long draws_before_restart = t.row - 1 + t.taken;
    const int other_before_restart = 37 + (t.row == 8 ? 1 : 0);  // row 7's one attempt
    fake::at_draw(draws_before_restart, [&] {
        if (!t.trips) return;
        EXPECT_EQ(guard, 0);
        EXPECT_EQ(other, other_before_restart) << "the other guard must not be reset";
        EXPECT_EQ(licznik, draws_before_restart) << "licznik must not be reset";
        ASSERT_EQ(fake::commands.size(), 1u);
        EXPECT_EQ(fake::commands[0].line, "clear");
    });

    Output o = Run();
    ASSERT_TRUE(ValidBoards(o));
    EXPECT_EQ(QueenColumns(o), kSolution) << "a tripped guard must not take a draw";

    if (!t.trips) {
        EXPECT_EQ(o.banners.size(), 1u);
        EXPECT_EQ(guard, t.preset + t.taken + 1) << "the last attempt was still counted and tested";
        EXPECT_TRUE(fake::commands.empty());
        return;
    }
    EXPECT_TRUE(fake::checked);
    ASSERT_EQ(o.banners.size(), 2u);
    EXPECT_EQ(o.attempts_before[1], static_cast<std::size_t>(draws_before_restart))
        << "a tripped guard writes no progress line";
    ASSERT_EQ(fake::commands.size(), 1u);
    EXPECT_EQ(fake::commands[0].flushed, o.banners[1]) << "output before the clear must be flushed";
    EXPECT_EQ(guard, 1) << "counts again from 0: the new placement made one attempt in that row";
}

INSTANTIATE_TEST_SUITE_P(Rows, RowGuard,
                         ::testing::Values(GuardCase{"Row8HundredthIsTested", 8, 0, 99, false},
                                           GuardCase{"Row8HundredFirstRestarts", 8, 0, 100, true},
                                           GuardCase{"Row8CountsAcrossPlacements", 8, 60, 40, true},
                                           GuardCase{"Row7HundredthIsTested", 7, 0, 99, false},
                                           GuardCase{"Row7HundredFirstRestarts", 7, 0, 100, true},
                                           GuardCase{"Row7CountsAcrossPlacements", 7, 99, 1, true}),
                         ::testing::PrintToStringParamName());
