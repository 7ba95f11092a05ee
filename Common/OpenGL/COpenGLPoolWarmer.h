#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

// Makes offscreen contexts of the shared group on a thread of its own and hands them to
// COpenGLContextPool, so that the first owners (a show's mix and previews at start-up) take one
// instead of each waiting for a context to be made (tens of milliseconds on a software driver).
// Made once the shared context is set; destroyed before it goes, stopping after the context in the
// making.
class COpenGLPoolWarmer {
public:
    explicit COpenGLPoolWarmer(size_t count);
    ~COpenGLPoolWarmer();
    COpenGLPoolWarmer(const COpenGLPoolWarmer&) = delete;
    COpenGLPoolWarmer& operator=(const COpenGLPoolWarmer&) = delete;

    // Returns once the contexts are in the pool, or the warmer stopped.
    void Wait();

private:
    void Run(size_t count);

    std::atomic<bool> fStop{false};
    std::thread fThread;
};
