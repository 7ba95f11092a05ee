/*
 * Registers an sd-bus object whose ShowItems handler records its arguments. The bus has no thread
 * here: WaitForCall pumps it, and the handler runs inside sd_bus_process.
 */
#include "tests/support/peers/StandInFileManager.h"

#include <chrono>

namespace testsupport {
const sd_bus_vtable StandInFileManager::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ShowItems", "ass", "", &StandInFileManager::ShowItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

StandInFileManager::StandInFileManager() {
    if (sd_bus_open_user(&fBus) < 0) return;
    if (sd_bus_add_object_vtable(fBus, &fSlot, "/org/freedesktop/FileManager1",
                                 "org.freedesktop.FileManager1", kVtable, this) < 0)
        return;
    // With flags 0 the request fails if another connection owns the name, rather than queueing for
    // it.
    fOk = sd_bus_request_name(fBus, "org.freedesktop.FileManager1", 0) >= 0;
}

StandInFileManager::~StandInFileManager() {
    sd_bus_slot_unref(fSlot);
    sd_bus_flush_close_unref(fBus);
}

bool StandInFileManager::WaitForCall(size_t count, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (calls.size() < count && std::chrono::steady_clock::now() < until) {
        // A positive result means something was handled and more may be queued, so it goes on
        // without waiting.
        if (sd_bus_process(fBus, nullptr) > 0) continue;
        (void)sd_bus_wait(fBus, 100 * 1000);
    }
    return calls.size() >= count;
}

int StandInFileManager::ShowItems(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* fm = static_cast<StandInFileManager*>(self);
    std::vector<std::string> uris;
    const char* uri = nullptr;
    if (sd_bus_message_enter_container(m, 'a', "s") > 0) {
        while (sd_bus_message_read_basic(m, 's', &uri) > 0) uris.push_back(uri);
        (void)sd_bus_message_exit_container(m);
    }
    const char* id = nullptr;
    (void)sd_bus_message_read(m, "s", &id);
    fm->calls.push_back(uris);
    // The "?" keeps both vectors the same length, so one index finds the URIs and startup id of
    // the same call.
    fm->startupIds.push_back(id ? id : "?");
    return sd_bus_reply_method_return(m, "");
}

}  // namespace testsupport
