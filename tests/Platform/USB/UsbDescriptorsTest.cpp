// The interface and pipes chosen from a device's parsed descriptors.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/USB/UsbDescriptors.h"

namespace {

using plat::UsbConfigDescription;
using plat::UsbEndpointDescription;
using plat::UsbPipeInfo;

// Each pair becomes one interface with a single inner entry that holds its number and endpoints.
// The list is taken by value so that the endpoints can be moved out of it.
UsbConfigDescription Config(std::vector<std::pair<uint8_t, std::vector<UsbEndpointDescription>>> interfaces) {
    UsbConfigDescription c;
    c.value = 1;
    for (auto& [number, endpoints] : interfaces) c.interfaces.push_back({{{number, std::move(endpoints)}}});
    return c;
}

// Plain int vectors can be compared and printed by the test framework, and the uint8_t fields show
// as numbers, not characters.
std::vector<std::vector<int>> Rows(const std::vector<UsbPipeInfo>& pipes) {
    std::vector<std::vector<int>> rows;
    for (const UsbPipeInfo& p : pipes) rows.push_back({p.type, p.direction, p.endpoint, p.maxPacket});
    return rows;
}

TEST(UsbDescriptorsTest, PipesAreTheUsableEndpointsOfTheNamedInterfaceEachOnce) {
    // The fields are address, type and packet size. Bit 7 of the address means IN and the low four
    // bits are the number, so 0x81 is IN 1 and becomes the row {3, 1, 1, 64}. Type 3 is interrupt
    // and 2 is bulk.
    const UsbEndpointDescription in1{0x81, 3, 64}, out2{0x02, 3, 64}, bulkIn3{0x83, 2, 512};
    // 0x80 and 0x00 both have number 0, and 0x84 is a control endpoint by its type. In the last
    // case the second 0x81 is dropped although its type differs, since the first one wins, while
    // 0x01 stays because it is the other direction.
    struct Case {
        const char* name;
        UsbConfigDescription config;
        uint8_t number;
        bool found;
        std::vector<std::vector<int>> pipes;  // type, direction, endpoint, max packet
    } cases[] = {
        {"a DMX interface", Config({{0, {in1, out2}}}), 0, true, {{3, 1, 1, 64}, {3, 0, 2, 64}}},
        {"the second interface", Config({{0, {in1}}, {1, {bulkIn3}}}), 1, true, {{2, 1, 3, 512}}},
        {"no such interface", Config({{0, {in1}}}), 2, false, {}},
        {"no endpoints", Config({{0, {}}}), 0, true, {}},
        {"endpoint 0 and control endpoints left out",
         Config({{0, {{0x80, 3, 8}, {0x00, 2, 8}, {0x84, 0, 8}, out2}}}),
         0,
         true,
         {{3, 0, 2, 64}}},
        {"a repeated number and direction once",
         Config({{0, {in1, {0x81, 2, 512}, {0x01, 3, 64}}}}),
         0,
         true,
         {{3, 1, 1, 64}, {3, 0, 1, 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with a stale row, so each case also checks that old content is cleared,
        // even when the interface is not found.
        std::vector<UsbPipeInfo> pipes{{1, 1, 1, 1}};
        EXPECT_EQ(plat::UsbInterfacePipes(c.config, c.number, pipes), c.found);
        EXPECT_EQ(Rows(pipes), c.pipes);
    }

    // 255 endpoints, every address and type: at most 15 numbers in each direction.
    std::vector<UsbEndpointDescription> many;
    // 37 is odd, so the products taken modulo 256 give 255 different addresses.
    for (int i = 0; i < 255; ++i) many.push_back({uint8_t(i * 37), uint8_t(i), 64});
    std::vector<UsbPipeInfo> pipes;
    ASSERT_TRUE(plat::UsbInterfacePipes(Config({{0, many}}), 0, pipes));
    EXPECT_LE(pipes.size(), plat::kMaxUsbPipes);

    // The start value matches neither interface number below, so the final check proves that it
    // was written.
    uint8_t number = 9;
    EXPECT_FALSE(plat::FirstUsbInterface(UsbConfigDescription{}, number));
    EXPECT_TRUE(plat::FirstUsbInterface(Config({{4, {}}, {0, {}}}), number));
    // The first interface in the list is chosen, not the one with the lowest number.
    EXPECT_EQ(number, 4);
}

// The index counts from 0 among the pipes of that type and direction, while the result is the
// position in the whole list, counted from 1. Type 3, direction 1, index 1 is the second such pipe
// and stands third in the list, so the answer is 3.
TEST(UsbDescriptorsTest, APipeIsFoundByTypeDirectionAndIndex) {
    const std::vector<UsbPipeInfo> pipes = {{3, 1, 1, 64}, {3, 0, 2, 64}, {3, 1, 3, 64}, {2, 1, 4, 512}};
    struct Case {
        uint8_t type, direction;
        uint32_t index;
        int pipe;  // 0: none
    } cases[] = {{3, 1, 0, 1}, {3, 1, 1, 3}, {3, 1, 2, 0}, {3, 0, 0, 2},
                 {2, 1, 0, 4}, {2, 0, 0, 0}, {1, 1, 0, 0}};
    for (const Case& c : cases) {
        uint8_t pipe = 0;
        EXPECT_EQ(plat::FindUsbPipe(pipes, c.type, c.direction, c.index, pipe), c.pipe != 0);
        if (c.pipe) {
            EXPECT_EQ(pipe, c.pipe);
        }
    }
}

}  // namespace
