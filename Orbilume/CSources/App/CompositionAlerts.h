#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "Platform/Foundation/Object.h"

namespace plat {
class RunLoop;
class RunLoopSource;
}  // namespace plat

// Shows what compositions report to the operator (a shader that does not compile, with its file and
// the driver's log) as messages with OK (DocDialogs' showMessage). Reports arrive on any thread
// (render threads compile); they are shown one after another on the loop's thread, in its default
// mode, so a report that comes while a message is up waits for it. Installed, it is the process's
// composition message handler; one at a time.
class CompositionAlerts {
public:
    // At most this many reports wait; later ones go to standard error.
    static constexpr size_t kMaxWaiting = 32;
    // A message shows at most this much of a report.
    static constexpr size_t kMaxShownBytes = 4000;
    static constexpr uint32_t kMaxShownLines = 30;

    explicit CompositionAlerts(plat::RunLoop* loop);
    ~CompositionAlerts();
    CompositionAlerts(const CompositionAlerts&) = delete;
    CompositionAlerts& operator=(const CompositionAlerts&) = delete;

    // Any thread.
    void Post(const std::string& message);
    // Shows the waiting messages (what the loop calls).
    void ShowWaiting();

private:
    static void Handler(const std::string& message);

    plat::Ref<plat::RunLoopSource> fSource;
    std::mutex fLock;
    std::deque<std::string> fWaiting;
    bool fShowing = false;  // loop thread
};
