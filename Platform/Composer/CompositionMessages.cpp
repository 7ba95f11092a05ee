#include "Platform/Composer/CompositionMessages.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace plat {

namespace {

constexpr size_t kRemembered = 4096;

std::atomic<CompositionMessageHandler> gHandler{nullptr};

std::mutex& ReportedLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::unordered_set<size_t>& Reported() {
    static auto* reported = new std::unordered_set<size_t>;
    return *reported;
}

}  // namespace

void SetCompositionMessageHandler(CompositionMessageHandler handler) {
    gHandler.store(handler);
}

void ReportCompositionMessageOnce(const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(ReportedLock());
        std::unordered_set<size_t>& reported = Reported();
        if (!reported.insert(std::hash<std::string>()(message)).second) return;
        if (reported.size() > kRemembered) reported.clear();
    }
    if (CompositionMessageHandler h = gHandler.load())
        h(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace plat
