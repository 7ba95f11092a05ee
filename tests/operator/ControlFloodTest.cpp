// OSC and the menus of the running program through an Art-Net flood and through an sACN flood: the
// receivers read a flood on a thread of their own, so the main thread (OSC, the windows) sleeps
// between its events, every "/ping" is answered and a menu opens meanwhile. Read on the main thread,
// a flood kept that thread runnable without a break, and OSC waited for the processor behind the
// render threads (round trips of 25 to 500 ms). The flood comes from threads of this process
// (tests/support/peers/DmxFlood), bounded in time, to the program inside the suite's own network
// namespace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/StoredPreferences.h"
#include "tests/support/peers/DmxFlood.h"
#include "tests/support/peers/OscPinger.h"

namespace operatortest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t kOscPort = 51000;
constexpr int kFloodThreads = 2;
constexpr uint64_t kFloodStarted = 10000;  // datagrams
constexpr int kSamples = 100;

// OSC input on kOscPort, Art-Net input (port address 0) and sACN input (universe 1).
std::string FloodPreferences() {
    return PreferencesPlist(
        PreferenceString("osus", "1") + PreferenceString("ospt", std::to_string(kOscPort)) +
        PreferenceString("anus", "1") + PreferenceString("saus", "1") + PreferenceString("saun", "1"));
}

// The state letter of the process's main thread ('S' asleep, 'R' running or waiting for a processor).
char MainThreadState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

class ControlFloodTest : public ShowFixture {
protected:
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        options.homeFiles = {{"config/orbilume/orbilume.plist", FloodPreferences()}};
        return options;
    }
};

TEST_F(ControlFloodTest, OscAndTheMenusAreServedWhileArtNetOrSAcnFloods) {
    testsupport::OscPinger pinger(kOscPort);
    ASSERT_TRUE(session->WaitUntil([&] { return pinger.RoundTripMs(500) >= 0; }, 60))
        << "OSC input did not answer";
    for (const bool sacn : {false, true}) {
        SCOPED_TRACE(sacn ? "sACN" : "Art-Net");
        testsupport::DmxFlood::Options o;
        o.kind = sacn ? testsupport::DmxFlood::Kind::kSAcn : testsupport::DmxFlood::Kind::kArtNet;
        o.threads = kFloodThreads;
        testsupport::DmxFlood flood(o);
        // The flood under way before the looks.
        ASSERT_TRUE(session->WaitUntil([&] { return flood.Sent() >= kFloodStarted; }, 30)) << "no flood";
        int asleep = 0, answered = 0;
        for (int i = 0; i < kSamples; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            asleep += MainThreadState(session->Pid()) == 'S';
            answered += pinger.RoundTripMs(10000) >= 0;
        }
        // The operator's input meanwhile.
        FocusConsole();
        MenuDriver menus(*session);
        const WindowInfo popup = menus.OpenTitle(Title("WINDOW"));
        EXPECT_NE(popup.id, 0u) << "no menu opened during the flood";
        menus.CloseAll();
        const uint64_t sent = flood.Sent();
        flood.Stop();
        std::printf("%s: %llu datagrams, main thread asleep in %d of %d looks\n", sacn ? "sACN" : "Art-Net",
                    static_cast<unsigned long long>(sent), asleep, kSamples);  // for the record
        EXPECT_GT(sent, uint64_t(10000)) << "no flood";
        EXPECT_EQ(answered, kSamples);
        // Reading the flood itself, the main thread was seen asleep in 3 to 10 looks; reading it on a
        // thread of its own, in 59 to 89 at a load of 50 to 65 on 8 cores (a loaded machine keeps a
        // thread that has work waiting for a processor longer, hence the wide margin).
        EXPECT_GE(asleep, kSamples / 4)
            << "the main thread was asleep in " << asleep << " of " << kSamples << " looks during the flood";
        ASSERT_TRUE(session->Running()) << session->Errors();
    }
}

}  // namespace
}  // namespace operatortest
