/*
 * Lists, opens and watches USB devices through libusb, turning transfer completions and hot-plug
 * events into callbacks. Open gives a device its own context in a Session, which ClaimInterface
 * moves from the device object into the interface object. From there a transfer takes a slot, is
 * submitted, and returns through Done while HandleEvents runs, driven by the loop's descriptor
 * sources or by the caller. Hot-plug takes a separate path: the host's own context calls Hotplug,
 * which queues the event for Perform on the watch's loop. A watch uses its host's context, so it
 * must be destroyed before the host.
 */
#include "Platform/USB/libusb/LibusbHost.h"

#include <libusb.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "Platform/USB/UsbDescriptors.h"

namespace plat {

namespace {

// Builds the kernel's sysfs name for a device: the bus, a dash before the first port, dots between
// the rest. Bus 1 with ports 2 and 4 gives "1-2.4". Without ports the result is the bus number
// alone, which is no device entry, so Describe asks for at least one port.
std::string SysfsName(uint8_t bus, const uint8_t* ports, int count) {
    std::string name = std::to_string(bus);
    for (int i = 0; i < count; ++i) name += (i ? "." : "-") + std::to_string(ports[i]);
    return name;
}

// A one-line attribute of a device in sysfs, without its newline; empty when unreadable.
std::string SysfsAttribute(const std::string& device, const char* attribute) {
    const std::string path = "/sys/bus/usb/devices/" + device + "/" + attribute;
    // The "e" flag sets close-on-exec, so a child process does not inherit the descriptor.
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return {};
    char line[256];
    std::string value;
    // At most 255 characters are taken, so a longer line is cut. A failed read leaves the value
    // empty.
    if (std::fgets(line, sizeof line, f)) value = line;
    std::fclose(f);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

// Serves both opening a device and claiming an interface. Busy is what a claim yields when a
// driver or another program holds the interface, hence exclusive use. A missing interface and an
// unplugged device give the same answer.
UsbOpenResult MapOpenError(int rc) {
    switch (rc) {
        case LIBUSB_SUCCESS:
            return UsbOpenResult::kOk;
        case LIBUSB_ERROR_ACCESS:
            return UsbOpenResult::kAccessDenied;
        case LIBUSB_ERROR_BUSY:
            return UsbOpenResult::kExclusive;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return UsbOpenResult::kNoDevice;
        default:
            return UsbOpenResult::kFailed;
    }
}

// Timeouts, overflows and general errors all end up as kFailed. Cancellation has its own value, so
// a caller can tell its own Abort from a real error.
UsbStatus MapStatus(libusb_transfer_status s) {
    switch (s) {
        case LIBUSB_TRANSFER_COMPLETED:
            return UsbStatus::kDone;
        case LIBUSB_TRANSFER_CANCELLED:
            return UsbStatus::kAborted;
        case LIBUSB_TRANSFER_STALL:
            return UsbStatus::kStalled;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return UsbStatus::kNoDevice;
        default:
            return UsbStatus::kFailed;
    }
}

uint32_t ToEvents(short events) {
    uint32_t e = 0;
    if (events & POLLIN) e |= FdSource::kReadable;
    if (events & POLLOUT) e |= FdSource::kWritable;
    return e;
}

// libusb's parsed descriptors, each list within its own count.
UsbConfigDescription Describe(const libusb_config_descriptor& config) {
    UsbConfigDescription out;
    out.value = config.bConfigurationValue;
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& itf = config.interface[i];
        // An interface without alternate settings still gets an entry, so positions match libusb's
        // list. The interface number is stored with each setting because it need not equal that
        // position.
        UsbInterfaceDescription& interface = out.interfaces.emplace_back();
        for (int a = 0; a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = itf.altsetting[a];
            UsbAltSettingDescription& setting = interface.altSettings.emplace_back();
            setting.interfaceNumber = alt.bInterfaceNumber;
            for (int e = 0; e < alt.bNumEndpoints; ++e)
                setting.endpoints.push_back({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes,
                                             alt.endpoint[e].wMaxPacketSize});
        }
    }
    return out;
}

// One libusb context with one opened device: shared by the device object and its claimed interface.
struct Session {
    libusb_context* context = nullptr;
    libusb_device_handle* handle = nullptr;
    // The handle belongs to the context, so it must be closed first. Either may be null when
    // opening stopped halfway.
    ~Session() {
        if (handle) libusb_close(handle);
        if (context) libusb_exit(context);
    }
};

class LibusbInterface : public UsbInterface {
public:
    // Takes over the session of an interface that is already claimed. The loop may be null; then
    // no source is attached, and transfers complete only while someone calls HandleEvents.
    LibusbInterface(std::unique_ptr<Session> session, uint8_t number, std::vector<UsbPipeInfo> pipes,
                    uint16_t release, RunLoop* loop)
        : fSession(std::move(session)),
          fNumber(number),
          fPipes(std::move(pipes)),
          fRelease(release),
          fLoop(loop) {
        if (const libusb_pollfd** fds = libusb_get_pollfds(fSession->context)) {
            // The notifiers report later changes only, so the descriptors libusb already has are
            // passed to Added by hand.
            for (const libusb_pollfd** p = fds; *p; ++p) Added((*p)->fd, (*p)->events, this);
            libusb_free_pollfds(fds);
        }
        libusb_set_pollfd_notifiers(fSession->context, &Added, &Removed, this);
    }
    ~LibusbInterface() override { Close(); }

    uint8_t PipeCount() const override { return uint8_t(fPipes.size()); }
    // Pipe numbers start at 1: pipe 1 is fPipes[0]. Pipe 0 is refused here because Abort uses it
    // to mean everything.
    bool GetPipe(uint8_t pipe, UsbPipeInfo& out) const override {
        if (pipe == 0 || pipe > fPipes.size()) return false;
        out = fPipes[pipe - 1];
        return true;
    }
    uint16_t ReleaseNumber() const override { return fRelease; }

    bool Read(uint8_t pipe, uint8_t* buffer, uint32_t length, UsbCallback callback, void* context) override {
        return SubmitPipe(pipe, kUsbIn, buffer, length, callback, context);
    }
    bool Write(uint8_t pipe, const uint8_t* buffer, uint32_t length, UsbCallback callback,
               void* context) override {
        return SubmitPipe(pipe, kUsbOut, const_cast<uint8_t*>(buffer), length, callback, context);
    }
    // Setup packet and data share one buffer owned by the slot. Outgoing data is copied before
    // submission, so the caller's buffer is not needed after the return; for an incoming request
    // Done copies into it, so it must stay valid until the callback.
    bool Control(const UsbSetup& setup, uint8_t* data, UsbCallback callback, void* context) override {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        if (fClosed) return false;
        Slot* s = TakeSlot();
        if (!s) return false;
        s->control.assign(LIBUSB_CONTROL_SETUP_SIZE + setup.length, 0);
        // The packet must be filled before the transfer, because libusb derives the transfer
        // length from the length field in it. A 6-byte request makes a transfer of 8 + 6 = 14
        // bytes.
        libusb_fill_control_setup(s->control.data(), setup.requestType, setup.request, setup.value,
                                  setup.index, setup.length);
        if (!(setup.requestType & 0x80) && setup.length)
            std::memcpy(s->control.data() + LIBUSB_CONTROL_SETUP_SIZE, data, setup.length);
        libusb_fill_control_transfer(s->transfer, fSession->handle, s->control.data(), &Done, s, 0);
        s->data = data;
        // Endpoint 0 marks the slot as a control transfer, for Done and Abort alike.
        s->endpoint = 0;
        return Start(s, callback, context);
    }
    // Cancelling is asynchronous: the slots stay in fBusy, and each callback comes later through
    // Done, normally with kAborted. A transfer that finished first may still report success. Pipe
    // 0 cancels everything, control transfers included; an unknown pipe is ignored.
    void Abort(uint8_t pipe) override {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        UsbPipeInfo info;
        const bool all = pipe == 0;
        if (!all && !GetPipe(pipe, info)) return;
        // Rebuilds the address that SubmitPipe stored, with the direction in the top bit: endpoint
        // 1 in the IN direction is 0x81. Without that bit, IN and OUT pipes of the same endpoint
        // number would be confused.
        const uint8_t address = all ? 0 : uint8_t(info.endpoint | (info.direction == kUsbIn ? 0x80 : 0));
        for (Slot* s : fBusy)
            if (all || s->endpoint == address) libusb_cancel_transfer(s->transfer);
    }
    void HandleEvents(double seconds) override {
        // Splits the time into whole seconds and microseconds: 1.5 becomes 1 and 500000.
        timeval tv{long(seconds), long((seconds - long(seconds)) * 1e6)};
        // Done takes fLock while this lock is held, so the order is fEventLock first, then fLock.
        // Once fEnded is set the session may be gone, so the context must not be touched.
        std::lock_guard<std::mutex> events(fEventLock);
        if (!fEnded) libusb_handle_events_timeout_completed(fSession->context, &tv, nullptr);
    }
    // Shuts down in stages: refuse new work and cancel, reap, drop the sources, wait for the loop,
    // then release the interface and free the transfers. Later calls return at once, so the
    // destructor can follow an explicit Close.
    void Close() override {
        {
            std::lock_guard<std::recursive_mutex> guard(fLock);
            if (fClosed) return;
            // From here on submissions fail, and Done still recycles slots but no longer calls
            // back, so the cancelled transfers end silently.
            fClosed = true;
            for (Slot* s : fBusy) libusb_cancel_transfer(s->transfer);
        }
        // Reap the cancellations; transfers the kernel never returns are left allocated, never freed
        // under it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (BusyCount() && std::chrono::steady_clock::now() < deadline) HandleEvents(0.01);
        // Must precede the clearing of the sources: otherwise libusb could add a new one
        // afterwards, or call Removed on this object while the context is being torn down.
        libusb_set_pollfd_notifiers(fSession->context, nullptr, nullptr, nullptr);
        {
            std::lock_guard<std::recursive_mutex> guard(fLock);
            for (auto& s : fSources) s->Invalidate();
            fSources.clear();
        }
        // Called with neither lock held, because a Ready callback under way needs both to finish.
        WaitForLoop();
        // Waits for a HandleEvents call on another thread to leave libusb; calls after this one
        // see fEnded and do nothing.
        std::lock_guard<std::mutex> events(fEventLock);
        fEnded = true;
        libusb_release_interface(fSession->handle, fNumber);
        if (BusyCount()) {
            (void)fSession.release();  // still in the kernel's hands
            return;
        }
        // Transfers refer to the device handle, so they are freed before the session closes it.
        for (auto& s : fSlots) libusb_free_transfer(s->transfer);
        fSession.reset();
    }

private:
    // One reusable transfer with what Done needs to report it. A slot is in fFree or in fBusy,
    // except between TakeSlot and the end of Start.
    struct Slot {
        libusb_transfer* transfer = nullptr;
        LibusbInterface* owner = nullptr;
        UsbCallback callback = nullptr;
        void* context = nullptr;
        uint8_t* data = nullptr;  // control: the caller's buffer
        uint8_t endpoint = 0;     // address with direction bit
        // The full transfer length, which for a control transfer includes the 8-byte setup packet.
        uint32_t length = 0;
        std::vector<uint8_t> control;
    };

    size_t BusyCount() {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        return fBusy.size();
    }
    // fLock held. Transfers are reused: no allocation per frame once the pool has grown.
    Slot* TakeSlot() {
        // Takes the most recently returned slot. Its fields still hold the previous transfer's
        // values, so callers must set endpoint and data again.
        if (!fFree.empty()) {
            Slot* s = fFree.back();
            fFree.pop_back();
            return s;
        }
        auto s = std::make_unique<Slot>();
        s->transfer = libusb_alloc_transfer(0);
        if (!s->transfer) return nullptr;
        s->owner = this;
        // The slot is allocated separately, so its address stays the same when fSlots grows;
        // libusb keeps it as user data.
        fSlots.push_back(std::move(s));
        return fSlots.back().get();
    }
    // The caller's buffer goes to libusb without a copy, so it must stay valid until the callback.
    // A pipe of the other direction is refused, so Read on an OUT pipe returns false.
    bool SubmitPipe(uint8_t pipe, uint8_t direction, uint8_t* buffer, uint32_t length, UsbCallback callback,
                    void* context) {
        UsbPipeInfo info;
        if (!GetPipe(pipe, info) || info.direction != direction) return false;
        std::lock_guard<std::recursive_mutex> guard(fLock);
        if (fClosed) return false;
        Slot* s = TakeSlot();
        if (!s) return false;
        s->endpoint = uint8_t(info.endpoint | (direction == kUsbIn ? 0x80 : 0));
        // Clears a control buffer left from an earlier use of the slot.
        s->data = nullptr;
        if (info.type == kUsbInterrupt)
            libusb_fill_interrupt_transfer(s->transfer, fSession->handle, s->endpoint, buffer, int(length),
                                           &Done, s, 0);
        else
            libusb_fill_bulk_transfer(s->transfer, fSession->handle, s->endpoint, buffer, int(length), &Done,
                                      s, 0);
        return Start(s, callback, context);
    }
    // fLock held.
    bool Start(Slot* s, UsbCallback callback, void* context) {
        s->callback = callback;
        s->context = context;
        s->length = uint32_t(s->transfer->length);
        // A completion on another thread may reach Done before this call returns. It then waits
        // for fLock, so it finds the slot already in fBusy.
        if (libusb_submit_transfer(s->transfer) != LIBUSB_SUCCESS) {
            fFree.push_back(s);
            return false;
        }
        fBusy.push_back(s);
        return true;
    }
    // Runs inside HandleEvents on whichever thread called it. The slot is released before the
    // callback, so a callback can submit its next transfer and reuse the same slot; the recursive
    // lock permits this.
    static void LIBUSB_CALL Done(libusb_transfer* transfer) {
        auto* s = static_cast<Slot*>(transfer->user_data);
        LibusbInterface* self = s->owner;
        UsbCompletion c;
        c.status = MapStatus(transfer->status);
        uint32_t got = transfer->actual_length > 0 ? uint32_t(transfer->actual_length) : 0;
        if (s->endpoint == 0) {
            // libusb's actual length leaves out the setup packet, so it is compared with the data
            // part alone: a 14-byte transfer can report up to 6 bytes.
            const uint32_t wanted = s->length - LIBUSB_CONTROL_SETUP_SIZE;
            got = got > wanted ? wanted : got;
            // Bit 7 of the first setup byte marks a device-to-host request. Outgoing data must not
            // be copied back over the caller's buffer.
            if (s->data && got && (s->control[0] & 0x80))
                std::memcpy(s->data, s->control.data() + LIBUSB_CONTROL_SETUP_SIZE, got);
        } else if (got > s->length) {
            got = s->length;
        }
        c.transferred = got;
        std::lock_guard<std::recursive_mutex> guard(self->fLock);
        for (size_t i = 0; i < self->fBusy.size(); ++i)
            if (self->fBusy[i] == s) {
                self->fBusy.erase(self->fBusy.begin() + long(i));
                break;
            }
        self->fFree.push_back(s);
        // Under the lock, so that Close never returns while a callback runs.
        if (!self->fClosed) s->callback(s->context, c);
    }

    // Called by the constructor for existing descriptors and by libusb for new ones. Without a
    // loop the source is still recorded, so Removed and Close need no special case.
    static void LIBUSB_CALL Added(int fd, short events, void* user) {
        auto* self = static_cast<LibusbInterface*>(user);
        Ref<FdSource> source = FdSource::Create(fd, ToEvents(events), &Ready, self);
        if (self->fLoop)
            (void)self->fLoop->AddFdSource(source.get(),
                                           kRunLoopCommonModes);  // new and valid: adding cannot fail
        std::lock_guard<std::recursive_mutex> guard(self->fLock);
        self->fSources.push_back(std::move(source));
    }
    static void LIBUSB_CALL Removed(int fd, void* user) {
        auto* self = static_cast<LibusbInterface*>(user);
        std::lock_guard<std::recursive_mutex> guard(self->fLock);
        for (size_t i = 0; i < self->fSources.size(); ++i)
            if (self->fSources[i]->Fd() == fd) {
                // Invalidated before it is dropped, since the loop may hold its own reference and
                // would go on watching a descriptor libusb is giving up.
                self->fSources[i]->Invalidate();
                self->fSources.erase(self->fSources.begin() + long(i));
                return;
            }
    }
    static void Ready(FdSource*, int, uint32_t, void* user) {
        // Which descriptor woke the loop does not matter, as libusb checks its whole set. The zero
        // timeout keeps the loop from blocking.
        static_cast<LibusbInterface*>(user)->HandleEvents(0);
    }

    // Off the loop's thread: returns once a descriptor callback that was already under way when the
    // sources were invalidated has returned (the loop runs one callback at a time), at most a second.
    struct Barrier {
        std::mutex lock;
        std::condition_variable passed;
        bool done = false;
    };
    static void Pass(void* self) {
        auto* b = static_cast<Barrier*>(self);
        std::lock_guard<std::mutex> guard(b->lock);
        b->done = true;
        b->passed.notify_all();
    }
    void WaitForLoop() {
        // On the loop's own thread the wait would be for itself, and a loop that is not running
        // has no callback under way.
        if (!fLoop || RunLoop::Current() == fLoop || fLoop->CurrentMode() == kRunLoopNoMode) return;
        auto* barrier = new Barrier;
        Ref<RunLoopSource> source = RunLoopSource::Create(&Pass, barrier);
        (void)fLoop->AddSource(source.get(), kRunLoopCommonModes);  // new and valid: adding cannot fail
        source->Signal();
        bool done = false;
        {
            std::unique_lock<std::mutex> lock(barrier->lock);
            // The predicate covers a Pass that ran before the wait began, as well as spurious
            // wake-ups.
            done =
                barrier->passed.wait_for(lock, std::chrono::seconds(1), [barrier] { return barrier->done; });
        }
        source->Invalidate();
        if (done) delete barrier;  // otherwise the source may still run: the barrier stays
    }

    std::unique_ptr<Session> fSession;
    uint8_t fNumber;
    // Fixed after construction, so GetPipe reads it without a lock.
    std::vector<UsbPipeInfo> fPipes;
    uint16_t fRelease;
    // Not owned. It is used during Close, so it must still exist then.
    RunLoop* fLoop;
    std::recursive_mutex fLock;  // slots, sources, closed flag; held while a callback runs
    std::mutex fEventLock;       // event handling against the end of the context
    bool fClosed = false;
    bool fEnded = false;
    std::vector<std::unique_ptr<Slot>> fSlots;
    // Pointers into fSlots, which owns the slots until the object is destroyed.
    std::vector<Slot*> fFree, fBusy;
    std::vector<Ref<FdSource>> fSources;
};

// An opened device before an interface is claimed. A successful claim moves the session out, after
// which the methods here fail, so one open yields one interface.
class LibusbDevice : public UsbDevice {
public:
    LibusbDevice(std::unique_ptr<Session> session, const UsbDeviceInfo& info, int namedInterface)
        : fSession(std::move(session)) {
        fInfo = info;
        fNamedInterface = namedInterface;
    }

    // Reads the descriptor at index 0, whichever configuration is active, so it also answers for a
    // device that is not configured yet.
    bool FirstConfiguration(uint8_t& value) override {
        if (!fSession) return false;
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_config_descriptor(libusb_get_device(fSession->handle), 0, &config) != LIBUSB_SUCCESS)
            return false;
        value = config->bConfigurationValue;
        libusb_free_config_descriptor(config);
        return true;
    }
    bool SetConfiguration(uint8_t value) override {
        if (!fSession) return false;
        int current = -1;
        // Setting the active configuration again would reset the device under its other users.
        if (libusb_get_configuration(fSession->handle, &current) == LIBUSB_SUCCESS && current == value)
            return true;
        // Also reached when the current configuration could not be read.
        return libusb_set_configuration(fSession->handle, value) == LIBUSB_SUCCESS;
    }
    bool FirstInterface(uint8_t& number) override {
        UsbConfigDescription config;
        return ActiveConfig(config) && FirstUsbInterface(config, number);
    }
    UsbOpenResult ClaimInterface(uint8_t number, RunLoop* loop, std::unique_ptr<UsbInterface>& out) override {
        if (!fSession) return UsbOpenResult::kFailed;
        std::vector<UsbPipeInfo> pipes;
        // Looked up before claiming, so an unknown interface number fails without leaving a claim
        // behind. After a failure the session is still here, and another interface can be tried.
        if (!Pipes(number, pipes)) return UsbOpenResult::kFailed;
        const UsbOpenResult claimed = MapOpenError(libusb_claim_interface(fSession->handle, number));
        if (claimed != UsbOpenResult::kOk) return claimed;
        out = std::make_unique<LibusbInterface>(std::move(fSession), number, std::move(pipes),
                                                fInfo.releaseNumber, loop);
        return UsbOpenResult::kOk;
    }

private:
    bool Pipes(uint8_t number, std::vector<UsbPipeInfo>& out) {
        UsbConfigDescription config;
        return ActiveConfig(config) && UsbInterfacePipes(config, number, out);
    }
    // Fails when the device has no active configuration. The result is a copy, so libusb's
    // descriptor can be freed at once.
    bool ActiveConfig(UsbConfigDescription& out) {
        if (!fSession) return false;
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(libusb_get_device(fSession->handle), &config) !=
            LIBUSB_SUCCESS)
            return false;
        out = Describe(*config);
        libusb_free_config_descriptor(config);
        return true;
    }

    std::unique_ptr<Session> fSession;
};

}  // namespace

// Hot-plug reports go through a queue to the watch's own loop, never inside libusb's callback.
class LibusbHost::LibusbWatch : public UsbWatch {
public:
    // The caller must have called AttachEvents first, because the destructor undoes it whether or
    // not Register succeeded.
    LibusbWatch(LibusbHost* host, const UsbMatch& match, RunLoop* loop, Callback callback, void* context)
        : fHost(host), fMatch(match), fCallback(callback), fContext(context) {
        fSource = RunLoopSource::Create(&Perform, this);
        (void)loop->AddSource(fSource.get(), kRunLoopCommonModes);  // new and valid: adding cannot fail
    }
    ~LibusbWatch() override {
        // Deregistering comes first, so that Hotplug cannot signal the source or fill the queue
        // while they are taken down.
        if (fRegistered) libusb_hotplug_deregister_callback(fHost->fContext, fHandle);
        fSource->Invalidate();
        fHost->DetachEvents();
    }
    bool Register() {
        // With this flag libusb also reports devices already plugged in, during registration
        // itself. They are queued like later arrivals and reach the callback from the loop.
        const int flags = LIBUSB_HOTPLUG_ENUMERATE;
        const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        // Widens to int, because libusb's wildcard is -1 and does not fit the 16-bit match fields.
        auto field = [](uint16_t v) { return v == kUsbAny ? LIBUSB_HOTPLUG_MATCH_ANY : int(v); };
        fRegistered = libusb_hotplug_register_callback(fHost->fContext, events, flags, field(fMatch.vendor),
                                                       field(fMatch.product), field(fMatch.deviceClass),
                                                       &Hotplug, this, &fHandle) == LIBUSB_SUCCESS;
        return fRegistered;
    }

private:
    static int LIBUSB_CALL Hotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                   void* self) {
        auto* w = static_cast<LibusbWatch*>(self);
        UsbDeviceInfo info;
        // libusb has filtered by vendor, product and class; Matches applies the complete rule to
        // the full description. For a departed device the serial is empty if its sysfs entry is
        // already gone.
        if (!Describe(device, info) || !Matches(w->fMatch, info)) return 0;
        {
            std::lock_guard<std::mutex> guard(w->fLock);
            w->fQueue.emplace_back(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? kArrived : kLeft,
                                   std::move(info));
        }
        w->fSource->Signal();
        // A nonzero result would make libusb deregister the callback.
        return 0;
    }
    // Empties the queue in one run, however many events were waiting. Each event is taken under
    // the lock but delivered outside it, so Hotplug can queue more while the callback runs.
    static void Perform(void* self) {
        auto* w = static_cast<LibusbWatch*>(self);
        for (;;) {
            std::pair<Event, UsbDeviceInfo> e;
            {
                std::lock_guard<std::mutex> guard(w->fLock);
                if (w->fQueue.empty()) return;
                e = std::move(w->fQueue.front());
                w->fQueue.pop_front();
            }
            w->fCallback(w->fContext, e.first, e.second);
        }
    }

    LibusbHost* fHost;
    UsbMatch fMatch;
    Callback fCallback;
    void* fContext;
    Ref<RunLoopSource> fSource;
    libusb_hotplug_callback_handle fHandle = 0;
    bool fRegistered = false;
    std::mutex fLock;
    std::deque<std::pair<Event, UsbDeviceInfo>> fQueue;
};

LibusbHost::LibusbHost() {
    // A null context marks the host as unavailable; listing then returns nothing and watching is
    // refused.
    if (libusb_init(&fContext) != LIBUSB_SUCCESS) fContext = nullptr;
}

LibusbHost::~LibusbHost() {
    // The sources must be gone before libusb_exit closes the descriptors they watch.
    DetachEvents();
    if (fContext) libusb_exit(fContext);
}

bool LibusbHost::HasHotplug() const {
    return fContext && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG);
}

bool LibusbHost::Describe(libusb_device* device, UsbDeviceInfo& out) {
    libusb_device_descriptor d;
    if (libusb_get_device_descriptor(device, &d) != LIBUSB_SUCCESS) return false;
    // Seven ports are enough for the deepest hub chain USB allows.
    uint8_t ports[7];
    int count = libusb_get_port_numbers(device, ports, int(sizeof ports));
    // A failure counts as no ports: the device is still described, but without a serial.
    if (count < 0) count = 0;
    const uint8_t bus = libusb_get_bus_number(device);
    out = UsbDeviceInfo{};
    out.path = MakeUsbPath(bus, ports, count);
    out.vendor = d.idVendor;
    out.product = d.idProduct;
    out.deviceClass = d.bDeviceClass;
    out.deviceSubClass = d.bDeviceSubClass;
    out.releaseNumber = d.bcdDevice;
    out.locationId = MakeLocationId(bus, ports, count);
    if (d.iSerialNumber && count > 0) out.serial = SysfsAttribute(SysfsName(bus, ports, count), "serial");
    return true;
}

std::vector<UsbDeviceInfo> LibusbHost::Devices(const UsbMatch& match) {
    std::vector<UsbDeviceInfo> out;
    if (!fContext) return out;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(fContext, &list);
    // On failure n is negative and the loop does not run. Otherwise the descriptions are copies,
    // so the list and its device references can be released afterwards.
    for (ssize_t i = 0; i < n; ++i) {
        UsbDeviceInfo info;
        if (Describe(list[i], info) && Matches(match, info)) out.push_back(std::move(info));
    }
    if (list) libusb_free_device_list(list, 1);
    return out;
}

UsbOpenResult LibusbHost::Open(const char* path, std::unique_ptr<UsbDevice>& out) {
    UsbPath want;
    if (!ParseUsbPath(path, want)) return UsbOpenResult::kNoDevice;
    auto session = std::make_unique<Session>();
    if (libusb_init(&session->context) != LIBUSB_SUCCESS) {
        session->context = nullptr;
        return UsbOpenResult::kFailed;
    }
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(session->context, &list);
    libusb_device* found = nullptr;
    // The path is rebuilt from its parsed bus and ports, so the comparison leaves out any
    // interface it named; that is handed to the device object separately.
    const std::string wanted = MakeUsbPath(want.bus, want.ports, want.portCount);
    UsbDeviceInfo info;
    // Stops at the match, so info still describes the found device when it is passed on below.
    for (ssize_t i = 0; i < n && !found; ++i)
        if (Describe(list[i], info) && info.path == wanted) found = list[i];
    UsbOpenResult result = UsbOpenResult::kNoDevice;
    // Must happen before the list is freed, which drops the list's reference; an open handle holds
    // its own.
    if (found) result = MapOpenError(libusb_open(found, &session->handle));
    if (list) libusb_free_device_list(list, 1);
    if (result == UsbOpenResult::kAccessDenied)
        std::fprintf(stderr, "orbilume: %s: %s\n", path, UsbAccessHint());
    if (result != UsbOpenResult::kOk) return result;
    out = std::make_unique<LibusbDevice>(std::move(session), info, want.interface);
    return UsbOpenResult::kOk;
}

void LibusbHost::EventsReady(FdSource*, int, uint32_t, void* self) {
    timeval zero{0, 0};
    libusb_handle_events_timeout_completed(static_cast<LibusbHost*>(self)->fContext, &zero, nullptr);
}

void LibusbHost::AttachEvents(RunLoop* loop) {
    std::lock_guard<std::mutex> guard(fLock);
    // Only the first watch adds the descriptors, to its own loop. Later watches, even on other
    // loops, rely on that loop to pump libusb and get their events through their own source.
    if (fWatchCount++ > 0) return;
    // libusb's own descriptors for hot-plug (its event and timer fds) stay fixed for the context.
    if (const libusb_pollfd** fds = libusb_get_pollfds(fContext)) {
        for (const libusb_pollfd** p = fds; *p; ++p) {
            Ref<FdSource> s = FdSource::Create((*p)->fd, ToEvents((*p)->events), &EventsReady, this);
            (void)loop->AddFdSource(s.get(), kRunLoopCommonModes);  // new and valid: adding cannot fail
            fSources.push_back(std::move(s));
        }
        libusb_free_pollfds(fds);
    }
}

void LibusbHost::DetachEvents() {
    std::lock_guard<std::mutex> guard(fLock);
    // With two watches the first call goes from 2 to 1 and keeps the sources; the second reaches 0
    // and removes them. A call at 0 does nothing, which lets the host's destructor call it
    // unconditionally.
    if (fWatchCount == 0 || --fWatchCount > 0) return;
    for (auto& s : fSources) s->Invalidate();
    fSources.clear();
}

std::unique_ptr<UsbWatch> LibusbHost::Watch(const UsbMatch& match, RunLoop* loop, UsbWatch::Callback callback,
                                            void* context) {
    // Null tells the caller that no watch exists and that the callback will not be called.
    if (!HasHotplug() || !loop) return nullptr;
    AttachEvents(loop);
    auto w = std::make_unique<LibusbWatch>(this, match, loop, callback, context);
    if (!w->Register()) return nullptr;  // its destructor detaches the events again
    return w;
}

}  // namespace plat
