#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A received OSC address compiled into a small automaton, matched against plain listener addresses.
// Wildcards: '*' one or more characters but never '/', '?', '[a-c]', '[!a-c]', '{a,b}'. Blanks and
// control characters are skipped; '#' (or a stray ',', ']', '}', '!') ends the pattern. A malformed
// pattern, one above kMaxText bytes, kMaxStates states or kMaxNesting nested braces has no states
// and matches nothing.
//
// Compiled texts are kept (kCacheSize of them, the least recently compiled goes first), so a sender
// that repeats its addresses costs one look-up per message. A pattern without wildcards matches by
// comparing texts; the others through a deterministic automaton built as addresses meet it (at most
// kMaxDfaStates states, beyond that by stepping the pattern's states, one set per address position).
// Matching allocates nothing once the automaton has seen the addresses. One thread at a time.
class OscPattern {
public:
    enum : int { kNoMatch = 0, kMatch = 1, kNeedsMore = 2 };
    static constexpr uint32_t kMaxText = 8192;
    static constexpr uint32_t kMaxStates = 4096;
    static constexpr uint32_t kMaxNesting = 16;
    static constexpr uint32_t kCacheSize = 32;
    static constexpr uint32_t kMaxDfaStates = 128;

    // maxDfaStates 0 steps the pattern's states always (tests compare the two ways).
    explicit OscPattern(uint32_t maxDfaStates = kMaxDfaStates);
    ~OscPattern();
    OscPattern(const OscPattern&) = delete;
    OscPattern& operator=(const OscPattern&) = delete;

    void Compile(const char* pattern);
    // kMatch when the whole address matches the whole pattern; kNeedsMore when the address ends where
    // the pattern expects a further '/' (the next Match resumes there); else kNoMatch.
    int Match(const char* address);
    // From the start; true only for kMatch.
    bool IsMatch(const char* address);
    bool IsEmpty() const;
    uint32_t StateCount() const;

    // Compiled texts kept, and texts compiled so far (cache misses); for tests.
    uint32_t CachedCount() const { return uint32_t(fCache.size()); }
    uint64_t CompileCount() const { return fCompiles; }
    // States of the current pattern's automaton built so far (0 for literal and empty patterns).
    uint32_t DfaStateCount() const;

private:
    struct State {
        std::string text;
        std::vector<uint8_t> ranges;  // first, last pairs
        uint16_t next = 0;
        uint16_t alternate = 0;
        uint8_t kind = 0;  // 0 literal or branch, '/', '*', '?', '[', '!'
    };
    struct Fragment {
        uint16_t start;
        uint16_t tail;  // whose next is still open
    };
    struct Program;
    class Compiler;
    class Dfa;
    friend class Compiler;
    friend class Dfa;

    static bool BracketPasses(const State& s, uint8_t c);
    Program* Find(const char* pattern, size_t length);
    int MatchStates(const char* address);
    void Add(int set, uint16_t state);
    uint32_t NextStamp();

    std::vector<std::unique_ptr<Program>> fCache;
    Program* fProgram = nullptr;
    uint32_t fMaxDfaStates;
    uint64_t fUse = 0;
    uint64_t fCompiles = 0;
    uint16_t fResumeState = 0;
    uint32_t fResumeOffset = 0;
    // Match work: the states of the current and the next position, marks per state.
    std::vector<uint16_t> fSets[2];
    std::vector<uint32_t> fMarks[2];
    struct Later {
        uint16_t state;
        uint32_t position;
    };
    std::vector<Later> fLater;  // literal steps that land further on
    uint32_t fStamp = 0;
    uint32_t fSetStamp[2] = {};
};
