/*
 * Turns libpulse's asynchronous context into calls that block. A caller starts an operation with
 * the loop locked and sleeps in Wait; callbacks on the main-loop thread store the answer and
 * signal the loop to wake it. Snapshot gathers sinks, sources and defaults this way, and its
 * lookups translate device ids into entries of those lists. The loop thread must not wait itself,
 * since it is the one that delivers the replies.
 */
#include "Platform/Audio/pulse/PulseConnection.h"

#include <algorithm>

#include "Platform/Audio/pulse/PulseLibrary.h"

namespace plat {

namespace {

// Copies the strings, because libpulse's info is valid only during the callback. A missing
// description falls back to the name. The monitor field holds a sink's monitor source or, for a
// source, the sink it monitors, with PA_INVALID_INDEX for none.
PulseDeviceInfo Describe(uint32_t index, const char* name, const char* description,
                         const pa_sample_spec& spec, const pa_cvolume& volume, uint32_t monitor) {
    PulseDeviceInfo d;
    d.index = index;
    d.name = name ? name : "";
    d.description = description ? description : d.name;
    d.rate = spec.rate;
    d.volume = volume;
    d.monitor = monitor;
    return d;
}

// A template because sink and source ports are different types with the same field names. A null
// array or entry is skipped, and a port without a description shows its name.
template <class PortInfo>
void AddPorts(PulseDeviceInfo& d, PortInfo** ports, uint32_t count) {
    for (uint32_t i = 0; ports && i < count; ++i) {
        if (!ports[i]) continue;
        const char* desc = ports[i]->description ? ports[i]->description : ports[i]->name;
        d.ports.push_back({ports[i]->name ? ports[i]->name : "", desc ? desc : ""});
    }
}

// Lives on the stack of Snapshot, which waits for the queries that use it.
struct SnapshotQuery {
    PulseSnapshot* out;
    pa_threaded_mainloop* loop;
};

// Runs once for each sink and then once more with eol set, at the end of the list or on an error.
// Only that last call signals, as the waiter has nothing to do before it.
void SinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* q = static_cast<SnapshotQuery*>(userdata);
    if (eol || !info) {
        pa_threaded_mainloop_signal(q->loop, 0);
        return;
    }
    PulseDeviceInfo d = Describe(info->index, info->name, info->description, info->sample_spec, info->volume,
                                 info->monitor_source);
    AddPorts(d, info->ports, info->n_ports);
    q->out->sinks.push_back(std::move(d));
}

// Works like SinkInfo. Monitors are stored too, since InputSide looks them up here.
void SourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* q = static_cast<SnapshotQuery*>(userdata);
    if (eol || !info) {
        pa_threaded_mainloop_signal(q->loop, 0);
        return;
    }
    PulseDeviceInfo d = Describe(info->index, info->name, info->description, info->sample_spec, info->volume,
                                 info->monitor_of_sink);
    AddPorts(d, info->ports, info->n_ports);
    q->out->sources.push_back(std::move(d));
}

// Called once, without an end marker, so it signals in either case; on a null info the default
// names stay empty.
void ServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* q = static_cast<SnapshotQuery*>(userdata);
    if (info) {
        q->out->defaultSink = info->default_sink_name ? info->default_sink_name : "";
        q->out->defaultSource = info->default_source_name ? info->default_source_name : "";
    }
    pa_threaded_mainloop_signal(q->loop, 0);
}

// The pointer refers into the list and is good only as long as the snapshot is neither changed nor
// destroyed.
const PulseDeviceInfo* FindIndex(const std::vector<PulseDeviceInfo>& list, uint32_t index) {
    for (const PulseDeviceInfo& d : list)
        if (d.index == index) return &d;
    return nullptr;
}

}  // namespace

const PulseDeviceInfo* PulseSnapshot::Sink(uint32_t index) const {
    return FindIndex(sinks, index);
}
const PulseDeviceInfo* PulseSnapshot::Source(uint32_t index) const {
    return FindIndex(sources, index);
}

// Id 0 names no device. The id of a monitor source is refused, because a monitor is reached
// through its sink.
const PulseDeviceInfo* PulseSnapshot::Device(AudioDeviceID id) const {
    if (id == 0) return nullptr;
    if (IsSinkDeviceId(id)) return Sink(DeviceIdIndex(id));
    const PulseDeviceInfo* source = Source(DeviceIdIndex(id));
    return source && source->monitor == PA_INVALID_INDEX ? source : nullptr;
}

// For a sink this is its monitor, or null if the snapshot has none; a real source is its own input
// side.
const PulseDeviceInfo* PulseSnapshot::InputSide(AudioDeviceID id) const {
    const PulseDeviceInfo* d = Device(id);
    if (!d) return nullptr;
    return IsSinkDeviceId(id) ? Source(d->monitor) : d;
}

const PulseDeviceInfo* PulseSnapshot::OutputSide(AudioDeviceID id) const {
    return IsSinkDeviceId(id) ? Device(id) : nullptr;
}

Ref<PulseConnection> PulseConnection::Connect(const char* clientName) {
    if (!PulseLibrary::LoadOrReport()) return nullptr;
    // From here an early return lets the destructor clean up, which is why it accepts a null loop
    // or context.
    Ref<PulseConnection> c = Adopt(new PulseConnection());
    c->fLoop = pa_threaded_mainloop_new();
    if (!c->fLoop) return nullptr;
    c->fContext = pa_context_new(pa_threaded_mainloop_get_api(c->fLoop), clientName);
    if (!c->fContext) return nullptr;
    // Set before the loop thread starts, so no state change can slip by and no lock is needed yet.
    pa_context_set_state_callback(c->fContext, StateCallback, c.get());
    pa_context_set_subscribe_callback(c->fContext, SubscribeCallback, c.get());
    // The flag keeps libpulse from starting a server when none is running.
    if (pa_context_connect(c->fContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    if (pa_threaded_mainloop_start(c->fLoop) < 0) return nullptr;
    pa_threaded_mainloop_lock(c->fLoop);
    pa_context_state_t state;
    // The wait gives up the lock while it sleeps. The state is tested again after each wake, since
    // a signal does not say what happened.
    while ((state = pa_context_get_state(c->fContext)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(c->fLoop);
    bool ready = state == PA_CONTEXT_READY;
    if (ready) {
        auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                           PA_SUBSCRIPTION_MASK_SERVER);
        // Nobody waits for the reply; dropping the reference does not cancel the subscription.
        if (pa_operation* op = pa_context_subscribe(c->fContext, mask, nullptr, nullptr))
            pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(c->fLoop);
    if (!ready) return nullptr;
    return c;
}

// The thread stops first, so no callback runs during the teardown. The callbacks are cleared
// before the disconnect, which changes the state and would otherwise call back into this object.
// The loop goes last because the context uses its API.
PulseConnection::~PulseConnection() {
    if (fLoop) pa_threaded_mainloop_stop(fLoop);
    if (fContext) {
        pa_context_set_state_callback(fContext, nullptr, nullptr);
        pa_context_set_subscribe_callback(fContext, nullptr, nullptr);
        pa_context_disconnect(fContext);
        pa_context_unref(fContext);
    }
    if (fLoop) pa_threaded_mainloop_free(fLoop);
}

void PulseConnection::StateCallback(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseConnection*>(self)->fLoop, 0);
}

// Passes on only that something changed, not what. It runs on the loop thread, so the callback
// must not wait for the server.
void PulseConnection::SubscribeCallback(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
    auto* c = static_cast<PulseConnection*>(self);
    if (c->fChange) c->fChange(c->fChangeContext);
}

// The callback runs with the loop locked, so once this returns to another thread, the old one is
// neither running nor called again.
void PulseConnection::SetChangeCallback(void (*callback)(void*), void* context) {
    pa_threaded_mainloop_lock(fLoop);
    fChange = callback;
    fChangeContext = context;
    pa_threaded_mainloop_unlock(fLoop);
}

bool PulseConnection::CanWait() const {
    return !InLoopThread() && pa_context_get_state(fContext) == PA_CONTEXT_READY;
}

// Needs the loop lock and takes over the reference to op. False means that there was no operation
// or that it was cancelled, as happens when the connection is lost. True means only that the reply
// came; whether the server agreed is in the Result.
bool PulseConnection::Wait(pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(fLoop);
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

void PulseConnection::SuccessCallback(pa_context*, int success, void* userdata) {
    auto* result = static_cast<Result*>(userdata);
    result->success = success;
    pa_threaded_mainloop_signal(result->loop, 0);
}

void PulseConnection::StreamSuccessCallback(pa_stream*, int success, void* userdata) {
    SuccessCallback(nullptr, success, userdata);
}

pa_stream* PulseConnection::NewStream(const char* name, const pa_sample_spec& spec) {
    pa_channel_map map;
    // Extends the default map with auxiliary positions, so channel counts without a standard
    // layout get a valid map too.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* stream = pa_stream_new(fContext, name, &spec, &map);
    if (stream)
        pa_stream_set_state_callback(
            stream,
            [](pa_stream*, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            },
            fLoop);
    return stream;
}

// The caller holds the loop lock. A stream that fails or ends also finishes the loop, with false.
bool PulseConnection::WaitStreamReady(pa_stream* stream) {
    pa_stream_state_t state;
    while ((state = pa_stream_get_state(stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))
        pa_threaded_mainloop_wait(fLoop);
    return state == PA_STREAM_READY;
}

// To be called with the loop locked. The callbacks are removed before the disconnect so that none
// reaches an owner being closed, and the caller's pointer is set to null, which makes a second
// call harmless.
void PulseConnection::CloseStream(pa_stream*& stream) {
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

// Clears out first, but a failure midway can leave some lists filled, so the result must be
// checked. The lock is given up during each wait, so the three answers may stem from slightly
// different moments.
bool PulseConnection::Snapshot(PulseSnapshot& out) {
    out = PulseSnapshot();
    if (!CanWait()) return false;
    SnapshotQuery q{&out, fLoop};
    pa_threaded_mainloop_lock(fLoop);
    bool ok = Wait(pa_context_get_sink_info_list(fContext, SinkInfo, &q)) &&
              Wait(pa_context_get_source_info_list(fContext, SourceInfo, &q)) &&
              Wait(pa_context_get_server_info(fContext, ServerInfo, &q));
    pa_threaded_mainloop_unlock(fLoop);
    auto byIndex = [](const PulseDeviceInfo& a, const PulseDeviceInfo& b) { return a.index < b.index; };
    std::sort(out.sinks.begin(), out.sinks.end(), byIndex);
    std::sort(out.sources.begin(), out.sources.end(), byIndex);
    return ok;
}

// Maps a client format to libpulse's: 8-bit samples must be unsigned and wider ones signed, so
// signed 16-bit big-endian becomes PA_SAMPLE_S16BE. 24-bit samples are packed in three bytes. On
// false, spec may be partly written.
bool PulseSampleSpec(const AudioFormat& format, pa_sample_spec& spec) {
    if (format.channels < 1 || format.channels > PA_CHANNELS_MAX) return false;
    // Written so that NaN fails as well.
    if (!(format.rate >= 1 && format.rate <= PA_RATE_MAX)) return false;
    switch (format.bits) {
        case 8:
            if (format.isSigned) return false;
            spec.format = PA_SAMPLE_U8;
            break;
        case 16:
            if (!format.isSigned) return false;
            spec.format = format.bigEndian ? PA_SAMPLE_S16BE : PA_SAMPLE_S16LE;
            break;
        case 24:
            if (!format.isSigned) return false;
            spec.format = format.bigEndian ? PA_SAMPLE_S24BE : PA_SAMPLE_S24LE;
            break;
        case 32:
            if (!format.isSigned) return false;
            spec.format = format.bigEndian ? PA_SAMPLE_S32BE : PA_SAMPLE_S32LE;
            break;
        default:
            return false;
    }
    // Drops a fraction, so 44100.5 becomes 44100; SetClientFormat copies the result back into its
    // format.
    spec.rate = uint32_t(format.rate);
    spec.channels = uint8_t(format.channels);
    return pa_sample_spec_valid(&spec) != 0;
}

}  // namespace plat
