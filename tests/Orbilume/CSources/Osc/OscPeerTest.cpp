/*
 * Cross-checks the OSC writer, server and sender against the oscsend and oscdump programs, in both
 * directions. One test compares encoded bytes with what oscsend writes to its standard output; the
 * other two exchange UDP datagrams and turn the main loop until the expected messages or sent
 * notices have come in. A test whose tool is absent is skipped, not failed.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/CoreData/LVariBufferBase.h"
#include "Orbilume/CSources/Osc/COSCSender.h"
#include "Orbilume/CSources/Osc/OscServer.h"
#include "Orbilume/CSources/Osc/OscWriter.h"
#include "tests/Orbilume/CSources/Osc/OscBytes.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/fakes/OscRecorder.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/loops/PollUntil.h"

// Checks against liblo's command-line tools, on loopback inside the test's own namespace.
namespace {

using nettest::kLoopback;
using testsupport::CommandOutput;

bool HaveTool(const char* name) {
    return !CommandOutput(std::string("command -v ") + name + " 2>/dev/null").empty();
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave only the helper and the test would run on.
#define REQUIRE_TOOL(name) \
    if (!HaveTool(name)) GTEST_SKIP() << name << " is not installed (Debian liblo-tools)"

std::string Written(const char* address, const std::vector<OscArg>& args) {
    LVariBuffer<uint8_t> buffer;
    CMemStream s(buffer);
    OscWriter w;
    w.WriteMessage(s, address, args.data(), uint32_t(args.size()));
    // The length is passed explicitly because OSC pads with zero bytes, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(s.Data()), s.End());
}

// For "/a i 1" both sides must give 12 bytes: the address and the tag string, each padded to four,
// then the big-endian integer.
TEST(OscPeer, WriterBytesEqualOscsendOutput) {
    REQUIRE_TOOL("oscsend");
    struct Case {
        const char* command;  // arguments of `oscsend - ADDRESS TYPES ...`
        const char* address;
        std::vector<OscArg> args;
    } cases[] = {
        {"/a i 1", "/a", {OscArg::Int(1)}},
        {"/neg i -7", "/neg", {OscArg::Int(-7)}},
        {"/layer/1/opacity f 0.5", "/layer/1/opacity", {OscArg::Float(0.5f)}},
        {"/text s abcd", "/text", {OscArg::Text("abcd")}},
        {"/flags TFNI",
         "/flags",
         {OscArg::Flag('T'), OscArg::Flag('F'), OscArg::Flag('N'), OscArg::Flag('I')}},
        {"/mix ifsT 3 -2.25 hello",
         "/mix",
         {OscArg::Int(3), OscArg::Float(-2.25f), OscArg::Text("hello"), OscArg::Flag('T')}},
    };
    for (const auto& c : cases) {
        std::string out = CommandOutput(std::string("oscsend - ") + c.command);
        EXPECT_EQ(osctest::Hex(Written(c.address, c.args)), osctest::Hex(out)) << c.command;
    }
}

struct OscPeerLoop : ::testing::Test {
    nettest::MainLoop main;
};

TEST_F(OscPeerLoop, OscsendReachesTheListener) {
    REQUIRE_TOOL("oscsend");
    osctest::OscRecorder listener;
    listener.addresses = {"/layer/1/opacity", "/fader1"};
    OscServer server(&listener);
    // Port 0 lets the system choose a free port; LocalPort then supplies the number for the
    // oscsend commands.
    ASSERT_EQ(server.Open(0, kLoopback), 0);
    std::string port = std::to_string(server.LocalPort());
    ASSERT_EQ(std::system(("oscsend 127.0.0.1 " + port + " /layer/1/opacity f 0.75").c_str()), 0);
    // The quotes keep the shell from expanding the brackets, so the pattern itself is sent. It
    // matches /fader1, the address under which the message is recorded. T has no value on the
    // command line.
    ASSERT_EQ(std::system(("oscsend 127.0.0.1 " + port + " '/fader[0-9]' isT 4 12abc").c_str()), 0);
    ASSERT_TRUE(main.RunUntil([&] { return listener.messages.size() == 2; }));
    EXPECT_EQ(listener.messages[0], "/layer/1/opacity ,f 0.75");
    EXPECT_EQ(listener.messages[1], "/fader1 ,isT 4 12abc 1");
    // Text read as an integer yields its leading digits: "12abc" gives 12.
    EXPECT_EQ(listener.argsOfLast[1].AsInt(), 12);
}

TEST_F(OscPeerLoop, SenderMessagesReachOscdumpInOrder) {
    REQUIRE_TOOL("oscdump");
    uint16_t port = nettest::FreeTcpPort();  // a free number; UDP on it is very likely free too
    std::string file = ::testing::TempDir() + "oscdump-" + std::to_string(getpid()) + ".txt";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FILE* out = std::freopen(file.c_str(), "w", stdout);
        (void)out;
        // With -L oscdump writes out each line at once, so the file can be polled while the child
        // is still running.
        execlp("oscdump", "oscdump", "-L", std::to_string(port).c_str(), static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit skips the exit handlers and buffered output inherited
        // from the parent.
        _exit(127);
    }
    // A datagram sent before oscdump has bound its port would be lost.
    ASSERT_TRUE(nettest::WaitForUdpPort(port)) << "oscdump did not listen";
    nettest::Recorder owner;
    COSCSender sender(&owner, main.Loop());
    ASSERT_EQ(sender.Open(kLoopback), 0);
    CNetAddress to = CNetAddress::IPv4(kLoopback, port);
    for (int i = 1; i <= 3; ++i) {
        OscArg args[2] = {OscArg::Int(i), OscArg::Text("scene")};
        sender.SendMessage(to, "/scene/select", args, 2);
    }
    // A sent notice does not mean that oscdump has written its line, hence the polling of the file
    // below.
    ASSERT_TRUE(main.RunUntil([&] { return owner.Count(COSCSender_UDP_SentA) == 3; }));
    std::string dump;
    (void)testsupport::PollUntil(
        [&] {
            dump = CommandOutput("cat " + file);
            return std::count(dump.begin(), dump.end(), '\n') >= 3;
        },
        30, std::chrono::milliseconds(20));
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    unlink(file.c_str());
    // Each line starts with the arrival time.
    std::string lines;
    // Cuts each line after its first space, which removes the time. A last line without a newline
    // is taken up to the end of the text.
    for (size_t at = 0; at < dump.size();) {
        size_t nl = dump.find('\n', at);
        if (nl == std::string::npos) nl = dump.size();
        std::string line = dump.substr(at, nl - at);
        size_t space = line.find(' ');
        lines += (space == std::string::npos ? line : line.substr(space + 1)) + "\n";
        at = nl + 1;
    }
    dump = lines;
    EXPECT_EQ(dump,
              "/scene/select is 1 \"scene\"\n"
              "/scene/select is 2 \"scene\"\n"
              "/scene/select is 3 \"scene\"\n");
}

}  // namespace
