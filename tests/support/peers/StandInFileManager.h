#pragma once

#include <systemd/sd-bus.h>

#include <string>
#include <vector>

namespace testsupport {

// A stand-in file manager on the session bus (a private one: DbusSession): owns
// org.freedesktop.FileManager1 and records the ShowItems calls it serves. Calls are served only
// inside WaitForCall, on the caller's thread. Its end gives the name up.
class StandInFileManager {
public:
    StandInFileManager();
    ~StandInFileManager();
    StandInFileManager(const StandInFileManager&) = delete;
    StandInFileManager& operator=(const StandInFileManager&) = delete;

    bool Ok() const { return fOk; }
    // Serves the bus until `count` calls came or the hang guard (seconds) ran out.
    bool WaitForCall(size_t count = 1, double seconds = 20);

    std::vector<std::vector<std::string>> calls;  // the URIs of each ShowItems call
    std::vector<std::string> startupIds;

private:
    static int ShowItems(sd_bus_message* m, void* self, sd_bus_error* error);
    static const sd_bus_vtable kVtable[];
    sd_bus* fBus = nullptr;
    sd_bus_slot* fSlot = nullptr;
    bool fOk = false;
};

}  // namespace testsupport
