// Everything the program takes from outside itself goes through these few
// calls: the calendar clock, the run-time library's generator, standard output
// and the command processor. The engine and the shell use nothing else, so a
// test can link a stand-in for this layer and hold the clock, script the
// draws, record the commands and capture the output.
//
// os.cpp holds what every platform shares; what differs is behind
// os_common.h: the clock, the write call behind standard output and the
// command processor, in os_win.cpp on Windows, and on POSIX in os_posix.cpp,
// with the pause in pause_posix.cpp. A build links the files of one
// platform. Every call they make into the system goes through os_seam.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Calendar time in whole seconds since 1970-01-01 00:00 UTC, as std::time
// counts it, 64 bits wide on every platform so that it holds past January
// 2038: std::time on POSIX (a 64-bit time_t: CMakeLists.txt asks a 32-bit
// glibc for one), GetSystemTimeAsFileTime on Windows, whose C run time's time
// is 32 bits wide in 32-bit programs.
std::int64_t os_time();

// Seed the run-time library's pseudo-random generator (std::srand).
void os_srand(unsigned seed);

// Next value of the run-time library's generator (std::rand), never negative.
int os_rand();

// Append bytes to standard output. They are buffered: nothing is promised to
// reach the stream until os_flush or os_system.
void os_write(const char* s, std::size_t n);

// Hand everything written so far to standard output, as std::flush does.
// Write failures are ignored.
void os_flush();

// Flush standard output, then hand a command line to the platform's command
// processor and wait for it. The result is not reported: a command that is
// unknown or fails changes nothing for the caller. Windows's command
// processor knows "pause"; on POSIX, where /bin/sh does not, the platform
// layer answers "pause" itself (pause_posix.cpp). There, SIGINT or SIGQUIT
// (Ctrl-C, Ctrl-\) while a command runs ends the program by that signal once
// the command processor has ended, unless the program ignores it.
void os_system(const char* command);
