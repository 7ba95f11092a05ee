/*
 * Runs asynchronous reads, writes and control requests on one claimed USB interface and hands each
 * result to the caller's function in issue order. Start queues a request on the list of its kind
 * and passes it to the backend; Completed records the result there and raises the signal; Handle
 * answers the signal with Dispatch, which takes finished requests off the head of each list. The
 * loop lock guards the lists and the interface pointer, and Dispatch must be entered with it held.
 * Close takes the interface away first, then drains what is still queued.
 */
#include "Orbilume/CSources/UsbDmx/CMacUSBInterface.h"

#include <unistd.h>

#include <chrono>
#include <vector>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/USB/UsbDescriptors.h"

CMacUSBInterface::CMacUSBInterface(LHandler* upper, LAsyncLoop* loop, plat::UsbHost* host)
    : LHandler(upper), fLoop(loop), fHost(host), fSignal(this, loop) {}

// In a destructor the virtual call resolves to this class's Close, not to an override.
CMacUSBInterface::~CMacUSBInterface() {
    Close();
}

bool CMacUSBInterface::IsOpen() const {
    fLoop->Lock();
    const bool open = fInterface != nullptr;
    fLoop->Unlock();
    return open;
}

// An interface that is already open counts as success, whatever the path. The device object is
// local and goes at return; only the claimed interface is kept.
int CMacUSBInterface::Open(const char* path) {
    if (IsOpen()) return kOpenOk;
    std::unique_ptr<plat::UsbDevice> device;
    switch (Host().Open(path, device)) {
        case plat::UsbOpenResult::kOk:
            break;
        case plat::UsbOpenResult::kNoDevice:
            return kOpenNoDevice;
        case plat::UsbOpenResult::kExclusive:
            return kOpenExclusive;
        default:
            return kOpenFailed;
    }
    uint8_t number = 0;
    // A non-negative interface number from the device is used as it stands and the configuration
    // is left alone. Otherwise the first configuration is set and its first interface looked for.
    if (device->NamedInterface() >= 0) {
        number = uint8_t(device->NamedInterface());
    } else {
        uint8_t configuration = 0;
        if (!device->FirstConfiguration(configuration) || !device->SetConfiguration(configuration))
            return kOpenFailed;
        // A device that has just been configured may take a moment to show its interfaces.
        bool found = false;
        // Ten tries 10 ms apart, so about 100 ms before giving up.
        for (int attempt = 0; attempt < 10 && !found; ++attempt) {
            found = device->FirstInterface(number);
            if (!found) usleep(10000);
        }
        if (!found) return kOpenFailed;
    }
    // A loop without a run loop of its own falls back to the main one; Close tests for the main
    // thread in the same case.
    plat::RunLoop* runLoop = fLoop->RunLoop() ? fLoop->RunLoop() : plat::RunLoop::Main();
    std::unique_ptr<plat::UsbInterface> claimed;
    switch (device->ClaimInterface(number, runLoop, claimed)) {
        case plat::UsbOpenResult::kOk:
            break;
        case plat::UsbOpenResult::kExclusive:
            return kOpenExclusive;
        case plat::UsbOpenResult::kNoDevice:
            return kOpenNoDevice;
        default:
            return kOpenFailed;
    }
    fLoop->Lock();
    fInterface = std::move(claimed);
    fLoop->Unlock();
    return kOpenOk;
}

// A finished request still counts until Dispatch has unlinked it, so the wait in Close covers
// delivery as well as the transfer.
bool CMacUSBInterface::HasPending() {
    fLoop->Lock();
    const bool pending = !fLists[kRead].IsEmpty() || !fLists[kWrite].IsEmpty() || !fLists[kControl].IsEmpty();
    fLoop->Unlock();
    return pending;
}

void CMacUSBInterface::Close() {
    fLoop->Lock();
    // With the pointer moved out under the lock, Start refuses new transfers and a second Close
    // finds nothing to do.
    std::unique_ptr<plat::UsbInterface> closing = std::move(fInterface);
    fLoop->Unlock();
    if (!closing) return;
    closing->Abort(0);
    // On the loop's thread nobody else can deliver the aborted transfers: take them from the backend here.
    plat::RunLoop* runLoop = fLoop->RunLoop();
    const bool onLoop = runLoop ? plat::RunLoop::Current() == runLoop : plat::RunLoop::IsMainThread();
    // The deadline keeps a transfer that never comes back from holding Close for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCloseLimit);
    while (HasPending() && std::chrono::steady_clock::now() < deadline) {
        if (onLoop) {
            closing->HandleEvents(0.01);
            // Dispatch is called directly, since this thread is busy here and can't handle the
            // signal that Completed raises.
            fLoop->Lock();
            Dispatch();
            fLoop->Unlock();
        } else {
            // Sleeps without the lock, which the loop's thread needs to dispatch.
            usleep(100);
        }
    }
    closing->Close();  // no backend callback after this
    // Must follow the backend's close: a late Completed could otherwise write into a request
    // already handed back to its user.
    CompleteLeftovers();
}

// What the backend never gave back counts as aborted.
void CMacUSBInterface::CompleteLeftovers() {
    fLoop->Lock();
    for (LSLinkBase& list : fLists)
        for (SSLink* n = list.First(); !n->IsEnd(); n = n->next) {
            auto* r = static_cast<CMacUSBRequest*>(n);
            // Finished but undelivered requests keep their own result.
            if (r->IsDone()) continue;
            r->fLength = 0;
            r->fStatus = CMacUSBRequest::kAborted;
            r->fDone.store(true, std::memory_order_release);
        }
    Dispatch();
    fLoop->Unlock();
}

std::unique_ptr<CMacUSBRequest> CMacUSBInterface::NewRequest() {
    return std::make_unique<CMacUSBRequest>(this);
}

bool CMacUSBInterface::FindPipe(uint8_t type, uint8_t direction, uint32_t index, uint8_t& pipe,
                                uint8_t& endpoint) {
    fLoop->Lock();
    std::vector<plat::UsbPipeInfo> pipes;
    // Stops at the first pipe it can't get, so the list has no gaps and pipe p sits at index p -
    // 1: pipe 3 is pipes[2].
    for (uint8_t p = 1; fInterface && p <= fInterface->PipeCount() && p <= plat::kMaxUsbPipes; ++p) {
        plat::UsbPipeInfo info;
        if (!fInterface->GetPipe(p, info)) break;
        pipes.push_back(info);
    }
    fLoop->Unlock();
    if (!plat::FindUsbPipe(pipes, type, direction, index, pipe)) return false;
    endpoint = pipes[pipe - 1].endpoint;
    return true;
}

void CMacUSBInterface::ReadPipeAsync(CMacUSBRequest* request, uint8_t pipe, void* buffer, uint32_t length,
                                     void* context, USBCompletion function) {
    Start(kRead, request, pipe, buffer, length, context, function, nullptr);
}

void CMacUSBInterface::WritePipeAsync(CMacUSBRequest* request, uint8_t pipe, const void* buffer,
                                      uint32_t length, void* context, USBCompletion function) {
    Start(kWrite, request, pipe, const_cast<void*>(buffer), length, context, function, nullptr);
}

void CMacUSBInterface::ControlRequestAsync(CMacUSBRequest* request, const SUSBSetup& setup, void* data,
                                           uint16_t length, void* context, USBCompletion function) {
    Start(kControl, request, 0, data, length, context, function, &setup);
}

// The request is itself the list link, so it must not be started again before its completion has
// been delivered, and its buffer must live as long.
void CMacUSBInterface::Start(Kind kind, CMacUSBRequest* request, uint8_t pipe, void* buffer, uint32_t length,
                             void* context, USBCompletion function, const SUSBSetup* setup) {
    request->fContext = context;
    request->fFunction = function;
    request->fBuffer = buffer;
    request->fLength = length;
    request->fStatus = CMacUSBRequest::kFailed;
    // Cleared before the request is linked; a flag left from its last use would let Dispatch
    // deliver it at once.
    request->fDone.store(false, std::memory_order_relaxed);
    if (setup) {
        request->fDevRequest = SUSBDevRequest{
            setup->bmRequestType, setup->bRequest, setup->wValue, setup->wIndex, uint16_t(length), buffer, 0};
    }
    // The loop lock keeps a refused call's completion and the loop's dispatch from walking the lists
    // at the same time.
    fLoop->Lock();
    // Linked before the backend gets it, so a completion that comes straight away finds the
    // request in its place in the issue order.
    fLists[kind].Append(request);
    bool started = false;
    if (fInterface) {
        auto* bytes = static_cast<uint8_t*>(buffer);
        if (kind == kRead) {
            started = fInterface->Read(pipe, bytes, length, &Completed, request);
        } else if (kind == kWrite) {
            started = fInterface->Write(pipe, bytes, length, &Completed, request);
        } else {
            plat::UsbSetup s{setup->bmRequestType, setup->bRequest, setup->wValue, setup->wIndex,
                             uint16_t(length)};
            started = fInterface->Control(s, bytes, &Completed, request);
        }
    }
    // Also reached when the interface is closed. A refused request still queues behind earlier
    // pending ones of its kind.
    if (!started) {
        request->fLength = 0;
        request->fStatus = CMacUSBRequest::kFailed;
        request->fDone.store(true, std::memory_order_release);
        Dispatch();
    }
    fLoop->Unlock();
}

void CMacUSBInterface::Completed(void* context, const plat::UsbCompletion& c) {
    auto* r = static_cast<CMacUSBRequest*>(context);
    r->fLength = c.transferred;
    r->fStatus = c.status == plat::UsbStatus::kDone      ? CMacUSBRequest::kDone
                 : c.status == plat::UsbStatus::kAborted ? CMacUSBRequest::kAborted
                                                         : CMacUSBRequest::kFailed;
    r->fDevRequest.wLenDone = c.transferred;
    // Stored last, with release order: the acquire in IsDone then makes the length and status
    // visible to the dispatching thread.
    r->fDone.store(true, std::memory_order_release);
    r->fOwner->fSignal.Raise();
}

// If reads A and B are pending and B finishes first, B waits; once A is done, both go out in
// order. Each kind has its own list, so a slow read doesn't delay a write.
void CMacUSBInterface::Dispatch() {
    for (LSLinkBase& list : fLists) {
        for (;;) {
            SSLink* first = list.First();
            if (first->IsEnd()) break;
            auto* r = static_cast<CMacUSBRequest*>(first);
            if (!r->IsDone()) break;  // a pending request holds back those issued after it
            // Unlinked before the call, because the function may start the same request again and
            // so append it anew.
            list.RemoveFirst();
            if (r->fFunction) r->fFunction(r->fContext, r);
        }
    }
}

LMessage CMacUSBInterface::Handle(const LMessage& msg) {
    if (msg.Is(LAsyncSignal_X) && msg.sender == &fSignal) {
        fLoop->Lock();
        Dispatch();
        fLoop->Unlock();
        return LMessage();
    }
    return LHandler::Handle(msg);
}

// Completes nothing itself: aborted requests stay on their lists until the backend returns them
// through Completed.
void CMacUSBInterface::AbortPipe(uint8_t pipe) {
    fLoop->Lock();
    if (fInterface) fInterface->Abort(pipe);
    fLoop->Unlock();
}

// When closed, out is left as it was.
int CMacUSBInterface::GetDeviceReleaseNumber(uint32_t& out) {
    fLoop->Lock();
    const bool open = fInterface != nullptr;
    if (open) out = fInterface->ReleaseNumber();
    fLoop->Unlock();
    return open ? 0 : 1;
}
