/*
 * Drives CMediaCache and CMediaLoader with a small show document and files in a temporary folder.
 * A unit gets a cache entry, media reach it through scenes or SetMedia, the loader opens the files
 * on its own thread, and the results arrive while the test pumps. Most tests therefore ask for a
 * medium, Pump until the loader is idle and then look at the entry. SetMedia returns 0 while the
 * medium is still to come and 1 when there is nothing to wait for. The registries of images and
 * models and the movie settings belong to the process, so tests compare with a baseline or put
 * back what they change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Orbilume/CSources/Engine/CMediaCache.h"
#include "Orbilume/CSources/Engine/CMediaImage.h"
#include "Orbilume/CSources/Engine/CMediaLoader.h"
#include "Orbilume/CSources/Engine/CMediaModel.h"
#include "Platform/Composer/BufferImage.h"
#include "tests/Orbilume/CSources/Engine/MediaTestSupport.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/FakeClock.h"

using namespace mediatest;

namespace {

// Returns the part after the last slash. Without a slash rfind gives npos, and npos + 1 is 0, so
// the whole path comes back.
std::string Name(const LFsSpec& spec) {
    const LString path = CMacFileU::PathFromLFsSpec(spec);
    const std::string full(path.CStr(), path.Length());
    return full.substr(full.rfind('/') + 1);
}

class MediaCacheTest : public ::testing::Test {
protected:
    // The two stills differ in shape, 8 x 4 and 4 x 8, and the fitting tests count on the sizes of
    // a.png.
    void SetUp() override {
        ASSERT_TRUE(WriteSolidPNG(dir.File("a.png"), 8, 4, 0xFF0000FF));
        ASSERT_TRUE(WriteSolidPNG(dir.File("c.png"), 4, 8, 0x00FF00FF));
    }

    // The entry's loaded names and kinds, in load order.
    std::vector<std::string> Loaded(uint32_t id) {
        std::vector<std::string> out;
        // An unknown id gives an empty list, the same as an entry that has loaded nothing.
        CMediaEntry* e = cache->FindEntry(id);
        if (!e) return out;
        for (const SMediaRef& r : e->loaded) out.push_back(Name(r.name) + ":" + std::to_string(r.Kind()));
        return out;
    }
    // Both checks are needed: a request being worked on has left the queue, and a queued one does
    // not make the loader busy.
    bool Idle() { return !loader.Busy() && loader.QueuedCount() == 0; }

    // Members are destroyed in reverse order, so the cache goes before the loader and the document
    // it points to, and the folder goes last. The cache sits in a unique_ptr so that a test can
    // end it earlier, while the loader still runs.
    testsupport::TempDir dir;
    CMediaLoader loader;
    MediaShow show{dir.File("show.obm")};
    std::unique_ptr<CMediaCache> cache = std::make_unique<CMediaCache>(&show.doc, nullptr, &loader);
};

TEST_F(MediaCacheTest, SceneClipsLoadOneAtATimeInSceneOrderAndSpecialNamesAreSkipped) {
    testsupport::FakeClock clock;
    uint32_t owner = 0;
    const uint32_t id = show.AddMediaLayer(&owner);
    ASSERT_NE(id, 0u);
    cache->AddEntry(id);
    for (const char* clip : {".videoinput2", ".localtap", ".colorfill", ".mixbuffer", ".videoinput"})
        show.AddScene(owner, clip);
    show.AddScene(owner, show.Stored(dir.File("a.png")));
    show.AddScene(owner, show.Stored(dir.File("missing.mov")));
    show.AddScene(owner, show.Stored(dir.File("a.png")));
    show.AddScene(owner, show.Stored(dir.File("c.png")));
    // Scene edits are picked up by a timer of 1000 ms, so nothing is wanted until the fake clock
    // has moved that far and the timer has fired.
    clock.AdvanceMs(1000);
    testsupport::FireDueTimers();
    CMediaEntry* entry = cache->FindEntry(id);
    ASSERT_NE(entry, nullptr);
    // Nine scenes leave three names: the five special ones and the second a.png drop out. The
    // request already sent to the loader stays in this list until its result is in.
    ASSERT_EQ(entry->pending.size(), 3u);  // special names and the repeat are not wanted
    // One request is out at a time.
    EXPECT_EQ(loader.QueuedCount(), 1u);
    std::vector<size_t> seen;
    ASSERT_TRUE(Pump([&] {
        // Checked on each pass of the pump, so a second request sent out early would be caught in
        // the middle of the run too.
        EXPECT_LE(loader.QueuedCount() + (loader.Busy() ? 1 : 0), 1u);
        return Loaded(id).size() == 3 && Idle();
    }));
    // A file that does not load is a record without a medium (kind 0).
    EXPECT_EQ(Loaded(id), (std::vector<std::string>{"a.png:1", "missing.mov:0", "c.png:1"}));
    EXPECT_TRUE(entry->pending.empty());
}

TEST_F(MediaCacheTest, ABurstOfSceneEditsRefreshesOnceAThousandMsAfterTheLast) {
    testsupport::FakeClock clock;
    uint32_t owner = 0;
    const uint32_t id = show.AddMediaLayer(&owner);
    cache->AddEntry(id);
    // Lets the refresh started by the new entry run out, so that the burst begins with none
    // pending.
    clock.AdvanceMs(1000);
    testsupport::FireDueTimers();
    EXPECT_FALSE(cache->RefreshPending());
    // Each edit starts the 1000 ms again. At the end of the loop 1200 ms have passed since the
    // first edit but only 400 since the last, so a timer that was not restarted would have fired
    // by now.
    for (int i = 0; i < 3; ++i) {
        show.AddScene(owner, show.Stored(dir.File("a.png")));
        EXPECT_TRUE(cache->RefreshPending());
        clock.AdvanceMs(400);
        testsupport::FireDueTimers();
    }
    EXPECT_TRUE(cache->FindEntry(id)->pending.empty());
    // 400 + 599 is 999 ms after the last edit, one short of the refresh; the single millisecond
    // below completes it.
    clock.AdvanceMs(599);
    testsupport::FireDueTimers();
    EXPECT_TRUE(cache->RefreshPending());
    EXPECT_EQ(loader.QueuedCount(), 0u);
    clock.AdvanceMs(1);
    testsupport::FireDueTimers();
    EXPECT_FALSE(cache->RefreshPending());
    // Three scenes with the same clip are one name to load.
    EXPECT_EQ(cache->FindEntry(id)->pending.size(), 1u);
    EXPECT_EQ(loader.QueuedCount(), 1u);
    ASSERT_TRUE(Pump([&] { return Idle(); }));
}

TEST_F(MediaCacheTest, TwoUnitsOnOneStillShareItAndDeletingOneKeepsItForTheOther) {
    const uint32_t first = show.AddMediaLayer();
    const uint32_t second = show.AddMediaLayer();
    cache->AddEntry(first);
    cache->AddEntry(second);
    // The registry is shared by the process, so the test counts from what is there already.
    const int32_t registered = CMediaImage::RegisteredCount();
    const LFsSpec png = Spec(dir.File("a.png"));
    EXPECT_EQ(cache->SetMedia(first, png), 0);
    EXPECT_EQ(cache->SetMedia(second, png), 0);
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    // Two units asked for the file, yet only one image was registered.
    EXPECT_EQ(CMediaImage::RegisteredCount(), registered + 1);
    // The units reload: now served at once.
    EXPECT_EQ(cache->SetMedia(first, png), 1);
    EXPECT_EQ(cache->SetMedia(second, png), 1);
    // A raw pointer holds no reference. It stays valid because at least one entry still has the
    // image, and it does not disturb the count checked at the end.
    CMediaImage* shared = cache->FindEntry(first)->current.image.get();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(cache->FindEntry(second)->current.image.get(), shared);
    EXPECT_TRUE(cache->FindEntry(second)->imageSource.HasImage());
    cache->RemoveEntry(first);
    EXPECT_EQ(cache->FindEntry(first), nullptr);
    EXPECT_EQ(cache->FindEntry(second)->current.image.get(), shared);
    EXPECT_EQ(CMediaImage::RegisteredCount(), registered + 1);
    EXPECT_EQ(shared->Image()->Width(), 8u);
    // Another unit asking later is served from the registry without the loader thread.
    const uint32_t third = show.AddMediaLayer();
    cache->AddEntry(third);
    EXPECT_EQ(cache->SetMedia(third, png), 0);
    ASSERT_TRUE(Pump([&] { return cache->SetMedia(third, png) == 1; }));
    EXPECT_EQ(cache->FindEntry(third)->current.image.get(), shared);
    // The cache held the last references, so the image leaves the registry together with it.
    cache.reset();
    EXPECT_EQ(CMediaImage::RegisteredCount(), registered);
}

TEST_F(MediaCacheTest, SetMediaWithAnEmptySpecClearsAtOnce) {
    const uint32_t id = show.AddMediaLayer();
    cache->AddEntry(id);
    // An id without an entry answers 1, so a caller does not wait for a medium that will never
    // come.
    EXPECT_EQ(cache->SetMedia(id + 100, Spec(dir.File("a.png"))), 1);  // no entry: nothing done
    EXPECT_EQ(loader.QueuedCount(), 0u);
    EXPECT_EQ(cache->SetMedia(id, Spec(dir.File("a.png"))), 0);
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    EXPECT_EQ(cache->SetMedia(id, Spec(dir.File("a.png"))), 1);
    EXPECT_TRUE(cache->FindEntry(id)->imageSource.HasImage());
    // Set by hand, so that the clearing below has something to reset.
    cache->FindEntry(id)->shown = true;
    EXPECT_EQ(cache->SetMedia(id, LFsSpec()), 1);
    CMediaEntry* entry = cache->FindEntry(id);
    EXPECT_EQ(entry->current.Kind(), kMediaNone);
    EXPECT_FALSE(entry->imageSource.HasImage());
    EXPECT_FALSE(entry->shown);
}

TEST_F(MediaCacheTest, AModelFileIsReadWhateverTheCaseOfItsExtension) {
    // A minimal model, one empty node in a scene, with a byte order mark in front that the reader
    // has to get past.
    const char* dae =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
        "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset><library_visual_scenes><visual_scene "
        "id=\"s\"><node id=\"n\"/></visual_scene></library_visual_scenes><scene><instance_visual_scene "
        "url=\"#s\"/></scene></COLLADA>";
    {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before it is loaded.
        std::ofstream(dir.File("m.DAE")) << dae;
        std::ofstream(dir.File("bad.dae")) << "<COLLADA";
    }
    const uint32_t id = show.AddMediaLayer();
    const uint32_t other = show.AddMediaLayer();
    cache->AddEntry(id);
    cache->AddEntry(other);
    EXPECT_EQ(cache->SetMedia(id, Spec(dir.File("m.DAE"))), 0);
    EXPECT_EQ(cache->SetMedia(other, Spec(dir.File("bad.dae"))), 0);
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    EXPECT_EQ(Loaded(id), (std::vector<std::string>{"m.DAE:3"}));
    // A file that breaks off is recorded with kind 0, like a missing one, and is not left pending.
    EXPECT_EQ(Loaded(other), (std::vector<std::string>{"bad.dae:0"}));
    EXPECT_NE(CMediaModel::Find(Spec(dir.File("m.DAE"))), nullptr);
    cache.reset();
    // The registry does not keep a model alive: once the cache has dropped its reference, the
    // look-up finds nothing.
    EXPECT_EQ(CMediaModel::Find(Spec(dir.File("m.DAE"))), nullptr);
}

TEST_F(MediaCacheTest, AStillIsFittedOnTheLoaderAndShownOnceItArrives) {
    const uint32_t id = show.AddMediaLayer();
    cache->AddEntry(id);
    const LFsSpec png = Spec(dir.File("a.png"));  // 8 x 4
    (void)cache->SetMedia(id, png);
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    ASSERT_EQ(cache->SetMedia(id, png), 1);
    CImageSource& source = cache->FindEntry(id)->imageSource;
    plat::Ref<plat::Image> out;
    // Fitted copies are delivered under the cache lock, so the image is fetched under it too.
    // GetImage hands out an image once and sets out to null when there is nothing new.
    auto get = [&] {
        std::lock_guard<std::mutex> lock(cache->Lock());
        return source.GetImage(out);
    };
    // Into a box it fits: the image itself, once.
    source.SetBox(16, 16, false);
    EXPECT_TRUE(get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Width(), 8u);
    EXPECT_FALSE(get());
    EXPECT_EQ(out, nullptr);
    // Smaller: nothing until the loader's copy arrives, then that copy once.
    source.SetBox(4, 4, false);
    EXPECT_FALSE(get());
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(source.FitPending());
    ASSERT_TRUE(Pump([&] {
        (void)get();
        return out != nullptr;
    }));
    // 8 x 4 into 4 x 4 is scaled by the smaller ratio, 4 / 8, and becomes 4 x 2.
    EXPECT_EQ(out->Width(), 4u);
    EXPECT_EQ(out->Height(), 2u);
    (void)get();
    EXPECT_EQ(out, nullptr);
    // With "Stretch" in a larger box, one side is lengthened to the box's aspect.
    source.SetBox(32, 32, true);
    ASSERT_TRUE(Pump([&] {
        (void)get();
        return out != nullptr;
    }));
    // The still is not enlarged to 32 x 32: its width stays 8, and its height grows from 4 to 8 to
    // give the square aspect of the box.
    EXPECT_EQ(out->Width(), 8u);
    EXPECT_EQ(out->Height(), 8u);
}

// The render thread fetches while fitted copies arrive on the main thread (run under
// ThreadSanitizer too): both sides go through the cache lock.
TEST_F(MediaCacheTest, FitsArriveWhileTheRenderThreadFetches) {
    const uint32_t id = show.AddMediaLayer();
    cache->AddEntry(id);
    const LFsSpec png = Spec(dir.File("a.png"));
    (void)cache->SetMedia(id, png);
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    ASSERT_EQ(cache->SetMedia(id, png), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0};
    // The box moves on after each fit, or after half a second without one, so a loaded machine
    // still sees every fit through.
    std::thread render([&] {
        // The side goes through 2, 3, 4, 5 and back to 2. All of these are smaller than the 8 x 4
        // still, so each change needs a new fit from the loader.
        uint32_t side = 2;
        auto since = std::chrono::steady_clock::now();
        while (!stop.load()) {
            bool fitted = false;
            {
                // The lock covers finding the entry, setting the box and fetching. It is released
                // before the sleep, so the main thread can deliver the next copy.
                std::lock_guard<std::mutex> lock(cache->Lock());
                CMediaEntry* entry = cache->FindEntry(id);
                entry->imageSource.SetBox(side, side, false);
                plat::Ref<plat::Image> out;
                (void)entry->imageSource.GetImage(out);
                fitted = bool(out);
            }
            const auto now = std::chrono::steady_clock::now();
            if (fitted) ++pushed;
            if (fitted || now - since > std::chrono::milliseconds(500)) {
                side = 2 + (side - 1) % 4;
                since = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The result is kept and checked after the join: leaving the test here with the thread still
    // running would end the process.
    const bool ok = Pump([&] { return pushed.load() >= 10; });
    stop.store(true);
    render.join();
    EXPECT_TRUE(ok) << pushed.load();
}

TEST_F(MediaCacheTest, ABoxChangedWhileAFitIsOnItsWayGetsAFitOfItsOwn) {
    const uint32_t id = show.AddMediaLayer();
    cache->AddEntry(id);
    const LFsSpec png = Spec(dir.File("a.png"));
    (void)cache->SetMedia(id, png);
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    ASSERT_EQ(cache->SetMedia(id, png), 1);
    // Sets the box and fetches under a single lock, as the render thread does.
    auto fetch = [&](uint32_t side) {
        std::lock_guard<std::mutex> lock(cache->Lock());
        CImageSource& source = cache->FindEntry(id)->imageSource;
        source.SetBox(side, side, false);
        plat::Ref<plat::Image> out;
        (void)source.GetImage(out);
        return out;
    };
    (void)fetch(3);  // a fit for 3 x 3 goes out
    (void)fetch(5);  // and the box changes before it is back
    plat::Ref<plat::Image> fitted;
    ASSERT_TRUE(Pump([&] { return bool(fitted = fetch(5)); }));
    // The copy made for 3 x 3 comes back first and must not be handed out for the new box; its
    // width would be 3.
    EXPECT_EQ(fitted->Width(), 5u);
}

// A movie whose status never resolves keeps the loader thread busy for the bound of its wait.
int32_t NeverReady(const CAVMovie*) {
    return CAVMovie::kPending;
}

TEST_F(MediaCacheTest, ClosingWithLoadsQueuedRunningAndAFitPendingCallsNobody) {
    // This still is loaded before the status reader is replaced, so the test has an image at hand
    // that needs a fit.
    const LFsSpec png = Spec(dir.File("a.png"));
    const uint32_t still = show.AddMediaLayer();
    cache->AddEntry(still);
    (void)cache->SetMedia(still, png);
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    ASSERT_EQ(cache->SetMedia(still, png), 1);

    // Both settings are static and would carry over into later tests, so the end of this one puts
    // them back. The short wait keeps the test from sitting through the program's full bound.
    CAVMovie::SetPrepareTimeoutMs(300);
    CAVMovie::SetStatusReaderForTest(&NeverReady);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(show.AddMediaLayer());
        cache->AddEntry(ids.back());
        ASSERT_TRUE(WriteSolidPNG(dir.File("slow" + std::to_string(i) + ".png"), 2, 2, 0xFFFFFFFF));
        EXPECT_EQ(cache->SetMedia(ids.back(), Spec(dir.File("slow" + std::to_string(i) + ".png"))), 0);
    }
    ASSERT_TRUE(Pump([&] { return loader.Busy(); }));  // one on the thread, two queued
    EXPECT_EQ(loader.QueuedCount(), 2u);
    {
        CImageSource& source = cache->FindEntry(still)->imageSource;
        // 2 x 2 is smaller than the 8 x 4 still, so the fetch below sends out a fit, which joins
        // the loads already under way.
        source.SetBox(2, 2, false);
        plat::Ref<plat::Image> out;
        std::lock_guard<std::mutex> lock(cache->Lock());
        (void)source.GetImage(out);
        EXPECT_TRUE(source.FitPending());
    }
    // The loader outlives the cache here, with one load running, two queued and a fit pending.
    // Their results still have the cache as their receiver, so closing it has to cancel them all.
    cache.reset();
    // Everything still travels through both threads and ends without reaching the freed cache.
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    CAVMovie::SetStatusReaderForTest(nullptr);
    CAVMovie::SetPrepareTimeoutMs(CAVMovie::kPrepareTimeoutMs);
}

// What a caller of the loader saw.
struct Calls {
    // Counts each result, failed loads included, since the callback does not look at what it is
    // given.
    std::atomic<int> loads{0};
    static void OnLoaded(void* self, const SMediaRef&, int32_t) { ++static_cast<Calls*>(self)->loads; }
};

TEST(MediaLoaderTest, CancelReachesRequestsStillInTheQueue) {
    testsupport::TempDir dir;
    ASSERT_TRUE(WriteSolidPNG(dir.File("x.png"), 2, 2, 0xFFFFFFFF));
    CMediaLoader loader;
    Calls kept, cancelled;
    // The two receivers alternate, so Cancel has to pick its requests from between those that
    // stay. None of these numbered files exists, but a failed load is reported too, so kept still
    // reaches 3.
    for (int i = 0; i < 3; ++i) {
        loader.PostLoad(&cancelled, &Calls::OnLoaded, Spec(dir.File("x" + std::to_string(i) + ".png")));
        loader.PostLoad(&kept, &Calls::OnLoaded, Spec(dir.File("y" + std::to_string(i) + ".png")));
    }
    // All six are still in the queue, so the cancel below meets them before any has started.
    EXPECT_EQ(loader.QueuedCount(), 6u);
    loader.Cancel(&cancelled, nullptr);
    ASSERT_TRUE(Pump([&] { return !loader.Busy() && loader.QueuedCount() == 0 && kept.loads == 3; }));
    EXPECT_EQ(cancelled.loads.load(), 0);
}

// The application's loader goes at the quit: a movie still opening on its thread, waited for up to
// the full bound of Prepare, or fits queued behind it must not hold the quit.
TEST(MediaLoaderTest, GoingAwayAbandonsTheStepInProgress) {
    testsupport::TempDir dir;
    dir.Write("opening.mov", "not yet a movie");
    ASSERT_TRUE(WriteSolidPNG(dir.File("x.png"), 2, 2, 0xFFFFFFFF));
    CAVMovie::SetStatusReaderForTest(&NeverReady);  // with the program's bound of the wait
    auto loader = std::make_unique<CMediaLoader>();
    Calls calls;
    loader->PostLoad(&calls, &Calls::OnLoaded, Spec(dir.File("opening.mov")));
    loader->PostLoad(&calls, &Calls::OnLoaded, Spec(dir.File("x.png")));
    // Waits until the first request is on the thread, so that the loader is destroyed in the
    // middle of a step and not merely with a full queue.
    ASSERT_TRUE(Pump([&] { return loader->Busy(); }));
    const auto start = std::chrono::steady_clock::now();
    loader.reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CAVMovie::SetStatusReaderForTest(nullptr);
    // Dividing milliseconds by 2000 gives half the bound in seconds: a bound of 4000 ms, for
    // example, would allow 2 s. Waiting the open out would take longer than that.
    EXPECT_LT(seconds, CAVMovie::kPrepareTimeoutMs / 2000.0);
    // Neither the abandoned open nor the still queued behind it may call back once the loader has
    // gone.
    EXPECT_EQ(calls.loads.load(), 0);
}

// At a quit's start the application abandons the loader's step, so the open has ended by the time
// the loader goes; what waits behind it is not started.
std::atomic<bool> sPrepareWaits{false};
// Stands in for the status reader and notes that it was asked. Being busy only says that a step
// has begun; this flag says that the open has reached its wait. It is atomic because the loader
// thread sets it and the test reads it.
int32_t NeverReadySeen(const CAVMovie*) {
    sPrepareWaits.store(true);
    return CAVMovie::kPending;
}

TEST(MediaLoaderTest, AbandonEndsTheStepInProgressWhileTheLoaderStays) {
    testsupport::TempDir dir;
    dir.Write("opening.mov", "not yet a movie");
    ASSERT_TRUE(WriteSolidPNG(dir.File("x.png"), 2, 2, 0xFFFFFFFF));
    // The flag outlives the test, so a repeated run has to start from false again.
    sPrepareWaits.store(false);
    CAVMovie::SetStatusReaderForTest(&NeverReadySeen);  // with the program's bound of the wait
    auto loader = std::make_unique<CMediaLoader>();
    Calls calls;
    loader->PostLoad(&calls, &Calls::OnLoaded, Spec(dir.File("opening.mov")));
    loader->PostLoad(&calls, &Calls::OnLoaded, Spec(dir.File("x.png")));
    ASSERT_TRUE(Pump([&] { return sPrepareWaits.load(); }));  // the open waits on the thread
    const auto start = std::chrono::steady_clock::now();
    loader->Abandon();
    // The abandoned open comes back (failed) with the loader still there.
    ASSERT_TRUE(Pump([&] { return calls.loads.load() == 1; }));
    // The time covers the abandon and the delivery of the failed result, and half the bound is
    // allowed for both.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CAVMovie::SetStatusReaderForTest(nullptr);
    EXPECT_LT(seconds, CAVMovie::kPrepareTimeoutMs / 2000.0);
    loader.reset();
    // Still one: the only call came from the abandoned open, and the x.png behind it was never
    // started.
    EXPECT_EQ(calls.loads.load(), 1);
}

TEST(MediaRegistryTest, LookUpsRaceLastReleasesOnOtherThreads) {
    // All the images made below share these pixels. They are created before the thread and live
    // until after its join.
    plat::Ref<plat::BufferImage> pixels = plat::BufferImage::Create(2, 2);
    const LFsSpec name = Spec("/nonexistent/race.png");
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop.load()) {
            // The reference ends with each pass, so the image is registered and released for the
            // last time over and over while the main thread looks it up.
            plat::Ref<CMediaImage> made = CMediaImage::Create(name, pixels.get());
            std::this_thread::yield();
        }
    });
    int found = 0;
    for (int i = 0; i < 20000; ++i) {
        // A look-up has to give either nothing or an image that stays alive for as long as this
        // reference; it must never catch one whose last reference is just going. How often it
        // finds one depends on timing, so the count is not checked.
        if (plat::Ref<CMediaImage> image = CMediaImage::Find(name)) {
            ++found;
            EXPECT_EQ(image->File(), name);
        }
    }
    stop.store(true);
    other.join();
    // With the other thread joined nobody holds the image any more, so a leftover entry in the
    // registry would show here.
    EXPECT_EQ(CMediaImage::Find(name), nullptr);
    (void)found;
}

}  // namespace
