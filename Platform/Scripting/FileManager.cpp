/*
 * Asks the desktop's file manager over the user's session bus to reveal files. The paths are
 * checked first, then a connection is opened for this one call, the bus is asked whether the
 * service exists, and a single message carries all paths as file URLs. Closing the connection
 * flushes that message out.
 */
#include "Platform/Scripting/FileManager.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "Platform/Foundation/FileRef.h"

namespace plat {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// One second in microseconds: the caller blocks on the questions to the bus, so their wait is
// bounded.
constexpr uint64_t kFileManagerTimeoutUsec = 1000 * 1000;

struct FileManagerBus {
    sd_bus* bus = nullptr;
    ~FileManagerBus() {
        // Sending may only queue the message, so the flush must come before the close or the
        // request could be lost.
        if (bus) sd_bus_flush_close_unref(bus);
    }
};

// The bus's own answer: whether the name has an owner now or would be started on a call.
bool FileManagerOffered(sd_bus* bus) {
    sd_bus_message* reply = nullptr;
    // An int because sd-bus writes a D-Bus boolean as an int; a C++ bool would be too small.
    int owned = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", nullptr, &reply, "s", kFileManagerName) >= 0 &&
        sd_bus_message_read(reply, "b", &owned) < 0)
        owned = 0;
    sd_bus_message_unref(reply);
    if (owned) return true;
    reply = nullptr;
    bool activatable = false;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListActivatableNames", nullptr, &reply, "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "s") > 0) {
        // The name points into the reply, so it is compared before the reply is released.
        const char* name = nullptr;
        while (!activatable && sd_bus_message_read_basic(reply, 's', &name) > 0)
            activatable = name && std::strcmp(name, kFileManagerName) == 0;
    }
    sd_bus_message_unref(reply);
    return activatable;
}

}  // namespace

bool ShowItemsInFileManager(const std::vector<std::string>& paths) {
    if (paths.empty()) return false;
    // One relative path rejects the whole batch: "/a" with "b" sends nothing.
    for (const std::string& p : paths)
        if (p.empty() || p[0] != '/') return false;
    FileManagerBus b;
    if (sd_bus_open_user(&b.bus) < 0) return false;
    (void)sd_bus_set_method_call_timeout(b.bus, kFileManagerTimeoutUsec);
    if (!FileManagerOffered(b.bus)) return false;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(b.bus, &call, kFileManagerName, kFileManagerPath, kFileManagerName,
                                       "ShowItems") < 0)
        return false;
    // Once a step fails, ok skips the remaining ones and control still reaches the single unref.
    bool ok = sd_bus_message_open_container(call, 'a', "s") >= 0;
    for (const std::string& p : paths) {
        const std::string uri = URL::FileURLWithPath(p, false).String();
        ok = ok && sd_bus_message_append_basic(call, 's', uri.c_str()) >= 0;
    }
    // No reply is expected, so true means the message was accepted for sending, not that the files
    // were shown.
    ok = ok && sd_bus_message_close_container(call) >= 0 && sd_bus_message_append(call, "s", "") >= 0 &&
         sd_bus_message_set_expect_reply(call, 0) >= 0 && sd_bus_send(b.bus, call, nullptr) >= 0;
    sd_bus_message_unref(call);
    return ok;
}

}  // namespace plat
