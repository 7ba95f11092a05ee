// OSC and the menus of the running program through an Art-Net flood and through an sACN flood: the
// receivers read a flood on a thread of their own, so the main thread (OSC, the windows) sleeps
// between its events, every "/ping" is answered and a menu opens meanwhile. Read on the main thread,
// a flood kept that thread runnable without a break, and OSC waited for the processor behind the
// render threads (round trips of 25 to 500 ms). The flood comes from threads of this process
// (tests/support/peers/DmxFlood), bounded in time, to the program inside the suite's own network
// namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/StoredPreferences.h"
#include "tests/support/peers/DmxFlood.h"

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

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// The state letter of the process's main thread ('S' asleep, 'R' running or waiting for a processor).
char MainThreadState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// A "/ping" n to the program's OSC port and whether its "/pong" n came within the guard.
class Pinger {
public:
    Pinger() : fFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        const sockaddr_in me = Loopback(0);
        (void)bind(fFd, reinterpret_cast<const sockaddr*>(&me), sizeof me);
    }
    ~Pinger() { close(fFd); }
    bool Ping(double guardSeconds) {
        const int32_t n = fNext++;
        uint8_t m[16] = {'/', 'p', 'i', 'n', 'g', 0, 0, 0, ',', 'i', 0, 0};
        const uint32_t be = htonl(uint32_t(n));
        std::memcpy(m + 12, &be, 4);
        const sockaddr_in to = Loopback(kOscPort);
        if (sendto(fFd, m, sizeof m, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
            ssize_t(sizeof m))
            return false;
        const auto end = Clock::now() + std::chrono::milliseconds(int64_t(guardSeconds * 1000));
        while (Clock::now() < end) {
            pollfd p{fFd, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            uint8_t in[64];
            const ssize_t got = recv(fFd, in, sizeof in, 0);
            uint32_t back = 0;
            if (got == 16 && std::memcmp(in, "/pong", 5) == 0) std::memcpy(&back, in + 12, 4);
            if (got == 16 && int32_t(ntohl(back)) == n) return true;
        }
        return false;
    }

private:
    int fFd;
    int32_t fNext = 0;
};

class ControlFloodTest : public ShowFixture {
protected:
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        options.homeFiles = {{"config/orbilume/orbilume.plist", FloodPreferences()}};
        return options;
    }
};

TEST_F(ControlFloodTest, OscAndTheMenusAreServedWhileArtNetOrSAcnFloods) {
    Pinger pinger;
    ASSERT_TRUE(session->WaitUntil([&] { return pinger.Ping(0.5); }, 60)) << "OSC input did not answer";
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
            answered += pinger.Ping(10);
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
