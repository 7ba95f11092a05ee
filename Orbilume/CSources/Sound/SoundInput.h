#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Orbilume/CSources/Sound/SoundFormat.h"
#include "Orbilume/CSources/Sound/SoundInputSpec.h"
#include "Platform/Audio/AudioSystem.h"

// Captures one input device in a requested format and hands the audio, in whole frames, to one
// consumer.
//
// The audio thread writes a 32 KiB byte ring. With a loop, a signal brings the consumer call onto
// the loop's thread (OnSignal, under the loop lock); it is raised only when the consumer said it may
// be asleep (it drained the ring and marked itself idle), not on every callback. Without a loop the
// consumer runs directly on the audio thread with the bytes of each callback. When the ring is full the
// newest audio is dropped, never part of a frame. The input can be played through to the default output
// ("thru") and its device volume read and set.
//
// Threads: construction, Open, Close, Start, Stop, the volume, thru and SetConsumer belong to one
// controlling thread (set the consumer before Start). Ring indexes have one writer each: the audio
// thread the write index, the loop's thread the consumer index, the output's thread the thru index.
class SoundInput : public LHandler {
public:
    // Called with whole frames only.
    using Consumer = void (*)(void* context, const uint8_t* bytes, uint32_t count);

    static constexpr uint32_t kRingSize = 32768;
    static constexpr uint16_t kRingMask = kRingSize - 1;
    // Larger frames are refused: the ring logic assumes frames far below the ring's size.
    static constexpr uint32_t kMaxBytesPerFrame = 64;
    // Made at construction: callbacks up to the ring's size never allocate on the audio thread.
    static constexpr uint32_t kInitialScratch = kRingSize;
    // A callback asking for more is dropped whole (the scratch buffer never grows beyond it).
    static constexpr uint32_t kMaxScratch = 1u << 24;
    static constexpr uint32_t kDefaultRate = 44100;
    static constexpr int kNoData = -39;

    // loop: where the consumer runs (null: on the audio thread). system: borrowed, outlives the
    // input; null takes plat::CurrentAudioSystem().
    explicit SoundInput(LAsyncLoop* loop, plat::AudioSystem* system = nullptr);
    ~SoundInput() override;

    // "LAsyncSignal_X" from the input's own signal: OnSignal.
    LMessage Handle(const LMessage& msg) override;

    virtual bool IsOpen() const { return fOpen.load(std::memory_order_acquire); }
    // 0 on success (at once when already open), 1 on failure.
    [[nodiscard]] virtual int Open(const SoundInputSpec& spec, const SoundFormat& format);
    // Stops the audio thread, waits for a consumer call in progress on the loop's thread and drops
    // a raised signal: after it (and in the destructor) no consumer call runs.
    virtual void Close();
    virtual void Start();
    virtual void Stop();
    // Percent.
    virtual uint32_t GetVolume();
    virtual void SetVolume(uint32_t percent);
    virtual void SetThru(bool on);

    // Controlling thread, while the input is stopped: the audio thread reads the consumer without a
    // lock (the slot not in use is written, then published).
    void SetConsumer(void* context, Consumer consumer);
    // The format delivered, once open.
    const SoundFormat& Format() const { return fFormat; }
    uint32_t BytesPerFrame() const { return fBytesPerFrame; }
    plat::AudioDeviceID Device() const { return fDevice; }
    bool IsThruRunning() const { return fThruRunning.load(std::memory_order_acquire); }

protected:
    // The loop's thread, each time the consumer found the ring empty, just before it marks itself
    // idle (tests deliver a callback here).
    virtual void CaughtUp() {}

private:
    static int RenderProc(void* self, uint32_t frames);
    static int ThruRender(void* self, plat::AudioBuffer& buffer, uint32_t frames);
    int Capture(uint32_t frames);
    // Audio thread: `need` (whole frames) when that many contiguous bytes are free at `write`, else
    // the whole-frame bytes that are (`write` moved past a tail shorter than a frame when the ring
    // has room at its start). The readers' indexes are loaded again only when the last ones seen
    // leave less than `need`.
    uint32_t ContiguousFree(uint16_t& write, uint64_t need);
    // Contiguous free bytes at `write` behind the given reader indexes.
    uint32_t FreeBehind(uint16_t& write, uint16_t thruRead, uint16_t consumerRead) const;
    bool GrowScratch(uint32_t bytes);
    void OnSignal();
    void DropPendingSignal();
    void ApplyThru();
    void StopThru();

    plat::AudioSystem* fSystem;
    std::unique_ptr<plat::AudioCaptureUnit> fUnit;
    std::unique_ptr<plat::AudioOutputUnit> fThru;
    std::unique_ptr<LAsyncSignal> fSignal;  // null without a loop
    LAsyncLoop* fLoop = nullptr;

    struct ConsumerSlot {
        void* context = nullptr;
        Consumer consumer = nullptr;
    };
    ConsumerSlot CurrentConsumer() const { return fConsumers[fConsumerSlot.load(std::memory_order_acquire)]; }
    ConsumerSlot fConsumers[2];
    std::atomic<uint32_t> fConsumerSlot{0};

    SoundFormat fFormat;
    uint32_t fBytesPerFrame = 2;
    uint32_t fVolume = 100;
    plat::AudioDeviceID fDevice = 0;
    bool fThruRequested = false;
    std::atomic<bool> fThruRunning{false};
    std::atomic<bool> fOpen{false};

    uint8_t* fScratch = nullptr;  // audio thread, once open
    uint32_t fScratchSize = 0;
    // Audio thread: the readers' indexes as last read (never ahead of them).
    uint16_t fThruSeen = 0;
    uint16_t fConsumerSeen = 0;

    // One cache line each: the writer and each reader do not stall one another.
    alignas(64) std::atomic<uint16_t> fWrite{0};
    alignas(64) std::atomic<uint16_t> fThruRead{0};
    alignas(64) std::atomic<uint16_t> fConsumerRead{0};
    // Set by the consumer when it drained the ring and may sleep; the audio thread clears it and
    // raises the signal. Its own line: the audio thread reads it on every callback.
    alignas(64) std::atomic<bool> fConsumerIdle{true};
    alignas(64) uint8_t fRing[kRingSize];
};
