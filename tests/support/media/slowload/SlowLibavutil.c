// A libavutil that takes its time to load: it carries libavutil's soname and version node, needs the
// real library (under another name beside it: tests/support/CMakeLists.txt) and sleeps in its
// initialiser, which runs under the loader's lock, for ORBILUME_TEST_SLOW_LOAD_SECONDS (6 when unset),
// after creating the file ORBILUME_TEST_SLOW_LOAD_MARK.
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

__attribute__((constructor)) static void LoadSlowly(void) {
    const char* mark = getenv("ORBILUME_TEST_SLOW_LOAD_MARK");
    if (mark) {
        const int fd = open(mark, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    const char* seconds = getenv("ORBILUME_TEST_SLOW_LOAD_SECONDS");
    struct timespec left = {seconds ? atoi(seconds) : 6, 0};
    while (nanosleep(&left, &left) != 0) {
    }
}

// At the process's end, after what the program writes: sleeps for ORBILUME_TEST_SLOW_UNLOAD_SECONDS
// (none when unset), a finaliser that holds the exit.
__attribute__((destructor)) static void UnloadSlowly(void) {
    const char* seconds = getenv("ORBILUME_TEST_SLOW_UNLOAD_SECONDS");
    struct timespec left = {seconds ? atoi(seconds) : 0, 0};
    while (nanosleep(&left, &left) != 0) {
    }
}

// The version node's one symbol.
void orbilume_slow_libavutil(void) {}
