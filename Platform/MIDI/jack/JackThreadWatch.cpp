/*
 * Hooks libjack's thread creation so that each thread started through it carries a shared flag
 * that is set when it ends. The innermost watch on the creating thread, found through a
 * thread-local pointer, collects these flags in order. Watches nest, so they must be destroyed in
 * reverse order on the thread that made them.
 */
#include "Platform/MIDI/jack/JackThreadWatch.h"

#include <jack/jack.h>
#include <jack/thread.h>
#include <pthread.h>

#include <mutex>

namespace plat {

namespace {

thread_local JackThreadWatch* tWatch = nullptr;

struct Start {
    void* (*function)(void*);
    void* arg;
    std::shared_ptr<std::atomic<bool>> ended;
};

void MarkEnded(void* start) {
    Start* s = static_cast<Start*>(start);
    s->ended->store(true);
    delete s;
}

}  // namespace

JackThreadWatch::JackThreadWatch() : fOuter(tWatch) {
    static std::once_flag installed;
    // Installed once and left in place: with no watch alive, Create still starts the thread but
    // records nothing.
    std::call_once(installed, [] { jack_set_thread_creator(&JackThreadWatch::Create); });
    tWatch = this;
}

JackThreadWatch::~JackThreadWatch() {
    tWatch = fOuter;
}

JackThreadWatch::Ended JackThreadWatch::Last() const {
    return fStarted.empty() ? nullptr : fStarted.back();
}

int JackThreadWatch::Create(pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*),
                            void* arg) {
    auto* start = new Start{function, arg, std::make_shared<std::atomic<bool>>(false)};
    // Copied before the thread starts, because a short thread may delete start before
    // pthread_create returns here.
    const auto ended = start->ended;
    const int r = pthread_create(thread, attributes, &JackThreadWatch::Trampoline, start);
    if (r != 0) {
        delete start;
        return r;
    }
    if (tWatch) tWatch->fStarted.push_back(ended);
    return 0;
}

// The cleanup handler runs when the thread returns, exits or is cancelled (no C++ unwinding here).
void* JackThreadWatch::Trampoline(void* raw) {
    Start* start = static_cast<Start*>(raw);
    void* result = nullptr;
    pthread_cleanup_push(MarkEnded, start);
    result = start->function(start->arg);
    pthread_cleanup_pop(1);
    return result;
}

}  // namespace plat
