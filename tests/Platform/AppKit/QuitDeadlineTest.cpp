// The quit deadline ends the process only for a quit that asks nothing while a library loads, and as
// the teardown's backstop once that teardown persisted what it must: each row runs in a child of its
// own, which ends with the status the deadline gave it, or with kLived when it lived past them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/AppKit/QuitDeadline.h"

namespace {

constexpr int kLived = 42;
constexpr int kTeardownStatus = 5;
constexpr double kDeadline = 0.2;
constexpr double kBackstop = 0.4;

std::atomic<bool> gLoading{false};
std::atomic<uint64_t> gChanges{7};

bool Loading() {
    return gLoading.load();
}

uint64_t Changes(const void*) {
    return gChanges.load();
}

// What the main thread does in a row, in order.
enum class Step { kLoading, kQuiet, kAsks, kChange, kRequest, kApprove, kCancel, kPersisted };

struct Row {
    const char* name;
    std::vector<Step> steps;
    int status;  // kLived: not ended
    double notBefore;
};

void Apply(plat::QuitDeadline& deadline, Step step) {
    switch (step) {
        case Step::kLoading:
            gLoading = true;
            break;
        case Step::kQuiet:
            deadline.QuitWouldAsk(false, gChanges.load());
            break;
        case Step::kAsks:
            deadline.QuitWouldAsk(true, gChanges.load());
            break;
        case Step::kChange:
            ++gChanges;
            break;
        case Step::kRequest:
            deadline.Requested();
            break;
        case Step::kApprove:
            deadline.Approved();
            break;
        case Step::kCancel:
            deadline.Cancelled();
            break;
        case Step::kPersisted:
            deadline.Persisted(kTeardownStatus);
            break;
    }
}

TEST(QuitDeadline, EndsOnlyAQuitThatAsksNothingWhileALibraryLoadsOrAPersistedTeardown) {
    using S = Step;
    const int kL = kLived;
    const Row rows[] = {
        {"nothing to ask", {S::kLoading, S::kQuiet, S::kRequest}, 0, kDeadline},
        {"approved after a question", {S::kLoading, S::kAsks, S::kRequest, S::kApprove}, 0, kDeadline},
        {"a show with changes", {S::kLoading, S::kAsks, S::kRequest}, kL, 0},
        {"a change since the main thread looked", {S::kLoading, S::kQuiet, S::kChange, S::kRequest}, kL, 0},
        {"never looked", {S::kLoading, S::kRequest}, kL, 0},
        {"cancelled at the question", {S::kLoading, S::kAsks, S::kRequest, S::kApprove, S::kCancel}, kL, 0},
        {"no load", {S::kQuiet, S::kRequest, S::kApprove}, kL, 0},
        {"no request", {S::kLoading, S::kQuiet}, kL, 0},
        {"requested again after a cancel",
         {S::kLoading, S::kAsks, S::kRequest, S::kCancel, S::kQuiet, S::kRequest},
         0,
         kDeadline},
        // The backstop: the teardown's status, no earlier than its time after the request.
        {"a teardown that persisted",
         {S::kAsks, S::kRequest, S::kApprove, S::kPersisted},
         kTeardownStatus,
         kBackstop},
        {"persisted with no request", {S::kPersisted}, kL, 0},
        {"persisted after a cancelled quit", {S::kRequest, S::kCancel, S::kPersisted}, kL, 0},
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (const Row& row : rows) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            plat::QuitDeadline deadline(kDeadline, kBackstop, {&Loading, &Changes, nullptr});
            if (!deadline.Watching()) _exit(3);
            for (Step step : row.steps) Apply(deadline, step);
            // A row that ends waits for its end however late a busy machine runs the watcher (60 s
            // hang guard); one that lives shows it past five deadlines, the backstop's time among them.
            const double wait = row.status != kLived ? 60 : kDeadline * 5;
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
                 std::chrono::steady_clock::now() < until;)
                usleep(10000);
            _exit(kLived);
        }
        children.push_back(pid);
    }
    // Looked at every 10 ms, so an end before the deadline shows.
    std::vector<int> statuses(children.size(), -1);
    std::vector<double> ended(children.size(), 0);
    for (size_t left = children.size(); left > 0; usleep(10000))
        for (size_t i = 0; i < children.size(); ++i) {
            if (statuses[i] != -1 || waitpid(children[i], &statuses[i], WNOHANG) != children[i]) continue;
            ended[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            --left;
        }
    for (size_t i = 0; i < children.size(); ++i) {
        ASSERT_TRUE(WIFEXITED(statuses[i])) << rows[i].name;
        EXPECT_EQ(WEXITSTATUS(statuses[i]), rows[i].status) << rows[i].name;
        EXPECT_GE(ended[i], rows[i].notBefore) << rows[i].name;
    }
}

}  // namespace
