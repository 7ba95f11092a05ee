/*
 * Runs password checks one after another on a single worker thread. Submit queues a shared Check
 * and wakes Work, which verifies it, publishes the state and then calls fDone. fMutex guards the
 * queue and the stop flag, while the result travels through the atomic state.
 */
#include "Orbilume/CSources/Http/PasswordChecker.h"

#include "Orbilume/CSources/Http/FormPassword.h"

PasswordChecker::PasswordChecker(std::function<void()> done) : fDone(std::move(done)) {}

PasswordChecker::~PasswordChecker() {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        // Work tests fStop before taking a check, so a dropped one stays kPending and gets no
        // callback.
        fStop = true;
        fQueue.clear();
    }
    fWake.notify_all();
    if (fThread.joinable()) fThread.join();
}

std::shared_ptr<PasswordChecker::Check> PasswordChecker::Submit(const std::string& stored,
                                                                const std::string& candidate, bool first) {
    auto check = std::make_shared<Check>();
    check->stored = stored;
    check->candidate = candidate;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (first)
            fQueue.push_front(check);
        else
            fQueue.push_back(check);
        // Started at the first check: a panel without a password never needs the thread.
        if (!fThread.joinable()) fThread = std::thread([this] { Work(); });
    }
    fWake.notify_one();
    return check;
}

void PasswordChecker::Work() {
    for (;;) {
        std::shared_ptr<Check> check;
        {
            std::unique_lock<std::mutex> lock(fMutex);
            fWake.wait(lock, [&] { return fStop || !fQueue.empty(); });
            if (fStop) return;
            check = std::move(fQueue.front());
            fQueue.pop_front();
        }
        // Hashing runs without the lock, so Submit does not wait for it.
        const bool match = FormPassword::Verify(check->stored, check->candidate) == FormPassword::kMatch;
        // The state is set before fDone, so whoever the callback alerts can already read the
        // result.
        check->state.store(match ? PasswordCheck::kMatch : PasswordCheck::kMismatch,
                           std::memory_order_release);
        if (fDone) fDone();
    }
}
