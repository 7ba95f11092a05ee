/*
 * Builds the layer that lets code call libpulse by its usual function names without linking it.
 * One symbol list is expanded into table entries, slots and assembly stubs, and the slots name
 * ResolvePulseFunction as their resolver. That resolver and the PulseLibrary methods share one
 * LazyLibraries set, so a stub's lookup and an explicit Load work on the same library state.
 */
#include "Platform/Audio/pulse/PulseLibrary.h"

#include <string>

#include "Platform/Foundation/LazyFunctions.h"

// Every libpulse function the backend calls. A call the list lacks fails the link (the library is
// not linked), so the list can't fall behind the code.
// clang-format off
#define ORB_PULSE_SYMBOLS(X) \
    X(kPulse, pa_channel_map_init_extend) \
    X(kPulse, pa_context_connect) \
    X(kPulse, pa_context_disconnect) \
    X(kPulse, pa_context_get_server_info) \
    X(kPulse, pa_context_get_sink_info_list) \
    X(kPulse, pa_context_get_source_info_list) \
    X(kPulse, pa_context_get_state) \
    X(kPulse, pa_context_new) \
    X(kPulse, pa_context_set_default_sink) \
    X(kPulse, pa_context_set_default_source) \
    X(kPulse, pa_context_set_sink_port_by_index) \
    X(kPulse, pa_context_set_sink_volume_by_index) \
    X(kPulse, pa_context_set_source_port_by_index) \
    X(kPulse, pa_context_set_source_volume_by_index) \
    X(kPulse, pa_context_set_state_callback) \
    X(kPulse, pa_context_set_subscribe_callback) \
    X(kPulse, pa_context_subscribe) \
    X(kPulse, pa_context_unref) \
    X(kPulse, pa_cvolume_avg) \
    X(kPulse, pa_cvolume_set) \
    X(kPulse, pa_cvolume_valid) \
    X(kPulse, pa_operation_get_state) \
    X(kPulse, pa_operation_unref) \
    X(kPulse, pa_sample_spec_valid) \
    X(kPulse, pa_stream_begin_write) \
    X(kPulse, pa_stream_cancel_write) \
    X(kPulse, pa_stream_connect_playback) \
    X(kPulse, pa_stream_connect_record) \
    X(kPulse, pa_stream_cork) \
    X(kPulse, pa_stream_disconnect) \
    X(kPulse, pa_stream_drop) \
    X(kPulse, pa_stream_get_state) \
    X(kPulse, pa_stream_new) \
    X(kPulse, pa_stream_peek) \
    X(kPulse, pa_stream_readable_size) \
    X(kPulse, pa_stream_set_read_callback) \
    X(kPulse, pa_stream_set_state_callback) \
    X(kPulse, pa_stream_set_write_callback) \
    X(kPulse, pa_stream_unref) \
    X(kPulse, pa_stream_writable_size) \
    X(kPulse, pa_stream_write) \
    X(kPulse, pa_threaded_mainloop_free) \
    X(kPulse, pa_threaded_mainloop_get_api) \
    X(kPulse, pa_threaded_mainloop_in_thread) \
    X(kPulse, pa_threaded_mainloop_lock) \
    X(kPulse, pa_threaded_mainloop_new) \
    X(kPulse, pa_threaded_mainloop_signal) \
    X(kPulse, pa_threaded_mainloop_start) \
    X(kPulse, pa_threaded_mainloop_stop) \
    X(kPulse, pa_threaded_mainloop_unlock) \
    X(kPulse, pa_threaded_mainloop_wait) \
    X(kPulse, pa_usec_to_bytes)

namespace {

// kPulse is both the library tag of each list entry and the index into kPulseSonames; the count
// stays last because it sizes that array.
enum PulseLibraryIndex : int { kPulse, kPulseLibraryCount };

// The full runtime soname, since the bare libpulse.so link usually comes only with development
// packages.
const char* const kPulseSonames[kPulseLibraryCount] = {"libpulse.so.0"};

// The language guards a function static's first initialisation, so threads racing here get the
// same set. The set is never deleted, so no destructor takes it down at exit.
plat::LazyLibraries& PulseSet() {
    static plat::LazyLibraries* set = new plat::LazyLibraries(kPulseSonames, kPulseLibraryCount);  // stubs may run during exit
    return *set;
}

void* ResolvePulseFunction(plat::LazyFunctionSlot* slot) {
    return PulseSet().Resolve(slot);
}

}  // namespace

// The list supplies only the library and the name, so this wrapper adds the resolver as first
// argument.
#define ORB_PULSE_SLOT(lib, name) ORB_LAZY_FUNCTION_SLOT(ResolvePulseFunction, lib, name)
// All three expansions use the same list, which keeps entries, slots and stubs in the same order
// and number.
ORB_PULSE_SYMBOLS(ORB_LAZY_FUNCTION_ENTRY)
ORB_PULSE_SYMBOLS(ORB_PULSE_SLOT)
#undef ORB_PULSE_SLOT
asm(".text\n" ORB_PULSE_SYMBOLS(ORB_LAZY_FUNCTION_STUB));

namespace plat {

bool PulseLibrary::Load(std::string* error) {
    return PulseSet().Load(error);
}

// The text tells the user what is lost when the library can't be opened.
bool PulseLibrary::LoadOrReport() {
    return PulseSet().LoadOrReport("sound input and output are off");
}

bool PulseLibrary::Loaded() {
    return PulseSet().Loaded();
}

}  // namespace plat
// clang-format on
