// What the tests of the built programs on Linux share: the programs and
// their test copies, a stand-in for clear, a run at a held second, and what
// an ending must be.
#pragma once

#include "child.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A second at which, with glibc's generator, the first placements of both
// programs get stuck, so that they restart before they finish.
inline constexpr std::time_t kRestartingSecond = 1;

// A program by its test copy, whose clock reads HELD_CLOCK; the pause's
// tests run ombrin itself (OMBRIN_PATH).
struct Program {
    const char* name;
    const char* held;
};
inline const Program kPrograms[] = {{"ombrin", OMBRIN_HELD_PATH}, {"tavrel", TAVREL_HELD_PATH}};

inline void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// A stand-in for `clear`, first on PATH: it prints nothing and notes, a line a
// call, how many bytes of output stood in the file when it was called and
// the signals it started with ignored; then it runs `then`, shell commands
// of the test's, in the folder it stands in ("$here").
class StandInClear {
public:
    struct Call {
        std::size_t output_size;
        unsigned long long ignored;  // mask: bit n - 1 for signal n
    };

    explicit StandInClear(const std::string& then = "") : dir_(TempDir()) {
        std::ofstream script(dir_ + "/clear");
        script << "#!/bin/sh\n"
                  "here=$(dirname \"$0\")\n"
                  "n=$(stat -L -c %s /proc/$$/fd/1)\n"
                  "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
                  "echo \"$n $ign\" >> \"$here/calls\"\n"
               << then << "\n";
        script.close();
        chmod((dir_ + "/clear").c_str(), 0755);
    }
    ~StandInClear() {
        for (const char* f : {"clear", "calls", "busy"}) unlink((dir_ + "/" + f).c_str());
        rmdir(dir_.c_str());
    }
    StandInClear(const StandInClear&) = delete;
    StandInClear& operator=(const StandInClear&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path() const {
        const char* path = std::getenv("PATH");
        return "PATH=" + dir_ + ":" + (path ? path : "/usr/bin:/bin");
    }
    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        std::ifstream in(dir_ + "/calls");
        std::size_t n;
        std::string ignored;
        while (in >> n >> ignored) calls.push_back({n, std::stoull(ignored, nullptr, 16)});
        return calls;
    }
    std::vector<std::size_t> OutputSizes() const {
        std::vector<std::size_t> sizes;
        for (const Call& call : Calls()) sizes.push_back(call.output_size);
        return sizes;
    }

private:
    std::string dir_;
};

// A run of a program's test copy at a held second, with the stand-in clear
// first on PATH.
inline ChildSpec HeldRun(const Program& program, const StandInClear& clear, std::time_t second = kRestartingSecond) {
    ChildSpec spec;
    spec.path = program.held;
    spec.extra_env = {clear.Path()};
    spec.held_clock = second;
    return spec;
}

inline Ending RunToTheEnd(const ChildSpec& spec) {
    Child child = Start(spec);
    return Finish(child);
}

// Its output ends with the prompt and the line end that follows the pause,
// as a pipe or a file holds it ("\n"), or as a terminal shows it ("\r\n").
inline ::testing::AssertionResult EndsWithThePrompt(const std::string& out, const char* line_end = "\n") {
    const std::string end = std::string(kPrompt) + line_end;
    if (out.size() >= end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the output ends with \""
                                         << out.substr(out.size() < end.size() ? 0 : out.size() - end.size()) << "\"";
}
