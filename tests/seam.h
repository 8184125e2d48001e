// The stand-ins that the test build of the platform layer (platform_seam,
// compiled with OS_SEAM) calls in place of the system (platform/os_seam.h).
// Each passes the call on as it is, unless the test says otherwise here:
//   time, on Windows GetSystemTimeAsFileTime
//                  the second in the environment's HELD_CLOCK, where that is
//                  set: the test copies of the programs (<program>_held) and
//                  the benchmarks draw alike from one run to the next
//   clock_gettime  the monotonic clock stands still while monotonic_held is
//   read           the next reads_answering_eagain reads fail with EAGAIN
//   tcgetpgrp, tcgetattr, tcsetattr, tcdrain, tcflush
//                  the terminal's calls: each raises raise_at.signal where
//                  it is the step raise_at names, as a stop or a signal
//                  that lands between two of the pause's steps
//   WriteFile      write_file takes the call, where it is set
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace seam {
#ifdef _WIN32
extern BOOL(WINAPI* write_file)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
#else
extern bool monotonic_held;
extern int reads_answering_eagain;

// A signal raised once, before the `nth` call into the terminal (or as it
// returns, `after`), counting the calls named `call`, or all of them where
// it is null, from `from` on.
struct Step {
    // Where the calls are counted from: the start; the prompt (the first
    // write to standard output); the key (the first read that returned
    // bytes).
    enum From { kStart, kPrompt, kKey };
    int signal = 0;  // 0: none
    int nth = 1;
    const char* call = nullptr;
    bool after = false;
    From from = kStart;
};
extern Step raise_at;
#endif
}  // namespace seam
