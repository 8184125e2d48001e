// What the tests of the pause read off a terminal, and their fixture: a
// child process on a terminal. POSIX only.
#pragma once

#include "child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <termios.h>
#include <thread>
#include <utility>
#include <vector>

// What the pause shows, and waits behind.
inline constexpr char kPrompt[] = "Press any key to continue . . . ";

inline bool SameSettings(const termios& x, const termios& y) {
    return x.c_iflag == y.c_iflag && x.c_oflag == y.c_oflag && x.c_cflag == y.c_cflag && x.c_lflag == y.c_lflag &&
           std::memcmp(x.c_cc, y.c_cc, sizeof x.c_cc) == 0;
}

// A pause alone, ended by a key: status 0, and the terminal showed the
// prompt and then only its line end.
inline ::testing::AssertionResult PauseEndedByAKey(const Ending& end) {
    ::testing::AssertionResult ended = EndedByItself(end);
    if (!ended) return ended;
    if (end.out != std::string(kPrompt) + "\r\n")
        return ::testing::AssertionFailure() << "it showed \"" << end.out << "\"";
    return ::testing::AssertionSuccess();
}

// Whether the terminal on `fd` is out of line mode, echo, signal keys and
// flow control within `seconds`.
inline bool TerminalTaken(int fd, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        termios now;
        if (tcgetattr(fd, &now) == 0 && (now.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (now.c_iflag & IXON) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// A child on a terminal, whose settings when it started are found_:
// ChildSpec::prepare_terminal notes them there.
class OnTerminal : public ::testing::Test {
protected:
    void StartChild(const ChildSpec& spec) { child_.emplace(Start(spec)); }
    // Runs `run`, a function of the test's, in the child, standard input its
    // terminal and standard output as `out` says, the leader of a session of
    // its own; or as `spec` says the rest (spec.run, its job, the signals it
    // is started with).
    void StartFunction(Out out, std::function<void()> run) {
        ChildSpec spec;
        spec.out = out;
        spec.run = std::move(run);
        StartFunction(std::move(spec));
    }
    void StartFunction(ChildSpec spec) {
        spec.in = In::Terminal;
        spec.prepare_terminal = [this](int t) { tcgetattr(t, &found_); };
        StartChild(spec);
    }
    // Waits for the end, which must leave the terminal's settings as found,
    // or as expected.
    Ending EndLeavingTheSettingsFound() { return EndLeavingTheSettings(found_); }
    Ending EndLeavingTheSettings(const termios& expected) {
        Ending end = Finish(child(), 10);
        EXPECT_FALSE(end.timed_out) << "the child did not end";
        EXPECT_TRUE(SameSettings(expected, end.terminal_left)) << "terminal settings changed";
        return end;
    }

    Child& child() { return *child_; }
    // The terminal, to read and set its settings.
    int terminal() { return child_->terminal_slave.get(); }

    std::optional<Child> child_;
    termios found_{};
};
