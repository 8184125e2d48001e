// The one seam through which a test makes a call of the platform layer into
// the system fail, or answer as the test chooses: each call that a test may
// need to replace is written OS_CALL(name). The programs call the system
// directly. A test build of the platform files, compiled with OS_SEAM, calls
// the stand-in os_seam_<name> instead, of the same type, declared below and
// defined by the test (tests/seam.cpp). Nothing outside platform/ sees it but
// the tests and benchmarks.
//
// A stand-in replaces the call where the platform file makes it, so that it
// works alike for every platform and every kind of link: a static program's,
// and a DLL import on Windows, which a function of the same name elsewhere
// in the program would not replace.
#pragma once

#ifdef OS_SEAM

#include <ctime>

#define OS_CALL(name) os_seam_##name

std::time_t os_seam_time(std::time_t* out);

#ifdef _WIN32
#include <windows.h>

BOOL WINAPI os_seam_WriteFile(HANDLE handle, LPCVOID bytes, DWORD n, LPDWORD written, LPOVERLAPPED overlapped);
#else
#include <sys/types.h>
#include <time.h>

#include <termios.h>

ssize_t os_seam_read(int fd, void* bytes, size_t n);
int os_seam_clock_gettime(clockid_t clock, struct timespec* t);
int os_seam_tcgetattr(int fd, struct termios* settings);
#endif

#else

#define OS_CALL(name) name

#endif
