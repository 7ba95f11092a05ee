/*
 * Checks how the cells of the dimmer device list turn clicked and typed values into device
 * records. The plain TEST cases call free functions with values or hand-made records: packing of
 * network numbers, the end channel text, the interface pop-up's items and the layout scale. The
 * TEST_F cases read a document from XML, send edits through CEdits to a root handler that owns the
 * undo queue, and read the records back. Perform(0) undoes and Perform(1) redoes, which shows
 * which edits were merged into one step.
 */
#include <gtest/gtest.h>

#include "Lib3/LSources/CoreData/CUndoQueue.h"
#include "Orbilume/CSources/Led/DimDeviceCells.h"
#include "tests/support/fixtures/DimOutputFixture.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace dimtest;
using namespace dimcell;

namespace {

struct CellsRoot : LHandler {
    CUndoQueue undo{1 << 20};
    // The undo queue sees each message first, and what it does not take goes on to the base
    // handler. CEdits is given this object as its handler, which is how its edits become undoable.
    LMessage Handle(const LMessage& msg) override {
        if (undo.HandleMessage(msg)) return LMessage();
        return LHandler::Handle(msg);
    }
};

// The caller owns the record, as no document takes it over; HalfPixelOffsets deletes its
// definitions by hand.
CRecord* Definition(const char* name, uint32_t columns, uint32_t rows) {
    CRecord* d = CRecord::New(T::Didf());
    d->StringSlot(T::kDidfName) = LString(name);
    d->Slot(T::kDidfColumns).u32 = columns;
    d->Slot(T::kDidfRows).u32 = rows;
    return d;
}

struct DimDeviceCellsTest : ::testing::Test {
    CellsRoot root;
    Documents docs;
    CEdits edits{&docs.dims, &docs.defs};
    // Only the two addresses count: CEdits receives them as control identities, so the same
    // pointer lets edits merge and a different one begins a new undo step.
    int knob = 0, other = 0;  // stand-ins for two cell controls

    int32_t Anuniv(uint32_t i) {
        CRecord* prms = docs.DeviceAt(i)->GetSubRecord(T::kDidvParams);
        return CParamSet::GetIntOr(CRecordRef(&prms), LString("anuniv"), -1);
    }
    void Edit(uint32_t row, std::vector<uint32_t> sel, const void* control, CEdits::Setter s, double v,
              const std::string& text = {}, bool lyodiv = false) {
        edits.Edit(&root, row, sel, control, s, v, text, lyodiv);
    }
};

}  // namespace

// One 15-bit number holds three parts: net in bits 8 to 14, sub-net in bits 4 to 7 and universe in
// bits 0 to 3. Setting one part must leave the others: 0x7FFF with sub-net 3 becomes 0x7F3F. A
// value too large for its part is masked, not clamped: net 200 is 0xC8, its low seven bits are
// 0x48, and the result is 0x4800.
TEST(DimDeviceCells, AnunivParts) {
    struct Case {
        int32_t before;
        Part part;
        int32_t value;
        uint32_t after;
    } cases[] = {
        {0, Part::kNet, 127, 0x7F00},         {0x7F00, Part::kSubNet, 15, 0x7FF0},
        {0x7FF0, Part::kUniverse, 15, 32767}, {32767, Part::kSubNet, 3, 0x7F3F},
        {0x7F3F, Part::kNet, 0, 0x3F},        {0, Part::kNet, 200, 0x4800},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithPart(c.before, c.part, c.value), c.after);
        // Net 200 reads back as 72, so the round trip is checked just for values below 16, which
        // fit every part.
        if (c.value < 16) {
            EXPECT_EQ(PartOf(int32_t(c.after), c.part), c.value);
        }
    }
}

TEST(DimDeviceCells, EndChannelText) {
    EXPECT_EQ(EndChannelText(5, 30), "- 34");
    // The last channel is first + count - 1, so 5 with 30 gives 34. A count of 0 would give 4,
    // before the start, so the first channel is shown instead.
    EXPECT_EQ(EndChannelText(5, 0), "- 5");
    EXPECT_EQ(EndChannelText(512, 1u << 20), "- " + std::to_string(512 + (1u << 20) - 1));
}

// Index 0 is the "none" item, so the two connected serials sit at 1 and 2. A serial that is not
// connected adds a separator at 3 and an item at 4. The same vector is used throughout, because
// each call must clear up the stray entry left by the one before.
TEST(DimDeviceCells, SerialNotConnectedStaysAfterASeparatorUntilAnotherIsChosen) {
    std::vector<PopupItem> items;
    FillInterfaces(items, {"AAA", "BBB"});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(SelectSerial(items, ""), 0u);
    EXPECT_EQ(SelectSerial(items, "BBB"), 2u);
    EXPECT_EQ(SelectSerial(items, "XXX"), 4u);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(items[3].separator);
    EXPECT_EQ(items[4].title, "XXX");
    // Refilled with the same serial: still there, once.
    EXPECT_EQ(SelectSerial(items, "XXX"), 4u);
    EXPECT_EQ(items.size(), 5u);
    // Another unplugged serial replaces it behind the same separator.
    EXPECT_EQ(SelectSerial(items, "YYY"), 4u);
    EXPECT_EQ(items.size(), 5u);
    EXPECT_EQ(items[4].title, "YYY");
    // A connected one chosen: the separator and the stray serial go.
    EXPECT_EQ(SelectSerial(items, "AAA"), 1u);
    EXPECT_EQ(items.size(), 3u);
    // Bytes that are not UTF-8 are kept as they are for the pop-up to draw.
    EXPECT_EQ(SelectSerial(items, std::string("\xff\xfe", 2)), 4u);
    EXPECT_EQ(SelectSerial(items, ""), 0u);
    EXPECT_EQ(items.size(), 3u);
}

// With pixels on, 1.0 stands for half the canvas width, 640 / 2 = 320. The offset follows parity:
// 640 - 9 = 631 is odd, so a centred device's edges would fall in the middle of pixels without the
// 0.5, while 640 - 10 is even and needs none.
TEST(DimDeviceCells, HalfPixelOffsets) {
    CRecord* dims = CRecord::New(T::Dims());
    dims->Slot(T::kDimsCanvasWidth).u32 = 640;
    dims->Slot(T::kDimsCanvasHeight).u32 = 480;
    CRecord* device = CRecord::New(T::Didv());
    CRecord* ten = Definition("Ten", 10, 10);
    CRecord* nine = Definition("Nine", 9, 9);
    CRecord* tall = Definition("Tall", 1, 9);
    struct Case {
        const CRecord* def;
        float rota;
        // A gap of 1 brings the odd sizes to offset 0, as if each of 9 rows took two pixels and
        // made 18. Without a definition the offsets are those of an odd size.
        uint8_t gap;
        double ox, oy;
    } cases[] = {
        {ten, 0, 0, 0, 0},  {nine, 0, 0, 0.5, 0.5},    {tall, 0, 0, 0.5, 0.5}, {tall, 90, 0, 0.5, 0.5},
        {nine, 0, 1, 0, 0}, {nullptr, 0, 0, 0.5, 0.5}, {tall, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        device->Slot(T::kDidvRotation).f32 = c.rota;
        dims->Slot(T::kDimsDotGap).u8 = c.gap;
        const Scale s = LayoutScale(dims, device, c.def, true);
        EXPECT_DOUBLE_EQ(s.s, 320);
        EXPECT_DOUBLE_EQ(s.ox, c.ox);
        EXPECT_DOUBLE_EQ(s.oy, c.oy);
        EXPECT_TRUE(s.pixels);
        EXPECT_EQ(s.posLimit, 1000);
    }
    // A 1 × 9 device turned upright on a 641 × 480 canvas: x counts its 9 rows.
    dims->Slot(T::kDimsCanvasWidth).u32 = 641;
    dims->Slot(T::kDimsDotGap).u8 = 0;
    device->Slot(T::kDidvRotation).f32 = 90;
    // Parity is taken between canvas and device on each axis: 641 - 9 = 632 is even, so x needs no
    // half pixel, while 480 - 1 = 479 is odd, so y does.
    EXPECT_DOUBLE_EQ(LayoutScale(dims, device, tall, true).ox, 0);
    EXPECT_DOUBLE_EQ(LayoutScale(dims, device, tall, true).oy, 0.5);
    const Scale plain = LayoutScale(dims, device, tall, false);
    EXPECT_DOUBLE_EQ(plain.s, 100);
    EXPECT_DOUBLE_EQ(plain.ox, 0);
    EXPECT_EQ(plain.decimals, 1u);
    dims->Slot(T::kDimsCanvasWidth).u32 = 0;
    dims->Slot(T::kDimsCanvasHeight).u32 = 0;
    // An empty canvas must not give a scale of 0, which could not be divided by; 0.5 is half of a
    // width of 1.
    EXPECT_DOUBLE_EQ(LayoutScale(dims, device, tall, true).s, 0.5);
    device->Slot(T::kDidvPosX).f32 = 0.25f;
    device->Slot(T::kDidvRotation).f32 = -2.5f;
    // The stored fraction is multiplied by the scale, 0.25 × 100 = 25, and the rotation of -2.5 is
    // shown as the whole number -3, not -2.
    const LayoutValues v = Shown(plain, device);
    EXPECT_DOUBLE_EQ(v.x, 25);
    EXPECT_EQ(v.rotation, -3);
    for (CRecord* r : {dims, device, ten, nine, tall}) CRecord::Delete(r);
}

TEST_F(DimDeviceCellsTest, ArtNetAndSacnNumbers) {
    ASSERT_TRUE(docs.Read(DimsXml({{.universe = "0"}, {.universe = "0"}})));
    Edit(0, {}, &knob, CEdits::Setter::kNet, 127);
    Edit(0, {}, &knob, CEdits::Setter::kSubNet, 15);
    Edit(0, {}, &knob, CEdits::Setter::kUniverse, 15);
    EXPECT_EQ(Anuniv(0), 32767);
    Edit(0, {}, &other, CEdits::Setter::kSubNet, 2);
    EXPECT_EQ(Anuniv(0), 0x7F2F);
    // Clamping to 127 leaves the net as it was. Masking, as WithPart does, would give 999 & 0x7F =
    // 0x67 and change the number to 0x672F.
    Edit(0, {}, &knob, CEdits::Setter::kNet, 999);  // clamped
    EXPECT_EQ(Anuniv(0), 0x7F2F);
    EXPECT_EQ(Anuniv(1), 0);
    // sACN numbers start at 1 and the stored number at 0, so 1 stores 0 and 32768 stores 32767.
    Edit(1, {}, &knob, CEdits::Setter::kSacn, 1);
    EXPECT_EQ(Anuniv(1), 0);
    Edit(1, {}, &knob, CEdits::Setter::kSacn, 32768);
    EXPECT_EQ(Anuniv(1), 32767);
    Edit(1, {}, &knob, CEdits::Setter::kSacn, 0);  // clamped to 1
    EXPECT_EQ(Anuniv(1), 0);
}

// Clicks on one universe knob are one undo step; another knob, or another row, starts the next.
TEST_F(DimDeviceCellsTest, ClicksOnOneNetworkKnobAreOneUndoStep) {
    ASSERT_TRUE(docs.Read(DimsXml({{.universe = "3"}, {.universe = "5"}, {.universe = ""}})));
    const std::vector<uint32_t> sel{0, 1};
    // The edit names row 0, yet both selected rows end at 9. The merged step keeps the values from
    // before the first click, so its undo gives 3 and 5, not 8.
    for (int v = 4; v <= 9; ++v) Edit(0, sel, &knob, CEdits::Setter::kUniverse, v);
    EXPECT_EQ(Anuniv(0), 9);
    EXPECT_EQ(Anuniv(1), 9);
    Edit(0, sel, &other, CEdits::Setter::kSubNet, 1);
    Edit(0, sel, &other, CEdits::Setter::kSubNet, 2);
    EXPECT_EQ(Anuniv(0), 0x29);
    EXPECT_TRUE(root.undo.Perform(0));  // both sub-net clicks
    EXPECT_EQ(Anuniv(0), 9);
    EXPECT_EQ(Anuniv(1), 9);
    EXPECT_TRUE(root.undo.Perform(0));  // all six universe clicks
    EXPECT_EQ(Anuniv(0), 3);
    EXPECT_EQ(Anuniv(1), 5);
    EXPECT_FALSE(root.undo.Perform(0));
    EXPECT_TRUE(root.undo.Perform(1));
    EXPECT_EQ(Anuniv(1), 9);
    // A device without "anuniv" (reads 0): the clicks and their undo.
    Edit(2, {}, &knob, CEdits::Setter::kSacn, 7);
    Edit(2, {}, &knob, CEdits::Setter::kSacn, 8);
    EXPECT_EQ(Anuniv(2), 7);
    EXPECT_TRUE(root.undo.Perform(0));
    // The expected 0 is not the helper's -1 fallback, so after the undo the parameter reads as a
    // number and not as missing.
    EXPECT_EQ(Anuniv(2), 0);
}

// Picks on the definition selector and the interface pop-up merge like the knobs' clicks: repeated
// picks on one control are one undo step for the selection; another control starts the next.
TEST_F(DimDeviceCellsTest, PicksOnOneSelectorAreOneUndoStep) {
    ASSERT_TRUE(
        docs.Read(DimsXml({{.conn = 1, .serial = "OLD"}, {.conn = 1}, {.def = "Quad-RGB", .conn = 1}})));
    const std::vector<uint32_t> sel{0, 1};
    const auto def = [&](uint32_t i) {
        return std::string(docs.DeviceAt(i)->GetString(T::kDidvDefinition).CStr());
    };
    const auto serial = [&](uint32_t i) {
        CRecord* prms = docs.DeviceAt(i)->GetSubRecord(T::kDidvParams);
        LString text;
        (void)CParamSet::Find(CRecordRef(&prms), LString("drsern"), &text);
        return std::string(text.CStr() ? text.CStr() : "");
    };
    // The last pick equals the first, and the interface picks pass through an empty serial:
    // neither a return to an earlier value nor an empty one may split the step.
    for (const char* pick : {"Quad-RGB", "Strip-RGB-8", "Quad-RGB"})
        Edit(0, sel, &knob, CEdits::Setter::kDefinition, 0, pick);
    for (const char* pick : {"AAA", "", "BBB"}) Edit(0, sel, &other, CEdits::Setter::kInterface, 0, pick);
    EXPECT_EQ(def(0), "Quad-RGB");
    EXPECT_EQ(def(1), "Quad-RGB");
    EXPECT_EQ(serial(0), "BBB");
    EXPECT_EQ(serial(1), "BBB");
    EXPECT_EQ(serial(2), "");
    EXPECT_TRUE(root.undo.Perform(0));  // the three interface picks
    EXPECT_EQ(serial(0), "OLD");
    EXPECT_EQ(serial(1), "");
    EXPECT_EQ(def(1), "Quad-RGB");
    EXPECT_TRUE(root.undo.Perform(0));  // the three definition picks
    EXPECT_EQ(def(0), "Pixel-RGB");
    EXPECT_EQ(def(1), "Pixel-RGB");
    EXPECT_FALSE(root.undo.Perform(0));
    EXPECT_TRUE(root.undo.Perform(1));
    EXPECT_TRUE(root.undo.Perform(1));
    EXPECT_EQ(def(1), "Quad-RGB");
    EXPECT_EQ(serial(1), "BBB");
    // Another row starts a new step.
    Edit(2, {}, &knob, CEdits::Setter::kDefinition, 0, "Pixel-RGB");
    EXPECT_TRUE(root.undo.Perform(0));
    EXPECT_EQ(def(2), "Quad-RGB");
    EXPECT_EQ(def(0), "Quad-RGB");
}

TEST_F(DimDeviceCellsTest, EditOfASelectedRowMovesTheSelectionInOneMergedStep) {
    ASSERT_TRUE(docs.Read(DimsXml({{.x = 0.1f}, {.x = 0.2f}, {.x = 0.3f}, {.x = 0.4f}})));
    const std::vector<uint32_t> sel{0, 2, 3};
    // The value is an absolute percentage: rows 0, 2 and 3 all land on 0.5 instead of being
    // shifted by the same difference.
    Edit(2, sel, &knob, CEdits::Setter::kX, 50);
    for (uint32_t i : sel) EXPECT_NEAR(docs.DeviceAt(i)->GetFloat(T::kDidvPosX), 0.5, 1e-6);
    EXPECT_FLOAT_EQ(docs.DeviceAt(1)->GetFloat(T::kDidvPosX), 0.2f);
    Edit(2, sel, &knob, CEdits::Setter::kX, 60);  // merges
    EXPECT_NEAR(docs.DeviceAt(3)->GetFloat(T::kDidvPosX), 0.6, 1e-6);
    EXPECT_TRUE(root.undo.Perform(0));
    EXPECT_FLOAT_EQ(docs.DeviceAt(0)->GetFloat(T::kDidvPosX), 0.1f);
    EXPECT_FLOAT_EQ(docs.DeviceAt(2)->GetFloat(T::kDidvPosX), 0.3f);
    EXPECT_FLOAT_EQ(docs.DeviceAt(3)->GetFloat(T::kDidvPosX), 0.4f);
    EXPECT_FALSE(root.undo.Perform(0));
    // A row outside the selection changes alone; another control starts a new step.
    Edit(1, sel, &knob, CEdits::Setter::kX, -250);  // clamped to -200
    EXPECT_NEAR(docs.DeviceAt(1)->GetFloat(T::kDidvPosX), -2, 1e-6);
    EXPECT_FLOAT_EQ(docs.DeviceAt(0)->GetFloat(T::kDidvPosX), 0.1f);
    Edit(1, sel, &other, CEdits::Setter::kX, 10);
    EXPECT_TRUE(root.undo.Perform(0));
    EXPECT_NEAR(docs.DeviceAt(1)->GetFloat(T::kDidvPosX), -2, 1e-6);
    // The first channel is the row's own, even when selected.
    Edit(2, sel, &knob, CEdits::Setter::kFirstChannel, 100);
    EXPECT_EQ(docs.DeviceAt(2)->GetUInt(T::kDidvFirstSlot), 100u);
    EXPECT_EQ(docs.DeviceAt(0)->GetUInt(T::kDidvFirstSlot), 1u);
    // Output and interface for the selection.
    Edit(0, sel, &knob, CEdits::Setter::kOutput, 1);
    Edit(0, sel, &other, CEdits::Setter::kInterface, 0, "AAA");
    for (uint32_t i : sel) {
        EXPECT_EQ(docs.DeviceAt(i)->GetByte(T::kDidvConnection), 1);
        CRecord* prms = docs.DeviceAt(i)->GetSubRecord(T::kDidvParams);
        LString serial;
        EXPECT_GE(CParamSet::Find(CRecordRef(&prms), LString("drsern"), &serial), 0);
        EXPECT_STREQ(serial.CStr(), "AAA");
    }
}
