/*
 * Runs one ALSA sequencer client with a thread that polls it. Events for an input port are
 * decoded, batched by port and delivered; announcements of clients and ports only set fDirty and
 * notify, and the next query rebuilds the source list. fPortsMutex guards the map from our port
 * ids to ALSA port numbers, fSourcesMutex the source and device lists.
 */
#include "Platform/MIDI/alsa/AlsaMidiSystem.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "Platform/MIDI/MidiPortBatch.h"
#include "Platform/MIDI/alsa/AlsaEvents.h"

namespace plat {

bool AlsaMidiSystem::Available() {
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

std::unique_ptr<AlsaMidiSystem> AlsaMidiSystem::Open(const std::string& clientName) {
    if (!Available()) return nullptr;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return nullptr;
    std::unique_ptr<AlsaMidiSystem> system(new AlsaMidiSystem());
    // Handed over before the next step that can fail: from here an early return closes the
    // sequencer through the destructor.
    system->fSeq = seq;
    snd_seq_set_client_name(seq, clientName.c_str());
    system->fClientNumber = snd_seq_client_id(seq);
    system->fAnnouncePort = snd_seq_create_simple_port(
        seq, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
    if (system->fAnnouncePort < 0 || snd_seq_connect_from(seq, system->fAnnouncePort, SND_SEQ_CLIENT_SYSTEM,
                                                          SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
        return nullptr;
    system->fStopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (system->fStopFd < 0) return nullptr;
    // The thread starts last, since Run uses the sequencer and the stop descriptor at once.
    system->fThread = std::thread([s = system.get()] { s->Run(); });
    return system;
}

AlsaMidiSystem::~AlsaMidiSystem() {
    // Ports are disposed while the sequencer is open and the hooks are still those of this class.
    // The flag is then set before the wake-up write, so the woken thread sees it, and the
    // descriptors are closed only after the join because the thread polls them.
    DisposeAll();
    fStop = true;
    if (fStopFd >= 0) {
        const uint64_t one = 1;
        (void)!write(fStopFd, &one, sizeof one);
    }
    if (fThread.joinable()) fThread.join();
    if (fStopFd >= 0) close(fStopFd);
    if (fSeq) snd_seq_close(fSeq);
}

// Gives 0 when no input port has this number, as for an event still queued when its port was
// disposed.
MidiObjectId AlsaMidiSystem::PortIdOf(int alsaPort) {
    std::lock_guard<std::mutex> lock(fPortsMutex);
    for (const auto& [id, port] : fPorts)
        if (port == alsaPort) return id;
    return 0;
}

int AlsaMidiSystem::AlsaPortOf(MidiObjectId port) {
    std::lock_guard<std::mutex> lock(fPortsMutex);
    auto it = fPorts.find(port);
    return it == fPorts.end() ? -1 : it->second;
}

void AlsaMidiSystem::Run() {
    SetMidiThread();
    snd_midi_event_t* decoder = nullptr;
    if (snd_midi_event_new(kMaxEventBytes, &decoder) < 0) return;
    snd_midi_event_no_status(decoder, 1);  // every message with its status byte
    // Buffers made once, before the first event.
    std::vector<uint8_t> bytes(kMaxEventBytes);
    MidiPortBatch batch(kMaxEventBytes);
    auto deliver = [this](MidiObjectId port, const uint8_t* list, size_t size) {
        DeliverToPort(port, list, size);
    };
    const int count = snd_seq_poll_descriptors_count(fSeq, POLLIN);
    // One entry more than ALSA asks for: index 0 is the stop descriptor, ALSA's follow from 1.
    // With one ALSA descriptor the vector has two entries.
    std::vector<pollfd> fds(size_t(count > 0 ? count : 0) + 1);
    while (!fStop.load()) {
        fds[0] = pollfd{fStopFd, POLLIN, 0};
        snd_seq_poll_descriptors(fSeq, fds.data() + 1, unsigned(fds.size() - 1), POLLIN);
        // There is no timeout, so stopping relies on the stop descriptor. A failed poll, such as
        // one broken by a signal, goes back to the test of fStop.
        if (poll(fds.data(), nfds_t(fds.size()), -1) < 0) continue;
        if (fStop.load()) break;
        // The 1 makes the call look in the kernel when the local buffer is empty, so the loop
        // drains all that waits and does not enter the blocking read with nothing there.
        while (snd_seq_event_input_pending(fSeq, 1) > 0) {
            snd_seq_event_t* ev = nullptr;
            if (snd_seq_event_input(fSeq, &ev) < 0 || !ev) break;
            if (IsAlsaSetupChange(*ev)) {
                // Set before the notification, so a client that asks for the sources in answer
                // gets a rebuilt list.
                fDirty = true;
                NotifySetupChanged();
                continue;
            }
            const MidiObjectId port = PortIdOf(ev->dest.port);
            if (!port) continue;
            const size_t n = DecodeAlsaEvent(decoder, *ev, bytes.data(), bytes.size());
            // An event without MIDI bytes has n at 0, which the batch ignores.
            batch.Add(port, ev->time.tick, bytes.data(), n, deliver);
        }
        // Sends the last open list before the next poll; otherwise its events would wait until
        // more input came.
        batch.Flush(deliver);
    }
    snd_midi_event_free(decoder);
}

void AlsaMidiSystem::RefreshLocked() {
    // The flag is cleared before the system is read, so a change announced during the walk sets it
    // again and the next query rebuilds once more.
    if (!fDirty.exchange(false)) return;
    fSources.clear();
    fDevices.clear();
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The query gives the next number above the one set, so -1 starts at client 0; the ports below
    // do the same.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(fSeq, client) >= 0) {
        const int c = snd_seq_client_info_get_client(client);
        if (c == fClientNumber || c == SND_SEQ_CLIENT_SYSTEM) continue;
        snd_seq_port_info_set_client(port, c);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(fSeq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            const unsigned need = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            // A source must be readable and open to subscription, both bits together; ports marked
            // as not for export are left out.
            if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
            if (!(snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_MIDI_GENERIC)) continue;
            const int p = snd_seq_port_info_get_port(port);
            // A new key starts at 0, meaning no id yet. The id maps are not cleared with the
            // lists, so a client or port found again keeps the id that callers hold.
            MidiObjectId& deviceId = fDeviceIds[c];
            if (!deviceId) deviceId = NewId();
            MidiObjectId& entityId = fEntityIds[c];
            if (!entityId) entityId = NewId();
            // The device is added with its first accepted port, so a client without sources does
            // not show up as a device.
            if (!FindDeviceLocked(deviceId, false))
                fDevices.push_back(Device{deviceId, entityId, c, snd_seq_client_info_get_name(client)});
            // Client and port share one key: client 128, port 1 gives 128 * 256 + 1 = 32769. Port
            // numbers fit in a byte, so keys do not collide.
            MidiObjectId& sourceId = fSourceIds[c << 8 | p];
            if (!sourceId) sourceId = NewId();
            fSources.push_back(Source{sourceId, deviceId, c, p, snd_seq_port_info_get_name(port)});
        }
    }
}

bool AlsaMidiSystem::BackendCreatePort(MidiObjectId port, const std::string& name) {
    const int p = snd_seq_create_simple_port(fSeq, name.empty() ? "in" : name.c_str(),
                                             SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (p < 0) return false;
    std::lock_guard<std::mutex> lock(fPortsMutex);
    // Until this entry exists, events for the new port find no id and are dropped.
    fPorts[port] = p;
    return true;
}

void AlsaMidiSystem::BackendDisposePort(MidiObjectId port) {
    int p = -1;
    {
        std::lock_guard<std::mutex> lock(fPortsMutex);
        auto it = fPorts.find(port);
        if (it == fPorts.end()) return;
        p = it->second;
        // The entry goes before the ALSA port, so a late event finds no id, and a later port given
        // the same number cannot be taken for this one.
        fPorts.erase(it);
    }
    snd_seq_delete_simple_port(fSeq, p);
}

bool AlsaMidiSystem::BackendConnect(MidiObjectId port, MidiObjectId source) {
    int client = -1;
    int sourcePort = -1;
    {
        std::lock_guard<std::mutex> lock(fSourcesMutex);
        // Refreshed first, so a source that has just vanished fails here. The address is copied
        // out and the lock released before the sequencer is called.
        RefreshLocked();
        const Source* s = FindSourceLocked(source);
        if (!s) return false;
        client = s->client;
        sourcePort = s->port;
    }
    const int p = AlsaPortOf(port);
    return p >= 0 && snd_seq_connect_from(fSeq, p, client, sourcePort) >= 0;
}

void AlsaMidiSystem::BackendDisconnect(MidiObjectId port, MidiObjectId source) {
    int client = -1;
    int sourcePort = -1;
    {
        std::lock_guard<std::mutex> lock(fSourcesMutex);
        // Looks in the list as last built, without a refresh; a source no longer in it leaves
        // nothing to disconnect.
        const Source* s = FindSourceLocked(source);
        if (!s) return;
        client = s->client;
        sourcePort = s->port;
    }
    const int p = AlsaPortOf(port);
    if (p >= 0) snd_seq_disconnect_from(fSeq, p, client, sourcePort);
}

}  // namespace plat
