#include "Orbilume/CSources/App/CompositionAlerts.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "Orbilume/CSources/App/DocDialogs.h"
#include "Platform/Composer/CompositionMessages.h"
#include "Platform/Foundation/RunLoop.h"

namespace {

std::atomic<CompositionAlerts*> gInstalled{nullptr};

// A long driver log is cut for the message (at a line end, or a character boundary); standard error
// has it whole.
std::string Shortened(const std::string& message) {
    size_t cut = 0;
    for (uint32_t lines = 0; lines < CompositionAlerts::kMaxShownLines && cut != std::string::npos; ++lines) {
        cut = message.find('\n', cut);
        if (cut != std::string::npos) ++cut;
    }
    cut = std::min(cut == std::string::npos ? message.size() : cut, CompositionAlerts::kMaxShownBytes);
    if (cut >= message.size()) return message;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    return message.substr(0, cut) + "… (the whole report is on standard error)";
}

}  // namespace

CompositionAlerts::CompositionAlerts(plat::RunLoop* loop) {
    fSource = plat::RunLoopSource::Create(
        [](void* info) { static_cast<CompositionAlerts*>(info)->ShowWaiting(); }, this);
    if (!loop || !loop->AddSource(fSource.get(), plat::kRunLoopDefaultMode)) return;
    CompositionAlerts* none = nullptr;
    if (gInstalled.compare_exchange_strong(none, this)) plat::SetCompositionMessageHandler(&Handler);
}

CompositionAlerts::~CompositionAlerts() {
    CompositionAlerts* self = this;
    if (gInstalled.compare_exchange_strong(self, nullptr)) plat::SetCompositionMessageHandler(nullptr);
    // A report already inside Post holds the lock: wait for it before the source goes.
    std::lock_guard<std::mutex> lock(fLock);
    fSource->Invalidate();
}

void CompositionAlerts::Handler(const std::string& message) {
    if (CompositionAlerts* alerts = gInstalled.load())
        alerts->Post(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

void CompositionAlerts::Post(const std::string& message) {
    std::lock_guard<std::mutex> lock(fLock);
    // Standard error keeps every report, shown or not.
    std::fprintf(stderr, "%s\n", message.c_str());
    if (fWaiting.size() >= kMaxWaiting) return;
    fWaiting.push_back(message);
    fSource->Signal();
}

void CompositionAlerts::ShowWaiting() {
    if (fShowing) return;
    fShowing = true;
    for (;;) {
        std::string message;
        {
            std::lock_guard<std::mutex> lock(fLock);
            if (fWaiting.empty()) break;
            message = std::move(fWaiting.front());
            fWaiting.pop_front();
        }
        if (DocDialogs().showMessage) DocDialogs().showMessage(nullptr, LString(Shortened(message).c_str()));
    }
    fShowing = false;
}
