// The quit deadline ends the process only for a quit that asks nothing while a library loads: each
// row runs in a child of its own, which ends with 0 when the deadline ended it and with kLived when it
// lived past the deadline.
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
constexpr double kDeadline = 0.2;

std::atomic<bool> gLoading{false};
std::atomic<uint64_t> gChanges{7};

bool Loading() {
    return gLoading.load();
}

uint64_t Changes(const void*) {
    return gChanges.load();
}

// What the main thread does in a row, in order.
enum class Step { kLoading, kQuiet, kAsks, kChange, kRequest, kApprove, kCancel };

struct Row {
    const char* name;
    std::vector<Step> steps;
    bool ends;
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
    }
}

TEST(QuitDeadline, EndsOnlyAQuitThatAsksNothingWhileALibraryLoads) {
    using S = Step;
    const Row rows[] = {
        {"nothing to ask", {S::kLoading, S::kQuiet, S::kRequest}, true},
        {"approved after a question", {S::kLoading, S::kAsks, S::kRequest, S::kApprove}, true},
        {"a show with changes", {S::kLoading, S::kAsks, S::kRequest}, false},
        {"a change since the main thread looked", {S::kLoading, S::kQuiet, S::kChange, S::kRequest}, false},
        {"never looked", {S::kLoading, S::kRequest}, false},
        {"cancelled at the question", {S::kLoading, S::kAsks, S::kRequest, S::kApprove, S::kCancel}, false},
        {"no load", {S::kQuiet, S::kRequest, S::kApprove}, false},
        {"no request", {S::kLoading, S::kQuiet}, false},
        {"requested again after a cancel",
         {S::kLoading, S::kAsks, S::kRequest, S::kCancel, S::kQuiet, S::kRequest},
         true},
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (const Row& row : rows) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            plat::QuitDeadline deadline(kDeadline, {&Loading, &Changes, nullptr});
            if (!deadline.Watching()) _exit(3);
            for (Step step : row.steps) Apply(deadline, step);
            // A row that ends waits for its end however late a busy machine runs the watcher (60 s
            // hang guard); one that lives shows it past five deadlines.
            const double wait = row.ends ? 60 : kDeadline * 5;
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
        EXPECT_EQ(WEXITSTATUS(statuses[i]), rows[i].ends ? 0 : kLived) << rows[i].name;
        EXPECT_GE(ended[i], kDeadline) << rows[i].name;
    }
}

}  // namespace
