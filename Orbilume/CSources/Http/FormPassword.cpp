/*
 * Hashes the panel's password for storage and checks candidates against the stored text. Verify
 * first parses the cost written in that text with StoredCost, and only a value within the limits
 * reaches libsodium, which would otherwise spend whatever memory and passes the text names.
 */
#include "Orbilume/CSources/Http/FormPassword.h"

#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Argon2id at a few milliseconds per check on the main thread (about 5 ms here: 3 passes over 1 MiB).
constexpr unsigned long long kOpsLimit = 3;
constexpr size_t kMemLimit = size_t(1) << 20;

// sodium_init returns 1 when the library was already initialised, so only a negative result is a
// failure. The static runs it once, even with several threads.
bool Ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Decimal digits at `at` (at most 10, no sign) followed by `end`; moves past both.
bool ReadNumber(const std::string& s, size_t& at, char end, uint64_t& out) {
    out = 0;
    const size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 10)
        out = out * 10 + uint64_t(s[at++] - '0');
    if (at == start || at >= s.size() || s[at] != end) return false;
    ++at;
    return true;
}

// On success the position is just past the end character, ready for the next field; it never
// exceeds the text's size, which compare needs in order not to throw.
bool ReadField(const std::string& s, size_t& at, const char* name, char end, uint64_t& out) {
    const size_t n = std::strlen(name);
    if (s.compare(at, n, name) != 0) return false;
    at += n;
    return ReadNumber(s, at, end, out);
}

}  // namespace

// "$argon2id$v=19$m=1024,t=3,p=1$..." gives 1024, 3 and 1. Ten digits at most fit in 64 bits
// without overflow; an eleventh stands where the end character is expected and fails the parse.
// Outputs may be partly filled on false.
bool FormPassword::StoredCost(const std::string& stored, uint64_t& memoryKiB, uint64_t& passes,
                              uint64_t& lanes) {
    size_t at = 0;
    uint64_t version = 0;
    return ReadField(stored, at, "$argon2id$v=", '$', version) &&
           ReadField(stored, at, "m=", ',', memoryKiB) && ReadField(stored, at, "t=", ',', passes) &&
           ReadField(stored, at, "p=", '$', lanes);
}

std::string FormPassword::Store(const std::string& password) {
    if (password.empty() || !Ready()) return std::string();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), kOpsLimit, kMemLimit) != 0)
        return std::string();
    return std::string(out);
}

FormPassword::Result FormPassword::Verify(const std::string& stored, const std::string& candidate) {
    if (!IsSet(stored)) return kNoPassword;
    // The length and NUL tests matter because libsodium receives a C string: an embedded NUL would
    // have it check a shorter text than the one examined here.
    const bool wellFormed =
        Ready() && stored.size() < crypto_pwhash_STRBYTES && stored.find('\0') == std::string::npos &&
        stored.compare(0, std::strlen(crypto_pwhash_STRPREFIX), crypto_pwhash_STRPREFIX) == 0;
    uint64_t memoryKiB = 0, passes = 0, lanes = 0;
    const bool affordable = wellFormed && StoredCost(stored, memoryKiB, passes, lanes) &&
                            memoryKiB <= kMaxMemoryKiB && passes <= kMaxPasses;
    if (!affordable) {
        static std::atomic<bool> told{false};
        // The exchange lets one caller alone print, even when threads arrive together.
        if (!told.exchange(true))
            std::fprintf(stderr,
                         "operation panel: the stored password is unreadable; every password is refused\n");
        return kMismatch;
    }
    return crypto_pwhash_str_verify(stored.c_str(), candidate.data(), candidate.size()) == 0 ? kMatch
                                                                                             : kMismatch;
}
