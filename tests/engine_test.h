// What the unit tests of the engine share: a fixture that puts the engine and
// the stand-in platform layer back to their start-up state, and a solution.
#pragma once

#include "engine.h"
#include "fake_os.h"
#include "output_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// A solution, row 1 first. Its row-1 column is taken in every later row.
inline const std::vector<int> kSolution = {1, 5, 8, 6, 3, 7, 2, 4};
inline const int kTakenColumn = 1;

inline void ScriptSolution() {
    for (int col : kSolution) fake::columns({col});
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(tab, 0, sizeof tab);
        std::memset(c, 0, sizeof c);
        znaleziono = false;
        a = licznik = dlao = dlao2 = 0;
        fake::reset();
    }

    // Runs the placement and reads its output.
    Output Run() {
        Rozlokuj();
        Output o;
        EXPECT_TRUE(Parse(fake::out, o));
        return o;
    }
};
