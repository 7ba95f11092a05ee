#include "Platform/MIDI/jack/JackMidiSystem.h"

#include <jack/midiport.h>
#include <jack/thread.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/MIDI/MidiPortBatch.h"
#include "Platform/MIDI/jack/JackServerSocket.h"
#include "Platform/MIDI/jack/JackThreadWatch.h"

namespace plat {

namespace {

// libjack reports a missing server on stderr; asking whether one runs is no error.
std::atomic<bool> gQuiet{false};

void ReportError(const char* message) {
    if (!gQuiet.load()) std::fprintf(stderr, "jack: %s\n", message);
}

void ReportInfo(const char*) {}

}  // namespace

std::unique_ptr<JackMidiSystem> JackMidiSystem::Open(const std::string& clientName) {
    jack_set_error_function(ReportError);
    jack_set_info_function(ReportInfo);
    jack_status_t status{};
    gQuiet = true;
    JackThreadWatch watch;
    jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    gQuiet = false;
    if (!client) return nullptr;
    std::unique_ptr<JackMidiSystem> system(new JackMidiSystem());
    system->fClient = client;
    system->fNotifierEnded = watch.Last();
    system->fName = clientName;
    system->fSocketSeen = JackServerSocketPresent();
    system->fRing = std::make_unique<JackEventRing>(kRingBytes);
    if (!system->fRing->Ok()) return nullptr;
    // Not locked in memory it still works, with a page fault risk on the first cycles.
    (void)system->fRing->Lock();
    system->fSemaphore = sem_init(&system->fWake, 0, 0) == 0;
    if (!system->fSemaphore) return nullptr;
    system->SetCallbacks(client);
    system->fThread = std::thread([s = system.get()] { s->Run(); });
    if (jack_activate(client) != 0) return nullptr;
    system->AskRealTime();
    return system;
}

void JackMidiSystem::SetCallbacks(jack_client_t* client) {
    jack_set_process_callback(client, Process, this);
    jack_set_port_registration_callback(client, PortRegistered, this);
    jack_set_port_rename_callback(client, PortRenamed, this);
    jack_set_client_registration_callback(client, ClientRegistered, this);
    jack_set_xrun_callback(client, Xrun, this);
    jack_on_shutdown(client, ShutDown, this);
}

JackMidiSystem::~JackMidiSystem() {
    DisposeAll();
    // The thread first: it replaces the client while the server comes and goes.
    fStop = true;
    if (fSemaphore) sem_post(&fWake);
    if (fThread.joinable()) fThread.join();
    if (fClient) {
        // A client whose server went is only closed (deactivating it asks the server), once libjack
        // is done with it; one that is not within the guard is left to the process's end.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (fDead.load() && !DeadClientIdle() && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!fDead.load()) {
            jack_deactivate(fClient);
            jack_client_close(fClient);
        } else if (DeadClientIdle()) {
            jack_client_close(fClient);
        } else {
            std::fprintf(stderr, "MIDI: the lost JACK client is left open: libjack did not let it go\n");
        }
        fClient = nullptr;
    }
    if (fSemaphore) sem_destroy(&fWake);
}

std::string JackMidiSystem::ClientName() const {
    std::lock_guard<std::mutex> lock(fClientMutex);
    return fClient && !fDead.load() ? jack_get_client_name(fClient) : "";
}

bool JackMidiSystem::DeadClientIdle() const {
    return fShutDownReturned.load() && (!fNotifierEnded || fNotifierEnded->load());
}

bool JackMidiSystem::CloseDeadClient() {
    if (!DeadClientIdle()) return false;
    jack_client_t* dead = nullptr;
    {
        std::lock_guard<std::mutex> lock(fClientMutex);
        // No cycle runs any more: the ports go with the client, their slots stay for the return.
        for (Slot& s : fSlots) s.port.store(nullptr, std::memory_order_release);
        std::swap(dead, fClient);
    }
    // Outside the lock: the other threads see no client meanwhile, and never wait on libjack's close.
    if (dead) jack_client_close(dead);
    return true;
}

bool JackMidiSystem::Reopen() {
    // libjack's open starts a thread of its own even when no server is there: asked only when
    // the server's socket is (a server that keeps none elsewhere is asked each time).
    if (fSocketSeen && !JackServerSocketPresent()) return false;
    jack_status_t status{};
    gQuiet = true;
    JackThreadWatch watch;
    jack_client_t* client = jack_client_open(fName.c_str(), JackNoStartServer, &status);
    gQuiet = false;
    if (!client) return false;
    std::lock_guard<std::mutex> lock(fClientMutex);
    fClient = client;
    fNotifierEnded = watch.Last();
    fShutDownReturned = false;
    fCycled = false;  // no callback runs before the activation
    fEventSeen = false;
    SetCallbacks(client);
    for (Slot& s : fSlots) {
        const MidiObjectId id = s.id.load();
        if (!id) continue;
        jack_port_t* p =
            jack_port_register(client, fPortNames[id].c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        s.port.store(p, std::memory_order_release);
    }
    fDead = false;
    if (jack_activate(client) != 0) {
        fDead = true;
        for (Slot& s : fSlots) s.port.store(nullptr, std::memory_order_release);
        jack_client_close(client);
        fClient = nullptr;
        return false;
    }
    AskRealTime();
    return true;
}

bool JackMidiSystem::RestoreConnections() {
    bool all = true;
    for (const auto& [port, source] : Connections()) {
        std::string from;
        {
            std::lock_guard<std::mutex> lock(fSourcesMutex);
            RefreshLocked();
            if (const Source* s = FindSourceLocked(source)) from = s->fullName;
        }
        const std::string to = PortFullName(port);
        std::lock_guard<std::mutex> lock(fClientMutex);
        if (from.empty() || to.empty() || !fClient || fDead.load()) {
            all = false;
            continue;
        }
        const int r = jack_connect(fClient, from.c_str(), to.c_str());
        all = all && (r == 0 || r == EEXIST);
    }
    return all;
}

void JackMidiSystem::AskRealTime() {
    if (jack_is_realtime(fClient)) {
        fRealTime = true;
        return;
    }
    const char* off = std::getenv("ORBILUME_NO_REALTIME");
    if (off && *off && !(off[0] == '0' && !off[1])) return;
    const pthread_t thread = jack_client_thread_id(fClient);
    // A low real-time priority: above every time-shared thread, below audio servers' own.
    const int priority = std::min(sched_get_priority_min(SCHED_FIFO) + 9, sched_get_priority_max(SCHED_FIFO));
    fRealTime = thread && jack_acquire_real_time_scheduling(thread, priority) == 0;
}

pthread_t JackMidiSystem::ProcessThread() const {
    return fClient ? jack_client_thread_id(fClient) : pthread_t{};
}

MidiHealth JackMidiSystem::Health() const {
    MidiHealth h;
    h.missedCycles = fLateCycles.load(std::memory_order_relaxed) + fXruns.load(std::memory_order_relaxed);
    h.possibleLosses = fPossibleLosses.load(std::memory_order_relaxed);
    h.lostEvents = fDropped.load(std::memory_order_relaxed);
    h.realTime = fRealTime.load(std::memory_order_relaxed);
    h.lost = fDead.load(std::memory_order_relaxed);
    return h;
}

int JackMidiSystem::Xrun(void* arg) {
    static_cast<JackMidiSystem*>(arg)->fXruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// JACK's real-time thread: copies events into the ring; no lock, no allocation.
int JackMidiSystem::Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackMidiSystem*>(arg);
    const jack_nframes_t base = jack_last_frame_time(self->fClient);
    // Periods the server ran without us: the events sent in them never reached this callback.
    const jack_nframes_t since = base - self->fLastCycleStart;
    const bool jumped = self->fCycled && frames > 0 && since > frames;
    if (jumped) self->fLateCycles.fetch_add(since / frames - 1, std::memory_order_relaxed);
    // The last event came no longer before the jump than the jump lasted: a sender that sends that
    // often sent in the missed periods too, and the server kept none of it for us.
    const bool sending = jumped && self->fEventSeen &&
                         jack_nframes_t(self->fLastCycleStart - self->fLastEventAt) <= since - frames;
    self->fCycled = true;
    self->fLastCycleStart = base;
    bool wrote = false, seen = false;
    for (Slot& slot : self->fSlots) {
        jack_port_t* port = slot.port.load(std::memory_order_acquire);
        if (!port) continue;
        const MidiObjectId id = slot.id.load(std::memory_order_relaxed);
        void* buffer = jack_port_get_buffer(port, frames);
        const uint32_t n = jack_midi_get_event_count(buffer);
        seen = seen || n > 0;
        for (uint32_t i = 0; i < n; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            const JackRingEvent framed{id, base + event.time, uint16_t(event.size)};
            if (event.size == 0 || event.size > kMaxEventBytes || !self->fRing->Put(framed, event.buffer)) {
                self->fDropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            wrote = true;
        }
    }
    if (sending) self->fPossibleLosses.fetch_add(1, std::memory_order_relaxed);
    if (seen) {
        self->fEventSeen = true;
        self->fLastEventAt = base;
    }
    self->fCycles.fetch_add(1, std::memory_order_release);
    if (wrote) sem_post(&self->fWake);
    return 0;
}

void JackMidiSystem::Run() {
    SetMidiThread();
    // The buffers live as long as the thread.
    std::vector<uint8_t> event(kMaxEventBytes);
    MidiPortBatch batch(kMaxEventBytes);
    auto deliver = [this](MidiObjectId port, const uint8_t* list, size_t size) {
        DeliverToPort(port, list, size);
    };
    MidiHealth told;  // what the log said last
    auto toldAt = std::chrono::steady_clock::now();
    auto nextLook = std::chrono::steady_clock::now();
    while (!fStop.load()) {
        if (fDead.load()) {
            if (fClient) {
                if (CloseDeadClient())
                    std::fprintf(stderr,
                                 "MIDI: the JACK server went away; MIDI input is lost until it returns\n");
            } else if (std::chrono::steady_clock::now() >= nextLook) {
                nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                if (Reopen()) {
                    std::fprintf(stderr, "MIDI: the JACK server is back; MIDI input is on again\n");
                    fRestoring = true;
                    Changed();
                }
            }
        }
        if (fRestoring.load() && fRestoreDue.exchange(false) && RestoreConnections()) fRestoring = false;
        // The log hears of new losses, at most once a second; cycles missed while no MIDI came in
        // lost nothing and are not told.
        const MidiHealth now = Health();
        if ((now.possibleLosses != told.possibleLosses || now.lostEvents != told.lostEvents) &&
            std::chrono::steady_clock::now() - toldAt >= std::chrono::seconds(1)) {
            std::fprintf(
                stderr,
                "MIDI: input may be lost: the JACK client was held up while MIDI came in (%u so far); "
                "%u events lost\n",
                now.possibleLosses, now.lostEvents);
            told = now;
            toldAt = std::chrono::steady_clock::now();
        }
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_nsec += 100 * 1000 * 1000;
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000;
        }
        sem_timedwait(&fWake, &deadline);
        for (;;) {
            JackRingEvent e;
            const JackRingTake took = fRing->Take(event.data(), event.size(), e);
            if (took == JackRingTake::kBroken) fDropped.fetch_add(1, std::memory_order_relaxed);
            if (took != JackRingTake::kEvent) break;
            batch.Add(e.port, e.time, event.data(), e.size, deliver);
        }
        batch.Flush(deliver);
    }
}

void JackMidiSystem::Changed() {
    fDirty = true;
    fRestoreDue = true;
    NotifySetupChanged();
}

void JackMidiSystem::PortRegistered(jack_port_id_t, int, void* arg) {
    static_cast<JackMidiSystem*>(arg)->Changed();
}

void JackMidiSystem::PortRenamed(jack_port_id_t, const char*, const char*, void* arg) {
    static_cast<JackMidiSystem*>(arg)->Changed();
}

void JackMidiSystem::ClientRegistered(const char*, int, void* arg) {
    static_cast<JackMidiSystem*>(arg)->Changed();
}

// On libjack's notification or process thread, which the client's close cancels: never at a
// cancellation point in here.
void JackMidiSystem::ShutDown(void* arg) {
    int cancel = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel);
    auto* self = static_cast<JackMidiSystem*>(arg);
    self->fDead = true;
    self->Changed();
    self->fShutDownReturned = true;
    if (self->fSemaphore) sem_post(&self->fWake);
    pthread_setcancelstate(cancel, nullptr);
}

void JackMidiSystem::RefreshLocked() {
    if (!fDirty.exchange(false)) return;
    fSources.clear();
    fDevices.clear();
    const std::string own = ClientName() + ":";
    std::lock_guard<std::mutex> lock(fClientMutex);
    if (fDead.load() || !fClient) return;
    const char** names = jack_get_ports(fClient, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    for (size_t i = 0; names && names[i]; ++i) {
        const std::string full = names[i];
        const size_t colon = full.find(':');
        if (colon == std::string::npos || full.compare(0, own.size(), own) == 0) continue;
        const std::string clientName = full.substr(0, colon + 1);
        MidiObjectId& sourceId = fIds[full];
        if (!sourceId) sourceId = NewId();
        MidiObjectId& deviceId = fIds[clientName];
        if (!deviceId) deviceId = NewId();
        MidiObjectId& entityId = fEntityIds[clientName];
        if (!entityId) entityId = NewId();
        if (!FindDeviceLocked(deviceId, false))
            fDevices.push_back(Device{deviceId, entityId, clientName.substr(0, colon)});
        fSources.push_back(Source{sourceId, deviceId, full, full.substr(colon + 1)});
    }
    if (names) jack_free(names);
}

JackMidiSystem::Slot* JackMidiSystem::FindSlot(MidiObjectId port) {
    for (Slot& s : fSlots)
        if (port && s.id.load() == port) return &s;
    return nullptr;
}

std::string JackMidiSystem::PortFullName(MidiObjectId port) {
    std::lock_guard<std::mutex> lock(fClientMutex);
    Slot* s = FindSlot(port);
    jack_port_t* p = s ? s->port.load() : nullptr;
    return p && !fDead.load() ? jack_port_name(p) : "";
}

bool JackMidiSystem::BackendCreatePort(MidiObjectId port, const std::string& name) {
    std::lock_guard<std::mutex> lock(fClientMutex);
    if (fDead.load() || !fClient) return false;
    Slot* free = nullptr;
    for (Slot& s : fSlots)
        if (!s.port.load() && !s.id.load()) {
            free = &s;
            break;
        }
    if (!free) return false;
    // Port names must be unique within the client.
    const std::string unique = (name.empty() ? std::string("in") : name) + "-" + std::to_string(port);
    jack_port_t* p = jack_port_register(fClient, unique.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!p) return false;
    fPortNames[port] = unique;
    free->id.store(port, std::memory_order_relaxed);
    free->port.store(p, std::memory_order_release);
    return true;
}

// Two finished cycles after a slot was cleared, no cycle still uses its port.
void JackMidiSystem::WaitCycles() {
    const uint32_t start = fCycles.load(std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (fCycles.load(std::memory_order_acquire) - start < 2 && !fDead.load() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void JackMidiSystem::BackendDisposePort(MidiObjectId port) {
    std::lock_guard<std::mutex> lock(fClientMutex);
    Slot* s = FindSlot(port);
    if (!s) return;
    jack_port_t* p = s->port.exchange(nullptr, std::memory_order_acq_rel);
    if (p) WaitCycles();
    s->id.store(0);
    fPortNames.erase(port);
    if (p && fClient && !fDead.load()) jack_port_unregister(fClient, p);
}

bool JackMidiSystem::BackendConnect(MidiObjectId port, MidiObjectId source) {
    std::string from;
    {
        std::lock_guard<std::mutex> lock(fSourcesMutex);
        RefreshLocked();
        const Source* s = FindSourceLocked(source);
        if (!s) return false;
        from = s->fullName;
    }
    const std::string to = PortFullName(port);
    std::lock_guard<std::mutex> lock(fClientMutex);
    if (to.empty() || fDead.load() || !fClient) return false;
    const int r = jack_connect(fClient, from.c_str(), to.c_str());
    if (r == EEXIST) return true;
    if (r != 0) return false;
    // As with a disconnect: once two of our cycles have finished, what the source sends after this
    // returns reaches the port (a cycle that began on the old graph may still be running).
    WaitCycles();
    return true;
}

void JackMidiSystem::BackendDisconnect(MidiObjectId port, MidiObjectId source) {
    std::string from;
    {
        std::lock_guard<std::mutex> lock(fSourcesMutex);
        const Source* s = FindSourceLocked(source);
        if (!s) return;
        from = s->fullName;
    }
    const std::string to = PortFullName(port);
    std::lock_guard<std::mutex> lock(fClientMutex);
    if (to.empty() || fDead.load() || !fClient) return;
    // The server routes by the new graph from a later cycle on: once two of ours have finished,
    // nothing the source sends after this returns reaches the port.
    if (jack_disconnect(fClient, from.c_str(), to.c_str()) == 0) WaitCycles();
}

}  // namespace plat
