#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Orbilume/CSources/Http/FormTrackedAddresses.h"

// One browser's login: a random identifier (the cookie) and a random anti-forgery token (carried
// in the panel's forms), both 32 hexadecimal digits.
struct FormSession {
    std::string id;
    std::string token;
    uint32_t address = 0;  // of the client it was opened for (IPv4, host order)
    uint32_t lastMs = 0;
    bool used = false;  // its cookie came back: a browser holds it
};

// Who may use the panel: sessions opened by the password (or, without one, by a page that needs
// one), ended after an idle time and all at once when the stored password changes; and a guard
// against guessing: kMaxFailures wrong passwords within kFailureWindowMs lock that address out
// unchecked for kLockMs, and at most kChecksPerSecond passwords are checked whatever the address
// (kCheckBurst at once). Times are the main loop's milliseconds. Sessions live in memory only, so
// a restart ends them.
//
// Without a password no table holds the sessions: an identifier carries its own keyed hash and the
// token is another keyed hash of it, so no number of new browsers can push one out; they end at a
// restart and when a password is set, never for idleness.
//
// With a password, the session table holds kMaxSessions, at most kMaxSessionsPerAddress of one address. A new
// session takes the place of an idle one that never came back (its own address's first). A client
// that gave the password, or any new browser when there is no password (strangers cannot shut a
// new operator out), takes instead the least recently used session of the address that holds the
// most, used or not: a session just opened, not yet sent back, is the last to go. Locks stay until they end,
// whatever other addresses do (kMaxTracked addresses with failures; beyond, only the budget holds).
//
// kFreshPerSecond of the checks a second (kFreshBurst at once) are kept for addresses new to the
// checks (fewer than kFreshTries passwords offered, none wrong), and those go before the checks
// waiting: a guessing flood spends the rest, and every address it guesses from stops being new
// after a few tries, so the operator's try is checked within a second or two. A browser told to
// wait that comes back with the same password is not counted again, and the last check of the
// fresh share is kept for such a return: guessers that are new (a flood's first seconds, or a
// fresh address for each guess) spend the share only down to that one, so the operator's second
// try is checked. Addresses that gave the password are the last to leave the table of kMaxTracked. An address
// that gave the right password counts as new from then on (until a wrong one), and has kProvenPerSecond more
// checks a second (kProvenBurst at once) of its own, beyond the budget: only the password reaches them, so a
// browser that logged in before is checked at once even while a new flood's addresses are new.
class FormAccess {
public:
    static constexpr size_t kMaxSessions = 256;
    static constexpr size_t kMaxSessionsPerAddress = 8;
    static constexpr uint32_t kDefaultIdleMs = 12u * 3600u * 1000u;
    static constexpr uint32_t kMaxFailures = 5;
    static constexpr uint32_t kFailureWindowMs = 60000;
    static constexpr uint32_t kLockMs = 30000;
    static constexpr size_t kMaxTracked = 4096;
    static constexpr uint32_t kChecksPerSecond = 5;
    static constexpr uint32_t kCheckBurst = 10;
    static constexpr uint32_t kFreshPerSecond = 2;
    static constexpr uint32_t kFreshBurst = 2;
    // An address counts as new for its first kFreshTries passwords while none of them was wrong (a
    // browser told to wait tries again by itself).
    static constexpr uint32_t kFreshTries = 3;
    // A browser told to wait that comes back with the same password is not counted again for this
    // many returns in a row.
    static constexpr uint32_t kFreeReturns = 3;
    static constexpr uint32_t kProvenPerSecond = 1;
    static constexpr uint32_t kProvenBurst = 2;

    FormAccess();

    // The stored password (FormPassword::Store); a changed value ends every session.
    void SetStored(const std::string& stored);
    const std::string& Stored() const { return fStored; }
    bool HasPassword() const;
    void SetIdleMs(uint32_t ms) { fIdleMs = ms; }

    // The live session of a cookie value, its idle time restarted and marked used; null when
    // unknown or expired.
    const FormSession* Find(const std::string& id, uint32_t nowMs);
    // A new session for the address (expired ones are dropped first); null when the table has no
    // room for it. authenticated: the client gave the password, or none is needed; it may take
    // the place of a session in use (the idlest of the address that holds the most).
    const FormSession* Open(uint32_t address, uint32_t nowMs, bool authenticated = false);
    size_t SessionCount() const { return fSessions.size(); }

    enum Gate : uint8_t { kCheck, kLocked, kBusy };
    // Whether a password from the address may be checked now: kCheck takes one check of the
    // budget (Checked must follow); kLocked, the address is locked out; kBusy, the budget is spent.
    // fresh: the check came from the share of addresses that have not tried before. password: the
    // one offered; a browser told to wait that comes back with the same one is not counted again
    // (it stays new) and goes before first tries in the fresh share.
    Gate MayCheck(uint32_t address, uint32_t nowMs, bool* fresh = nullptr, const std::string& password = {});
    // The result of a check MayCheck allowed.
    void Checked(uint32_t address, bool match, uint32_t nowMs);
    // The whole check at once, on the calling thread: true without a stored password, false
    // without credentials (not counted as a guess) or when the gate refuses.
    bool Login(uint32_t address, bool hasCredentials, const std::string& password, uint32_t nowMs);
    // Passwords checked so far (tests: a locked-out address is refused without a check).
    uint32_t Verifications() const { return fVerifications; }

    // Equal texts, compared in time independent of where they differ.
    static bool SameSecret(const std::string& a, const std::string& b);

private:
    using Failures = FormTrackedAddress;
    // One check from a bucket filled at perSecond up to burst checks (counts in thousandths).
    struct Bucket {
        uint32_t perSecond;
        uint32_t burst;
        uint32_t level;
        uint32_t atMs = 0;
        bool started = false;
        // keep: checks that must stay in the bucket after this one.
        bool Take(uint32_t nowMs, uint32_t keep = 0);
    };
    void NoteFailure(uint32_t address, uint32_t nowMs);
    // The index of the idlest session, of the address alone when sameAddress, among the unused
    // ones unless usedToo; -1 when none.
    ptrdiff_t Idlest(uint32_t nowMs, bool sameAddress, uint32_t address, bool usedToo) const;
    // The index of the idlest session, used or not, of the address holding the most; -1 when none.
    ptrdiff_t IdlestOfTheMost(uint32_t nowMs) const;

    uint64_t Digest(const std::string& password) const;
    // The first bytes of the keyed hash of the text, in hexadecimal.
    std::string Mac(const std::string& text, size_t bytes) const;
    // The session of an identifier made by Open without a password; null when it is not one.
    const FormSession* Signed(const std::string& id, uint32_t address, uint32_t nowMs);

    std::string fStored;
    unsigned char fDigestKey[16] = {};
    unsigned char fSessionKey[32] = {};  // new at each start and each change of the password
    FormSession fSigned;
    std::vector<FormSession> fSessions;
    FormTrackedAddresses fFailures{kMaxTracked, kLockMs};
    uint32_t fIdleMs = kDefaultIdleMs;
    uint32_t fVerifications = 0;
    // The check budget: the share of every address, and the one kept for fresh addresses; and the
    // share of addresses that gave the password.
    Bucket fBudget{kChecksPerSecond - kFreshPerSecond, kCheckBurst - kFreshBurst,
                   (kCheckBurst - kFreshBurst) * 1000};
    Bucket fFresh{kFreshPerSecond, kFreshBurst, kFreshBurst * 1000};
    Bucket fProven{kProvenPerSecond, kProvenBurst, kProvenBurst * 1000};
};
