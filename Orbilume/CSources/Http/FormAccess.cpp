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
        s.used = true;
        return &s;
    }
    return nullptr;
}

ptrdiff_t FormAccess::Idlest(uint32_t nowMs, bool sameAddress, uint32_t address, bool usedToo) const {
    ptrdiff_t best = -1;
    for (size_t i = 0; i < fSessions.size(); ++i) {
        const FormSession& s = fSessions[i];
        if ((sameAddress && s.address != address) || (s.used && !usedToo)) continue;
        if (best < 0 || nowMs - s.lastMs > nowMs - fSessions[size_t(best)].lastMs) best = ptrdiff_t(i);
    }
    return best;
}

ptrdiff_t FormAccess::IdlestOfTheMost(uint32_t nowMs) const {
    std::vector<std::pair<uint32_t, uint32_t>> held;  // address, sessions
    uint32_t most = 0;
    for (const FormSession& s : fSessions) {
        auto h = std::find_if(held.begin(), held.end(), [&](const auto& p) { return p.first == s.address; });
        if (h == held.end()) h = held.insert(held.end(), {s.address, 0});
        most = std::max(most, ++h->second);
    }
    ptrdiff_t best = -1;
    for (size_t i = 0; i < fSessions.size(); ++i) {
        const FormSession& s = fSessions[i];
        const auto h =
            std::find_if(held.begin(), held.end(), [&](const auto& p) { return p.first == s.address; });
        if (h->second != most) continue;
        if (best < 0 || nowMs - s.lastMs > nowMs - fSessions[size_t(best)].lastMs) best = ptrdiff_t(i);
    }
    return best;
}

const FormSession* FormAccess::Open(uint32_t address, uint32_t nowMs, bool authenticated) {
    fSessions.erase(std::remove_if(fSessions.begin(), fSessions.end(),
                                   [&](const FormSession& s) { return nowMs - s.lastMs >= fIdleMs; }),
                    fSessions.end());
    const size_t own = size_t(std::count_if(fSessions.begin(), fSessions.end(),
                                            [&](const FormSession& s) { return s.address == address; }));
    ptrdiff_t gone = -1;
    if (own >= kMaxSessionsPerAddress) {
        gone = Idlest(nowMs, true, address, false);
        if (gone < 0 && authenticated) gone = Idlest(nowMs, true, address, true);
        if (gone < 0) return nullptr;
    } else if (fSessions.size() >= kMaxSessions) {
        // One that may take a session in use takes the idlest of the address holding the most:
        // never the newest, which a browser has not sent back yet.
        gone = authenticated ? IdlestOfTheMost(nowMs) : Idlest(nowMs, false, 0, false);
        if (gone < 0) return nullptr;
    }
    if (gone >= 0) fSessions.erase(fSessions.begin() + gone);
    fSessions.push_back(FormSession{RandomHex(), RandomHex(), address, nowMs, false});
    return &fSessions.back();
}

FormAccess::Failures* FormAccess::FindFailures(uint32_t address) {
    for (Failures& f : fFailures)
        if (f.address == address) return &f;
    return nullptr;
}

FormAccess::Failures* FormAccess::Track(uint32_t address, uint32_t nowMs) {
    if (Failures* f = FindFailures(address)) return f;
    if (fFailures.size() >= kMaxTracked) {
        // Make room among the unlocked (and ended locks); a lock is never dropped early.
        auto open = std::find_if(fFailures.begin(), fFailures.end(), [&](const Failures& g) {
            return !g.locked || nowMs - g.lockedFromMs >= kLockMs;
        });
        if (open == fFailures.end()) return nullptr;
        fFailures.erase(open);
    }
    fFailures.push_back(Failures{address, nowMs, 0, 0, false});
    return &fFailures.back();
}

void FormAccess::NoteFailure(uint32_t address, uint32_t nowMs) {
    Failures* f = FindFailures(address);
    if (f && nowMs - f->firstMs >= kFailureWindowMs) {
        f->firstMs = nowMs;
        f->count = 0;
    }
    if (!f && !(f = Track(address, nowMs))) return;
    f->good = false;
    if (f->count == 0) f->firstMs = nowMs;
    if (++f->count >= kMaxFailures) {
        f->locked = true;
        f->lockedFromMs = nowMs;
    }
}

bool FormAccess::Bucket::Take(uint32_t nowMs) {
    if (!started) {
        started = true;
        atMs = nowMs;
    }
    const uint64_t refill = uint64_t(nowMs - atMs) * perSecond;
    level = uint32_t(std::min<uint64_t>(uint64_t(burst) * 1000, level + refill));
    atMs = nowMs;
    if (level < 1000) return false;
    level -= 1000;
    return true;
}

FormAccess::Gate FormAccess::MayCheck(uint32_t address, uint32_t nowMs, bool* fresh) {
    if (Failures* f = FindFailures(address); f && f->locked) {
        if (nowMs - f->lockedFromMs < kLockMs) return kLocked;
        *f = Failures{address, nowMs, 0, 0, false, f->tries, false};
    }
    // An address new to the checks has a share of its own; every try is remembered.
    Failures* f = Track(address, nowMs);
    const bool isNew = f && f->count == 0 && (f->good || f->tries < kFreshTries);
    if (f) ++f->tries;
    // An address that gave the right password has a share no guesser reaches, above the budget.
    const bool ownShare = (isNew && f->good && fProven.Take(nowMs)) || (isNew && fFresh.Take(nowMs));
    if (fresh) *fresh = ownShare;
    if (!ownShare && !fBudget.Take(nowMs)) return kBusy;
    ++fVerifications;
    return kCheck;
}

void FormAccess::Checked(uint32_t address, bool match, uint32_t nowMs) {
    if (!match) {
        NoteFailure(address, nowMs);
        return;
    }
    // Its failures and tries are forgotten; it stays known as an address that gave the password.
    if (Failures* f = Track(address, nowMs)) *f = Failures{address, nowMs, 0, 0, false, 0, true};
}

bool FormAccess::Login(uint32_t address, bool hasCredentials, const std::string& password, uint32_t nowMs) {
    if (!HasPassword()) return true;
    if (!hasCredentials) return false;
    if (MayCheck(address, nowMs) != kCheck) return false;
    const bool match = FormPassword::Verify(fStored, password) == FormPassword::kMatch;
    Checked(address, match, nowMs);
    return match;
}
