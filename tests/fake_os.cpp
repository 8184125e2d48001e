/*
 * Answers the engine's platform calls from memory, through globals that a test scripts beforehand
 * and inspects afterwards. These outlive a single test, so reset has to run between tests.
 */
#include "fake_os.h"

#include "os.h"

#include <cstdlib>
#include <utility>

namespace fake {

std::int64_t clock;
std::deque<int> draws;
std::vector<unsigned> seeds;
std::vector<long> seeded_after;
long draws_made;
std::vector<Command> commands;
std::string out;
std::size_t flushed;
std::function<void()> on_draw;
bool checked;

void reset() {
    clock = 1;
    draws.clear();
    seeds.clear();
    seeded_after.clear();
    draws_made = 0;
    commands.clear();
    out.clear();
    flushed = 0;
    on_draw = nullptr;
    checked = false;
}

void at_draw(long n, std::function<void()> check) {
    on_draw = [n, check = std::move(check)] {
        if (draws_made != n) return;
        checked = true;
        check();
    };
}

void columns(std::initializer_list<int> cols, int times) {
    // The engine turns a drawn value v into column v % 8 + 1, so column 5 is scripted as 4.
    for (int col : cols)
        for (int i = 0; i < times; i++) draws.push_back(col - 1);
}

}  // namespace fake

std::int64_t os_time() { return fake::clock; }

void os_srand(unsigned seed) {
    fake::seeds.push_back(seed);
    fake::seeded_after.push_back(fake::draws_made);
    std::srand(seed);
}

// Past the script, the real generator goes on from the last seed, so that an
// unscripted placement still ends the way a real one does.
int os_rand() {
    // Runs before the count goes up, so a check set for draw 0 still sees draws_made at 0; it may
    // even script the value this draw returns.
    if (fake::on_draw) fake::on_draw();
    fake::draws_made++;
    if (fake::draws.empty()) return std::rand();
    int v = fake::draws.front();
    fake::draws.pop_front();
    return v;
}

void os_write(const char* s, std::size_t n) { fake::out.append(s, n); }

void os_flush() { fake::flushed = fake::out.size(); }

void os_system(const char* command) {
    // Flushing first makes the recorded offset cover all output written before the command.
    os_flush();
    fake::commands.push_back({command, fake::flushed});
}
