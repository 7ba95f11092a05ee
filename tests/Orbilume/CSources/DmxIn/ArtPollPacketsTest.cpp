/*
 * Checks how ArtPoll packets are parsed, which port addresses a poll covers, and the byte layout
 * of the reply. The polls are assembled byte by byte here, without the builder or parser under
 * test, so a shared mistake cannot hide. Each reply field is read back at its fixed offset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Orbilume/CSources/DmxIn/ArtPollPackets.h"

namespace {

using namespace artpoll;

std::vector<uint8_t> PollBytes(uint8_t flags, uint16_t version = 14, size_t size = 22, uint16_t top = 0,
                               uint16_t bottom = 0) {
    // The buffer starts with at least 22 bytes so that the fixed indexes below stay inside it; the
    // final resize cuts it to a short size such as 13.
    std::vector<uint8_t> p(size < 22 ? 22 : size, 0);
    std::memcpy(p.data(), "Art-Net", 8);
    p[8] = 0x00;
    p[9] = 0x20;
    // The opcode 0x2000 goes low byte first, while the version and the range go high byte first:
    // version 14 is 00 0E.
    p[10] = uint8_t(version >> 8);
    p[11] = uint8_t(version);
    p[12] = flags;
    p[14] = uint8_t(top >> 8);
    p[15] = uint8_t(top);
    p[16] = uint8_t(bottom >> 8);
    p[17] = uint8_t(bottom);
    p.resize(size);
    return p;
}

TEST(ArtPollPackets, PollChecks) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    std::vector<uint8_t> badId = PollBytes(0);
    // Byte 7 is the id's terminating NUL, so a check of the seven letters alone would let this
    // packet pass.
    badId[7] = '!';
    std::vector<uint8_t> dmxOp = PollBytes(0);
    dmxOp[9] = 0x50;
    // The accepted sizes start at 14 bytes. The empty vector's data() may be null, so the length
    // has to be judged before a byte is read.
    const Case cases[] = {
        {"the 14-byte poll of older controllers", PollBytes(0x02, 14, 14), true},
        {"a full Art-Net 4 poll", PollBytes(0x02, 14, 22), true},
        {"a later protocol version", PollBytes(0, 15, 18), true},
        {"13 bytes", PollBytes(0, 14, 13), false},
        {"protocol version 13", PollBytes(0, 13, 22), false},
        {"a damaged id", badId, false},
        {"OpDmx", dmxOp, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        Poll p;
        EXPECT_EQ(ParsePoll(c.bytes.data(), c.bytes.size(), &p), c.ok) << c.what;
    }
    Poll p;
    ASSERT_TRUE(ParsePoll(PollBytes(0x02).data(), 22, &p));
    EXPECT_EQ(p.flags, 0x02);
    EXPECT_FALSE(p.wantsBroadcast);
    // An older controller's short poll expects its replies broadcast.
    ASSERT_TRUE(ParsePoll(PollBytes(0x02, 14, 14).data(), 14, &p));
    // The flags equal those of the 22-byte poll above, so the length alone makes the difference.
    EXPECT_TRUE(p.wantsBroadcast);
}

TEST(ArtPollPackets, TargetedPollsAddressARangeOfPortAddresses) {
    Poll p;
    // The top comes before the bottom, and both ends belong to the range: 0x0120 and 0x0130 match,
    // their outer neighbours do not.
    ASSERT_TRUE(ParsePoll(PollBytes(kFlagTargeted, 14, 22, 0x0130, 0x0120).data(), 22, &p));
    EXPECT_FALSE(Addresses(p, 0x011F));
    EXPECT_TRUE(Addresses(p, 0x0120));
    EXPECT_TRUE(Addresses(p, 0x0130));
    EXPECT_FALSE(Addresses(p, 0x0131));
    // Without the flag, or too short to carry the range, every port address answers.
    ASSERT_TRUE(ParsePoll(PollBytes(0, 14, 22, 0x0130, 0x0120).data(), 22, &p));
    EXPECT_TRUE(Addresses(p, 0x7FFF));
    // The range sits in bytes 14 to 17, so a 14-byte poll ends just before it although the flag is
    // set.
    ASSERT_TRUE(ParsePoll(PollBytes(kFlagTargeted, 14, 14).data(), 14, &p));
    EXPECT_TRUE(Addresses(p, 0x0001));
}

TEST(ArtPollPackets, ReplyLayout) {
    Node n;
    n.ip = 0x0A630001;  // 10.99.0.1
    n.shortName = "Orbilume-with-a-long-short-name";
    n.longName = "Orbilume on stage-left";
    n.reportText = "OK";
    n.reportCount = 7;
    n.receiving = true;
    // The buffer is left uninitialised, so the zeros expected below have to be written by
    // BuildReply.
    uint8_t r[kReplySize];
    // Bit 15 is set on purpose and must be dropped: 0x9234 still gives Net 0x12, not 0x92. The
    // last argument, 3, returns at byte 211.
    ASSERT_EQ(BuildReply(r, n, 0x1234 | 0x8000, 3), 239u);
    EXPECT_EQ(std::memcmp(r, "Art-Net", 8), 0);
    EXPECT_EQ(r[8], 0x00);  // OpPollReply, low byte first
    EXPECT_EQ(r[9], 0x21);
    // The address goes high byte first, but the port goes low byte first: 6454 is 0x1936, stored
    // as 36 19.
    EXPECT_EQ((std::vector<uint8_t>(r + 10, r + 16)), (std::vector<uint8_t>{10, 99, 0, 1, 0x36, 0x19}));
    EXPECT_EQ(r[18], 0x12);  // Net
    EXPECT_EQ(r[19], 0x03);  // Sub-Net
    EXPECT_EQ(r[190], 0x34);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 26)), "Orbilume-with-a-l");  // 17 bytes and NUL
    EXPECT_EQ(r[43], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 44)), "Orbilume on stage-left");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 108)), "#0001 [0007] OK");
    EXPECT_EQ(r[172], 0);  // one port
    EXPECT_EQ(r[173], 1);
    EXPECT_EQ(r[174], 0x80);  // DMX512 out of Art-Net
    EXPECT_EQ(r[182], 0x80);  // data arriving
    EXPECT_EQ(r[200], 0x02);  // a media server
    EXPECT_EQ((std::vector<uint8_t>(r + 207, r + 212)), (std::vector<uint8_t>{10, 99, 0, 1, 3}));
    EXPECT_EQ(r[212] & 0x08, 0x08);  // 15-bit port addresses
    EXPECT_EQ(r[238], 0);
}

}  // namespace
