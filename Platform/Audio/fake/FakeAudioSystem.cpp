/*
 * Simulates audio devices and their capture and playback units in memory, running callbacks on the
 * thread that asks for them. Deliver announces frames to the capture callback, which fetches them
 * through Render; Pull runs the render callback and records the bytes it supplied. Units hold a
 * plain pointer to the system, look devices up there by id and take themselves off its lists when
 * destroyed. The mutex covers the unit lists and the count of capture units made, not the devices,
 * listeners or failure knobs.
 */
#include "Platform/Audio/fake/FakeAudioSystem.h"

#include <algorithm>
#include <cstring>

namespace plat {

FakeAudioSystem::FakeAudioSystem() = default;
FakeAudioSystem::~FakeAudioSystem() = default;

// Ids count up from 1 and Remove does not free them for reuse, so a stale id finds nothing rather
// than another device.
AudioDeviceID FakeAudioSystem::Add(const FakeAudioDevice& device) {
    AudioDeviceID id = fNextId++;
    fDevices.push_back({id, device});
    return id;
}

void FakeAudioSystem::Remove(AudioDeviceID device) {
    fDevices.erase(
        std::remove_if(fDevices.begin(), fDevices.end(), [&](const Entry& e) { return e.id == device; }),
        fDevices.end());
    // A default must not go on naming a device that is gone; 0 means none.
    if (fDefaultInput == device) fDefaultInput = 0;
    if (fDefaultOutput == device) fDefaultOutput = 0;
}

// The pointer goes into fDevices, so a later Add or Remove can invalidate it. The same holds for
// what Device returns.
FakeAudioSystem::Entry* FakeAudioSystem::Find(AudioDeviceID device) {
    for (Entry& e : fDevices)
        if (e.id == device) return &e;
    return nullptr;
}

FakeAudioDevice* FakeAudioSystem::Device(AudioDeviceID device) {
    Entry* e = Find(device);
    return e ? &e->device : nullptr;
}

void FakeAudioSystem::ChangeRate(AudioDeviceID device, double rate) {
    Entry* e = Find(device);
    if (!e) return;
    // Stored before the listeners run, so one that asks for the nominal rate sees the new value.
    e->device.rate = rate;
    // Walks a copy, because a listener may add or remove listeners, which would invalidate
    // iterators into fListeners.
    std::vector<Listener> listeners = fListeners;
    for (const Listener& l : listeners)
        if (l.device == device) l.listener(l.context, device);
}

// Hands out a copy, so the lock is not held while the caller drives the units. Each pointer is
// good only as long as its unit lives.
std::vector<FakeCaptureUnit*> FakeAudioSystem::CaptureUnits() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fCaptures;
}

std::vector<FakeOutputUnit*> FakeAudioSystem::OutputUnits() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fOutputs;
}

uint32_t FakeAudioSystem::CaptureUnitsMade() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fCapturesMade;
}

FakeCaptureUnit* FakeAudioSystem::LastCaptureUnit() {
    std::lock_guard<std::mutex> lock(fMutex);
    // New units are appended, so the back is the youngest one still alive.
    return fCaptures.empty() ? nullptr : fCaptures.back();
}

FakeOutputUnit* FakeAudioSystem::LastOutputUnit() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fOutputs.empty() ? nullptr : fOutputs.back();
}

// Runs from the unit's destructor and takes fMutex, so a unit must not be destroyed by a thread
// that already holds it.
void FakeAudioSystem::Forget(FakeCaptureUnit* unit) {
    std::lock_guard<std::mutex> lock(fMutex);
    fCaptures.erase(std::remove(fCaptures.begin(), fCaptures.end(), unit), fCaptures.end());
}

void FakeAudioSystem::Forget(FakeOutputUnit* unit) {
    std::lock_guard<std::mutex> lock(fMutex);
    fOutputs.erase(std::remove(fOutputs.begin(), fOutputs.end(), unit), fOutputs.end());
}

std::vector<AudioDeviceID> FakeAudioSystem::Devices() {
    std::vector<AudioDeviceID> ids;
    for (const Entry& e : fDevices) ids.push_back(e.id);
    return ids;
}

bool FakeAudioSystem::GetDeviceName(AudioDeviceID device, std::string& name) {
    Entry* e = Find(device);
    if (!e) return false;
    name = e->device.name;
    return true;
}

uint32_t FakeAudioSystem::StreamCount(AudioDeviceID device, AudioScope scope) {
    Entry* e = Find(device);
    if (!e) return 0;
    return scope == AudioScope::kInput ? e->device.inputStreams : e->device.outputStreams;
}

std::vector<AudioDataSource> FakeAudioSystem::DataSources(AudioDeviceID device, AudioScope scope) {
    std::vector<AudioDataSource> out;
    Entry* e = Find(device);
    // Only the input side has sources; a source's id is its index in inputSources, which
    // SetDataSource relies on.
    if (!e || scope != AudioScope::kInput) return out;
    for (uint32_t i = 0; i < e->device.inputSources.size(); ++i)
        out.push_back({i, e->device.inputSources[i]});
    return out;
}

bool FakeAudioSystem::SetDataSource(AudioDeviceID device, AudioScope scope, uint32_t source) {
    Entry* e = Find(device);
    if (!e || scope != AudioScope::kInput || source >= e->device.inputSources.size()) return false;
    e->device.currentSource = int32_t(source);
    return true;
}

bool FakeAudioSystem::GetNominalRate(AudioDeviceID device, double& rate) {
    Entry* e = Find(device);
    if (!e || !e->device.rateReadable) return false;
    rate = e->device.rate;
    return true;
}

// Stores the rate without calling listeners; ChangeRate is the one that notifies.
bool FakeAudioSystem::SetNominalRate(AudioDeviceID device, double rate) {
    Entry* e = Find(device);
    if (!e || !e->device.rateSettable || rate <= 0) return false;
    e->device.rate = rate;
    return true;
}

// Only the input side has volumes. Channel n reads channelVolumes[n - 1], so with two entries
// channels 1 and 2 succeed and 3 fails; channel 0 depends on hasMaster.
bool FakeAudioSystem::GetVolume(AudioDeviceID device, AudioScope scope, uint32_t channel, float& scalar) {
    Entry* e = Find(device);
    if (!e || scope != AudioScope::kInput) return false;
    if (channel == 0) {
        if (!e->device.hasMaster) return false;
        scalar = e->device.master;
        return true;
    }
    if (channel > e->device.channelVolumes.size()) return false;
    scalar = e->device.channelVolumes[channel - 1];
    return true;
}

// Uses the channel mapping of GetVolume and stores the scalar unchanged. The master and the
// channel volumes do not affect each other.
bool FakeAudioSystem::SetVolume(AudioDeviceID device, AudioScope scope, uint32_t channel, float scalar) {
    Entry* e = Find(device);
    if (!e || scope != AudioScope::kInput) return false;
    if (channel == 0) {
        if (!e->device.hasMaster) return false;
        e->device.master = scalar;
        return true;
    }
    if (channel > e->device.channelVolumes.size()) return false;
    e->device.channelVolumes[channel - 1] = scalar;
    return true;
}

AudioDeviceID FakeAudioSystem::DefaultDevice(AudioScope scope) {
    return scope == AudioScope::kInput ? fDefaultInput : fDefaultOutput;
}

bool FakeAudioSystem::SetDefaultDevice(AudioScope scope, AudioDeviceID device) {
    // StreamCount is 0 for an unknown id as well as for an absent side, so this one test rejects
    // both.
    if (StreamCount(device, scope) == 0) return false;
    (scope == AudioScope::kInput ? fDefaultInput : fDefaultOutput) = device;
    return true;
}

std::vector<AudioDeviceID> FakeAudioSystem::SubDevices(AudioDeviceID device) {
    Entry* e = Find(device);
    return e ? e->device.subDevices : std::vector<AudioDeviceID>();
}

bool FakeAudioSystem::AddRateListener(AudioDeviceID device, AudioRateListener listener, void* context) {
    if (!Find(device)) return false;
    // Adding the same triple again succeeds without a second entry, so ChangeRate calls it once
    // and one removal is enough.
    for (const Listener& l : fListeners)
        if (l.device == device && l.listener == listener && l.context == context) return true;
    fListeners.push_back({device, listener, context});
    return true;
}

void FakeAudioSystem::RemoveRateListener(AudioDeviceID device, AudioRateListener listener, void* context) {
    fListeners.erase(std::remove_if(fListeners.begin(), fListeners.end(),
                                    [&](const Listener& l) {
                                        // All three must match: a function registered with two
                                        // contexts keeps the other registration.
                                        return l.device == device && l.listener == listener &&
                                               l.context == context;
                                    }),
                     fListeners.end());
}

std::unique_ptr<AudioCaptureUnit> FakeAudioSystem::NewCaptureUnit() {
    if (refuseCaptureUnit) return nullptr;
    // Made before the lock is taken: if push_back throws, the lock is released first and the
    // unit's destructor can then lock the mutex in Forget.
    auto unit = std::make_unique<FakeCaptureUnit>(this);
    std::lock_guard<std::mutex> lock(fMutex);
    fCaptures.push_back(unit.get());
    ++fCapturesMade;
    return unit;
}

std::unique_ptr<AudioOutputUnit> FakeAudioSystem::NewOutputUnit() {
    if (refuseOutputUnit) return nullptr;
    // Declared ahead of the lock for the same reason as in NewCaptureUnit.
    auto unit = std::make_unique<FakeOutputUnit>(this);
    std::lock_guard<std::mutex> lock(fMutex);
    fOutputs.push_back(unit.get());
    return unit;
}

// Capture

FakeCaptureUnit::FakeCaptureUnit(FakeAudioSystem* system) : fSystem(system) {}
FakeCaptureUnit::~FakeCaptureUnit() {
    fSystem->Forget(this);
}

// The bytes depend only on the frame number, so the same frames come out however the requests are
// split. Frame 258 at 6 bytes per frame is 2, 1, 0, 0, 6, 7: four little-endian bytes of the
// number, then the low bytes of 258 + 4 and 258 + 5.
void FakeCaptureUnit::CountingFrames(uint8_t* out, uint64_t firstFrame, uint32_t frames,
                                     uint32_t bytesPerFrame) {
    for (uint32_t f = 0; f < frames; ++f) {
        uint64_t n = firstFrame + f;
        // Widened before multiplying, so a large offset does not wrap at 32 bits.
        uint8_t* p = out + size_t(f) * bytesPerFrame;
        for (uint32_t b = 0; b < bytesPerFrame; ++b) p[b] = b < 4 ? uint8_t(n >> (8 * b)) : uint8_t(n + b);
    }
}

int FakeCaptureUnit::Deliver(uint32_t frames) {
    // The device is looked up on each call, so removing it stops a unit that is still marked
    // started.
    if (!initialized || !started || !fCallback || !fSystem->Find(device)) return -1;
    // This is the allowance Render draws on during the callback. Zeroing it afterwards drops
    // frames not taken and makes a later Render of any frames fail. Dropped frames do not advance
    // fNextFrame, so the numbering goes on without a gap.
    fPending = frames;
    int result = fCallback(fContext, frames);
    fPending = 0;
    return result;
}

bool FakeCaptureUnit::SetDevice(AudioDeviceID id) {
    if (fSystem->refuseCurrentDevice || fSystem->StreamCount(id, AudioScope::kInput) == 0) return false;
    device = id;
    return true;
}

bool FakeCaptureUnit::SetClientFormat(const AudioFormat& format) {
    if (format.bits < 1 || format.bits > 32 || format.channels < 1) return false;
    FakeAudioSystem::Entry* e = fSystem->Find(device);
    // device starts as 0, an id no entry has, so the format can be set only after a device.
    if (!e) return false;
    if (e->device.acceptsFormat && !e->device.acceptsFormat(format)) return false;
    fFormat = format;
    // Adjusts the unit's own copy: the caller's format stays as it was, and GetClientFormat and
    // Render use the adjusted one.
    if (e->device.adjustsFormat) e->device.adjustsFormat(fFormat);
    fHasFormat = true;
    return true;
}

bool FakeCaptureUnit::GetClientFormat(AudioFormat& format) const {
    if (!fHasFormat || fSystem->failClientFormatReadBack) return false;
    format = fFormat;
    return true;
}

void FakeCaptureUnit::SetInputCallback(void* context, InputCallback callback) {
    fContext = context;
    fCallback = callback;
}

bool FakeCaptureUnit::Initialize() {
    // A format is accepted only for a known device, so requiring one here also enforces the order
    // SetDevice, SetClientFormat, Initialize.
    if (fSystem->refuseInitialize || !fHasFormat) return false;
    initialized = true;
    return true;
}

void FakeCaptureUnit::Uninitialize() {
    // Cleared as well, so that a later Initialize does not resume delivery without a new Start.
    started = false;
    initialized = false;
}

bool FakeCaptureUnit::Start() {
    if (!initialized) return false;
    started = true;
    return true;
}

void FakeCaptureUnit::Stop() {
    started = false;
}

int FakeCaptureUnit::Render(void* out, uint32_t frames) {
    // The injected error comes first and uses up no frames.
    if (fSystem->renderError) return fSystem->renderError;
    // A callback may fetch its frames in pieces: after Deliver(512), Render(200) leaves 312, and
    // Render(400) then fails with nothing consumed.
    if (frames > fPending) return -50;
    fGenerator(static_cast<uint8_t*>(out), fNextFrame, frames, fFormat.BytesPerFrame());
    fNextFrame += frames;
    fPending -= frames;
    return 0;
}

// Output

FakeOutputUnit::FakeOutputUnit(FakeAudioSystem* system) : fSystem(system) {}
FakeOutputUnit::~FakeOutputUnit() {
    fSystem->Forget(this);
}

int FakeOutputUnit::Pull(uint32_t frames) {
    if (!initialized || !started || !fCallback) return -1;
    // 0 stands for the default output and is not looked up here.
    if (device != 0 && !fSystem->Find(device)) return -1;
    // Zeroed for each slice, so bytes of the previous one cannot show through. 512 frames of
    // 16-bit stereo take 512 * 4 = 2048 bytes.
    fBuffer.assign(size_t(frames) * format.BytesPerFrame(), 0);
    AudioBuffer buffer{fBuffer.data(), uint32_t(fBuffer.size())};
    int result = fCallback(fContext, buffer, frames);
    // The callback may have changed both fields, so they are read back from buffer rather than
    // from fBuffer. A silent slice is counted but adds nothing to played.
    if (result != 0 || buffer.bytes == 0 || !buffer.data) {
        ++silentSlices;
        return result;
    }
    const uint8_t* p = static_cast<const uint8_t*>(buffer.data);
    // Copied before Pull returns, so bytes the callback owns need not last longer. The length is
    // what it reported, which may be less than was asked.
    played.insert(played.end(), p, p + buffer.bytes);
    return result;
}

bool FakeOutputUnit::SetDevice(AudioDeviceID id) {
    // Following the default with 0 skips both the refusal knob and the stream check.
    if (id != 0 && (fSystem->refuseCurrentDevice || fSystem->StreamCount(id, AudioScope::kOutput) == 0))
        return false;
    device = id;
    return true;
}

bool FakeOutputUnit::GetDeviceFormat(AudioFormat& out) const {
    // The default is resolved at each call, so a change of default shows at once. With no default
    // the lookup of 0 fails.
    AudioDeviceID id = device ? device : fSystem->fDefaultOutput;
    FakeAudioSystem::Entry* e = fSystem->Find(id);
    if (!e || !e->device.rateReadable) return false;
    // Only the rate comes from the device; the rest is fixed as stereo, 32-bit, signed,
    // little-endian.
    out = AudioFormat{e->device.rate, 2, 32, true, false};
    return true;
}

bool FakeOutputUnit::SetInputFormat(const AudioFormat& f) {
    if (f.bits < 1 || f.bits > 32 || f.channels < 1) return false;
    format = f;
    return true;
}

void FakeOutputUnit::SetRenderCallback(void* context, RenderCallback callback) {
    fContext = context;
    fCallback = callback;
}

bool FakeOutputUnit::GetMaximumFramesPerSlice(uint32_t& frames) const {
    frames = fSystem->maxFramesPerSlice;
    // Setting maxFramesPerSlice to 0 makes this query fail.
    return frames != 0;
}

bool FakeOutputUnit::Initialize() {
    // A fresh format has 0 channels, so SetInputFormat must have succeeded first.
    if (fSystem->refuseOutputInitialize || format.channels == 0) return false;
    // A unit that follows the default needs one to exist at this moment.
    if (device == 0 && fSystem->fDefaultOutput == 0) return false;
    initialized = true;
    return true;
}

void FakeOutputUnit::Uninitialize() {
    started = false;
    initialized = false;
}

bool FakeOutputUnit::Start() {
    if (!initialized) return false;
    started = true;
    return true;
}

void FakeOutputUnit::Stop() {
    // initialized stays set, so Start can resume without another Initialize.
    started = false;
}

}  // namespace plat
