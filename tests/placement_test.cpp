// The real placement routine, run against the stand-in platform layer.
// Built once per deliverable: tavrel's build must behave the same wherever its
// row guards do not trip, except that it clears the console before a restart.
#include "engine_test.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef ROW_GUARDS
static const std::vector<std::string> kCommandsPerRestart = {"clear"};
#else
static const std::vector<std::string> kCommandsPerRestart = {};
#endif

static bool AllThrees(const std::int32_t board[9][9]) {
    for (int i = 0; i <= 8; i++)
        for (int j = 0; j <= 8; j++)
            if (board[i][j] != 3) return false;
    return true;
}

using Placement = EngineTest;

TEST_F(Placement, WritesBannerEveryAttemptAndBothBoards) {
    // Row 2 draws a taken column, then a square on row 1's queen's diagonal.
    fake::columns({1, 1, 2, 5, 8, 6, 3, 7, 2, 4});
    std::size_t flushed_at_first_draw = 0;
    fake::at_draw(0, [&] { flushed_at_first_draw = fake::flushed; });
    Rozlokuj();

    EXPECT_EQ(fake::out,
              "Prosze czekac!!!\n"
              "1--1\r1--2\r2--2\r5--2\r8--3\r6--4\r3--5\r7--6\r2--7\r4--8\r"
              "00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n"
              "13333333\n33331333\n33333331\n33333133\n33133333\n33333313\n31333333\n33313333\n");
    EXPECT_EQ(flushed_at_first_draw, std::strlen("Prosze czekac!!!\n"))
        << "the banner must reach the stream before the first attempt";
    EXPECT_EQ(fake::flushed, fake::out.size()) << "the boards must reach the stream before it returns";
    EXPECT_EQ(licznik, 10);
    EXPECT_EQ(a, 4);
    EXPECT_FALSE(znaleziono);
    EXPECT_TRUE(fake::commands.empty());
}

// ---- Seeding ------------------------------------------------------------------

TEST_F(Placement, SeedsOnceFromLow32BitsOfClock) {
    fake::clock = 0x123456789LL;
    Run();
    ASSERT_EQ(fake::seeds, std::vector<unsigned>{0x23456789u});
    EXPECT_EQ(fake::seeded_after[0], 0) << "seeded after a draw";
}

TEST_F(Placement, HeldClockFinishesOnOneSequence) {
    // Every draw, across the restarts that the generator's sequence leads
    // to, continues the one sequence started by the single seed.
    fake::clock = 1;
    Output o = Run();
    ASSERT_TRUE(ValidBoards(o));
    EXPECT_EQ(fake::seeds.size(), 1u);
    EXPECT_EQ(o.rest, "");
    EXPECT_EQ(fake::commands.size(), kCommandsPerRestart.size() * (o.banners.size() - 1));

    std::srand(1);
    for (std::size_t i = 0; i < o.attempts.size(); i++)
        ASSERT_EQ(o.attempts[i].first, std::rand() % 8 + 1) << "attempt " << i + 1;
}

// ---- Drawing a column -------------------------------------------------------

struct DrawCase {
    int value;
    int column;
};

void PrintTo(const DrawCase& t, std::ostream* os) { *os << t.value << " -> column " << t.column; }

class Draw : public Placement, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(Draw, ColumnIsValueMod8Plus1) {
    fake::draws.push_back(GetParam().value);
    Output o = Run();
    ASSERT_FALSE(o.attempts.empty());
    EXPECT_EQ(o.attempts[0], std::make_pair(GetParam().column, 1));
}

INSTANTIATE_TEST_SUITE_P(, Draw,
                         ::testing::Values(DrawCase{0, 1}, DrawCase{7, 8}, DrawCase{8, 1}, DrawCase{13, 6},
                                           DrawCase{2147483647, 8}),
                         [](const auto& info) { return "Value" + std::to_string(info.param.value); });

// ---- Marking ------------------------------------------------------------------

class Queens : public Placement, public ::testing::WithParamInterface<std::vector<int>> {};

// Queens stand in the first rows at the given columns; every square of the
// availability board must then be taken exactly when one of them shares its
// row or column or sees it on a diagonal below.
TEST_P(Queens, TakeRowColumnAndLowerDiagonals) {
    const std::vector<int>& queens = GetParam();
    for (int col : queens) fake::columns({col});

    std::int32_t seen_tab[9][9], seen_c[9][9];
    const long next_row_first_draw = static_cast<long>(queens.size());
    fake::at_draw(next_row_first_draw, [&] {
        std::memcpy(seen_tab, tab, sizeof tab);
        std::memcpy(seen_c, c, sizeof c);
    });
    Run();
    if (queens.size() == 8) {
        std::memcpy(seen_tab, tab, sizeof tab);
        std::memcpy(seen_c, c, sizeof c);
    }

    for (int i = 0; i <= 8; i++)
        for (int j = 0; j <= 8; j++) {
            bool queen = false, attacked = false;
            for (int r = 1; r <= int(queens.size()); r++) {
                int k = queens[r - 1];
                queen |= i == r && j == k;
                attacked |= i >= 1 && j >= 1 && (i == r || j == k || (i > r && std::abs(j - k) == i - r));
            }
            EXPECT_EQ(seen_tab[i][j], attacked ? 0 : 3) << "tab[" << i << "][" << j << "]";
            EXPECT_EQ(seen_c[i][j], queen ? 1 : 3) << "c[" << i << "][" << j << "]";
        }
}

INSTANTIATE_TEST_SUITE_P(, Queens,
                         ::testing::Values(std::vector<int>{1}, std::vector<int>{4}, std::vector<int>{8},
                                           std::vector<int>{6, 8, 2},  // ends with a queen at (3, 2)
                                           kSolution),
                         [](const auto& info) {
                             std::string name = "At";
                             for (int col : info.param) name += std::to_string(col);
                             return name;
                         });

// ---- The attempt limit ------------------------------------------------------
//
// Rows 1 to 7 use 99990 attempts, 99983 of them spent on a taken square in
// row 2, which leaves row 8 exactly ten tested attempts: after the given
// number of draws of a taken square there, a free one, which the placement
// ends on if that draw is tested.
static void ScriptRowEightAtTheLimit(int taken_in_row_8) {
    fake::columns({1});
    fake::columns({kTakenColumn}, 99983);
    fake::columns({5, 8, 6, 3, 7, 2});
    fake::columns({kTakenColumn}, taken_in_row_8);
    fake::columns({4});
    ScriptSolution();  // for the placement after a restart
}

TEST_F(Placement, Attempt100000IsStillTested) {
    ScriptRowEightAtTheLimit(9);
    Output o = Run();
    ASSERT_TRUE(ValidBoards(o));
    EXPECT_EQ(fake::seeds.size(), 1u);
    EXPECT_EQ(o.banners.size(), 1u);
    EXPECT_EQ(licznik, 100000);
    EXPECT_TRUE(fake::commands.empty());
}

TEST_F(Placement, Attempt100001RestartsWithoutTest) {
    ScriptRowEightAtTheLimit(10);
    const long restart_draw = 100001;  // the draw after the one that tripped
    fake::at_draw(restart_draw, [&] {
        EXPECT_EQ(licznik, 0);
        EXPECT_FALSE(znaleziono);
        EXPECT_TRUE(AllThrees(tab));
        EXPECT_TRUE(AllThrees(c));
    });
    Output o = Run();
    ASSERT_TRUE(ValidBoards(o));
    EXPECT_EQ(fake::seeds.size(), 1u);
    EXPECT_TRUE(fake::checked);
    ASSERT_EQ(o.banners.size(), 2u);
    EXPECT_EQ(o.attempts_before[1], 100001u);
    EXPECT_EQ(o.attempts[100000], std::make_pair(4, 8)) << "the tripping attempt still writes its line";
    EXPECT_EQ(licznik, 8);
    EXPECT_EQ(QueenColumns(o), kSolution);
#ifdef ROW_GUARDS
    // The row guards count every attempt in their rows, across the restart
    // that licznik caused.
    int row7 = 0, row8 = 0;
    for (const auto& attempt : o.attempts) {
        row7 += attempt.second == 7;
        row8 += attempt.second == 8;
    }
    EXPECT_EQ(dlao2, row7);
    EXPECT_EQ(dlao, row8);
#endif
    ASSERT_EQ(fake::commands.size(), kCommandsPerRestart.size());
    for (std::size_t i = 0; i < fake::commands.size(); i++) {
        EXPECT_EQ(fake::commands[i].line, kCommandsPerRestart[i]);
        EXPECT_EQ(fake::commands[i].flushed, o.banners[1]) << "output before the command must be flushed";
    }
}
