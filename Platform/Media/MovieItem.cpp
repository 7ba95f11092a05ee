/*
 * Plays a movie through a worker thread that does the decoding, so callers get frames without
 * waiting for a decode. Callers leave a seek, a step count or a play direction in the shared
 * Worker under its mutex and wake the thread; Serve picks the requests up one at a time and
 * releases the mutex while it decodes. FrameForTime then chooses among the frames already decoded:
 * ahead when playing forwards, span when playing backwards. Because requests can arrive during a
 * decode, results are checked against generation before they are stored.
 */
#include "Platform/Media/MovieItem.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Media/MovieCompletion.h"
#include "Platform/Media/MovieFrameConverter.h"
#include "Platform/Video/PixelBuffer.h"

namespace plat {

namespace {

// Seconds of tolerance when frame times are compared, so a frame at 2.00005 is already due at 2.0.
constexpr double kSlack = 1e-4;

}  // namespace

// Owned jointly by the item and the thread's lambda, so it outlives an item that is released from
// inside its own callback.
struct MovieItem::Worker {
    std::string path;
    size_t cacheBytes = kDefaultCacheBytes;
    std::atomic<bool> cancel{false};
    std::thread thread;

    // The status callback runs under callbackMutex so that a release waits for it or stops it.
    std::mutex callbackMutex;
    StatusCallback callback = nullptr;
    void* callbackInfo = nullptr;
    MovieItem* item = nullptr;
    std::thread::id threadId;

    // Guards the request and frame fields below. The decoder and converter are used without it,
    // but on the worker thread alone.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    Status status = Status::kUnknown;
    MovieInfo info;
    std::unique_ptr<MovieDecoder> decoder;
    MovieFrameConverter converter;  // read-ahead frames are converted on this thread

    bool seekWanted = false;
    double seekTime = 0;
    std::shared_ptr<MovieCompletion> seekCompletion;
    // Signed sum of the steps not yet taken up: +3 and then -1 leave 2.
    int stepWanted = 0;
    int direction = 0;
    // Time FrameForTime needs a span for, -1 when none is wanted.
    double reverseWant = -1;
    // Set with each request and cleared by Serve once it finds nothing left to do.
    bool busy = false;
    uint64_t generation = 0;  // moves on with each seek or step; older decodes are dropped

    Ref<MovieFrame> current;
    std::deque<Ref<MovieFrame>> ahead;  // frames after current, in order
    std::vector<Ref<MovieFrame>> span;  // frames before current when playing backwards
    bool decoderEnd = false;
    bool resync = false;  // the decoder is not right after current

    void Run();
    void Open();
    void Serve(std::unique_lock<std::mutex>& lock);
    void Seek(std::unique_lock<std::mutex>& lock);
    void Step(std::unique_lock<std::mutex>& lock);
    void StepBack(std::unique_lock<std::mutex>& lock);
    void DecodeSpan(std::unique_lock<std::mutex>& lock);
    void ReadAhead(std::unique_lock<std::mutex>& lock);
    void Resync(std::unique_lock<std::mutex>& lock);
    double FrameDuration(const MovieFrame& frame) const {
        if (frame.Duration() > 0) return frame.Duration();
        return info.frameRate > 0 ? 1 / info.frameRate : 1.0 / 30;
    }
};

void MovieItem::Worker::Run() {
    Open();
    std::unique_lock<std::mutex> lock(mutex);
    if (decoder) Serve(lock);
    // The decoder goes with the thread, so its frame threads end here.
    std::unique_ptr<MovieDecoder> done = std::move(decoder);
    current = nullptr;
    ahead.clear();
    span.clear();
    // A seek asked for while the movie was opening, or just before the stop, is still waiting here
    // and must be answered.
    if (seekCompletion) seekCompletion->Complete(false);
    // Unlocked before done is destroyed at the end of the function, so closing the decoder keeps
    // no caller waiting for the mutex.
    lock.unlock();
}

void MovieItem::Worker::Open() {
    MovieDecoder::Options options;
    options.cancel = &cancel;
    std::unique_ptr<MovieDecoder> opened = MovieDecoder::OpenFile(path, options);
    Status result = opened ? Status::kReady : Status::kFailed;
    // Show the first frame before anything is asked. Decoded before the lock: nobody sees the
    // decoder yet, and a status or info read (a loader abandoning the open) does not wait for it.
    Ref<MovieFrame> first;
    if (opened && opened->Info().hasVideo) first = opened->Next();
    {
        // Published in one go, so whoever reads kReady also finds the info and the first frame in
        // place.
        std::lock_guard<std::mutex> lock(mutex);
        if (opened) info = opened->Info();
        decoder = std::move(opened);
        status = result;
        current = std::move(first);
    }
    // The other mutex is free by now, so the callback can ask the item for its status and info.
    std::lock_guard<std::mutex> lock(callbackMutex);
    if (callback && item && !cancel.load()) callback(item, result, callbackInfo);
}

void MovieItem::Worker::Serve(std::unique_lock<std::mutex>& lock) {
    while (!stop) {
        // The order is the priority: a seek goes before steps, both go before playback, and
        // forward play realigns the decoder before it reads on.
        if (seekWanted) {
            Seek(lock);
        } else if (stepWanted != 0) {
            Step(lock);
        } else if (direction < 0 && reverseWant >= 0) {
            DecodeSpan(lock);
        } else if (direction > 0 && resync) {
            Resync(lock);
        } else if (direction > 0 && info.hasVideo && !decoderEnd && ahead.size() < kReadAhead) {
            ReadAhead(lock);
        } else {
            // Requests are written under the same mutex that wait releases, so none can slip in
            // unseen between the checks above and the wait.
            busy = false;
            wake.wait(lock);
        }
    }
}

void MovieItem::Worker::Seek(std::unique_lock<std::mutex>& lock) {
    const double t = seekTime;
    // Taken out of the field, so a seek requested during the decode does not find it there and
    // this call has to answer it in either case.
    std::shared_ptr<MovieCompletion> completion = std::move(seekCompletion);
    seekWanted = false;
    const uint64_t mine = ++generation;
    busy = true;
    lock.unlock();
    Ref<MovieFrame> frame = info.hasVideo ? decoder->SeekExact(t) : nullptr;
    const bool end = decoder->AtEnd();
    lock.lock();
    // A seek or step requested while the mutex was free has moved generation on, and this frame is
    // then dropped.
    const bool latest = mine == generation;
    if (latest) {
        if (frame) current = std::move(frame);
        ahead.clear();
        span.clear();
        decoderEnd = end;
        resync = false;
    }
    // A newer request completed it already when it is not the latest.
    if (completion) completion->Complete(latest);
}

// Seeks to the current frame's own time, which leaves the decoder ready to deliver the frame after
// it.
void MovieItem::Worker::Resync(std::unique_lock<std::mutex>& lock) {
    resync = false;
    if (!current) return;
    const double t = current->Time();
    const uint64_t mine = ++generation;
    busy = true;
    lock.unlock();
    Ref<MovieFrame> frame = decoder->SeekExact(t);
    const bool end = decoder->AtEnd();
    lock.lock();
    if (mine != generation) return;
    if (frame) current = std::move(frame);
    ahead.clear();
    decoderEnd = end;
}

void MovieItem::Worker::Step(std::unique_lock<std::mutex>& lock) {
    int n = std::exchange(stepWanted, 0);
    ++generation;
    span.clear();
    busy = true;
    if (n < 0) {
        // Each step back costs a seek of its own, so the rest are given up as soon as a newer
        // request waits.
        for (; n < 0 && !stop && stepWanted == 0 && !seekWanted; ++n) StepBack(lock);
        return;
    }
    if (resync) Resync(lock);
    for (; n > 0 && !stop; --n) {
        // Frames read ahead are used up first: with two queued, a step of 3 takes both and decodes
        // the third.
        if (ahead.empty()) {
            if (decoderEnd) return;
            lock.unlock();
            Ref<MovieFrame> frame = decoder->Next();
            const bool end = decoder->AtEnd();
            lock.lock();
            decoderEnd = end;
            if (!frame) return;
            ahead.push_back(std::move(frame));
        }
        current = std::move(ahead.front());
        ahead.pop_front();
    }
}

// Aims half a frame before the current one, so that the last frame not after the target is its
// predecessor. At 25 frames per second and a current time of 1.00 the target is 0.98, which finds
// the frame at 0.96.
void MovieItem::Worker::StepBack(std::unique_lock<std::mutex>& lock) {
    if (!current || !info.hasVideo) return;
    const double t = current->Time();
    const double target = t - FrameDuration(*current) / 2;
    if (target < 0 && t <= kSlack) return;  // the first frame
    lock.unlock();
    Ref<MovieFrame> frame = decoder->SeekExact(std::max(target, 0.0));
    if (!frame || frame->Time() >= t - kSlack) frame = decoder->SeekExact(t);  // nothing earlier
    const bool end = decoder->AtEnd();
    lock.lock();
    if (frame) current = std::move(frame);
    ahead.clear();
    decoderEnd = end;
    resync = false;
}

void MovieItem::Worker::DecodeSpan(std::unique_lock<std::mutex>& lock) {
    const double t = std::exchange(reverseWant, -1);
    const uint64_t mine = generation;
    busy = true;
    lock.unlock();
    std::vector<Ref<MovieFrame>> frames;
    decoder->DecodeSpan(t, cacheBytes, frames);
    lock.lock();
    // The span is of no use once playback has turned or a seek or step has moved the position.
    if (mine != generation || direction >= 0) return;
    span = std::move(frames);
    ahead.clear();
    // The decoder has been moved to decode the span, so forward play and forward steps must seek
    // back to current first.
    resync = true;
}

void MovieItem::Worker::ReadAhead(std::unique_lock<std::mutex>& lock) {
    const uint64_t mine = generation;
    busy = true;
    lock.unlock();
    Ref<MovieFrame> frame = decoder->Next();
    const bool end = decoder->AtEnd();
    // Converted here, so that handing it out costs the render thread no conversion.
    if (frame) frame->SetConverted(converter.Convert(*frame));
    lock.lock();
    // With resync set, current was taken from the span, and a frame read from the old decoder
    // position would not follow it.
    if (mine != generation || resync) return;
    if (frame)
        ahead.push_back(std::move(frame));
    else
        decoderEnd = true;
    (void)end;
}

Ref<MovieItem> MovieItem::Create(const std::string& path, StatusCallback callback, void* info,
                                 size_t cacheBytes) {
    auto worker = std::make_shared<Worker>();
    worker->path = path;
    worker->cacheBytes = cacheBytes;
    worker->callback = callback;
    worker->callbackInfo = info;
    auto* item = new MovieItem(worker);
    {
        // Held until the item and thread id are stored. The callback needs the same mutex, so it
        // cannot run before the destructor is able to recognise its thread.
        std::lock_guard<std::mutex> lock(worker->callbackMutex);
        worker->item = item;
        worker->thread = std::thread([worker] { worker->Run(); });
        worker->threadId = worker->thread.get_id();
    }
    return Adopt(item);
}

MovieItem::MovieItem(std::shared_ptr<Worker> worker) : fWorker(std::move(worker)) {}

// Only raises the flag: blocking reads give up and a status callback not yet begun is left out,
// while stopping the thread is up to the destructor.
void MovieItem::Cancel() {
    fWorker->cancel.store(true);
}

MovieItem::~MovieItem() {
    Worker& w = *fWorker;
    w.cancel.store(true);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stop = true;
        w.wake.notify_all();
    }
    // A thread cannot join itself, and it already holds callbackMutex here, so locking that again
    // is ruled out too.
    if (std::this_thread::get_id() == w.threadId) {
        // Released from inside its own status callback: the thread ends on its own.
        w.item = nullptr;
        w.thread.detach();
        return;
    }
    {
        // Waits for a callback in progress and prevents a later one. It must be released before
        // the join, since Open may still need it to finish.
        std::lock_guard<std::mutex> lock(w.callbackMutex);
        w.item = nullptr;
    }
    // The cancel flag interrupts a blocking open, so this returns promptly.
    w.thread.join();
}

// Needs no lock, as the path is set before the thread starts and not changed afterwards.
const std::string& MovieItem::Path() const {
    return fWorker->path;
}

MovieItem::Status MovieItem::GetStatus() const {
    std::lock_guard<std::mutex> lock(fWorker->mutex);
    return fWorker->status;
}

MovieInfo MovieItem::Info() const {
    std::lock_guard<std::mutex> lock(fWorker->mutex);
    return fWorker->info;
}

// Only the latest seek is kept. The one it replaces, or this one when the item has failed or is
// stopping, is completed with false after the mutex is released.
void MovieItem::RequestSeek(double t, std::shared_ptr<MovieCompletion> completion) {
    std::shared_ptr<MovieCompletion> older;
    {
        std::lock_guard<std::mutex> lock(fWorker->mutex);
        if (fWorker->status == Status::kFailed || fWorker->stop) {
            older = std::move(completion);
        } else {
            older = std::exchange(fWorker->seekCompletion, std::move(completion));
            fWorker->seekWanted = true;
            fWorker->seekTime = t;
            fWorker->busy = true;
            ++fWorker->generation;
            fWorker->wake.notify_all();
        }
    }
    if (older) older->Complete(false);
}

void MovieItem::RequestStep(int frames) {
    std::lock_guard<std::mutex> lock(fWorker->mutex);
    if (frames == 0) return;
    fWorker->stepWanted += frames;
    fWorker->busy = true;
    ++fWorker->generation;
    fWorker->wake.notify_all();
}

void MovieItem::SetPlayDirection(int direction) {
    std::lock_guard<std::mutex> lock(fWorker->mutex);
    direction = direction > 0 ? 1 : direction < 0 ? -1 : 0;
    if (direction == fWorker->direction) return;
    fWorker->direction = direction;
    // Generation stays as it is, so a frame being read ahead while playback pauses is still
    // queued.
    if (direction >= 0) fWorker->span.clear();
    fWorker->reverseWant = -1;
    fWorker->wake.notify_all();
}

Ref<MovieFrame> MovieItem::FrameForTime(double t) {
    Worker& w = *fWorker;
    std::lock_guard<std::mutex> lock(w.mutex);
    // Playback time must not move the picture while a seek or step is about to replace it.
    if (w.seekWanted || w.stepWanted != 0) return w.current;
    if (w.direction < 0) {
        // Backwards, a frame stays up until t falls below its time. With 0.92, 0.96 and 1.00 in
        // the span and t at 0.97, 1.00 is dropped and 0.96 shown.
        if (w.current && w.current->Time() <= t + kSlack) return w.current;
        // The span holds the frames before current: take the last one not after t.
        while (!w.span.empty() && w.span.back()->Time() > t + kSlack) w.span.pop_back();
        if (!w.span.empty()) {
            w.current = w.span.back();
            w.resync = true;
            w.ahead.clear();
        } else if (w.reverseWant < 0 || t < w.reverseWant) {
            w.reverseWant = std::max(t, 0.0);
            w.busy = true;
            w.wake.notify_all();
        }
        return w.current;
    }
    bool moved = false;
    // Late frames are passed over: with 1.00, 1.04 and 1.08 queued and t at 1.05, 1.04 is shown
    // and 1.08 stays.
    while (!w.ahead.empty() && w.ahead.front()->Time() <= t + kSlack) {
        w.current = std::move(w.ahead.front());
        w.ahead.pop_front();
        moved = true;
    }
    // The queue has room again, so the worker can read on.
    if (moved) w.wake.notify_all();
    return w.current;
}

Ref<MovieFrame> MovieItem::CurrentFrame() const {
    std::lock_guard<std::mutex> lock(fWorker->mutex);
    return fWorker->current;
}

bool MovieItem::AtForwardEnd() const {
    std::lock_guard<std::mutex> lock(fWorker->mutex);
    // The decoder reaches the end before the viewer does, so frames still queued have to be shown
    // first.
    return fWorker->decoderEnd && fWorker->ahead.empty() && !fWorker->resync && !fWorker->seekWanted;
}

bool MovieItem::IsIdle() const {
    std::lock_guard<std::mutex> lock(fWorker->mutex);
    // busy is also false before the first request, so the status keeps an item that is still
    // opening from counting as idle.
    return !fWorker->busy && fWorker->status != Status::kUnknown;
}

}  // namespace plat
