// The stand-ins that the test build of the platform layer (platform_seam,
// compiled with OS_SEAM) calls in place of the system (platform/os_seam.h).
// Each passes the call on as it is, unless the test says otherwise here:
//   time           the second in the environment's HELD_CLOCK, where that is
//                  set: the test copies of the programs (<program>_held) and
//                  the benchmarks draw alike from one run to the next
//   clock_gettime  the monotonic clock stands still while monotonic_held is
//   read           the next reads_answering_eagain reads fail with EAGAIN
//   tcgetattr      the first after a read that returned bytes raises
//                  signal_after_a_key, where it is set: a signal that comes
//                  as the pause gives the settings back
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
extern int signal_after_a_key;
#endif
}  // namespace seam
