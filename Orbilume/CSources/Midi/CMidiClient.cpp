/*
 * Holds the MIDI system and the client registered on it, with the system either built on a
 * background thread or handed in. The body of Ready() runs once under fReady, so System() and
 * ClientRef() wait for a pending system and then see the same result. Notifications return through
 * NotifyProc, which passes them to the entries of fListeners.
 */
#include "Orbilume/CSources/Midi/CMidiClient.h"

#include "Platform/Foundation/Check.h"

namespace {

CMidiClient* gClient = nullptr;

}  // namespace

CMidiClient::CMidiClient(const std::string& name)
    : fName(name), fPending(std::async(std::launch::async, plat::MakeMidiSystemFromEnvironment, name)) {
    // The first client built stays the global one until its destructor clears the pointer.
    if (!gClient) gClient = this;
}

CMidiClient::CMidiClient(const std::string& name, std::unique_ptr<plat::MidiSystem> system)
    : fName(name), fSystem(std::move(system)) {
    Ready();
    if (!gClient) gClient = this;
}

void CMidiClient::Ready() const {
    std::call_once(fReady, [this] {
        if (fPending.valid()) fSystem = fPending.get();
        if (fSystem) fClient = fSystem->CreateClient(fName, NotifyProc, const_cast<CMidiClient*>(this));
    });
}

CMidiClient::~CMidiClient() {
    // A system never asked for is taken without a client.
    std::call_once(fReady, [this] {
        if (fPending.valid()) fSystem = fPending.get();
    });
    // The client is given back while the system that made it still exists.
    if (fSystem && fClient) fSystem->DisposeClient(fClient);
    fSystem.reset();
    if (gClient == this) gClient = nullptr;
}

CMidiClient* CMidiClient::Get() {
    return gClient;
}

void CMidiClient::NotifyProc(int32_t notification, void* context) {
    auto* self = static_cast<CMidiClient*>(context);
    LCallbackList::Iterator it(self->fListeners);
    LCallbackList::Entry entry;
    while (it.Next(entry)) entry.As<void(int32_t, void*)>()(notification, entry.context);
}
