// Bundles, nested bundles with time tags, blobs and "/ping" made and read by liblo, the other OSC
// implementation, on loopback inside the test's own namespace.
#include <gtest/gtest.h>
#include <lo/lo.h>

#include <cstring>
#include <string>
#include <vector>

#include "Orbilume/CSources/Osc/OscParser.h"
#include "Orbilume/CSources/Osc/OscServer.h"
#include "tests/support/fakes/OscRecorder.h"
#include "tests/support/loops/NetTestLoop.h"

namespace {

using nettest::kLoopback;

// A nested bundle built by liblo, used both over the network and as raw bytes. The outer bundle
// takes in the messages and the inner bundle, so outer is the only handle kept.
struct Bundles {
    // The second field counts in units of 1/2^32 second, so 0x80000000 is half a second.
    lo_timetag outerTag{0x83AA7E80u + 1, 0x80000000u};  // 1900 + 70 years and 1.5 s
    lo_timetag innerTag{0x83AA7E80u + 9, 0};
    const uint8_t dmx[5] = {0, 10, 20, 30, 40};
    lo_bundle outer = nullptr;

    // { "/layer/1" f 0.25, { "/dmx" b[5], "/fader1" i 7 s "go" }, "/layer/1" T }
    Bundles() {
        outer = lo_bundle_new(outerTag);
        lo_message a = lo_message_new();
        lo_message_add_float(a, 0.25f);
        lo_bundle_add_message(outer, "/layer/1", a);
        lo_bundle inner = lo_bundle_new(innerTag);
        lo_message b = lo_message_new();
        lo_blob blob = lo_blob_new(sizeof dmx, dmx);
        lo_message_add_blob(b, blob);
        // Adding the blob copied its data into the message, so the blob itself can go at once.
        lo_blob_free(blob);
        lo_bundle_add_message(inner, "/dmx", b);
        lo_message c = lo_message_new();
        lo_message_add_int32(c, 7);
        lo_message_add_string(c, "go");
        lo_bundle_add_message(inner, "/fader1", c);
        lo_bundle_add_bundle(outer, inner);
        lo_message d = lo_message_new();
        lo_message_add_true(d);
        lo_bundle_add_message(outer, "/layer/1", d);
    }
    // The recursive form also frees the inner bundle and the messages added above; freeing only
    // the outer object would leak them.
    ~Bundles() { lo_bundle_free_recursive(outer); }
};

TEST(OscLibloPeer, NestedBundlesFromLibloReachTheListenerInOrder) {
    nettest::MainLoop main;
    osctest::OscRecorder listener;
    listener.addresses = {"/layer/1", "/dmx", "/fader1"};
    OscServer server(&listener);
    // Port 0 lets the system pick a free port, which LocalPort() then gives to liblo.
    ASSERT_EQ(server.Open(0, kLoopback), 0);
    Bundles b;
    lo_address to = lo_address_new("127.0.0.1", std::to_string(server.LocalPort()).c_str());
    ASSERT_GT(lo_send_bundle(to, b.outer), 0);
    lo_address_free(to);
    // Waiting for at least 4, and then comparing the whole list, also catches an extra message
    // that has arrived by then.
    ASSERT_TRUE(main.RunUntil([&] { return listener.messages.size() >= 4; }));
    // The inner bundle's two messages come between the outer ones, as they lie in the packet.
    // Blobs are recorded by length and the T flag as 1.
    EXPECT_EQ(listener.messages, (std::vector<std::string>{"/layer/1 ,f 0.25", "/dmx ,b b5",
                                                           "/fader1 ,is 7 go", "/layer/1 ,T 1"}));
    EXPECT_EQ(server.DroppedCount(), 0u);
}

TEST(OscLibloPeer, OnlyTheOutermostTimeTagOfLiblosBundleIsKept) {
    Bundles b;
    size_t size = 0;
    // With a null target liblo allocates the memory and sets size; the caller has to release it
    // with free().
    void* bytes = lo_bundle_serialise(b.outer, nullptr, &size);
    ASSERT_NE(bytes, nullptr);
    OscParser parser;
    parser.Reset();
    const uint8_t* cursor = static_cast<const uint8_t*>(bytes);
    const uint8_t* end = cursor + size;
    std::vector<int> events;
    std::vector<uint8_t> blob;
    // The limit of 64 stops a parser that never asks for more; this packet gives 15 events.
    for (int e; (e = parser.Feed(cursor, end)) != OscParser::kNeedMore && events.size() < 64;) {
        events.push_back(e);
        // At this event the cursor stands on the blob's first data byte. The bytes are copied now
        // because the next Feed moves the cursor on.
        if (e == OscParser::kArgument && parser.CurrentTag() == 'b')
            blob.assign(cursor, cursor + parser.BlobLength());
    }
    free(bytes);
    const int B = OscParser::kBundle, S = OscParser::kMessageStart, A = OscParser::kArgument,
              E = OscParser::kMessageEnd;
    // In groups: B S A E opens the outer bundle with "/layer/1", B S A E the inner one with
    // "/dmx", S A A E is "/fader1" with two arguments, and S A E is the last message. The end of a
    // bundle has no event of its own, so the return to the outer bundle is not visible here.
    EXPECT_EQ(events, (std::vector<int>{B, S, A, E, B, S, A, E, S, A, A, E, S, A, E}));
    EXPECT_EQ(parser.BundleTimeTag(), uint64_t(b.outerTag.sec) << 32 | b.outerTag.frac);
    EXPECT_EQ(blob, std::vector<uint8_t>(b.dmx, b.dmx + 5));
}

// Collects what liblo receives. Handler is a static function, as liblo's C interface needs a plain
// function pointer, and gets its object back through the user data pointer.
struct Pong {
    std::string types;
    std::vector<std::string> values;
    int count = 0;
    static int Handler(const char*, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
        auto* p = static_cast<Pong*>(self);
        ++p->count;
        p->types = types;
        // liblo's arguments are only 4-byte aligned: read them as bytes.
        for (int i = 0; i < argc; ++i) {
            const void* a = argv[i];
            switch (types[i]) {
                case 'i': {
                    int32_t v;
                    std::memcpy(&v, a, sizeof v);
                    p->values.push_back(std::to_string(v));
                    break;
                }
                case 'f': {
                    float v;
                    std::memcpy(&v, a, sizeof v);
                    p->values.push_back(std::to_string(v));
                    break;
                }
                case 's':
                    p->values.push_back(static_cast<const char*>(a));
                    break;
                case 'b':
                    p->values.push_back(
                        std::to_string(lo_blob_datasize(static_cast<lo_blob>(const_cast<void*>(a)))));
                    break;
                case 't': {
                    lo_timetag v;
                    std::memcpy(&v, a, sizeof v);
                    // The two raw fields joined by a dot, not a decimal number: the tag {5, 6}
                    // becomes "5.6".
                    p->values.push_back(std::to_string(v.sec) + "." + std::to_string(v.frac));
                    break;
                }
                default:
                    // Tags without data, such as T, still add an entry, so values[i] keeps
                    // belonging to types[i].
                    p->values.push_back("");
            }
        }
        // Zero tells liblo that the message has been handled.
        return 0;
    }
};

TEST(OscLibloPeer, LibloPingIsAnsweredWithPongToItsPort) {
    nettest::MainLoop main;
    osctest::OscRecorder listener;
    OscServer server(&listener);
    ASSERT_EQ(server.Open(0, kLoopback), 0);
    // A null port lets liblo choose a free one.
    lo_server peer = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    ASSERT_NE(peer, nullptr);
    Pong pong;
    // The null type string accepts a "/pong" with whatever arguments it carries, so a wrong set
    // shows up in the comparison below rather than as a timeout.
    lo_server_add_method(peer, "/pong", nullptr, &Pong::Handler, &pong);
    lo_address to = lo_address_new("127.0.0.1", std::to_string(server.LocalPort()).c_str());
    const uint8_t data[3] = {1, 2, 3};
    lo_blob blob = lo_blob_new(3, data);
    lo_timetag tag{5, 6};
    // Sent from the peer's own socket, so the answer to the sender's port arrives where the
    // handler is registered. Six tags go with five values because T takes none.
    ASSERT_GT(lo_send_from(to, peer, LO_TT_IMMEDIATE, "/ping", "ifsbtT", 42, 2.5f, "hi", blob, tag), 0);
    lo_blob_free(blob);
    lo_address_free(to);
    // Two sides have to make progress: the main loop runs the server, while the condition polls
    // liblo's socket with a timeout of 0 so that it never holds up the loop.
    ASSERT_TRUE(main.RunUntil([&] {
        (void)lo_server_recv_noblock(peer, 0);
        return pong.count > 0;
    }));
    lo_server_free(peer);
    EXPECT_EQ(pong.types, "ifsbtT");
    EXPECT_EQ(pong.values, (std::vector<std::string>{"42", "2.500000", "hi", "3", "5.6", ""}));
    EXPECT_TRUE(listener.messages.empty());
}

}  // namespace
