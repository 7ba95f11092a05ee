#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Checks candidate passwords against a stored hash (FormPassword::Verify) on a thread of its own,
// so that the seconds of a guessing flood never run on the main thread. Submit from the main
// thread; a check's state turns from kPending once done, and the done callback (given at
// construction, called on the checking thread) says so. The destructor stops the thread
// cooperatively: the check under way finishes, the waiting ones are dropped.
// One password check: pending until the checking thread sets its state.
struct PasswordCheck {
    enum State : int { kPending, kMatch, kMismatch };
    std::atomic<int> state{kPending};
    std::string stored;
    std::string candidate;
};

class PasswordChecker {
public:
    using Check = PasswordCheck;

    explicit PasswordChecker(std::function<void()> done);
    ~PasswordChecker();
    PasswordChecker(const PasswordChecker&) = delete;
    PasswordChecker& operator=(const PasswordChecker&) = delete;

    // first: checked before those waiting (a try from an address that has not tried before must not
    // wait behind a guessing flood's queue when hashing is slower than the budget).
    std::shared_ptr<Check> Submit(const std::string& stored, const std::string& candidate,
                                  bool first = false);

private:
    void Work();

    std::function<void()> fDone;
    std::mutex fMutex;
    std::condition_variable fWake;
    std::deque<std::shared_ptr<Check>> fQueue;  // fMutex
    bool fStop = false;                         // fMutex
    std::thread fThread;
};
