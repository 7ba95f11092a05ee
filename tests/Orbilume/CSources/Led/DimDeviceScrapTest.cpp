/*
 * Tests how dimmer devices travel as scrap bytes: records are written to an image, read back by
 * dimscrap::ReadDevices, and dropped on a device list. The reader tests use whole, cut, altered
 * and meaningless images. The drop tests put an image on a pasteboard of their own with Offer, let
 * DropAt play a drag from another program, then compare the document's devices, the selection and
 * the undo queue. Make must come first in a drop test, because the list and its frame exist only
 * from then on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Common/Container/CBytes.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CScrapWriter.h"
#include "Lib3/LSources/CoreData/CUndoQueue.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/Mac/LScrapData.h"
#include "Lib3/LSources/Mac/UPasteboard.h"
#include "Orbilume/CSources/Led/CDimDeviceList.h"
#include "Orbilume/CSources/Led/DimDeviceScrap.h"
#include "Platform/AppKit/Dragging.h"
#include "Platform/AppKit/Pasteboard.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fixtures/DimOutputFixture.h"
#include "tests/support/ui/DropTestSupport.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace dimtest;

namespace {

const bool kDimDeviceScrapFontsPinned = testsupport::PinFontsToDejaVu();

// The scrap image of the records, as the list writes it.
std::vector<uint8_t> Image(const std::vector<const CRecord*>& records) {
    // The writer fills this buffer, so it is closed and gone before the bytes are copied out.
    CBytes buffer;
    {
        CScrapWriter writer(1, 1, buffer);
        for (const CRecord* r : records) EXPECT_TRUE(writer.WriteRecord(r));
        writer.Close();
    }
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Count());
}

int32_t Universe(const CRecord* device) {
    CRecord* set = device->GetSubRecord(T::kDidvParams);
    // -1 stands both for a device without a parameter set and for a set without the number.
    return set ? CParamSet::GetIntOr(CRecordRef(&set), LString("anuniv"), -1) : -1;
}

struct DimDeviceScrapTest : ::testing::Test {
    Documents docs;
    void SetUp() override {
        ASSERT_TRUE(
            docs.Read(DimsXml({{.def = "Quad-RGB", .x = 0.25f, .dxch = 7, .conn = 1, .universe = "300"},
                               {.x = -0.5f, .w = 0.3f, .rota = 45, .dxch = 100}})));
    }
};

TEST_F(DimDeviceScrapTest, DevicesComeBackWithTheirValuesAndWithoutRunTimeState) {
    CRecord* a = docs.DeviceAt(0);
    // These run-time fields are made non-zero so that the zeros expected below prove they are not
    // carried over.
    a->Slot(T::kDidvSelected).u8 = 1;
    a->Slot(T::kDidvPortFault).u8 = 1;
    a->Slot(T::kDidvReserved).u32 = 5;
    a->Slot(T::kDidvSnapshot).f32 = 3;
    // Non-finite numbers must not reach a document, since a NaN fails every ordered comparison and
    // so slips past range checks. Both come back as 0, while the finite fields of the same record
    // survive.
    docs.DeviceAt(1)->Slot(T::kDidvPosY).f32 = std::numeric_limits<float>::quiet_NaN();
    docs.DeviceAt(1)->Slot(T::kDidvWidth).f32 = std::numeric_limits<float>::infinity();
    // A record of another type between them is skipped.
    const CRecord* def = docs.dims.Root()->GetElement(T::kDimsDefinitions, 0);
    ASSERT_NE(def, nullptr);
    const std::vector<uint8_t> bytes = Image({a, def, docs.DeviceAt(1)});

    const std::vector<dimscrap::DevicePtr> got = dimscrap::ReadDevices(bytes.data(), bytes.size());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0]->GetString(T::kDidvDefinition).CStr(), "Quad-RGB");
    EXPECT_FLOAT_EQ(got[0]->GetFloat(T::kDidvPosX), 0.25f);
    EXPECT_EQ(got[0]->GetUInt(T::kDidvFirstSlot), 7u);
    EXPECT_EQ(got[0]->GetByte(T::kDidvConnection), 1);
    EXPECT_EQ(Universe(got[0].get()), 300);
    EXPECT_EQ(got[0]->GetByte(T::kDidvSelected), 0);
    EXPECT_EQ(got[0]->GetByte(T::kDidvPortFault), 0);
    EXPECT_EQ(got[0]->GetUInt(T::kDidvReserved), 0u);
    EXPECT_FLOAT_EQ(got[0]->GetFloat(T::kDidvSnapshot), 0);
    EXPECT_FLOAT_EQ(got[1]->GetFloat(T::kDidvRotation), 45);
    EXPECT_EQ(got[1]->GetUInt(T::kDidvFirstSlot), 100u);
    EXPECT_FLOAT_EQ(got[1]->GetFloat(T::kDidvPosX), -0.5f);
    EXPECT_FLOAT_EQ(got[1]->GetFloat(T::kDidvPosY), 0);
    EXPECT_FLOAT_EQ(got[1]->GetFloat(T::kDidvWidth), 0);
}

TEST_F(DimDeviceScrapTest, BrokenImagesGiveWhatIsWholeAndNoMore) {
    const std::vector<uint8_t> bytes = Image({docs.DeviceAt(0), docs.DeviceAt(1)});
    // Every cut of the image, and every byte flipped: no crash (the sanitizers watch), only devices.
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const auto got = dimscrap::ReadDevices(bytes.data(), n);
        EXPECT_LE(got.size(), 2u) << n;
        for (const auto& d : got) EXPECT_EQ(d->Type(), T::Didv());
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::vector<uint8_t> bad = bytes;
        // Flips all eight bits of one byte. A changed value may still leave a readable device, so
        // the type is checked and not the count.
        bad[i] ^= 0xFF;
        for (const auto& d : dimscrap::ReadDevices(bad.data(), bad.size())) EXPECT_EQ(d->Type(), T::Didv());
    }
    const std::vector<uint8_t> noise(4096, 0xA5);
    EXPECT_TRUE(dimscrap::ReadDevices(noise.data(), noise.size()).empty());
    // The null pointer has to be noticed before the size of 100 is believed.
    EXPECT_TRUE(dimscrap::ReadDevices(nullptr, 100).empty());
}

TEST_F(DimDeviceScrapTest, OneScrapGivesAtMostTheLimit) {
    std::vector<const CRecord*> many(5, docs.DeviceAt(0));
    const std::vector<uint8_t> bytes = Image(many);
    // The image holds five whole devices, so getting 3 shows the limit at work; the default limit
    // lets all five through.
    EXPECT_EQ(dimscrap::ReadDevices(bytes.data(), bytes.size(), 3).size(), 3u);
    EXPECT_EQ(dimscrap::ReadDevices(bytes.data(), bytes.size()).size(), 5u);
}

// The device list in a window, taking drops.
struct Root : LHandler {
    CUndoQueue undo{1 << 20};
    LMessage Handle(const LMessage& msg) override {
        if (undo.HandleMessage(msg)) return LMessage();
        // A pane that asks for capture is made the mouse's tracker; without a mouse object the
        // request goes on to the base class.
        if (msg.Is(LPane_ReqCapture) && LMouse::Get()) {
            LMouse::Get()->SetTracker(msg.sender);
            return LMessage();
        }
        return LHandler::Handle(msg);
    }
};

struct DimDeviceListDropTest : ::testing::Test {
    DropWindow w;
    Root root;
    Documents docs;
    LFrame* host = nullptr;
    CDimDeviceList* list = nullptr;
    plat::Ref<plat::Pasteboard> pb = plat::Pasteboard::CreateUnique();

    void Make(const std::vector<Device>& devices) {
        ASSERT_TRUE(docs.Read(DimsXml(devices)));
        host = w.root->Adopt(new LFrame(&root, w.root.get()));
        host->SetBounds({0, 0, 400, 300});
        list = new CDimDeviceList(host, &docs.prefs, docs.Settings(), &docs.dims, &docs.defs, nullptr);
        list->SetBounds({0, 0, 400, 300});
        list->ChangeState(LPane::kChainShow);
        list->ChangeState(LPane::kChainEnable);
    }
    void TearDown() override {
        if (!host) return;
        // The window lists the frame among its children, so the entry is removed before the
        // delete, or a dangling pointer would stay there. Doing this in TearDown means the
        // document that the list points to still exists.
        std::erase(w.root->children, host);
        delete host;
    }
    void Offer(const std::vector<uint8_t>& bytes) {
        LScrapData data;
        ASSERT_TRUE(
            data.AddFlavor(dimscrap::Type().name, dimscrap::kCode, bytes.data(), uint32_t(bytes.size()), 0));
        (void)UPasteboard::WriteScrap(data, pb.get());
    }
    // Drops at a point inside the list's first rows' area.
    uint32_t DropAt(int32_t x, int32_t y) {
        // x and y are relative to the list; its origin in the window and then w.Screen turn them
        // into screen coordinates. The drag is moved over the list before it is dropped, and a
        // result of 0 means that the drop was refused.
        const CLPoint origin = list->GetOriginIn(nullptr);
        plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy);
        (void)drag.MoveTo(w.Screen(origin.x + x, origin.y + y));
        return drag.Drop();
    }
    uint32_t Count() { return docs.dims.Root()->ArrayCount(T::kDimsDevices); }
    uint32_t Slot(uint32_t i) { return docs.DeviceAt(i)->GetUInt(T::kDidvFirstSlot); }
};

TEST_F(DimDeviceListDropTest, AnotherProgramsDevicesAreInsertedSelectedInOneStep) {
    Make({{.dxch = 1}, {.dxch = 2}});
    ASSERT_NE(list->RowDrag(), nullptr);
    Documents other;
    ASSERT_TRUE(other.Read(DimsXml({{.dxch = 50}, {.dxch = 60}})));
    Offer(Image({other.DeviceAt(0), other.DeviceAt(1)}));
    EXPECT_NE(DropAt(20, 2), 0u);  // over the first row's top: before it
    ASSERT_EQ(Count(), 4u);
    EXPECT_EQ(Slot(0), 50u);
    EXPECT_EQ(Slot(1), 60u);
    EXPECT_EQ(Slot(2), 1u);
    EXPECT_TRUE(list->IsSelected({0, 0}));
    EXPECT_TRUE(list->IsSelected({0, 1}));
    EXPECT_FALSE(list->IsSelected({0, 2}));
    // The selection is held both by the list and by a byte in each record, and the two must agree.
    EXPECT_NE(docs.DeviceAt(0)->GetByte(T::kDidvSelected), 0);
    EXPECT_EQ(docs.DeviceAt(2)->GetByte(T::kDidvSelected), 0);
    EXPECT_TRUE(root.undo.Perform(0));
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(Slot(0), 1u);
}

TEST_F(DimDeviceListDropTest, AHostileScrapInsertsNothing) {
    Make({{.dxch = 1}});
    Offer(std::vector<uint8_t>(512, 0xEE));
    EXPECT_EQ(DropAt(20, 2), 0u);
    EXPECT_EQ(Count(), 1u);
    // A refused drop must leave no empty step behind in the undo queue.
    EXPECT_FALSE(root.undo.Perform(0));
}

TEST_F(DimDeviceListDropTest, SelectedRowsMoveAsOneStep) {
    Make({{.dxch = 1}, {.dxch = 2}, {.dxch = 3}, {.dxch = 4}});
    // The region is in cells, as left, top, right and bottom with the ends excluded, so the two
    // rectangles are rows 0 and 2.
    CRgn rows(CLRect{0, 0, 1, 1});
    rows |= CRgn(CLRect{0, 2, 1, 3});
    list->SetSelection(rows);
    // The target counts rows as they stand before the move, so 4 is the end. Two rows are taken
    // out above it, so the block begins at 4 - 2 = 2, which is returned, and channels 1, 2, 3, 4
    // become 2, 4, 1, 3.
    EXPECT_EQ(list->MoveSelectedRows(4), 2u);
    ASSERT_EQ(Count(), 4u);
    EXPECT_EQ(Slot(0), 2u);
    EXPECT_EQ(Slot(1), 4u);
    EXPECT_EQ(Slot(2), 1u);
    EXPECT_EQ(Slot(3), 3u);
    EXPECT_TRUE(list->IsSelected({0, 2}));
    EXPECT_TRUE(list->IsSelected({0, 3}));
    EXPECT_TRUE(root.undo.Perform(0));
    EXPECT_EQ(Slot(0), 1u);
    EXPECT_EQ(Slot(2), 3u);
}

}  // namespace
