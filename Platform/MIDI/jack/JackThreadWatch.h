#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>
#include <vector>

namespace plat {

// Whether a thread libjack started has ended. libjack's close cancels its client's notification
// thread; cancelled while it holds libjack's own lock (it takes one around another client's
// removal), the close then waits on that lock for good. A client whose server went is closed only
// once that thread has ended by itself.
class JackThreadWatch {
public:
    using Ended = std::shared_ptr<const std::atomic<bool>>;

    // The threads libjack starts on this thread while the object lives, in order.
    JackThreadWatch();
    ~JackThreadWatch();
    JackThreadWatch(const JackThreadWatch&) = delete;
    JackThreadWatch& operator=(const JackThreadWatch&) = delete;

    // The last one started (a client's open starts its notification thread last); null for none.
    Ended Last() const;

private:
    std::vector<std::shared_ptr<std::atomic<bool>>> fStarted;
    JackThreadWatch* fOuter = nullptr;

    static int Create(pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*),
                      void* arg);
    static void* Trampoline(void* start);
};

}  // namespace plat
