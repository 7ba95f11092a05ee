/*
 * Decides who holds a form session and when a password may be checked. With a password stored,
 * sessions live in a table and make room for one another at two limits; without one, an identifier
 * carries its own keyed hash and the table stays out of use. Login asks MayCheck, verifies, then
 * reports to Checked, which updates the address's failure record. Times are 32-bit milliseconds
 * compared by unsigned difference, which stays right when the counter wraps: 5 - 4294967291 gives
 * 10.
 */
#include "Orbilume/CSources/Http/FormAccess.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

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

FormAccess::FormAccess() {
    // libsodium has to be initialised before the keys are drawn.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    crypto_shorthash_keygen(fDigestKey);
    crypto_generichash_keygen(fSessionKey);
}

void FormAccess::SetStored(const std::string& stored) {
    // Storing the same value again keeps the sessions and failure records.
    if (stored == fStored) return;
    fStored = stored;
    fSessions.clear();
    fFailures.Clear();
    crypto_generichash_keygen(fSessionKey);  // ends the sessions opened without a password too
}

std::string FormAccess::Mac(const std::string& text, size_t bytes) const {
    unsigned char mac[16];  // the shortest the hash gives
    crypto_generichash(mac, sizeof mac, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       fSessionKey, sizeof fSessionKey);
    char hex[2 * sizeof mac + 1];
    // bytes shortens the hash: 8 gives 16 digits, 16 gives 32.
    sodium_bin2hex(hex, sizeof hex, mac, std::min(bytes, sizeof mac));
    return std::string(hex);
}

const FormSession* FormAccess::Signed(const std::string& id, uint32_t address, uint32_t nowMs) {
    // 16 random digits and 16 of their keyed hash: the identifier proves itself, no table holds it.
    if (id.size() != 32 || !SameSecret(Mac("id" + id.substr(0, 16), 8), id.substr(16))) return nullptr;
    // The token follows from the identifier, so it stays the same while the key does; the "id" and
    // "token" prefixes keep the two hashes apart. There is one fSigned, so the next call
    // overwrites what the pointer shows.
    fSigned = FormSession{id, Mac("token" + id, 16), address, nowMs, true};
    return &fSigned;
}

bool FormAccess::HasPassword() const {
    return FormPassword::IsSet(fStored);
}

bool FormAccess::SameSecret(const std::string& a, const std::string& b) {
    // Two empty strings do not match, so an unset secret equals nothing. The comparison takes the
    // same time wherever the first difference lies.
    if (a.size() != b.size() || a.empty()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

const FormSession* FormAccess::Find(const std::string& id, uint32_t nowMs) {
    if (id.empty()) return nullptr;
    if (!HasPassword()) return Signed(id, 0, nowMs);
    for (size_t i = 0; i < fSessions.size(); ++i) {
        FormSession& s = fSessions[i];
        if (!SameSecret(s.id, id)) continue;
        // A session is dropped when it is looked up after its idle time; otherwise the look-up
        // renews it and marks it used, which Open respects when making room.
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

// Index of the longest idle session the filters let through, or -1. usedToo also admits sessions a
// browser has already come back with.
ptrdiff_t FormAccess::Idlest(uint32_t nowMs, bool sameAddress, uint32_t address, bool usedToo) const {
    ptrdiff_t best = -1;
    for (size_t i = 0; i < fSessions.size(); ++i) {
        const FormSession& s = fSessions[i];
        if ((sameAddress && s.address != address) || (s.used && !usedToo)) continue;
        if (best < 0 || nowMs - s.lastMs > nowMs - fSessions[size_t(best)].lastMs) best = ptrdiff_t(i);
    }
    return best;
}

// Counts the sessions of each address, then picks the idlest among the addresses with the highest
// count. With counts 3, 3 and 1, the sessions of the first two compete.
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
    if (!HasPassword()) {
        const std::string random = RandomHex().substr(0, 16);
        const FormSession* s = Signed(random + Mac("id" + random, 8), address, nowMs);
        // Signed marks what it returns as used, but a session just opened has not come back yet.
        if (s) fSigned.used = false;
        return s;
    }
    // Expired sessions go first, so that they count towards neither limit.
    fSessions.erase(std::remove_if(fSessions.begin(), fSessions.end(),
                                   [&](const FormSession& s) { return nowMs - s.lastMs >= fIdleMs; }),
                    fSessions.end());
    const size_t own = size_t(std::count_if(fSessions.begin(), fSessions.end(),
                                            [&](const FormSession& s) { return s.address == address; }));
    ptrdiff_t gone = -1;
    // An address at its own limit gives up one of its own sessions, so it cannot push out
    // another's. Unused ones go first; one in use goes only for an authenticated caller, and
    // otherwise nothing is opened.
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
    // Points into the table, so it holds only until the table next changes.
    return &fSessions.back();
}

void FormAccess::NoteFailure(uint32_t address, uint32_t nowMs) {
    Failures* f = fFailures.Find(address);
    // The window runs from the first failure, not the latest; once it is over, counting starts
    // again.
    if (f && nowMs - f->firstMs >= kFailureWindowMs) {
        f->firstMs = nowMs;
        f->count = 0;
    }
    // Without a record from Track the failure goes uncounted.
    if (!f && !(f = fFailures.Track(address, nowMs))) return;
    f->good = false;
    if (f->count == 0) f->firstMs = nowMs;
    if (++f->count >= kMaxFailures) {
        f->locked = true;
        f->lockedFromMs = nowMs;
    }
}

// level is in thousandths of a check, so milliseconds times perSecond adds up directly: 500 ms at
// 2 per second refill 1000, one check. keep is what must remain afterwards: with 1, a level of
// 2000 is needed and 1000 is taken.
bool FormAccess::Bucket::Take(uint32_t nowMs, uint32_t keep) {
    if (!started) {
        started = true;
        atMs = nowMs;
    }
    const uint64_t refill = uint64_t(nowMs - atMs) * perSecond;
    // The sum is 64-bit, so a long pause cannot overflow before the cap applies.
    level = uint32_t(std::min<uint64_t>(uint64_t(burst) * 1000, level + refill));
    atMs = nowMs;
    if (level < 1000 * (keep + 1)) return false;
    level -= 1000;
    return true;
}

// Lets a record recognise a repeated password without holding it.
uint64_t FormAccess::Digest(const std::string& password) const {
    uint64_t out = 0;
    unsigned char hash[crypto_shorthash_BYTES];
    crypto_shorthash(hash, reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                     fDigestKey);
    std::memcpy(&out, hash, sizeof out);
    return out | 1;  // never the "none" of a record
}

FormAccess::Gate FormAccess::MayCheck(uint32_t address, uint32_t nowMs, bool* fresh,
                                      const std::string& password) {
    // Once a lock has run out the record starts anew but keeps its tries, so waiting does not
    // bring back the fresh share.
    if (Failures* f = fFailures.Find(address); f && f->locked) {
        if (nowMs - f->lockedFromMs < kLockMs) return kLocked;
        *f = Failures{address, nowMs, 0, 0, false, f->tries, false};
    }
    // An address new to the checks has a share of its own; every try is remembered, but a browser
    // that comes back with the password it was told to wait with is the same try.
    Failures* f = fFailures.Track(address, nowMs);
    const uint64_t digest = Digest(password);
    // The same password as the one last told to wait, for a limited number of returns; such a
    // return does not raise tries.
    const bool again = f && f->waiting == digest && f->returns < kFreeReturns;
    const bool isNew = f && f->count == 0 && (f->good || f->tries < kFreshTries);
    if (f && !again) ++f->tries;
    // An address that gave the right password has a share no guesser reaches, above the budget.
    // A first try leaves the fresh share's last check for a browser coming back.
    const bool ownShare =
        (isNew && f->good && fProven.Take(nowMs)) || (isNew && fFresh.Take(nowMs, again ? 0 : 1));
    if (fresh) *fresh = ownShare;
    // The shared budget is charged only when no share of its own paid for the check.
    if (!ownShare && !fBudget.Take(nowMs)) {
        if (f) {
            // A repeat of the waiting password raises returns; a different one starts again at 0.
            f->returns = f->waiting == digest ? f->returns + 1 : 0;
            f->waiting = digest;
        }
        return kBusy;
    }
    // The check is granted, so nothing waits any more; the same password sent again is a new try.
    if (f) {
        f->waiting = 0;
        f->returns = 0;
    }
    ++fVerifications;
    return kCheck;
}

void FormAccess::Checked(uint32_t address, bool match, uint32_t nowMs) {
    if (!match) {
        NoteFailure(address, nowMs);
        return;
    }
    // Its failures and tries are forgotten; it stays known as an address that gave the password.
    if (Failures* f = fFailures.Track(address, nowMs)) *f = Failures{address, nowMs, 0, 0, false, 0, true};
}

bool FormAccess::Login(uint32_t address, bool hasCredentials, const std::string& password, uint32_t nowMs) {
    if (!HasPassword()) return true;
    if (!hasCredentials) return false;
    // Asked before verifying, so a refused try costs no password hashing. Locked and busy come
    // back as false, just like a wrong password.
    if (MayCheck(address, nowMs, nullptr, password) != kCheck) return false;
    // Any result other than kMatch counts as a failure.
    const bool match = FormPassword::Verify(fStored, password) == FormPassword::kMatch;
    Checked(address, match, nowMs);
    return match;
}
