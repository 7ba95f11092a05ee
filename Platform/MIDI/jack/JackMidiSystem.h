#pragma once

#include <jack/jack.h>
#include <semaphore.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/MIDI/MidiListedSystem.h"
#include "Platform/MIDI/jack/JackEventRing.h"

// MIDI through a JACK server that is already running (never starts one). Sources are the MIDI
// output ports of other JACK clients: device = client name (one entity without a name), source =
// the port's short name. Each input port is a JACK input port of our client. JACK's process
// callback only copies events into a lock-free ring; our MIDI thread turns them into packet lists
// (one packet per event) and delivers them. Port registration, rename and client changes notify.
// When the server goes, the sources list empties, the clients hear of it and the log says MIDI is
// lost; the MIDI thread then looks for the server every half second (never starting one) and, once
// it is back, opens the client again under its name, registers the ports and remakes the ports'
// connections as their sources appear.
namespace plat {

struct JackMidiSource {
    MidiObjectId id;
    MidiObjectId device;
    std::string fullName;
    std::string name;  // the port's short name
};
struct JackMidiDevice {
    MidiObjectId id;
    MidiObjectId entity;
    std::string name;
};

class JackMidiSystem : public MidiListedSystem<JackMidiSource, JackMidiDevice> {
public:
    static constexpr uint32_t kMaxPorts = 64;
    static constexpr size_t kRingBytes = 1 << 18;
    static constexpr size_t kMaxEventBytes = 8192;  // longer events are dropped

    // Null when no server answers.
    static std::unique_ptr<JackMidiSystem> Open(const std::string& clientName);
    ~JackMidiSystem() override;

    const char* BackendName() const override { return "jack"; }
    // Events the ring had no room for, that were too long, or that a broken frame took along.
    uint32_t DroppedEvents() const { return fDropped.load(std::memory_order_relaxed); }
    // Missed cycles: periods the server ran without our callback (its frame time jumped) and the
    // server's reports of a period that ran out; possible losses: the jumps of the frame time while
    // MIDI was coming in (its last event no longer before the jump than the jump lasted);
    // lost events: DroppedEvents; lost while the server is gone.
    MidiHealth Health() const override;
    // The thread JACK runs our callback on (tests stall it).
    pthread_t ProcessThread() const;
    // Our JACK client's name (tests connect to it).
    std::string ClientName() const;
    // The full JACK name of one of our ports; empty when unknown.
    std::string PortFullName(MidiObjectId port);

protected:
    [[nodiscard]] bool BackendCreatePort(MidiObjectId port, const std::string& name) override;
    void BackendDisposePort(MidiObjectId port) override;
    [[nodiscard]] bool BackendConnect(MidiObjectId port, MidiObjectId source) override;
    void BackendDisconnect(MidiObjectId port, MidiObjectId source) override;

private:
    using Source = JackMidiSource;
    using Device = JackMidiDevice;
    JackMidiSystem() = default;
    struct Slot {
        std::atomic<jack_port_t*> port{nullptr};
        std::atomic<MidiObjectId> id{0};
    };
    static int Process(jack_nframes_t frames, void* arg);
    static void PortRegistered(jack_port_id_t, int, void* arg);
    static void PortRenamed(jack_port_id_t, const char*, const char*, void* arg);
    static void ClientRegistered(const char*, int, void* arg);
    static void ShutDown(void* arg);
    void SetCallbacks(jack_client_t* client);
    // After the server went: the shutdown callback has returned and libjack's notification thread
    // has ended (closing the client cancels it, and it may hold libjack's lock).
    bool DeadClientIdle() const;
    // MIDI thread, after the server went: the dead client closed once it is idle (true when it
    // was); then tries to open it again.
    bool CloseDeadClient();
    [[nodiscard]] bool Reopen();
    // MIDI thread: connects every port to its chosen sources that are there; true when all are.
    bool RestoreConnections();
    static int Xrun(void* arg);
    // After activation: real-time scheduling for the callback's thread when the server did not
    // give it and the machine allows it (not with ORBILUME_NO_REALTIME).
    void AskRealTime();
    void Changed();
    void Run();
    void RefreshLocked() override;
    Slot* FindSlot(MidiObjectId port);
    void WaitCycles();

    bool fSocketSeen = false;          // the server's socket was in /dev/shm at the start (not PipeWire's)
    std::string fName;                 // the client name asked for
    mutable std::mutex fClientMutex;   // fClient replaced, and the calls on it from other threads
    jack_client_t* fClient = nullptr;  // null while the server is gone
    std::map<MidiObjectId, std::string> fPortNames;  // under fClientMutex
    std::atomic<bool> fRestoring{false};             // connections to remake after the server came back
    std::atomic<bool> fRestoreDue{false};
    std::unique_ptr<JackEventRing> fRing;
    sem_t fWake;
    bool fSemaphore = false;
    std::array<Slot, kMaxPorts> fSlots;
    std::atomic<uint32_t> fCycles{0};
    std::atomic<uint32_t> fDropped{0};
    std::atomic<uint32_t> fLateCycles{0};
    std::atomic<uint32_t> fPossibleLosses{0};
    jack_nframes_t fLastEventAt = 0;  // the callback's thread only: the start of the last cycle with an event
    bool fEventSeen = false;          // the callback's thread only
    std::atomic<uint32_t> fXruns{0};
    std::atomic<bool> fRealTime{false};
    jack_nframes_t fLastCycleStart = 0;  // the callback's thread only
    bool fCycled = false;                // the callback's thread only
    std::atomic<bool> fStop{false};
    std::atomic<bool> fDead{false};
    std::atomic<bool> fShutDownReturned{false};
    std::shared_ptr<const std::atomic<bool>>
        fNotifierEnded;  // the client's notification thread; under fClientMutex
    std::thread fThread;

    std::map<std::string, MidiObjectId> fIds;  // full port names and "client:" names seen so far
    std::map<std::string, MidiObjectId> fEntityIds;
};

}  // namespace plat
