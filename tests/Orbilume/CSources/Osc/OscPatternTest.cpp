/*
 * These tests compile OSC address patterns and match addresses against them. Matching has two ways
 * to get its answer, an automaton with a limited number of states and states stepped one character
 * at a time, and several tests hold the two against each other. The rest covers what a pattern
 * object keeps between calls: its cache of compiled texts and the point where a partly matched
 * address can resume.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Orbilume/CSources/Osc/OscPattern.h"

namespace {

TEST(OscPattern, MatchesAddresses) {
    struct Case {
        const char* pattern;
        const char* address;
        bool match;
    } cases[] = {
        {"/ping", "/ping", true},
        {"/ping", "/pin", false},
        {"/ping", "/pings", false},
        {"/a/b", "/a/b", true},
        {"/a", "/a/b", false},
        {"/fader?", "/fader1", true},
        {"/fader?", "/fader", false},
        {"/fader?", "/fader12", false},
        {"/*", "/x", true},
        {"/*", "/xyz", true},
        {"/*", "/", false},
        {"/*", "/x/y", false},
        {"/*/opacity", "/layer/opacity", true},
        {"/a*b", "/ab", false},
        {"/a*b", "/axxb", true},
        {"/a*b", "/abxb", true},
        {"/[a-c]x", "/bx", true},
        {"/[a-c]x", "/dx", false},
        {"/[!a-c]x", "/dx", true},
        {"/[!a-c]x", "/bx", false},
        {"/[!a-c]", "//", false},
        {"/[xyz]", "/y", true},
        {"/{red,green,blue}", "/red", true},
        {"/{red,green,blue}", "/green", true},
        {"/{red,green,blue}", "/blue", true},
        {"/{red,green,blue}", "/redgreen", false},
        {"/{red,green,blue}", "/yellow", false},
        {"/{a,ab}c", "/abc", true},
        {"/{a,}b", "/b", true},
        {"/{x{1,2},y}z", "/x2z", true},
        {"/a-b", "/a-b", true},
        {"/[ab", "/a", false},
        {"/{a,b", "/a", false},
        {"/[a-]", "/a", false},
        {"/a b", "/ab", true},
        {"/a#b", "/a", true},
        {"/a]b", "/a", true},
        {"", "/a", false},
        {"/a", "", false},
        {"/layer/1", "/layer/1", true},
        // Literal runs beside wildcards: a run ends at the address's end, or a wildcard follows it.
        {"/layer/*/opac?ty/{x,xy}", "/layer/12/opacity/xy", true},
        {"/layer/*/opac?ty/{x,xy}", "/layer/12/opacity/x", true},
        {"/layer/*/opac?ty/{x,xy}", "/layer/12/opacity/xyz", false},
        {"/layer/*/opac?ty/{x,xy}", "/layer/12/opacit", false},
        {"/layer/*/opac?ty/{x,xy}", "/lay", false},
        {"/layer/*/opac?ty/{x,xy}", "/layex/12/opacity/xy", false},
        {"/layer/*/opac?ty/{x,xy}", "/layer//opacity/x", false},
        {"/abcd?", "/abcde", true},
        {"/abcd?", "/abcd", false},
        {"/abcd?", "/abcxe", false},
        {"/abc*def", "/abcXdef", true},
        {"/abc*def", "/abcXde", false},
        {"/ab[c-e]fg", "/abdfg", true},
        {"/ab[c-e]fg", "/abdf", false},
    };
    // The built automaton and the stepped states (no automaton) answer alike.
    for (const uint32_t dfaStates : {OscPattern::kMaxDfaStates, 0u}) {
        for (const auto& c : cases) {
            // The bound goes to the constructor: 0 means no automaton is used, so the same cases
            // run through the stepped states.
            OscPattern p(dfaStates);
            p.Compile(c.pattern);
            EXPECT_EQ(p.IsMatch(c.address), c.match)
                << c.pattern << " vs " << c.address << " dfa " << dfaStates;
            EXPECT_EQ(p.Match(c.address) == OscPattern::kMatch, c.match) << c.pattern << " vs " << c.address;
        }
    }
}

TEST(OscPattern, AutomatonAgreesWithSteppedStatesOnRandomPatterns) {
    // Patterns and addresses over a small alphabet, so wildcards meet real candidates.
    const char* const pieces[] = {"a",    "b",    "ab",    "/",       "*", "?",
                                  "[ab]", "[!a]", "{a,b}", "{ab,a,}", "-", "a*b"};
    const char* const letters[] = {"a", "b", "/", "c", "-"};
    // The fixed seed repeats the same patterns and addresses on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(85);
    OscPattern dfa;
    OscPattern stepped(0);
    for (int round = 0; round < 3000; ++round) {
        std::string pattern = "/";
        // Up to 5 pieces follow the slash. Some give odd patterns, such as two stars in a row or
        // an empty alternative, where the two methods could most easily differ.
        for (int i = int(rng() % 6); i > 0; --i) pattern += pieces[rng() % std::size(pieces)];
        dfa.Compile(pattern.c_str());
        stepped.Compile(pattern.c_str());
        for (int k = 0; k < 8; ++k) {
            std::string address = "/";
            for (int i = int(rng() % 7); i > 0; --i) address += letters[rng() % std::size(letters)];
            // Match is compared by its full result, which tells a partial match from none. Both
            // objects must get the same calls in the same order, since a call can leave a resume
            // point that affects the next Match.
            ASSERT_EQ(dfa.Match(address.c_str()), stepped.Match(address.c_str()))
                << pattern << " vs " << address;
            ASSERT_EQ(dfa.IsMatch(address.c_str()), stepped.IsMatch(address.c_str()))
                << pattern << " vs " << address;
        }
    }
}

TEST(OscPattern, CacheKeepsTheMostRecentlyCompiledTexts) {
    OscPattern p;
    auto text = [](uint32_t i) { return "/layer/" + std::to_string(i) + "/opacity"; };
    p.Compile(text(0).c_str());
    p.Compile(text(1).c_str());
    p.Compile(text(0).c_str());
    // The third call found text 0 in the cache, so only two texts were really compiled.
    EXPECT_EQ(p.CompileCount(), 2u);
    EXPECT_TRUE(p.IsMatch("/layer/0/opacity"));

    // Texts 0 and 1 are already there, so this loop fills the cache exactly, without pushing
    // anything out.
    for (uint32_t i = 2; i < OscPattern::kCacheSize; ++i) p.Compile(text(i).c_str());
    EXPECT_EQ(p.CachedCount(), OscPattern::kCacheSize);
    const uint64_t compiles = p.CompileCount();
    // Text 1 is now the least recently compiled: a new text takes its place, and it alone.
    p.Compile(text(0).c_str());
    p.Compile("/new/*");
    EXPECT_EQ(p.CachedCount(), OscPattern::kCacheSize);
    EXPECT_TRUE(p.IsMatch("/new/x"));
    p.Compile(text(0).c_str());
    p.Compile(text(2).c_str());
    EXPECT_EQ(p.CompileCount(), compiles + 1);
    p.Compile(text(1).c_str());
    // Text 1 had been pushed out and has to be compiled again.
    EXPECT_EQ(p.CompileCount(), compiles + 2);
    EXPECT_TRUE(p.IsMatch("/layer/1/opacity"));
    // Text 2 is still cached, but matching uses the text given to the last Compile call.
    EXPECT_FALSE(p.IsMatch("/layer/2/opacity"));

    // A malformed text is kept too and still matches nothing; an oversized one is never kept.
    p.Compile("/[ab");
    p.Compile("/[ab");
    // Only the first of the two calls counted; the second found the malformed text in the cache.
    EXPECT_EQ(p.CompileCount(), compiles + 3);
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_FALSE(p.IsMatch("/a"));
    // The slash makes the text one character longer than kMaxText.
    const std::string big = "/" + std::string(OscPattern::kMaxText, 'a');
    p.Compile(big.c_str());
    EXPECT_EQ(p.CompileCount(), compiles + 3);
    EXPECT_TRUE(p.IsEmpty());
}

TEST(OscPattern, AutomatonBeyondItsBoundFallsBackToSteppedStates) {
    // Every prefix of a's leaves a different set of places in the stars.
    std::string pattern = "/";
    // Each "*a" needs at least two characters, so the 40 pairs need 80 after the slash: 400 are
    // enough and 39 are not.
    for (int i = 0; i < 40; ++i) pattern += "*a";
    const std::string many = "/" + std::string(400, 'a');
    const std::string few = "/" + std::string(39, 'a');
    // The answers must not depend on the bound, whether the automaton is given up early or late.
    for (const uint32_t bound : {4u, 16u, OscPattern::kMaxDfaStates}) {
        OscPattern p(bound);
        p.Compile(pattern.c_str());
        EXPECT_TRUE(p.IsMatch(many.c_str())) << bound;
        EXPECT_FALSE(p.IsMatch(few.c_str())) << bound;
        EXPECT_LE(p.DfaStateCount(), bound + 1);
    }
}

TEST(OscPattern, LiteralPatternLeavesTheResumePointAsTheAutomatonDoes) {
    OscPattern p;
    p.Compile("/a/b");
    // The address ends just where the pattern expects its next slash. That is no match, but the
    // place is remembered, so Match("/b") can finish "/a/b" from there.
    EXPECT_FALSE(p.IsMatch("/a"));
    EXPECT_EQ(p.Match("/b"), OscPattern::kMatch);
    EXPECT_FALSE(p.IsMatch("/a/"));
    EXPECT_FALSE(p.IsMatch("/b"));
}

TEST(OscPattern, AddressEndingWhereAFurtherSlashIsExpectedResumesThere) {
    OscPattern p;
    p.Compile("/a/b");
    // kNeedsMore is a result of its own: the address fits so far, and a following Match call may
    // supply the rest.
    EXPECT_EQ(p.Match("/a"), OscPattern::kNeedsMore);
    EXPECT_EQ(p.Match("/b"), OscPattern::kMatch);
    // IsMatch always starts afresh.
    EXPECT_TRUE(p.IsMatch("/a/b"));
    EXPECT_FALSE(p.IsMatch("/b"));
    // So does compiling the same text again.
    EXPECT_EQ(p.Match("/a"), OscPattern::kNeedsMore);
    p.Compile("/a/b");
    // Without the resume point "/b" is compared with the start of "/a/b" and fails.
    EXPECT_EQ(p.Match("/b"), OscPattern::kNoMatch);
}

TEST(OscPattern, OversizedPatternsMatchNothing) {
    OscPattern p;
    std::string big = "/" + std::string(OscPattern::kMaxText, 'a');
    p.Compile(big.c_str());
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_FALSE(p.IsMatch(big.c_str()));

    std::string manyStates;
    for (int i = 0; i < 3000; ++i) manyStates += "/?";
    p.Compile(manyStates.c_str());
    EXPECT_TRUE(p.IsEmpty());

    std::string deep = "/";
    // The <= opens one brace more than kMaxNesting, the first depth to be refused; the pattern
    // further down uses < and stays exactly at the limit.
    for (uint32_t i = 0; i <= OscPattern::kMaxNesting; ++i) deep += "{";
    deep += "a";
    for (uint32_t i = 0; i <= OscPattern::kMaxNesting; ++i) deep += "}";
    p.Compile(deep.c_str());
    EXPECT_TRUE(p.IsEmpty());

    std::string allowed = "/";
    for (uint32_t i = 0; i < OscPattern::kMaxNesting; ++i) allowed += "{";
    allowed += "a";
    for (uint32_t i = 0; i < OscPattern::kMaxNesting; ++i) allowed += "}";
    p.Compile(allowed.c_str());
    // Nested braces with a single alternative stand for that alternative, so the whole group is
    // just "a".
    EXPECT_TRUE(p.IsMatch("/a"));
}

TEST(OscPattern, LongAddressAgainstManyStars) {
    OscPattern p;
    std::string pattern = "/";
    // The 100 pairs need 200 characters and the address offers 2000, so there is a huge number of
    // ways to share them among the stars. A matcher that tried them one by one would not finish in
    // reasonable time.
    for (int i = 0; i < 100; ++i) pattern += "*a";
    p.Compile(pattern.c_str());
    std::string address = "/" + std::string(2000, 'a');
    EXPECT_TRUE(p.IsMatch(address.c_str()));
    // The pattern ends in a literal 'a', so this one byte rules out each of those ways, and the
    // matcher has to reach that answer without trying them separately.
    address.back() = 'b';
    EXPECT_FALSE(p.IsMatch(address.c_str()));
}

}  // namespace
