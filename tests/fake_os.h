// A stand-in for the platform layer, linked into the unit tests in place of
// platform/: a clock that reads what the test says, scripted generator values,
// recorded seeds and command lines, and captured output.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace fake {

struct Command {
    std::string line;
    std::size_t flushed;  // bytes of output already flushed when it was handed over
};

extern std::int64_t clock;              // what os_time answers
extern std::deque<int> draws;           // os_rand answers these first, in order
extern std::vector<unsigned> seeds;     // every os_srand, in order
extern std::vector<long> seeded_after;  // how many draws had been made at each os_srand
extern long draws_made;
extern std::vector<Command> commands;  // every os_system, in order
extern std::string out;                // everything written
extern std::size_t flushed;            // how much of `out` has been flushed
extern std::function<void()> on_draw;  // runs at every os_rand, before it answers

// Back to a clock at one second, no script, nothing recorded.
void reset();

// Runs `check` at draw number n (0 for the first), before it answers, in
// place of on_draw; `checked` tells afterwards whether that draw came.
void at_draw(long n, std::function<void()> check);
extern bool checked;

// Scripts draws that give these columns (1 to 8), each `times` times.
void columns(std::initializer_list<int> cols, int times = 1);

}  // namespace fake
