// The pause in the platform layer's test build, whose calls into the system
// a test replaces (tests/seam.h), in a child process on a terminal: under a
// monotonic clock that stands still, with reads of the terminal that come
// back empty-handed, and with a signal at a chosen step.
#include "os.h"
#include "os_seam.h"
#include "seam.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

class SeamPause : public OnTerminal {
protected:
    // Once the pause waits on the terminal, a key ends it with status 0 and
    // the prompt and its line end shown.
    Ending AKeyEndsIt() {
        EXPECT_TRUE(TerminalTaken(terminal())) << "the pause did not take the terminal";
        Type(child(), "x");
        Ending end = EndLeavingTheSettingsFound();
        EXPECT_TRUE(PauseEndedByAKey(end));
        return end;
    }
};

// A test tool may hold the monotonic clock still, as this child does; a gap
// with nothing read still ends the key.
TEST_F(SeamPause, AKeyEndsItUnderAMonotonicClockThatStandsStill) {
    StartFunction(Out::Terminal, [] {
        seam::monotonic_held = true;
        struct timespec before, after;
        os_seam_clock_gettime(CLOCK_MONOTONIC, &before);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        os_seam_clock_gettime(CLOCK_MONOTONIC, &after);
        if (after.tv_nsec != before.tv_nsec || after.tv_sec != before.tv_sec) _exit(125);  // not held
        os_system("pause");
    });
    AKeyEndsIt();
}

// A read that finds nothing though the terminal said it had bytes (another
// reader of the terminal took them first) is not the end of the wait: the
// pause sleeps again, reads the key and leaves nothing of it.
TEST_F(SeamPause, AReadThatFindsNothingIsNotTheEnd) {
    StartFunction(Out::Terminal, [] {
        seam::reads_answering_eagain = 3;
        os_system("pause");
    });
    EXPECT_EQ(AKeyEndsIt().terminal_unread, "") << "the key was left: the pause ended at the empty read";
}

// A signal that comes just as the pause gives the settings back, after the
// key, ends the program only once they are back: here it is raised from
// within the last look at the settings.
TEST_F(SeamPause, ASignalAsTheSettingsAreGivenBackWaitsForThem) {
    StartFunction(Out::Terminal, [] {
        seam::raise_at.signal = SIGTERM;
        seam::raise_at.call = "tcgetattr";
        seam::raise_at.from = seam::Step::kKey;
        os_system("pause");
    });
    ASSERT_TRUE(TerminalTaken(terminal())) << "the pause did not take the terminal";
    Type(child(), "x");
    EXPECT_EQ(EndLeavingTheSettingsFound().signal, SIGTERM);
}

// A signal that comes just as the pause has set its own settings, before it
// has noted that they are on the terminal, ends the program only once they
// are back: here it is raised as the write of the settings returns.
TEST_F(SeamPause, ASignalAsTheTerminalIsTakenWaitsUntilItCanGiveItBack) {
    StartFunction(Out::Terminal, [] {
        seam::raise_at.signal = SIGTERM;
        seam::raise_at.call = "tcsetattr";
        seam::raise_at.after = true;
        os_system("pause");
    });
    EXPECT_EQ(EndLeavingTheSettingsFound().signal, SIGTERM);
}
