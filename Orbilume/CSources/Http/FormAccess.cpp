#include "Orbilume/CSources/Http/FormAccess.h"

#include <sodium.h>

#include <algorithm>

#include "Orbilume/CSources/Http/FormPassword.h"

namespace {

std::string RandomHex() {
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    uint8_t bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[2 * sizeof bytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return std::string(hex);
}

}  // namespace

void FormAccess::SetStored(const std::string& stored) {
    if (stored == fStored) return;
    fStored = stored;
    fSessions.clear();
    fFailures.clear();
}

bool FormAccess::HasPassword() const {
    return FormPassword::IsSet(fStored);
}

bool FormAccess::SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

const FormSession* FormAccess::Find(const std::string& id, uint32_t nowMs) {
    if (id.empty()) return nullptr;
    for (size_t i = 0; i < fSessions.size(); ++i) {
        FormSession& s = fSessions[i];
        if (!SameSecret(s.id, id)) continue;
        if (nowMs - s.lastMs >= fIdleMs) {
            fSessions.erase(fSessions.begin() + ptrdiff_t(i));
            return nullptr;
        }
        s.lastMs = nowMs;
        return &s;
    }
    return nullptr;
}

const FormSession& FormAccess::Open(uint32_t nowMs) {
    fSessions.erase(std::remove_if(fSessions.begin(), fSessions.end(),
                                   [&](const FormSession& s) { return nowMs - s.lastMs >= fIdleMs; }),
                    fSessions.end());
    if (fSessions.size() >= kMaxSessions) {
        auto idlest = std::min_element(
            fSessions.begin(), fSessions.end(),
            [&](const FormSession& a, const FormSession& b) { return nowMs - a.lastMs > nowMs - b.lastMs; });
        fSessions.erase(idlest);
    }
    fSessions.push_back(FormSession{RandomHex(), RandomHex(), nowMs});
    return fSessions.back();
}

FormAccess::Failures* FormAccess::FindFailures(uint32_t address) {
    for (Failures& f : fFailures)
        if (f.address == address) return &f;
    return nullptr;
}

void FormAccess::NoteFailure(uint32_t address, uint32_t nowMs) {
    Failures* f = FindFailures(address);
    if (!f || nowMs - f->firstMs >= kFailureWindowMs) {
        if (!f) {
            if (fFailures.size() >= kMaxSessions) fFailures.erase(fFailures.begin());
            fFailures.push_back(Failures{address, nowMs, 0, 0, false});
            f = &fFailures.back();
        }
        f->firstMs = nowMs;
        f->count = 0;
    }
    if (++f->count >= kMaxFailures) {
        f->locked = true;
        f->lockedFromMs = nowMs;
    }
}

bool FormAccess::Login(uint32_t address, bool hasCredentials, const std::string& password, uint32_t nowMs) {
    if (!HasPassword()) return true;
    if (Failures* f = FindFailures(address); f && f->locked) {
        if (nowMs - f->lockedFromMs < kLockMs) return false;
        *f = Failures{address, nowMs, 0, 0, false};
    }
    if (!hasCredentials) return false;
    ++fVerifications;
    if (FormPassword::Verify(fStored, password) != FormPassword::kMatch) {
        NoteFailure(address, nowMs);
        return false;
    }
    if (Failures* f = FindFailures(address)) fFailures.erase(fFailures.begin() + (f - fFailures.data()));
    return true;
}
