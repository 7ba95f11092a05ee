#pragma once

// Marks of the program's start, for timing it from outside. With ORBILUME_STARTUP_TRACE naming a
// file, each mark appends "<name> <ms> <cpu ms>" once: the milliseconds counted on CLOCK_MONOTONIC
// from ORBILUME_STARTUP_T0_NS (the launcher's clock reading before it started the program), else
// from the first mark, then the process's CPU time (every thread's). Without the variable a mark
// costs one flag test. Any thread.
namespace StartupTrace {

void Mark(const char* name);

}  // namespace StartupTrace
