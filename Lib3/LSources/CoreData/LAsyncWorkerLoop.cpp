#include "Lib3/LSources/CoreData/LAsyncWorkerLoop.h"

#include <unistd.h>

#include "Lib3/LSources/CoreData/CMainLoopBase.h"
#include "Lib3/LSources/Mac/CMacTimer.h"
#include "Platform/Foundation/RunLoop.h"

LAsyncWorkerLoop::LAsyncWorkerLoop(CMainLoopBase* mainLoop)
    : mNotifier(mainLoop ? mainLoop->CreateTimer(&Notified, this) : new CMacTimer(&Notified, this)),
      mSource(plat::RunLoopSource::Create(nullptr, nullptr)) {
    if (!mThread.Start(&Body, this, 0)) return;
    while (!mRunLoop.load(std::memory_order_acquire)) usleep(10);
}

LAsyncWorkerLoop::~LAsyncWorkerLoop() {
    mStop.store(true, std::memory_order_release);
    Wake();
    mThread.Join();
    mSource->Invalidate();
    if (plat::RunLoop* loop = mRunLoop.exchange(nullptr)) loop->Release();
    CRefObj::Free(mNotifier);
}

void LAsyncWorkerLoop::Body(void* self) {
    static_cast<LAsyncWorkerLoop*>(self)->ThreadMain();
}

void LAsyncWorkerLoop::ThreadMain() {
    plat::RunLoop* loop = plat::RunLoop::Current();
    (void)loop->AddSource(mSource.get(), plat::kRunLoopCommonModes);  // new and valid: cannot fail
    loop->Retain();
    mRunLoop.store(loop, std::memory_order_release);
    while (!mStop.load(std::memory_order_acquire)) {
        plat::AutoreleasePool pool;
        Lock();
        RunCall();
        DeliverSignals();
        FireDueTimers();
        double wait = SecondsToFirstTimer();
        Unlock();
        loop->RunInMode(plat::kRunLoopDefaultMode, wait, true);
    }
    // A call that came with the stop still runs: its caller waits for it.
    Lock();
    RunCall();
    Unlock();
    loop->Remove(mSource.get(), plat::kRunLoopCommonModes);
}

void LAsyncWorkerLoop::Call(void (*fn)(void*), void* context) {
    plat::RunLoop* loop = RunLoop();
    // No thread (it could not start), or this is it: here and now.
    if (!loop || plat::RunLoop::Current() == loop) {
        Lock();
        fn(context);
        Unlock();
        return;
    }
    std::lock_guard<std::mutex> one(mCallers);
    PendingCall call{fn, context, false};
    {
        std::lock_guard<std::mutex> g(mCallMutex);
        mCall = &call;
    }
    Wake();
    std::unique_lock<std::mutex> g(mCallMutex);
    mCallDone.wait(g, [&] { return call.done; });
}

void LAsyncWorkerLoop::RunCall() {
    PendingCall* call;
    {
        std::lock_guard<std::mutex> g(mCallMutex);
        call = mCall;
        mCall = nullptr;
    }
    if (!call) return;
    call->fn(call->context);
    std::lock_guard<std::mutex> g(mCallMutex);
    call->done = true;
    mCallDone.notify_all();
}

void LAsyncWorkerLoop::Wake() {
    // The source is in the loop before the thread publishes it; signalling it is the wake-up.
    mSource->Signal();
}

void LAsyncWorkerLoop::EventPosted() {
    if (!mNotified.exchange(true, std::memory_order_acq_rel)) mNotifier->Fire();
}

void LAsyncWorkerLoop::Notified(void* self, CMacTimer*) {
    auto* loop = static_cast<LAsyncWorkerLoop*>(self);
    loop->mNotified.store(false, std::memory_order_release);
    loop->DrainEvents();
}
