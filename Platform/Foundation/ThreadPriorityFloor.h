#pragma once

// A floor under the scheduling priority of every thread of the process. A process can end only when
// each of its threads has run once more, and a thread at nice 19 gets about 1/70 of a core beside
// one busy process: on a loaded machine such a thread (a library's background writer) holds the
// exit for seconds. Once installed, a request to put a thread above kLowestNice or into SCHED_BATCH
// or SCHED_IDLE fails with EPERM; the thread keeps its priority. Other requests pass unchanged.
//
// Installed through a seccomp filter, so it holds for every caller (the C library's wrappers,
// nice(), raw system calls) and cannot be removed. The filter and the no-new-privileges flag it
// needs pass to threads made afterwards and to child processes: a program started from here cannot
// gain privileges through a set-user-ID file and runs under the same floor.
namespace plat::ThreadPriorityFloor {

// The highest nice value a thread may take.
constexpr int kLowestNice = 10;

// Installs the floor for the calling thread and the threads it makes from now on; call before the
// first thread starts. False (errno set) where the kernel refuses or the architecture is unknown.
[[nodiscard]] bool Install();

}  // namespace plat::ThreadPriorityFloor
