// Between os_posix.cpp, which writes standard output and runs the command
// processor, and pause_posix.cpp, the pause that os_run answers "pause" with.
// POSIX only.
#pragma once

// SIGPIPE: ignored for the program's own writes from the first write or the
// pause on, so that a reader that goes away does not end the program. Until
// then it is as the program was started with it, which is what commands are
// handed.
void os_ignore_sigpipe();

// Whether the program was started with SIGPIPE ignored.
bool os_sigpipe_started_ignored();

// The prompt, one key on the terminal where the prompt is seen, and a line
// end, each written at once: standard output has been flushed before.
void os_pause();
