/*
 * Tests video capture from named devices up to a renderer's image input, using synthetic devices
 * in place of cameras. CVideoCapture opens a device and counts its frames, CVCapSlots binds the
 * names in the preferences to shared sources, and CVCapLink passes a slot's frames to a renderer.
 * Frames arrive in their own time, so tests poll for them. Rebinding waits for the main loop, so a
 * test must call Pump() after changing a name or a device before it looks at the binding.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/OpenGL/CPixBufTarget.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Media/CVCapSlots.h"
#include "Orbilume/CSources/Media/CVideoCapture.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionRenderer.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/CaptureRegistry.h"
#include "Platform/Media/synthetic/SyntheticCapture.h"
#include "tests/support/gl/GraphBuilder.h"
#include "tests/support/gl/QcTestSupport.h"
#include "tests/support/loops/PollUntil.h"

using plat::Ref;
using testsupport::PollUntil;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kGrey = 0xFF808080u, kBlack = 0xFF000000u;

// Synthetic devices in a registry of the test's own, over the common context.
class VideoCaptureTest : public qctest::QcGLTest {
protected:
    void SetUp() override {
        QcGLTest::SetUp();
        auto synthetic = std::make_shared<plat::SyntheticCapture>();
        // A plain pointer for the tests' use; it relies on the registry sharing ownership, as the
        // local shared_ptr ends with SetUp().
        fSynthetic = synthetic.get();
        fRegistry.AddProvider(synthetic);
        fSynthetic->AddDevice({"Cam", 64, 48, 60, plat::kCaptureVideo});
        fSynthetic->AddDevice({"Mic", 64, 48, 60, plat::kCaptureAudio});
    }
    void TearDown() override {
        // Rebinds still pending run now, with everything alive.
        Pump();
        QcGLTest::TearDown();
    }
    // A main loop pass: run-loop sources, then the timers due.
    static void Pump() {
        // A timeout of 0 handles what is ready without waiting. Repeating it lets work queued by
        // one pass run in the next.
        for (int i = 0; i < 3; ++i) plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
        // The time is read once, so timers that fall due during the dispatching wait for the next
        // Pump().
        const uint32_t now = LTimer::Now();
        for (LMessage m = LTimer::NextExpired(now, nullptr, nullptr, true); !m.IsEmpty();
             m = LTimer::NextExpired(now, nullptr, nullptr, true))
            LHandler::Dispatch(m);
    }
    // The texture's pixels, top row first, as BGRA bytes.
    std::vector<uint32_t> Read(plat::GLTexture* texture) {
        return ReadTexture(texture->Target(), texture->Name(), texture->Image()->Width(),
                           texture->Image()->Height());
    }

    plat::CaptureRegistry fRegistry;
    plat::SyntheticCapture* fSynthetic = nullptr;
};

TEST_F(VideoCaptureTest, OpensByNameCountsFramesAndRunsWhileStarted) {
    // Refused because the device delivers audio only.
    EXPECT_FALSE(CVideoCapture::OpenCapture(nullptr, "Mic", fRegistry));
    EXPECT_FALSE(CVideoCapture::OpenCapture(nullptr, "cam", fRegistry));  // byte for byte
    // Two frames a second leave half a second between serials, time enough for the exact
    // comparisons below.
    fSynthetic->AddDevice({"Slow", 64, 48, 2, plat::kCaptureVideo});
    plat::Ref<CVideoCapture> capture = CVideoCapture::OpenCapture(nullptr, "Slow", fRegistry);
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture->IsOpen());
    uint32_t w = 0, h = 0;
    EXPECT_EQ(capture->GetFrameInfo(w, h), 0u);

    capture->Start();
    capture->Start();
    // Starts are counted: two starts and one stop leave the capture running.
    capture->Stop();
    EXPECT_EQ(capture->runCount(), 1u);
    // Serial 0 means that no frame has come yet, which is why a wrapping serial has to skip it.
    ASSERT_TRUE(PollUntil([&] { return capture->GetFrameInfo(w, h) != 0; }));
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    const uint32_t serial = capture->GetFrameInfo(w, h);
    EXPECT_EQ(capture->GetFrameInfo(w, h), serial);  // no new frame yet (two a second)
    // The serial wraps to 1, never 0.
    capture->SetSerialForTest(0xFFFFFFFFu);
    ASSERT_TRUE(PollUntil([&] { return capture->GetFrameInfo(w, h) != 0xFFFFFFFFu; }));
    EXPECT_EQ(capture->GetFrameInfo(w, h), 1u);

    capture->Stop();
    EXPECT_EQ(capture->runCount(), 0u);
    capture.reset();
}

TEST_F(VideoCaptureTest, DrawFrameScalesTheNewestFrameIntoATexture) {
    plat::Ref<CVideoCapture> capture = CVideoCapture::OpenCapture(nullptr, "Cam", fRegistry);
    ASSERT_TRUE(capture);
    capture->Start();
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(PollUntil([&] { return capture->GetFrameInfo(w, h) != 0; }));
    CPixBufTarget target;
    // The device's 64 x 48 frame is drawn at its own size and at 128 x 96, so the same places must
    // show the same colours.
    for (uint32_t scale : {1u, 2u}) {
        SCOPED_TRACE(scale);
        Ref<plat::GLTexture> texture;
        {
            // The context is current just for getting the texture; DrawFrame() is called after
            // this scope has ended.
            COpenGLScope_Cca scope(Common());
            texture = target.GetTexture(64 * scale, 48 * scale);
        }
        ASSERT_TRUE(texture);
        capture->DrawFrame(texture.get());
        std::vector<uint32_t> px = Read(texture.get());
        const uint32_t tw = 64 * scale, th = 48 * scale;
        // Rows run from the top, so the last row starts at (th - 1) * tw: 47 * 64 = 3008 at scale
        // 1.
        EXPECT_EQ(px[(th - 1) * tw], kGrey);           // bottom left
        EXPECT_EQ(px[(th - 1) * tw + tw - 1], kGrey);  // bottom right
        EXPECT_EQ(px[(th / 2) * tw + tw / 2], kGrey);  // centre
        EXPECT_EQ(px[0], kBlack);                      // the number's high bits are 0
        if (scale == 1) {
            // The frame number is read back from its bars at the device's own size only. The wide
            // range checks for a plausible counter, since the number depends on when the frame was
            // taken.
            const uint32_t number = plat::SyntheticCapture::ReadBars(
                reinterpret_cast<const uint8_t*>(px.data()), tw * 4, int32_t(tw), int32_t(th));
            EXPECT_GE(number, 1u);
            EXPECT_LT(number, 100000u);
        }
    }
    capture->Stop();
    capture.reset();
}

class VideoSlotsTest : public VideoCaptureTest {
protected:
    // Writes the name into the slot's own subset of the preferences, making the subset if needed.
    // Slots that already exist notice the change but rebind only on a later Pump().
    void SetName(uint32_t slot, const char* name) {
        CRecord* root = fPrefs.Root();
        CRecord* set = root->GetSubRecord(CAppPrefs::kPrefVideoSlots);
        CRecord* sub =
            CParamSet::GetOrCreateSubSet(CRecordRef(&set), nullptr, LString(std::to_string(slot).c_str()));
        CParamSet::SetString(CRecordRef(&sub), nullptr, LString("name"), LString(name));
    }
    CAppPrefs fPrefs;
};

TEST_F(VideoSlotsTest, SlotsShareSourcesAndRebindOnceAfterChanges) {
    // Set before the slots are made, so slot 0 is bound on construction without a Pump().
    SetName(0, "Cam");
    CVCapSlots slots(4, &fPrefs, &fRegistry);
    EXPECT_EQ(CVCapSlots::Get(), &slots);
    // Four slots have the indices 0 to 3; one past the end gives null.
    EXPECT_EQ(slots.GetSlot(4), nullptr);
    CVCapSlot* s0 = slots.GetSlot(0);
    CVCapSlot* s1 = slots.GetSlot(1);
    ASSERT_NE(s0->source(), nullptr);
    EXPECT_EQ(s1->source(), nullptr);

    // Two changes, one rebind on the next loop pass; the second slot shares the source.
    const uint32_t rebinds = slots.rebindCount();
    SetName(1, "Cam");
    SetName(2, "Nothing by that name");
    EXPECT_EQ(slots.rebindCount(), rebinds);
    Pump();
    EXPECT_EQ(slots.rebindCount(), rebinds + 1);
    CVCapSource* shared = s0->source();
    EXPECT_EQ(s1->source(), shared);
    EXPECT_EQ(slots.GetSlot(2)->source(), nullptr);

    // Un-using one slot keeps the source running for the other.
    s0->Use();
    s1->Use();
    auto* capture = static_cast<CVideoCapture*>(shared);
    // Both slots use the one capture, so its run count is the sum of their uses.
    EXPECT_EQ(capture->runCount(), 2u);
    s0->Unuse();
    EXPECT_EQ(capture->runCount(), 1u);

    // An unchanged name keeps the running source.
    SetName(3, "Mic");
    Pump();
    EXPECT_EQ(s1->source(), shared);
    EXPECT_EQ(slots.GetSlot(3)->source(), nullptr);  // audio only
    s1->Unuse();
}

TEST_F(VideoSlotsTest, AnUnpluggedDeviceKeepsItsLastFrameAndIsReopenedWhenItReturns) {
    SetName(0, "Cam");
    CVCapSlots slots(4, &fPrefs, &fRegistry);
    CVCapSlot* slot = slots.GetSlot(0);
    slot->Use();
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(PollUntil([&] { return slot->GetFrameInfo(w, h) != 0; }));
    CVCapSource* before = slot->source();

    const uint32_t rebinds = slots.rebindCount();
    ASSERT_TRUE(fSynthetic->RemoveDevice("Cam"));
    Pump();
    EXPECT_EQ(slots.rebindCount(), rebinds + 1);
    // The device closes in its own time after removal, so this has to be polled.
    ASSERT_TRUE(PollUntil([&] { return !before->IsOpen(); }));
    Pump();
    // Still bound, still showing its last frame.
    EXPECT_EQ(slot->source(), before);
    const uint32_t last = slot->GetFrameInfo(w, h);
    EXPECT_NE(last, 0u);
    // At 60 frames a second, 50 ms would bring about three new frames, so an unchanged serial
    // shows that none arrive.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(slot->GetFrameInfo(w, h), last);

    // Same name but another size, so the width tells the returned device's frames from the old
    // one's.
    fSynthetic->AddDevice({"Cam", 32, 24, 60, plat::kCaptureVideo});
    Pump();
    EXPECT_NE(slot->source(), before);
    ASSERT_TRUE(slot->source() && slot->source()->IsOpen());
    // Use() is not called again: the slot's earlier use has to start the new source as well.
    ASSERT_TRUE(PollUntil([&] { return slot->GetFrameInfo(w, h) != 0; }));
    EXPECT_EQ(w, 32u);  // frames of the device now there
    slot->Unuse();
}

TEST_F(VideoSlotsTest, LinkClearsOnceThenShowsTheSlotsFittedFrames) {
    // A one-node graph that stretches its input image over the whole 64 x 48 target, so a frame
    // that reaches the published input shows up in the rendered pixels.
    composertest::GraphBuilder g;
    g.Node("d", plat::kNodeClassGLSL,
           composertest::ShaderState(
               "uniform sampler2D image; uniform vec2 resolution;"
               "void main() { gl_FragColor = texture2D(image, gl_FragCoord.xy / resolution); }",
               {{"image", "image"}}))
        .PublishInput("obprivate_ImageIn", "d", "image");
    Ref<MQcRenderer_> renderer = MQcRenderer_::CreatePrivate(qctest::Compo(g).get(), 64, 48, false);
    ASSERT_TRUE(renderer);

    SetName(0, "Cam");
    SetName(1, "Nothing by that name");
    CVCapSlots slots(4, &fPrefs, &fRegistry);
    {
        CVCapLink link;
        // The link binds on the next loop pass, hence the Pump() before bound() is checked.
        link.SetSource(slots.GetSlot(1));  // a slot that never delivers
        Pump();
        EXPECT_EQ(link.bound(), slots.GetSlot(1));
        EXPECT_EQ(link.Update(renderer.get()), 1);  // cleared once
        EXPECT_EQ(link.Update(renderer.get()), 0);

        link.SetSource(slots.GetSlot(0));
        Pump();
        // The switch moves the link's use from the old slot to the new one.
        EXPECT_EQ(slots.GetSlot(0)->useCount(), 1u);
        EXPECT_EQ(slots.GetSlot(1)->useCount(), 0u);
        EXPECT_EQ(link.Update(renderer.get()), 1);  // a switch clears the picture again
        // Update() answers 1 when it changed the renderer's input. The clearing is already done,
        // so this 1 means a frame from the device.
        ASSERT_TRUE(PollUntil([&] { return link.Update(renderer.get()) == 1; }));
        EXPECT_FALSE(renderer->Runtime()->InputValue("obprivate_ImageIn").IsNull());
        EXPECT_TRUE(renderer->RenderAtTime(1));
        EXPECT_TRUE(qctest::PixelNear(qctest::TargetPixel(*renderer, 32, 4), kGrey, 2));
    }
    // The link ended with its block, while the slots were still alive, and gave up its use of slot
    // 0.
    EXPECT_EQ(slots.GetSlot(0)->useCount(), 0u);
}

}  // namespace
