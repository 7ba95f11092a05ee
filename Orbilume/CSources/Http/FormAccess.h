#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One browser's login: a random identifier (the cookie) and a random anti-forgery token (carried
// in the panel's forms), both 32 hexadecimal digits.
struct FormSession {
    std::string id;
    std::string token;
    uint32_t lastMs = 0;
};

// Who may use the panel: sessions opened by the password (or, without one, by a first visit),
// at most kMaxSessions (the least recently used dropped), ended after an idle time and all at once
// when the stored password changes; and a lock-out of addresses that keep guessing: kMaxFailures
// wrong passwords within kFailureWindowMs refuse that address unchecked for kLockMs. Times are the
// main loop's milliseconds. Sessions live in memory only, so a restart ends them.
class FormAccess {
public:
    static constexpr size_t kMaxSessions = 256;
    static constexpr uint32_t kDefaultIdleMs = 12u * 3600u * 1000u;
    static constexpr uint32_t kMaxFailures = 5;
    static constexpr uint32_t kFailureWindowMs = 60000;
    static constexpr uint32_t kLockMs = 30000;

    // The stored password (FormPassword::Store); a changed value ends every session.
    void SetStored(const std::string& stored);
    bool HasPassword() const;
    void SetIdleMs(uint32_t ms) { fIdleMs = ms; }

    // The live session of a cookie value, its idle time restarted; null when unknown or expired.
    const FormSession* Find(const std::string& id, uint32_t nowMs);
    // Whether the credentials open a session for the address. The password is hashed and compared
    // only for an address that is not locked out and sent credentials (a request without any is
    // refused and not counted as a guess). True without a stored password.
    bool Login(uint32_t address, bool hasCredentials, const std::string& password, uint32_t nowMs);
    // A new session (expired ones are dropped first).
    const FormSession& Open(uint32_t nowMs);
    size_t SessionCount() const { return fSessions.size(); }
    // Passwords checked so far (tests: a locked-out address is refused without a check).
    uint32_t Verifications() const { return fVerifications; }

    // Equal texts, compared in time independent of where they differ.
    static bool SameSecret(const std::string& a, const std::string& b);

private:
    struct Failures {
        uint32_t address;
        uint32_t firstMs;
        uint32_t count;
        uint32_t lockedFromMs;
        bool locked;
    };
    Failures* FindFailures(uint32_t address);
    void NoteFailure(uint32_t address, uint32_t nowMs);

    std::string fStored;
    std::vector<FormSession> fSessions;  // least recently opened first
    std::vector<Failures> fFailures;     // at most kMaxSessions, oldest dropped
    uint32_t fIdleMs = kDefaultIdleMs;
    uint32_t fVerifications = 0;
};
