/*
 * Keeps the clients and ports of a backend and carries packet lists from its MIDI thread to the
 * read procedures. fMutex guards the two tables and is held just for lookups and edits, never
 * across a hook, a notification or a read procedure, so those may call back in. fDeliverMutex is
 * held for a whole delivery, which lets DisposePort wait for a running read procedure. Where both
 * are needed, fDeliverMutex comes first.
 */
#include "Platform/MIDI/MidiSystemBase.h"

#include <algorithm>
#include <array>

namespace plat {

// The derived part is gone by now and the hooks resolve to the empty ones of this class. A backend
// with ports to close therefore calls DisposeAll in its own destructor, and this call then finds
// empty tables.
MidiSystemBase::~MidiSystemBase() {
    DisposeAll();
}

void MidiSystemBase::DisposeAll() {
    std::vector<MidiObjectId> ports;
    std::vector<MidiObjectId> clients;
    {
        // The ids are copied out because DisposePort and DisposeClient take fMutex themselves and
        // erase from the vectors walked here.
        std::lock_guard<std::mutex> lock(fMutex);
        for (const Port& p : fPorts) ports.push_back(p.id);
        for (const Client& c : fClients) clients.push_back(c.id);
    }
    for (MidiObjectId p : ports) DisposePort(p);
    for (MidiObjectId c : clients) DisposeClient(c);
}

std::vector<std::pair<MidiObjectId, MidiObjectId>> MidiSystemBase::Connections() {
    std::vector<std::pair<MidiObjectId, MidiObjectId>> all;
    std::lock_guard<std::mutex> lock(fMutex);
    for (const Port& p : fPorts)
        for (MidiObjectId s : p.sources) all.emplace_back(p.id, s);
    return all;
}

MidiObjectId MidiSystemBase::CreateClient(const std::string& /*name*/, MidiNotifyProc notify, void* context) {
    // The notification needs a run loop to arrive on, so a thread without one gets no client.
    RunLoop* loop = RunLoop::Current();
    if (!loop) return 0;
    const MidiObjectId id = NewId();
    // The run loop source keeps this raw pointer. The info lives on the heap, so its address holds
    // when fNotifyInfos grows.
    auto info = std::make_unique<NotifyInfo>(NotifyInfo{this, id});
    Ref<RunLoopSource> source = RunLoopSource::Create(PerformNotify, info.get());
    if (!source || !loop->AddSource(source.get(), kRunLoopCommonModes)) return 0;
    std::lock_guard<std::mutex> lock(fMutex);
    fClients.push_back(Client{id, notify, context, source});
    fNotifyInfos.push_back(std::move(info));
    return id;
}

void MidiSystemBase::DisposeClient(MidiObjectId client) {
    std::vector<MidiObjectId> ports;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        for (const Port& p : fPorts)
            if (p.client == client) ports.push_back(p.id);
    }
    // Ports go first, while the client is still listed; each call waits for a read procedure of
    // that port to finish.
    for (MidiObjectId p : ports) DisposePort(p);
    Ref<RunLoopSource> source;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        auto it =
            std::find_if(fClients.begin(), fClients.end(), [&](const Client& c) { return c.id == client; });
        if (it == fClients.end()) return;
        // This reference keeps the source alive past the erase, so that Invalidate can run with
        // fMutex released.
        source = it->source;
        fClients.erase(it);
    }
    // The info stays until the system goes: a perform already taken may still read it.
    if (source) source->Invalidate();
}

void MidiSystemBase::PerformNotify(void* info) {
    auto* n = static_cast<NotifyInfo*>(info);
    MidiNotifyProc notify = nullptr;
    void* context = nullptr;
    {
        // The client is looked up again by id: one disposed after the signal is not found, notify
        // stays null and nothing is called.
        std::lock_guard<std::mutex> lock(n->system->fMutex);
        for (const Client& c : n->system->fClients)
            if (c.id == n->client) {
                notify = c.notify;
                context = c.context;
            }
    }
    if (notify) notify(kMidiNotifySetupChanged, context);
}

void MidiSystemBase::NotifySetupChanged() {
    std::lock_guard<std::mutex> lock(fMutex);
    for (const Client& c : fClients) c.source->Signal();
}

MidiObjectId MidiSystemBase::CreateInputPort(MidiObjectId client, const std::string& name, MidiReadProc read,
                                             void* context) {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (std::none_of(fClients.begin(), fClients.end(), [&](const Client& c) { return c.id == client; }))
            return 0;
    }
    const MidiObjectId id = NewId();
    // The backend makes its port before the table has it, so a refusal leaves nothing to undo.
    if (!BackendCreatePort(id, name)) return 0;
    std::lock_guard<std::mutex> lock(fMutex);
    fPorts.push_back(Port{id, client, read, context, {}});
    return id;
}

// A read procedure that calls DisposePort runs inside Deliver or DeliverToPort, which already hold
// fDeliverMutex. Locking it again on the same thread would deadlock, so the MIDI thread skips it.
void MidiSystemBase::LockDelivery() {
    if (std::this_thread::get_id() != fMidiThread) fDeliverMutex.lock();
}

void MidiSystemBase::UnlockDelivery() {
    if (std::this_thread::get_id() != fMidiThread) fDeliverMutex.unlock();
}

void MidiSystemBase::DisposePort(MidiObjectId port) {
    std::vector<MidiObjectId> sources;
    LockDelivery();
    {
        std::lock_guard<std::mutex> lock(fMutex);
        auto it = std::find_if(fPorts.begin(), fPorts.end(), [&](const Port& p) { return p.id == port; });
        if (it != fPorts.end()) {
            sources = it->sources;
            fPorts.erase(it);
        } else {
            // An unknown or already disposed port ends here as 0, so the backend's hooks run once
            // per port, for the caller that erased it.
            port = 0;
        }
    }
    UnlockDelivery();
    if (!port) return;
    // The port has left the table, so no new delivery can reach it while the backend takes its
    // connections apart.
    for (MidiObjectId s : sources) BackendDisconnect(port, s);
    BackendDisposePort(port);
}

MidiSystemBase::Port* MidiSystemBase::FindPortLocked(MidiObjectId id) {
    for (Port& p : fPorts)
        if (p.id == id) return &p;
    return nullptr;
}

bool MidiSystemBase::ConnectSource(MidiObjectId port, MidiObjectId source) {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        Port* p = FindPortLocked(port);
        if (!p || source == 0) return false;
        // A pair already connected counts as success without asking the backend a second time.
        if (std::find(p->sources.begin(), p->sources.end(), source) != p->sources.end()) return true;
    }
    if (!BackendConnect(port, source)) return false;
    std::lock_guard<std::mutex> lock(fMutex);
    Port* p = FindPortLocked(port);
    // fMutex was free during the backend's call, so the port may have been disposed meanwhile, and
    // the pointer from the first lookup must not be used again.
    if (!p) return false;
    p->sources.push_back(source);
    return true;
}

void MidiSystemBase::DisconnectSource(MidiObjectId port, MidiObjectId source) {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        Port* p = FindPortLocked(port);
        if (!p) return;
        auto it = std::find(p->sources.begin(), p->sources.end(), source);
        if (it == p->sources.end()) return;
        // Erased before the backend is told, so a Deliver that starts from here on no longer
        // matches the pair.
        p->sources.erase(it);
    }
    BackendDisconnect(port, source);
}

uint32_t MidiSystemBase::PortCount() {
    std::lock_guard<std::mutex> lock(fMutex);
    return uint32_t(fPorts.size());
}

// Copies the procedure and context out so that the caller can run them without fMutex. A port made
// with a null procedure counts as not live.
bool MidiSystemBase::PortLive(MidiObjectId id, MidiReadProc& read, void*& context) {
    std::lock_guard<std::mutex> lock(fMutex);
    Port* p = FindPortLocked(id);
    if (!p || !p->read) return false;
    read = p->read;
    context = p->context;
    return true;
}

void MidiSystemBase::Deliver(MidiObjectId source, const uint8_t* list, size_t byteSize) {
    std::lock_guard<std::mutex> deliver(fDeliverMutex);
    // A fixed array: no allocation on the MIDI thread; more ports on one source are not served.
    std::array<MidiObjectId, 64> targets;
    size_t n = 0;
    {
        // Ids are collected, not pointers: a read procedure may create or dispose ports, which
        // moves the elements of fPorts.
        std::lock_guard<std::mutex> lock(fMutex);
        for (const Port& p : fPorts) {
            if (n == targets.size()) break;
            if (std::find(p.sources.begin(), p.sources.end(), source) != p.sources.end()) targets[n++] = p.id;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        MidiReadProc read = nullptr;
        void* context = nullptr;
        // A read procedure may have disposed a later port.
        if (PortLive(targets[i], read, context)) read(list, byteSize, context);
    }
}

// The port's source list is not consulted; what reaches the port is decided by the backend's own
// connections.
void MidiSystemBase::DeliverToPort(MidiObjectId port, const uint8_t* list, size_t byteSize) {
    std::lock_guard<std::mutex> deliver(fDeliverMutex);
    MidiReadProc read = nullptr;
    void* context = nullptr;
    if (PortLive(port, read, context)) read(list, byteSize, context);
}

}  // namespace plat
