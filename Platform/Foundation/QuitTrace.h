#pragma once

// Marks of a quit's teardown, for finding where a slow quit spends its time. With ORBILUME_QUIT_TRACE
// set (non-empty), each mark writes "orbilume quit-trace <phase> <monotonic ms> <cpu ms>" to standard
// error: CLOCK_MONOTONIC (as a launcher reads it) and the process's CPU time (every thread's). The
// signal's own moment is kept by the handler and written with the next mark. Without the variable a
// mark costs one flag test.
namespace plat::QuitTrace {

// From a signal handler: keeps the moment the quit's signal arrived. Async-signal-safe.
void SignalSeen();
// Any thread; the phase is a string literal.
void Mark(const char* phase);

}  // namespace plat::QuitTrace
