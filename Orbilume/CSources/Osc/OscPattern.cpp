/*
 * Matches addresses against patterns with wildcards. Compile finds a text in a bounded cache or
 * has Compiler turn it into a graph of states linked by index, with state 0 as both entry and
 * acceptance. Match walks that graph through Dfa, which builds its table as addresses arrive, and
 * uses MatchStates when the table would outgrow its bound or a match goes on from a resume point.
 * kNeedsMore leaves that point in fResumeState, so the next Match continues the pattern at a '/';
 * Compile and IsMatch put it back to the start.
 */
#include "Orbilume/CSources/Osc/OscPattern.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kEnd = -1;

bool IsSpecial(uint8_t c) {
    return c && std::strchr("!#*,-/?[]{}", c) != nullptr;
}

// The text a pattern without wildcards matches (blanks skipped, up to what ends the pattern).
bool LiteralText(const char* pattern, std::string& out) {
    out.clear();
    for (const char* p = pattern; *p; ++p) {
        const uint8_t c = uint8_t(*p);
        if (c <= 32) continue;
        // These characters end a top-level Sequence, and Run ignores what follows them, so "/a
        // b,c" gives "/ab" here as it does there. The two must stay in step.
        if (std::strchr("!#,]}", c)) break;
        if (std::strchr("*?[{", c)) return false;
        out.push_back(char(c));
    }
    return true;
}

// Only narrows the search: Find compares the bytes as well, so two texts with the same hash are
// still told apart.
uint64_t Hash(const char* text, size_t length) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i) h = (h ^ uint8_t(text[i])) * 1099511628211ull;
    return h;
}
}  // namespace

// Recursive descent over the text: Run splits it at '/', Sequence chains elements, Bracket and
// Braces read one each. States refer to each other by index, since fStates may move when it grows.
// A false from one of them gives up the whole pattern.
class OscPattern::Compiler {
public:
    Compiler(std::vector<State>& states, const char* text) : fStates(states), fText(text) {}

    bool Run() {
        fStates.clear();
        fStates.emplace_back();  // entry and acceptance
        Fragment f;
        if (!Sequence(f, 0)) return false;
        uint16_t first = f.start;
        uint16_t tail = f.tail;
        // Each further part is entered through a '/' state. No other kind takes a slash, so this
        // is also the one place where a match can pause with kNeedsMore.
        while (Peek() == '/') {
            Take();
            uint16_t slash;
            if (!NewState('/', slash)) return false;
            fStates[tail].next = slash;
            Fragment g;
            if (!Sequence(g, 0)) return false;
            fStates[slash].next = g.start;
            fStates[slash].alternate = g.start;
            tail = g.tail;
        }
        uint16_t last;
        if (!NewState(0, last)) return false;
        fStates[tail].next = last;
        fStates[last].next = 0;
        fStates[last].alternate = 0;
        fStates[0].next = first;
        fStates[0].alternate = first;
        return true;
    }

private:
    // The next token: kEnd, a special character, or a literal (256 + code).
    int Peek() {
        while (fText[fPos] != 0 && uint8_t(fText[fPos]) <= 32) ++fPos;
        uint8_t c = uint8_t(fText[fPos]);
        if (c == 0) return kEnd;
        // Literals lie above 255, so none can be taken for a special character: 'a' is 353, while
        // '*' is 42.
        return IsSpecial(c) ? c : 256 + c;
    }
    void Take() {
        if (fText[fPos] != 0) ++fPos;
    }

    bool NewState(uint8_t kind, uint16_t& index) {
        if (fStates.size() >= kMaxStates) return false;
        index = uint16_t(fStates.size());
        fStates.emplace_back();
        fStates.back().kind = kind;
        return true;
    }
    void Link(uint16_t from, uint16_t to) {
        fStates[from].next = to;
        // A star's alternate is its own loop and has to survive the linking.
        if (fStates[from].kind != '*') fStates[from].alternate = to;
    }

    // Elements until a token that starts none; an empty sequence is one empty state.
    bool Sequence(Fragment& out, uint32_t depth) {
        bool any = false;
        for (;;) {
            int t = Peek();
            Fragment e;
            if (t >= 256 || t == '-') {
                // A run of literals shares one state, with the blanks dropped by Peek. '-' has a
                // meaning only inside brackets and is plain text here.
                uint16_t s;
                if (!NewState(0, s)) return false;
                while ((t = Peek()) >= 256 || t == '-') {
                    fStates[s].text.push_back(char(t == '-' ? '-' : t - 256));
                    Take();
                }
                e = {s, s};
            } else if (t == '*' || t == '?') {
                Take();
                uint16_t s;
                if (!NewState(uint8_t(t), s)) return false;
                fStates[s].alternate = s;
                e = {s, s};
            } else if (t == '[') {
                Take();
                if (!Bracket(e)) return false;
            } else if (t == '{') {
                Take();
                if (!Braces(e, depth + 1)) return false;
            } else {
                break;
            }
            if (any) {
                Link(out.tail, e.start);
                out.tail = e.tail;
            } else {
                out = e;
                any = true;
            }
        }
        if (!any) {
            // Gives an empty part, such as the one before the first '/' of "/a", a start and a
            // tail to link.
            uint16_t s;
            if (!NewState(0, s)) return false;
            out = {s, s};
        }
        return true;
    }

    bool Bracket(Fragment& out) {
        uint8_t kind = '[';
        if (Peek() == '!') {
            Take();
            kind = '!';
        }
        uint16_t s;
        if (!NewState(kind, s)) return false;
        for (;;) {
            int t = Peek();
            if (t == ']') {
                Take();
                break;
            }
            if (t < 256) return false;  // unclosed, or a token that has no place here
            Take();
            uint8_t first = uint8_t(t - 256);
            // "[a-cx]" puts the pair a, c in ranges and x in text. A range needs a literal at both
            // ends, so "[a-]" fails.
            if (Peek() == '-') {
                Take();
                int u = Peek();
                if (u < 256) return false;
                Take();
                fStates[s].ranges.push_back(first);
                fStates[s].ranges.push_back(uint8_t(u - 256));
            } else {
                fStates[s].text.push_back(char(first));
            }
        }
        out = {s, s};
        return true;
    }

    // A branch state per alternative; every alternative ends in one join state.
    bool Braces(Fragment& out, uint32_t depth) {
        // Sequence and Braces call each other, so this bounds the recursion that a row of '{' can
        // cause.
        if (depth > kMaxNesting) return false;
        uint16_t branch;
        if (!NewState(0, branch)) return false;
        std::vector<Fragment> alternatives;
        for (;;) {
            Fragment a;
            if (!Sequence(a, depth)) return false;
            alternatives.push_back(a);
            int t = Peek();
            Take();
            if (t == '}') break;
            // A '/' or the end of the text also stops an alternative, so "{a/b}" and an unclosed
            // brace are both refused here.
            if (t != ',') return false;
        }
        uint16_t join;
        if (!NewState(0, join)) return false;
        // Chain the branches: each leads to its alternative and on to the next branch.
        uint16_t b = branch;
        const size_t n = alternatives.size();
        // Three alternatives a, b, c need two branches: the first leads to a and to the second,
        // which leads to b and c. With a single alternative both ways out of the branch are the
        // same.
        for (size_t i = 0; i < n; ++i) {
            Link(alternatives[i].tail, join);
            fStates[b].next = alternatives[i].start;
            if (i + 1 == n) {
                fStates[b].alternate = alternatives[i].start;
            } else if (i + 2 == n) {
                fStates[b].alternate = alternatives[i + 1].start;
                Link(alternatives[i + 1].tail, join);
                break;
            } else {
                uint16_t nb;
                if (!NewState(0, nb)) return false;
                fStates[b].alternate = nb;
                b = nb;
            }
        }
        out = {branch, join};
        return true;
    }

    std::vector<State>& fStates;
    const char* fText;
    size_t fPos = 0;
};

// A compiled text with what matching it needs. dfa refers to states and points into their texts,
// so these must not change once it is built. A text that failed to compile stays cached with no
// states, which saves trying it again.
struct OscPattern::Program {
    std::string source;
    uint64_t hash = 0;
    uint64_t lastUse = 0;
    std::vector<State> states;
    bool literal = false;
    std::string literalText;
    std::unique_ptr<Dfa> dfa;
    bool dfaFull = false;  // outgrew its bound: the states are stepped from then on
};

// Sets of (state, offset into its text) reached after each address prefix, built as addresses
// arrive; node 0 is the dead set, node 1 the start. A node that stands for one place inside a literal
// compares the rest of that literal at once.
class OscPattern::Dfa {
public:
    static constexpr uint8_t kDead = 0;
    static constexpr uint8_t kUnknown = 255;

    // Capped at 254 nodes, so no node's number can equal kUnknown.
    Dfa(const std::vector<State>& states, uint32_t maxNodes)
        : fStates(states), fMaxNodes(std::min<uint32_t>(maxNodes, kUnknown - 1)), fMarks(states.size(), 0) {
        std::vector<uint32_t> none;
        (void)Intern(none);
        std::vector<uint32_t> start;
        NextMark();
        Close(fStates[0].next, start);
        std::sort(start.begin(), start.end());
        (void)Intern(start);
    }

    // kMatch, kNoMatch or kNeedsMore (slash: the state expecting the '/'); -1 when the automaton
    // would outgrow its bound.
    int Run(const char* address, uint16_t& slash) {
        // The current node as its row in the table (node << 8): a step is one load and an or.
        uint32_t row = 1u << 8;
        const char* p = address;
        // Step and AfterRun may grow fNext and move it, so this pointer is fetched again after
        // each of them.
        const uint16_t* next = fNext.data();
        for (;;) {
            const Hot& hot = fHot[row >> 8];
            // In "/abc" the node after the slash stands in "abc" alone, so three plain comparisons
            // replace three table steps. The run holds no zero, so a shorter address differs at
            // its end and is not read beyond it.
            if (hot.runSize != 0) {
                const char* text = hot.run;
                for (uint32_t i = 0, size = hot.runSize; i < size; ++i)
                    if (p[i] != text[i]) return kNoMatch;  // the address's end included
                p += hot.runSize;
                uint8_t m = hot.afterRun;
                if (m == kUnknown) {
                    m = AfterRun(row >> 8);
                    if (m == kUnknown) return -1;
                    next = fNext.data();
                }
                row = uint32_t(m) << 8;
                continue;
            }
            const uint8_t c = uint8_t(*p);
            if (c == 0) break;
            uint32_t to = next[row | c];
            // A pair of node and byte is worked out once; Step stores the resulting row, and later
            // addresses only load it.
            if (to == kUnknownRow) {
                const uint8_t m = Step(row >> 8, c);
                if (m == kUnknown) return -1;
                next = fNext.data();
                to = uint32_t(m) << 8;
            }
            if (to == kDead) return kNoMatch;
            row = to;
            ++p;
        }
        const Node& end = fNodes[row >> 8];
        if (end.accept) return kMatch;
        if (end.slash == 0) return kNoMatch;
        slash = end.slash;
        return kNeedsMore;
    }

    uint32_t Size() const { return uint32_t(fNodes.size()); }

private:
    struct Node {
        std::vector<uint32_t> items;  // state << 16 | offset, sorted
        bool accept = false;
        uint16_t slash = 0;
    };
    // What Run reads of a node: the rest of the one literal it stands in, when 2 or more characters
    // (in the pattern's states, which outlive the automaton), and the node after it.
    struct Hot {
        const char* run = nullptr;
        uint32_t runSize = 0;
        uint8_t afterRun = kUnknown;
    };
    static constexpr uint16_t kUnknownRow = uint16_t(kUnknown) << 8;

    // The offset has 16 bits, so a literal must stay shorter than 65536 characters or it would
    // spill into the state's number.
    static uint32_t Item(uint16_t state, uint32_t offset) { return uint32_t(state) << 16 | offset; }

    void NextMark() {
        // Raising the mark makes all entries stale at once. Only on wrap-around are they really
        // cleared, as old ones could then seem current.
        if (++fMark == 0) {
            std::fill(fMarks.begin(), fMarks.end(), 0u);
            fMark = 1;
        }
    }

    // The states a step into `state` stands in: branches and empty states are passed through.
    void Close(uint16_t state, std::vector<uint32_t>& out) {
        fStack.clear();
        fStack.push_back(state);
        while (!fStack.empty()) {
            const uint16_t s = fStack.back();
            fStack.pop_back();
            // The Close calls of one step share a mark, so a state reached in several ways is
            // added once.
            if (fMarks[s] == fMark) continue;
            fMarks[s] = fMark;
            const State& st = fStates[s];
            if (s != 0 && st.kind == 0 && st.text.empty()) {
                fStack.push_back(st.alternate);
                fStack.push_back(st.next);
            } else {
                out.push_back(Item(s, 0));
            }
        }
    }

    uint8_t Step(uint32_t from, uint8_t c) {
        fFrom = fNodes[from].items;
        fTo.clear();
        NextMark();
        for (const uint32_t item : fFrom) {
            const uint16_t s = uint16_t(item >> 16);
            const uint32_t k = item & 0xffff;
            if (s == 0) continue;
            const State& st = fStates[s];
            switch (st.kind) {
                case 0:
                    if (uint8_t(st.text[k]) == c) {
                        if (k + 1 < st.text.size())
                            fTo.push_back(Item(s, k + 1));
                        else
                            Close(st.next, fTo);
                    }
                    break;
                case '/':
                    if (c == '/') Close(st.next, fTo);
                    break;
                case '*':
                    if (c != '/') {
                        // The star stays in the set beside its successor, so it can go on taking
                        // characters until a '/'.
                        Close(st.next, fTo);
                        Close(s, fTo);
                    }
                    break;
                case '?':
                    if (c != '/') Close(st.next, fTo);
                    break;
                default:
                    if (c != '/' && BracketPasses(st, c)) Close(st.next, fTo);
                    break;
            }
        }
        // Intern compares the lists item by item, so equal sets must have their items in the same
        // order.
        std::sort(fTo.begin(), fTo.end());
        fTo.erase(std::unique(fTo.begin(), fTo.end()), fTo.end());
        const uint8_t to = Intern(fTo);
        if (to != kUnknown) fNext[from << 8 | c] = uint16_t(to << 8);
        return to;
    }

    // Run has already compared the characters, so this goes from the literal straight to the
    // states behind it. The node holds exactly one item, as Intern gives a run to no other.
    uint8_t AfterRun(uint32_t from) {
        const uint16_t s = uint16_t(fNodes[from].items.front() >> 16);
        fTo.clear();
        NextMark();
        Close(fStates[s].next, fTo);
        std::sort(fTo.begin(), fTo.end());
        const uint8_t to = Intern(fTo);
        if (to != kUnknown) fHot[from].afterRun = to;
        return to;
    }

    // Gives a set its node and reuses an equal one, so addresses that lead to the same places
    // share table rows. kUnknown means that a new node would pass the bound.
    uint8_t Intern(const std::vector<uint32_t>& items) {
        for (size_t i = 0; i < fNodes.size(); ++i)
            if (fNodes[i].items == items) return uint8_t(i);
        if (fNodes.size() >= fMaxNodes) return kUnknown;
        Node& n = fNodes.emplace_back();
        n.items = items;
        n.accept = !items.empty() && items.front() == 0;
        for (const uint32_t item : items) {
            const uint16_t s = uint16_t(item >> 16);
            if (s != 0 && fStates[s].kind == '/') n.slash = s;
        }
        Hot& hot = fHot.emplace_back();
        if (items.size() == 1 && items.front() != 0) {
            const State& st = fStates[items.front() >> 16];
            const size_t k = items.front() & 0xffff;
            // At offset 1 of "abc" the run is "bc"; at offset 2 only "c" is left, and the table
            // handles it.
            if (st.kind == 0 && st.text.size() >= k + 2) {
                hot.run = st.text.data() + k;
                hot.runSize = uint32_t(st.text.size() - k);
            }
        }
        // The first resize is for the dead node and points its whole row back at itself; the rows
        // of later nodes start unknown.
        fNext.resize(fNodes.size() << 8, fNodes.size() == 1 ? uint16_t(kDead) : kUnknownRow);
        return uint8_t(fNodes.size() - 1);
    }

    const std::vector<State>& fStates;
    const uint32_t fMaxNodes;
    std::vector<Node> fNodes;
    std::vector<uint16_t> fNext;  // 256 per node: the next node's row (node << 8)
    std::vector<Hot> fHot;        // per node
    std::vector<uint32_t> fMarks;
    uint32_t fMark = 0;
    std::vector<uint16_t> fStack;
    std::vector<uint32_t> fFrom, fTo;
};

OscPattern::OscPattern(uint32_t maxDfaStates) : fMaxDfaStates(maxDfaStates) {}

// Defined here because destroying the programs needs Program and Dfa as complete types.
OscPattern::~OscPattern() = default;

// The text in use is tried first, without hashing. Null means that the text was not compiled yet
// or has been evicted.
OscPattern::Program* OscPattern::Find(const char* pattern, size_t length) {
    if (fProgram && fProgram->source.size() == length &&
        std::memcmp(fProgram->source.data(), pattern, length) == 0)
        return fProgram;
    const uint64_t h = Hash(pattern, length);
    for (const auto& p : fCache)
        if (p->hash == h && p->source.size() == length && std::memcmp(p->source.data(), pattern, length) == 0)
            return p.get();
    return nullptr;
}

void OscPattern::Compile(const char* pattern) {
    fResumeState = 0;
    fResumeOffset = 0;
    // The same text again (a sender repeating its address): one comparison, the work sized already.
    if (fProgram && pattern && std::strcmp(pattern, fProgram->source.c_str()) == 0) {
        fProgram->lastUse = ++fUse;
        return;
    }
    const size_t length = pattern ? std::strlen(pattern) : 0;
    if (!pattern || length > kMaxText) {
        fProgram = nullptr;
        return;
    }
    Program* program = Find(pattern, length);
    if (!program) {
        auto made = std::make_unique<Program>();
        made->source.assign(pattern, length);
        made->hash = Hash(pattern, length);
        ++fCompiles;
        Compiler c(made->states, pattern);
        // A failed Run leaves half-built states behind; emptying them makes IsEmpty true, and
        // Match then returns kNoMatch.
        if (!c.Run()) made->states.clear();
        made->literal = !made->states.empty() && LiteralText(pattern, made->literalText);
        program = made.get();
        if (fCache.size() < kCacheSize) {
            fCache.push_back(std::move(made));
        } else {
            auto oldest = std::min_element(fCache.begin(), fCache.end(), [](const auto& a, const auto& b) {
                return a->lastUse < b->lastUse;
            });
            *oldest = std::move(made);
        }
    }
    program->lastUse = ++fUse;
    fProgram = program;
    const size_t n = program->states.size();
    for (int i = 0; i < 2; ++i) {
        if (fMarks[i].size() < n) fMarks[i].resize(n, 0u);
        fSets[i].reserve(n);
    }
}

bool OscPattern::IsEmpty() const {
    return !fProgram || fProgram->states.empty();
}

uint32_t OscPattern::StateCount() const {
    return fProgram ? uint32_t(fProgram->states.size()) : 0;
}

uint32_t OscPattern::DfaStateCount() const {
    return fProgram && fProgram->dfa ? fProgram->dfa->Size() : 0;
}

// Serves both Dfa and MatchStates, which keep '/' away from it, so "[!a]" takes b but not a slash.
// A reversed range such as "c-a" contains nothing.
bool OscPattern::BracketPasses(const State& s, uint8_t c) {
    bool in = s.text.find(char(c)) != std::string::npos;
    for (size_t i = 0; !in && i + 1 < s.ranges.size(); i += 2) in = c >= s.ranges[i] && c <= s.ranges[i + 1];
    return s.kind == '[' ? in : !in;
}

void OscPattern::Add(int set, uint16_t state) {
    // Holds each state once per set, which keeps a set within the size Compile reserved.
    if (fMarks[set][state] == fSetStamp[set]) return;
    fMarks[set][state] = fSetStamp[set];
    fSets[set].push_back(state);
}

// Giving a set a fresh stamp outdates its marks without rewriting them. At the maximum both mark
// lists are cleared and counting starts again at 1, so 0 never counts as marked.
uint32_t OscPattern::NextStamp() {
    if (fStamp == 0xffffffffu) {
        for (auto& m : fMarks) std::fill(m.begin(), m.end(), 0u);
        fStamp = 0;
    }
    return ++fStamp;
}

// Moves two state sets along the address, one for the current character and one for the next. A
// literal of several characters is compared whole and its successor parked in fLater until the
// address gets there: "abc" met at position 1 adds its successor at 4.
int OscPattern::MatchStates(const char* address) {
    const std::vector<State>& states = fProgram->states;
    const uint32_t length = uint32_t(std::strlen(address));
    uint32_t p = fResumeOffset < length ? fResumeOffset : length;
    fLater.clear();
    int cur = 0;
    for (int i = 0; i < 2; ++i) {
        fSets[i].clear();
        fSetStamp[i] = NextStamp();
    }
    Add(cur, fResumeState == 0 ? states[0].next : fResumeState);
    for (;;) {
        for (size_t i = 0; i < fLater.size();) {
            if (fLater[i].position == p) {
                Add(cur, fLater[i].state);
                fLater[i] = fLater.back();
                fLater.pop_back();
            } else {
                ++i;
            }
        }
        bool accepted = false;
        int slashAtEnd = -1;
        const int nxt = cur ^ 1;
        const uint8_t c = uint8_t(address[p]);  // 0 at the end
        // Walked by index because empty states add to this same set during the loop, and what they
        // add has to be handled in the same pass.
        for (size_t i = 0; i < fSets[cur].size(); ++i) {
            const uint16_t si = fSets[cur][i];
            const State& s = states[si];
            if (si == 0) {
                accepted = accepted || p == length;
                continue;
            }
            switch (s.kind) {
                case 0:
                    if (s.text.empty()) {
                        Add(cur, s.next);
                        Add(cur, s.alternate);
                    } else if (length - p >= s.text.size() &&
                               std::memcmp(address + p, s.text.data(), s.text.size()) == 0) {
                        if (s.text.size() == 1)
                            Add(nxt, s.next);
                        else
                            fLater.push_back({s.next, uint32_t(p + s.text.size())});
                    }
                    break;
                case '/':
                    if (p == length) {
                        if (slashAtEnd < 0) slashAtEnd = si;
                    } else if (c == '/') {
                        Add(nxt, s.next);
                    }
                    break;
                case '*':
                    if (c && c != '/') {
                        Add(nxt, s.next);
                        Add(nxt, si);
                    }
                    break;
                case '?':
                    if (c && c != '/') Add(nxt, s.next);
                    break;
                default:
                    if (c && c != '/' && BracketPasses(s, c)) Add(nxt, s.next);
                    break;
            }
        }
        if (p == length) {
            if (accepted) return kMatch;
            if (slashAtEnd >= 0) {
                // For "/a/b" the address "/a" stops at the second slash; a following Match with
                // "/b" starts from that state and gives kMatch.
                fResumeState = uint16_t(slashAtEnd);
                fResumeOffset = 0;
                return kNeedsMore;
            }
            return kNoMatch;
        }
        // fLater counts too: a long literal can be under way while the next set is empty.
        if (fSets[nxt].empty() && fLater.empty()) return kNoMatch;
        // One character on: the next set becomes current, the old one is emptied for the step after.
        fSets[cur].clear();
        fSetStamp[cur] = NextStamp();
        cur = nxt;
        ++p;
    }
}

int OscPattern::Match(const char* address) {
    if (IsEmpty() || !address || !*address) return kNoMatch;
    Program& program = *fProgram;
    // The automaton knows only the pattern's start as its first node, so a match that goes on from
    // a resume point has to step the states.
    if (fResumeState == 0 && fResumeOffset == 0 && !program.dfaFull && fMaxDfaStates > 0) {
        if (!program.dfa) program.dfa = std::make_unique<Dfa>(program.states, fMaxDfaStates + 1);
        uint16_t slash = 0;
        const int r = program.dfa->Run(address, slash);
        if (r >= 0) {
            if (r == kNeedsMore) fResumeState = slash;
            return r;
        }
        // Run has not touched the resume point, so the address can be matched afresh from its
        // first character below.
        program.dfa.reset();
        program.dfaFull = true;
    }
    return MatchStates(address);
}

// True for a whole match only; kNeedsMore gives false but leaves its resume point for Match to go
// on from. A literal pattern is settled by comparing text, without the automaton.
bool OscPattern::IsMatch(const char* address) {
    fResumeState = 0;
    fResumeOffset = 0;
    if (!fProgram || !fProgram->literal) return Match(address) == kMatch;
    if (!address || !*address) return false;
    const std::string& text = fProgram->literalText;
    if (std::strcmp(address, text.c_str()) == 0) return true;
    // An address that stops where the pattern goes on with '/' leaves the resume point, as Match does.
    const size_t n = std::strlen(address);
    // With "/a/b" and the address "/a", text[2] is '/', so Match runs just for its effect on
    // fResumeState.
    if (n < text.size() && text[n] == '/' && std::memcmp(address, text.data(), n) == 0) (void)Match(address);
    return false;
}
