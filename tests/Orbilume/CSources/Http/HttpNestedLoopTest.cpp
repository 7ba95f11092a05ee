// A POST handler that runs a nested loop (as a message or a menu does) while its request is still
// being answered: whatever the loop delivers to the server meanwhile must leave that request intact.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "tests/Orbilume/CSources/Http/HttpTestServer.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/LoopbackClient.h"

namespace {

using nettest::kLoopback;

using Client = testsupport::LoopbackClient;

// Finish runs the main loop again until `until` is true (at most 2 s), calling `during` once inside
// it: what a message box does when a posted show opens.
class NestedHandler : public HttpPostHandler {
public:
    NestedHandler() : HttpPostHandler("/nested") {}
    std::unique_ptr<HttpBodyReceiver> Begin(const std::string&) override {
        return std::make_unique<HttpBodyReceiver>();
    }
    void Feed(HttpBodyReceiver&, const uint8_t*, uint32_t) override {}
    void Finish(HttpBodyReceiver&, std::string&) override {
        ++finished;
        if (during) during();
        (void)loop->RunUntil(until, 2);
        ++returned;
    }
    nettest::MainLoop* loop = nullptr;
    std::function<void()> during;
    std::function<bool()> until;
    int finished = 0;
    int returned = 0;
};

struct HttpNestedLoopTest : ::testing::Test {
    nettest::MainLoop main;
    httptest::TestServer server{main.Loop()};
    NestedHandler handler;
    int turnsAfter = 0;
    void SetUp() override {
        handler.loop = &main;
        server.AddPostHandler(&handler);
        ASSERT_EQ(server.Listen(0, kLoopback), 0);
    }
};

const char kPost[] = "POST /nested HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
const char kNoContent[] = "HTTP/1.1 204 No Content.\r\nContent-Length:0\r\n\r\n";

TEST_F(HttpNestedLoopTest, EventsInsideAHandlersNestedLoopLeaveItsRequestWhole) {
    struct Case {
        const char* name;
        // Inside the nested loop; `post` is the client of the request being handled.
        std::function<void(HttpNestedLoopTest&, Client& post, Client& other)> during;
        std::function<bool(HttpNestedLoopTest&, Client& post, Client& other)> until;
        const char* postAnswer;  // what the post's client reads at the end ("" for a closed one)
        bool untilMet;           // whether the nested loop sees its condition come true
    };
    const Case cases[] = {
        // A service pass (another connection's close, a monitor frame) runs every connection; the
        // loop goes on a while after anything reached the poster, so that a write would complete.
        {"service pass", [](HttpNestedLoopTest& t, Client&, Client&) { t.server.WakeConnections(); },
         [](HttpNestedLoopTest& t, Client& post, Client&) { return post.Readable() && ++t.turnsAfter > 20; },
         kNoContent, false},
        // Another client is answered meanwhile, and the request is answered after the loop.
        {"another request",
         [](HttpNestedLoopTest&, Client&, Client& other) {
             other.Send("GET /known HTTP/1.1\r\nHost: x\r\n\r\n");
         },
         [](HttpNestedLoopTest&, Client&, Client& other) {
             return other.ReadNow().find("hello") != std::string::npos;
         },
         kNoContent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler.finished = handler.returned = turnsAfter = 0;
        auto post = std::make_unique<Client>(uint16_t(server.Port()));
        Client other(uint16_t(server.Port()));
        ASSERT_TRUE(post->Connected() && other.Connected());
        bool satisfied = false;
        handler.during = [&] { c.during(*this, *post, other); };
        handler.until = [&] { return satisfied = satisfied || c.until(*this, *post, other); };
        post->Send(kPost);
        ASSERT_TRUE(main.RunUntil([&] { return handler.returned == 1; }, 20));
        EXPECT_EQ(handler.finished, 1);
        EXPECT_EQ(satisfied, c.untilMet);
        if (post->Fd() >= 0) {
            std::string got;
            ASSERT_TRUE(
                main.RunUntil([&] { return (got += post->ReadNow()).size() >= strlen(c.postAnswer); }, 10));
            EXPECT_EQ(got, c.postAnswer);
        }
        // The server still serves on.
        Client after(uint16_t(server.Port()));
        after.Send("GET /known HTTP/1.0\r\n\r\n");
        std::string got;
        ASSERT_TRUE(
            main.RunUntil([&] { return (got += after.ReadNow()).find("<eof>") != std::string::npos; }, 10));
        EXPECT_NE(got.find("hello"), std::string::npos) << got;
        post.reset();
        other.Close();
        ASSERT_TRUE(main.RunUntil([&] { return server.ConnectionCount() == 0; }, 30));
    }
}

}  // namespace
