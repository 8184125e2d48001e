// Reads what a run wrote to standard output and checks it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

extern const char kBanner[];  // "Prosze czekac!!!\n"

struct Output {
    std::vector<std::size_t> banners;           // offset of each banner
    std::vector<std::pair<int, int>> attempts;  // (column, row) of each progress line
    std::vector<std::size_t> attempts_before;   // attempts written before each banner
    std::vector<std::string> boards;            // board lines, without "\n"
    std::string rest;                           // whatever follows the 16 board lines
};

// Banners and progress lines in any order, then 16 board lines, then the rest.
// Fails when the output does not have that shape.
::testing::AssertionResult Parse(const std::string& text, Output& result);

// The boards of a completed placement: eight lines "00000000", then eight
// lines of seven 3s and one 1 with no two queens on a column or diagonal.
::testing::AssertionResult ValidBoards(const Output& o);

// Column of the queen in each row of the queen board, 1 to 8.
std::vector<int> QueenColumns(const Output& o);

// A file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
