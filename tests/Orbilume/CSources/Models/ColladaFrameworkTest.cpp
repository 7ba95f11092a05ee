/*
 * Tests the code that reads COLLADA files: numbers and typed values straight from strings, and
 * tree walking, lookup, instance copying and object building from small XML texts. The usual path
 * is text, sometimes put through Wrap, then Parse, which gives a document or null. Elements are
 * then found by id, by name or by walking, and handed to the document's methods or to a static
 * Build function. Animation targets go through ResolveTarget before SetAnimated receives them.
 * Tests build their own documents and share no state. ASSERT guards what later lines dereference,
 * while EXPECT lets the remaining checks run.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Stream/CXmlElement.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Models/CColladaCamera.h"
#include "Orbilume/CSources/Models/CColladaDoc.h"
#include "Orbilume/CSources/Models/CColladaLight.h"
#include "Orbilume/CSources/Models/CColladaNewParam.h"
#include "Orbilume/CSources/Models/CColladaNode.h"
#include "Orbilume/CSources/Models/CColladaTargetPath.h"
#include "Orbilume/CSources/Models/CColladaTreeWalker.h"
#include "Orbilume/CSources/Models/CColladaValue.h"
#include "Orbilume/CSources/Models/UColladaNumbers.h"
#include "Orbilume/CSources/Models/UColladaXml.h"
#include "tests/Orbilume/CSources/Models/ColladaTestDoc.h"
#include "tests/support/basics/TempDir.h"

namespace {

using colladatest::Parse;
using colladatest::Wrap;

// The first element named name, breadth first.
CXmlElement* Find(CColladaDoc& doc, const char* name, CXmlElement* from = nullptr) {
    // A new walker stands on no element yet, so Next must run before current is read; the first
    // step lands on the start element itself.
    CColladaTreeWalker w(doc.root(), from);
    while (w.Next())
        if (UColladaXml::NameIs(w.current(), name)) return w.current();
    // Next returned false, so the whole walk passed without a match. Callers dereference the
    // result directly, so a misspelt name in a test shows up as a null here.
    return nullptr;
}

// The number at row r, column c of the text is stored at c * 4 + r. The second number, 2, is row
// 0, column 1 and lands at index 4; the fifth, 5, is row 1, column 0 and lands at index 1.
// GetMatrix hands out the same layout, so row 0, column 3 is m[12].
TEST(CColladaValue, MatricesAreReadRowByRowAndStoredColumnMajor) {
    CColladaValue v;
    ASSERT_TRUE(v.ParseText("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", CColladaValueType::kFloat4x4));
    EXPECT_EQ(v.floats()[4], 2.0f);
    EXPECT_EQ(v.floats()[1], 5.0f);
    float m[16];
    v.GetMatrix(m, 4);
    EXPECT_EQ(m[12], 4.0f) << "row 0, column 3";

    // The same object is parsed again with fewer numbers than a 3x3 needs. Row 0 takes 9 8 7 at
    // indices 0, 3 and 6, row 1 takes only the 6, and the other five places must be the
    // identity's, with nothing left over from the 4x4 above.
    ASSERT_TRUE(v.ParseText("9 8 7 6", CColladaValueType::kFloat3x3));
    const float* f = v.floats();
    EXPECT_EQ(f[0], 9);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(f[6], 7);
    EXPECT_EQ(f[1], 6) << "row 1, column 0";
    EXPECT_EQ(f[4], 1) << "the rest from the identity";
    EXPECT_EQ(f[7], 0);
    EXPECT_EQ(f[2], 0);
    EXPECT_EQ(f[8], 1);
}

// Each text is parsed as its type and read back as four integers, with zero for components the
// type or the text lacks. An unknown word costs more than its own place: in "true maybe true" the
// third component is 0 as well. Integers accept hex and leading-zero octal, so 010 is 8, and clamp
// at the 32-bit limits. Floats round to the nearest integer with halves going away from zero, so
// -2.5 gives -3 and 2.49 gives 2; NaN gives 0.
TEST(CColladaValue, TextRulesPerType) {
    struct Case {
        const char* text;
        uint32_t code;
        std::vector<int32_t> ints;  // GetInts(4)
    } cases[] = {
        {"true maybe true", CColladaValueType::kBool + 2, {1, 0, 0, 0}},
        {"1 false 0 true", CColladaValueType::kBool4, {1, 0, 0, 1}},
        {"0x10 010 -12 abc", CColladaValueType::kInt4, {16, 8, -12, 0}},
        {"99999999999 -99999999999", CColladaValueType::kInt + 1, {INT32_MAX, INT32_MIN, 0, 0}},
        {"-2.5 2.49 2.5 -0.4", CColladaValueType::kFloat4, {-3, 2, 3, 0}},
        {"1e30 -1e30 nan 1e300", CColladaValueType::kFloat4, {INT32_MAX, INT32_MIN, 0, INT32_MAX}},
        {"abc", CColladaValueType::kFloat, {0, 0, 0, 0}},
        {"", CColladaValueType::kInt + 1, {0, 0, 0, 0}},
    };
    // The value is created inside the loop, so a component that one case leaves unset cannot be
    // filled by the case before it.
    for (const Case& c : cases) {
        CColladaValue v;
        ASSERT_TRUE(v.ParseText(c.text, c.code)) << c.text;
        int32_t out[4];
        v.GetInts(out, 4);
        EXPECT_EQ(std::vector<int32_t>(out, out + 4), c.ints) << c.text;
    }
    CColladaValue v;
    // The text is a plain number, so the refusal comes from the type code alone.
    for (uint32_t code : {0u, 1u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 99u})
        EXPECT_FALSE(v.ParseText("1", code));
    // A two-component float asked for as a 3x3 matrix supplies the diagonal: the components go to
    // m[0] and m[4], and m[8] stays 1 from the identity. Infinite-looking or NaN input passes
    // through as it is; clamping belongs to the integer read only.
    ASSERT_TRUE(v.ParseText("1e30 nan", CColladaValueType::kFloat + 1));
    EXPECT_EQ(v.SingleFloat(), 1e30f);
    float m[9];
    v.GetMatrix(m, 3);
    EXPECT_EQ(m[0], 1e30f);
    EXPECT_TRUE(std::isnan(m[4]));
    EXPECT_EQ(m[8], 1.0f);
}

// Covers how a newparam picks its typed child and how a sampler's members are filled. Unknown
// words and absent members take defaults, and the children need not come in member order: here
// wrap_t precedes wrap_s.
TEST(CColladaValue, SamplerMembersDefaultsAndRepeats) {
    auto doc = Parse(Wrap(R"(<library_effects><effect id="e"><profile_COMMON>
        <newparam sid="a"><sampler2D><minfilter>LINEAR</minfilter><minfilter>NEAREST</minfilter>
          <wrap_t>MIRROR</wrap_t><wrap_s>bogus</wrap_s><border_color>1 0.5</border_color></sampler2D></newparam>
        <newparam sid="b"><annotate/><sampler1D>1</sampler1D><samplerDEPTH/><float2> 3 4 </float2></newparam>
        <newparam sid="c"><samplerCUBE><wrap_p>CLAMP</wrap_p></samplerCUBE></newparam>
        <newparam sid="d"><sampler1D/></newparam>
        </profile_COMMON></effect></library_effects>)"));
    ASSERT_TRUE(doc);
    CXmlElement* profile = Find(*doc, "profile_COMMON");
    // Building attaches the new objects to their elements, so the result is fetched below through
    // AttachedAs.
    CColladaNewParam::BuildNewParams(*doc, profile);
    std::vector<CColladaNewParam*> params;
    // A null is pushed too when an element has no object attached, which keeps position in params
    // equal to position in the XML. The fourth entry relies on this.
    for (CXmlElement* c = UColladaXml::FirstChild(profile); c; c = UColladaXml::Next(c))
        params.push_back(CColladaElement::AttachedAs<CColladaNewParam>(c));
    ASSERT_EQ(params.size(), 4u);
    ASSERT_TRUE(params[0]);
    // Members are addressed by position, and the position depends on the sampler type. For
    // sampler2D, member 2 is the minfilter; for samplerCUBE, which has a wrap_p, member 2 is that
    // wrap mode.
    const CColladaValue& s = params[0]->value();
    EXPECT_EQ(s.type(), CColladaValueType::kSampler2D);
    EXPECT_EQ(s.member(0)->SingleEnum(), GL_REPEAT) << "an unknown word falls back to the default";
    EXPECT_EQ(s.member(1)->SingleEnum(), GL_MIRRORED_REPEAT);
    EXPECT_EQ(s.member(2)->SingleEnum(), GL_LINEAR) << "the first of repeated members";
    EXPECT_EQ(s.member(3)->SingleEnum(), GL_LINEAR) << "an unsaid filter samples linearly";
    EXPECT_EQ(s.member(6)->SingleEnum(), 255);
    // The XML gives only two of the four border components, and the second must arrive at index 1.
    float border[4];
    s.member(5)->GetFloats(border, 4);
    EXPECT_EQ(border[1], 0.5f);
    EXPECT_EQ(s.surface(), nullptr);

    ASSERT_TRUE(params[1]) << "built from a later typed child";
    // The annotate, sampler1D and samplerDEPTH children before it yield no value, so the search
    // goes on to float2. The spaces around "3 4" do not shift the components.
    EXPECT_EQ(params[1]->value().type(), CColladaValueType::kFloat + 1);
    EXPECT_EQ(params[1]->value().floats()[1], 4.0f);
    ASSERT_TRUE(params[2]);
    EXPECT_EQ(params[2]->value().member(2)->SingleEnum(), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(params[2]->value().member(0)->SingleEnum(), GL_REPEAT);
    EXPECT_EQ(params[3], nullptr) << "sampler1D never reads";
    EXPECT_EQ(CColladaNewParam::Build(*doc, profile), nullptr) << "not a newparam";
}

// Expects breadth-first order: a level is finished before the next begins, and siblings keep
// document order. So A11, the deepest element, comes last although it stands near the start of the
// text.
TEST(CColladaTreeWalker, VisitsLevelByLevel) {
    auto doc = Parse("<r><A><A1><A11/></A1><A2/></A><B><B1/></B><C/></r>");
    ASSERT_TRUE(doc);
    std::string order;
    CColladaTreeWalker w(doc->root(), nullptr);
    while (w.Next()) order += UColladaXml::Name(w.current()).CStr() + std::string(" ");
    EXPECT_EQ(order, "r A B C A1 A2 B1 A11 ");
    // Reset makes A the new start and limits the walk to its subtree; B and C, its siblings, must
    // not appear.
    w.Reset(doc->root()->FindChild("A"));
    order.clear();
    while (w.Next()) order += UColladaXml::Name(w.current()).CStr() + std::string(" ");
    EXPECT_EQ(order, "A A1 A2 A11 ");
    // Asking again after the end is allowed: Next stays false and current is null.
    EXPECT_FALSE(w.Next());
    EXPECT_EQ(w.current(), nullptr);

    // A wide level keeps the walk right while the queue compacts.
    std::string wide = "<r>";
    // Gives one level of 300 n elements followed by a level of 300 m elements, so many entries
    // wait in the queue while others leave it.
    for (int i = 0; i < 300; ++i) wide += "<n><m/></n>";
    doc = Parse(wide + "</r>");
    int n = 0, m = 0;
    bool levelsInOrder = true;
    // The loop has no step expression because Next in the condition both advances and tests for
    // the end.
    for (CColladaTreeWalker v(doc->root(), nullptr); v.Next();) {
        // The comma separates two actions: first the flag is cleared if an m has already been
        // seen, then n is counted. An n after any m would mean that the levels were mixed.
        if (UColladaXml::NameIs(v.current(), "n")) levelsInOrder &= m == 0, ++n;
        if (UColladaXml::NameIs(v.current(), "m")) ++m;
    }
    EXPECT_EQ(n, 300);
    EXPECT_EQ(m, 300);
    EXPECT_TRUE(levelsInOrder);
}

// When an id repeats, the element met last in a breadth-first walk wins. The deep x comes first in
// the text but lies one level lower than the shallow x, so it is visited later and is the one
// found. The odd id shows that character references are decoded before indexing: &#xe9; is looked
// up as the UTF-8 bytes c3 a9.
TEST(CColladaDoc, IdIndexLaterBreadthFirstWinsAnyBytesAndEmpty) {
    auto doc = Parse(R"(<r><lib><deep><e id="x" n="deep"/></deep></lib><e id="x" n="shallow"/>
        <e id="" n="empty"/><e id="&#xe9;&amp; /#" n="odd"/><e id="a" n="a"/><e id="ab" n="ab"/></r>)");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->FindById("x")->GetAttribute("n"), LString("deep"));
    EXPECT_EQ(doc->FindById(""), nullptr);
    EXPECT_EQ(doc->FindById("\xc3\xa9& /#")->GetAttribute("n"), LString("odd"));
    EXPECT_EQ(doc->FindById("a")->GetAttribute("n"), LString("a"));
    EXPECT_EQ(doc->FindById("ab")->GetAttribute("n"), LString("ab"));
    // FindById takes the bare id; stripping the leading # is the work of ResolveUrl.
    EXPECT_EQ(doc->FindById("#a"), nullptr);
    // Only a # followed by an id resolves. Anything in front of the # gives null even though an
    // element with id a exists, so a reference into another file is never mistaken for a local
    // one.
    struct Case {
        const char* url;
        const char* n;
    } cases[] = {{"#a", "a"},
                 {"#", nullptr},
                 {"", nullptr},
                 {"a", nullptr},
                 {"x.dae#a", nullptr},
                 {"file:///x#a", nullptr},
                 {"http://h/#a", nullptr},
                 {"\\x#a", nullptr}};
    for (const Case& c : cases) {
        CXmlElement* e = doc->ResolveUrl(c.url);
        // Null is turned into a printable word on both sides because a std::string cannot be built
        // from a null pointer.
        std::string got = e ? e->GetAttribute("n").CStr() : "<none>";
        EXPECT_EQ(got, c.n ? c.n : "<none>") << c.url;
    }
}

// Text without a root element gives no document at all. Parsing also drops profile_CG and
// profile_GLES from an effect, leaving profile_COMMON as its one child, while a profile_CG under a
// different parent stays.
TEST(CColladaDoc, NoRootAndUnsupportedProfiles) {
    EXPECT_EQ(Parse("no xml here"), nullptr);
    EXPECT_EQ(Parse(""), nullptr);
    auto doc = Parse(R"(<r><effect id="e"><profile_CG/><profile_COMMON/><profile_GLES/></effect>
        <other><profile_CG/></other></r>)");
    ASSERT_TRUE(doc);
    CXmlElement* effect = doc->FindById("e");
    EXPECT_EQ(effect->ChildCount(), 1u);
    EXPECT_NE(effect->FindChild("profile_COMMON"), nullptr);
    EXPECT_NE(doc->root()->FindChild("other")->FindChild("profile_CG"), nullptr);
}

// ResolveInstance follows a url attribute to a library element and appends a deep copy of it to
// the instancing element. Attributes, text and prefixes are copied, and the id keeps leading to
// the library's element rather than the copy.
TEST(CColladaDoc, InstanceCopiesAreLastChildrenAndTheIndexKeepsTheLibrary) {
    auto doc = Parse(R"(<r><library_nodes><node id="n" a="1"><x:child sid="s">text</x:child></node>
        <camera id="c"/></library_nodes><holder url="#n" cam="#c"><first/></holder></r>)");
    ASSERT_TRUE(doc);
    CXmlElement* holder = doc->root()->FindChild("holder");
    // Taken before the two failing calls, so the later check also shows that they cost nothing.
    // The successful copy costs 2, one for the node and one for its child.
    uint64_t before = doc->copyBudgetLeft();
    // The url itself is good, but it leads to a camera where a node is asked for.
    EXPECT_EQ(doc->ResolveInstance(holder, "cam", "node"), nullptr) << "wrong element name";
    EXPECT_EQ(doc->ResolveInstance(holder, "none", "node"), nullptr);
    CXmlElement* copy = doc->ResolveInstance(holder, "url", "node");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(doc->copyBudgetLeft(), before - 2);
    EXPECT_EQ(copy->Parent(), holder);
    EXPECT_EQ(UColladaXml::Next(copy), nullptr) << "the last child";
    EXPECT_NE(copy, doc->FindById("n"));
    EXPECT_EQ(copy->GetAttribute("a"), LString("1"));
    // The name is compared without its prefix, which is kept separately and has length 1.
    CXmlElement* child = UColladaXml::FirstChild(copy);
    EXPECT_EQ(UColladaXml::Name(child), LString("child"));
    EXPECT_EQ(UColladaXml::Text(child), LString("text"));
    EXPECT_EQ(child->Prefix().Length(), 1u);
    // The lookup is scoped to the copy, so it must find the copy's own child and not the library's
    // element with the same sid.
    EXPECT_EQ(doc->FindSidInScope(copy, nullptr, "s"), child);
}

TEST(CColladaDoc, CopyBudgetStopsTheDoublingFile) {
    // Each node instances the next twice: 2^40 copies without a budget.
    std::string xml = "<r><library_nodes>";
    for (int i = 0; i < 40; ++i) {
        xml += "<node id=\"n" + std::to_string(i) + "\">";
        // The last node, n39, has no instances and ends the chain.
        if (i < 39)
            for (int k = 0; k < 2; ++k) xml += "<instance_node url=\"#n" + std::to_string(i + 1) + "\"/>";
        xml += "</node>";
    }
    xml += "</library_nodes><scene><instance_node url=\"#n0\"/></scene></r>";
    auto doc = Parse(xml);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->copyBudgetLeft(), 1000000u);
    // The first argument limits the number of copied elements, the second the copied bytes.
    doc->SetCopyBudget(100000, CColladaDoc::kCopyByteBudget);
    // Resolve every instance, in copies too, as the node builder does.
    std::vector<CXmlElement*> work{doc->scene()->FindChild("instance_node")};
    uint64_t copies = 0, refused = 0;
    // The list is worked from its back, so one branch is followed down before its twin. A
    // successful copy adds its own instances to the list and uses up budget; a refused one adds
    // nothing. That is why the loop ends: once the budget is gone, the remaining entries are only
    // counted as refused.
    while (!work.empty()) {
        CXmlElement* inst = work.back();
        work.pop_back();
        CXmlElement* copy = doc->ResolveInstance(inst, "url", "node");
        if (!copy) {
            ++refused;
            continue;
        }
        ++copies;
        for (CXmlElement* c = UColladaXml::FindChild(copy, "instance_node"); c;
             c = UColladaXml::FindChild(copy, "instance_node", c))
            work.push_back(c);
    }
    EXPECT_EQ(doc->copyBudgetLeft(), 0u);
    // A loose upper bound, since a copy takes at least one element from the budget; nodes other
    // than n39 take three, the node and its two instances.
    EXPECT_LE(copies, 100000u);
    EXPECT_GT(refused, 0u);
}

TEST(CColladaDoc, CopyByteBudgetStopsCopiesOfLargeTexts) {
    std::string big(100000, '1');
    auto doc =
        Parse("<r><geometry id=\"g\"><float_array>" + big + "</float_array></geometry><i url=\"#g\"/></r>");
    ASSERT_TRUE(doc);
    // A copy is two elements but over 100000 bytes of text. Three copies use 6 of the 1000
    // elements and a little over 300000 of the 350000 bytes; a fourth would pass the byte limit,
    // so bytes run out long before elements do.
    doc->SetCopyBudget(1000, 350000);
    CXmlElement* i = doc->root()->FindChild("i");
    int copies = 0;
    while (doc->ResolveInstance(i, "url", "geometry")) ++copies;
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(doc->copyBudgetLeft(), 0u) << "a refused copy ends all copying";
}

// Checks that tree depth limits copying as well. The chain never branches, so it needs few copies,
// yet following it to the end would nest some 1400 levels.
TEST(CColladaDoc, DepthBoundRefusesCopiesTooDeep) {
    // A chain n0 -> n1 -> ... grows the tree by two levels per link.
    std::string xml = "<r><library_nodes>";
    for (int i = 0; i < 700; ++i)
        xml += "<node id=\"n" + std::to_string(i) + "\"><instance_node url=\"#n" + std::to_string(i + 1) +
               "\"/></node>";
    xml += "<node id=\"n700\"/></library_nodes><scene><instance_node url=\"#n0\"/></scene></r>";
    auto doc = Parse(xml);
    ASSERT_TRUE(doc);
    CXmlElement* inst = doc->scene()->FindChild("instance_node");
    int links = 0;
    // On a refusal inst still points at the instance that could not be filled, the deepest element
    // of the tree at that moment, so the depth check below measures how far the copying got.
    while (CXmlElement* copy = doc->ResolveInstance(inst, "url", "node")) {
        ++links;
        inst = copy->FindChild("instance_node");
        if (!inst) break;
    }
    EXPECT_LT(links, 700);
    EXPECT_LE(UColladaXml::Depth(inst), CColladaDoc::kMaxTreeDepth);
}

// A sid is searched inside the given scope first and then in the enclosing elements, moving
// outwards. The second argument names a subtree to leave out.
TEST(CColladaDoc, SidInTheNearestScopeWins) {
    auto doc = Parse(R"(<r><a sid="s" n="root-level"/><b><c sid="s" n="sibling-deep-first"/>
        <start><x sid="s" n="inside-start"/></start><d sid="s" n="sibling"/></b></r>)");
    ASSERT_TRUE(doc);
    CXmlElement* start = Find(*doc, "start");
    EXPECT_EQ(doc->FindSidInScope(start, nullptr, "s")->GetAttribute("n"), LString("inside-start"));
    CXmlElement* x = start->FindChild("x");
    // With x left out, start holds no match and the search moves up to b. Both c and d carry the
    // sid there, and c wins by coming first.
    EXPECT_EQ(doc->FindSidInScope(start, x, "s")->GetAttribute("n"), LString("sibling-deep-first"));
    CXmlElement* b = Find(*doc, "b");
    // Starting at the root with b left out passes over the three matches within b and leaves only
    // a.
    EXPECT_EQ(doc->FindSidInScope(b->Parent(), b, "s")->GetAttribute("n"), LString("root-level"));
    EXPECT_EQ(doc->FindSidInScope(start, nullptr, ""), nullptr);
    EXPECT_EQ(doc->FindSidInScope(start, nullptr, "missing"), nullptr);
}

// A path is an id or a dot, then sids separated by slashes, then an optional .MEMBER or up to two
// (index) parts. A sid may lie deeper than a direct child: mat is found through g, which has no
// sid. Empty segments, a leading slash, an unclosed or non-numeric index and a third index are
// refused outright.
TEST(CColladaTargetPath, PathsMembersAndIndices) {
    auto doc = Parse(R"(<r><library_effects><effect id="lib"><p sid="q"/></effect></library_effects>
        <scene><node id="n"><rotate sid="rot"/><g><m sid="mat"/></g></node></scene></r>)");
    ASSERT_TRUE(doc);
    // This is the element that a leading dot stands for. The same p is found as ./q but not as
    // lib/q, although the id lib exists.
    CXmlElement* own = doc->FindById("lib");
    struct Case {
        const char* path;
        const char* found;  // name of the element, or null
        const char* member;
        uint32_t indices;
    } cases[] = {
        {"n/rot.ANGLE", "rotate", "ANGLE", 0},
        {"n/mat(3)(1)", "m", "", 2},
        {"n/mat(2)", "m", "", 1},
        {"n", "node", "", 0},
        {"n.X", "node", "X", 0},
        {"/n/rot", nullptr, "", 0},
        {"lib/q", nullptr, "", 0},
        {"./q", "p", "", 0},
        {"n/mat(x)", nullptr, "", 0},
        {"n/mat(1", nullptr, "", 0},
        {"n//rot", nullptr, "", 0},
        {"", nullptr, "", 0},
        {"n/rot(1)(2)(3)", nullptr, "", 0},
    };
    for (const Case& c : cases) {
        // A fresh target for each case, so that a member or index count from one path cannot
        // satisfy the check of the next.
        SColladaTarget t;
        CXmlElement* e = CColladaTargetPath::FindElement(*doc, own, c.path, t);
        if (!c.found) {
            EXPECT_EQ(e, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_TRUE(UColladaXml::NameIs(e, c.found)) << c.path;
        EXPECT_EQ(t.member, LString(c.member)) << c.path;
        EXPECT_EQ(t.indexCount, c.indices) << c.path;
        // Finding the element is only half of Resolve, which also needs an object that takes the
        // target. No objects were built for this document, so it returns null where FindElement
        // succeeded.
        EXPECT_EQ(CColladaTargetPath::Resolve(*doc, own, c.path, t), nullptr) << "no object accepts it";
    }
    SColladaTarget t;
    CColladaTargetPath::FindElement(*doc, own, "n/mat(3)(1)", t);
    EXPECT_EQ(t.indices[0], 3);
    EXPECT_EQ(t.indices[1], 1);
    std::string deep = "n";
    for (int i = 0; i < 100; ++i) deep += "/g";
    EXPECT_EQ(CColladaTargetPath::FindElement(*doc, own, deep.c_str(), t), nullptr);
}

// References are resolved against the folder of the document, with ./ and ../ worked out and %20
// turned into a space. A bare fragment means the document itself, whereas an empty text resolves
// to nothing. Only "a b.png" is written to disk; tex.png and abs.png resolve without existing.
TEST(CColladaDoc, ResolveFileAgainstTheDocument) {
    testsupport::TempDir dir;
    dir.Write("a b.png", "x");
    LFsSpec docSpec = CMacFileU::LFsSpecFromPath((dir.Path() + "/sub/doc.dae").c_str());
    // Built from the file spec alone, without parsing, since resolving needs only the document's
    // location.
    CColladaDoc doc(docSpec);
    struct Case {
        std::string text;
        std::string path;  // "" when it resolves to nothing
    } cases[] = {
        {"../a%20b.png", dir.Path() + "/a b.png"},
        {"./tex.png", dir.Path() + "/sub/tex.png"},
        {"tex/t.png", dir.Path() + "/sub/tex/t.png"},
        {"#frag", dir.Path() + "/sub/doc.dae"},
        {"file://" + dir.Path() + "/a%20b.png", dir.Path() + "/a b.png"},
        {dir.Path() + "/abs.png", dir.Path() + "/abs.png"},
        {"http://example.invalid/t.png", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        LFsSpec out;
        bool ok = doc.ResolveFile(c.text.c_str(), out);
        EXPECT_EQ(ok ? std::string(CMacFileU::PathFromLFsSpec(out).CStr()) : std::string(), c.path) << c.text;
    }
    // Backslashes are no separators: a name with them resolves to a file nobody has, cleanly.
    LFsSpec out;
    // Either outcome is accepted, refusal or some other path. What must not happen is that the
    // backslash acts like a slash and leads to the real file one folder up.
    if (doc.ResolveFile("..\\a b.png", out)) {
        EXPECT_NE(std::string(CMacFileU::PathFromLFsSpec(out).CStr()), dir.Path() + "/a b.png");
    }
}

}  // namespace

namespace {

// Each kind of transform maps member names and indices to a position in its value list. ANGLE is 3
// for a rotate, after the axis X Y Z, but 0 for a skew, where the angle comes first, and a
// translate has none.
TEST(CColladaTransform, TargetsResolveToTheirValueIndices) {
    auto doc =
        Parse(Wrap("<library_nodes><node id=\"n\"><translate>1 2 3</translate><rotate>0 0 1 90</rotate>"
                   "<matrix>1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16</matrix><scale>2 2 2</scale>"
                   "<skew>10 1 0 0 0 1 0</skew></node></library_nodes>"));
    ASSERT_TRUE(doc);
    std::vector<CColladaTransform*> t;
    // Built in document order, so the numbers used in the cases mean 0 translate, 1 rotate, 2
    // matrix, 3 scale and 4 skew.
    for (CXmlElement* c = UColladaXml::FirstChild(doc->FindById("n")); c; c = UColladaXml::Next(c))
        t.push_back(CColladaTransform::Build(c));
    ASSERT_EQ(t.size(), 5u);
    struct Case {
        size_t transform;
        const char* member;
        std::vector<int32_t> indices;
        bool resolves;
        // The expected valueIndex: -1 stands for the whole list. It is not compared when the
        // target is refused.
        int32_t index;
    };
    // Two matrix indices are row and column, giving row * 4 + column: (1)(3) is 7, and (4)(0) is
    // refused because rows end at 3. A single index counts straight through the sixteen values, so
    // 15 is the last one allowed. CColladaValue differs by storing columns first; it would hold
    // row 1, column 3 at index 13.
    const Case cases[] = {
        {0, "", {}, true, -1},     {0, "Y", {}, true, 1},     {0, "ANGLE", {}, false, 0},
        {1, "ANGLE", {}, true, 3}, {1, "X", {}, true, 0},     {2, "", {1, 3}, true, 7},
        {2, "", {4, 0}, false, 0}, {2, "", {15}, true, 15},   {2, "", {16}, false, 0},
        {3, "Z", {}, true, 2},     {4, "ANGLE", {}, true, 0}, {4, "X", {}, false, 0},
    };
    for (const Case& c : cases) {
        SColladaTarget target;
        target.member = c.member;
        for (int32_t i : c.indices) target.indices[target.indexCount++] = i;
        EXPECT_EQ(t[c.transform]->ResolveTarget(target), c.resolves) << c.transform << c.member;
        if (c.resolves) {
            EXPECT_EQ(target.valueIndex, c.index) << c.transform << c.member;
        }
    }
    // The matrix keeps its values in reading order; value 7 is row 1, column 3.
    EXPECT_EQ(t[2]->values()[7], 8.0f);
    // A single animated value fills an unindexed target; an index takes one value.
    SColladaTarget all;
    ASSERT_TRUE(t[0]->ResolveTarget(all));
    const float five = 5;
    t[0]->SetAnimated(all, 1, &five);
    EXPECT_EQ(t[0]->values(), (std::vector<float>{5, 5, 5}));
    SColladaTarget y;
    y.member = "Y";
    ASSERT_TRUE(t[0]->ResolveTarget(y));
    const float seven = 7;
    t[0]->SetAnimated(y, 1, &seven);
    EXPECT_EQ(t[0]->values(), (std::vector<float>{5, 7, 5}));
}

// Parameters exist even when the XML leaves them out: the point light gives only a colour but has
// four, the rest holding defaults. An unknown kind such as laser still yields a light, of type
// kNone, and not a null.
TEST(CColladaLight, KindsDefaultsAndColourMembers) {
    auto doc =
        Parse(Wrap("<library_lights><light id=\"p\"><technique_common><point><color>0.1 0.2 0.3</color>"
                   "</point></technique_common></light><light id=\"s\"><technique_common><spot/>"
                   "</technique_common></light><light id=\"x\"><technique_common><laser/>"
                   "</technique_common></light></library_lights>"));
    ASSERT_TRUE(doc);
    CColladaLight* point = CColladaLight::Build(*doc, doc->FindById("p"));
    CColladaLight* spot = CColladaLight::Build(*doc, doc->FindById("s"));
    CColladaLight* unknown = CColladaLight::Build(*doc, doc->FindById("x"));
    ASSERT_TRUE(point && spot && unknown);
    EXPECT_EQ(point->type(), static_cast<uint32_t>(CColladaLight::kPoint));
    EXPECT_EQ(point->params().size(), 4u);
    EXPECT_FLOAT_EQ(point->params().value(1), 1.0f) << "constant attenuation";
    EXPECT_EQ(spot->type(), static_cast<uint32_t>(CColladaLight::kSpot));
    EXPECT_EQ(spot->params().value(4), 180.0f) << "no cone without falloff_angle";
    // The spot gives no colour, so this reads the third component of the default.
    EXPECT_EQ(spot->params().value(0, 2), 1.0f);
    EXPECT_EQ(unknown->type(), static_cast<uint32_t>(CColladaLight::kNone));
    // "G" of the colour changes value 1 only.
    SColladaTarget g;
    g.member = "G";
    ASSERT_TRUE(point->params()[0]->ResolveTarget(g));
    const float one = 1;
    point->params()[0]->SetAnimated(g, 1, &one);
    EXPECT_EQ(point->params()[0]->values(), (std::vector<float>{0.1f, 1, 0.3f}));
    SColladaTarget bad;
    bad.member = "Q";
    EXPECT_FALSE(point->params()[0]->ResolveTarget(bad));
    // The target that the colour accepted just above is refused here, so acceptance depends on the
    // parameter and not on the member name alone.
    EXPECT_FALSE(point->params()[1]->ResolveTarget(g)) << "a float parameter has no members";
}

// A camera lists its five parameters whether or not the XML names them, and present() tells a
// value that was read from a default. Without optics a camera is still built, with the projection
// kind kNone.
TEST(CColladaCamera, ReadsItsOpticsOnceAndDefaultsWithoutThem) {
    auto doc =
        Parse(Wrap("<library_cameras><camera id=\"c\"><optics><technique_common><perspective>"
                   "<yfov>45</yfov><aspect_ratio>0</aspect_ratio></perspective></technique_common></optics>"
                   "</camera><camera id=\"none\"/></library_cameras>"));
    ASSERT_TRUE(doc);
    CColladaCamera* c = CColladaCamera::Build(*doc, doc->FindById("c"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->projectionKind(), static_cast<uint32_t>(CColladaCamera::kPerspective));
    ASSERT_EQ(c->params().size(), 5u);
    EXPECT_FALSE(c->params()[0]->present());
    EXPECT_TRUE(c->params()[1]->present());
    EXPECT_EQ(c->params().value(4), 2.0f) << "zfar default";
    // xfov animated without a member: the whole list.
    SColladaTarget all;
    // The parameter is absent from the XML, as checked above, and must still accept a target, so
    // an animation can drive a value that the file never set.
    ASSERT_TRUE(c->params()[0]->ResolveTarget(all));
    EXPECT_EQ(all.valueIndex, -1);
    CColladaCamera* none = CColladaCamera::Build(*doc, doc->FindById("none"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->projectionKind(), static_cast<uint32_t>(CColladaCamera::kNone));
}

// The same token is read both ways. ToInt takes the leading digits and stops, so 1.5 gives 1 and
// -3e2 gives -3, with no rounding and no exponent; whole numbers out of range clamp. ToFloat
// overflows to infinity and underflows to 0. In "1,5,2" the second comma rules out a decimal
// comma, so the number ends at 1.
TEST(UColladaNumbers, TokensReadAsNumbersOrZero) {
    struct Case {
        const char* text;
        float f;
        int32_t i;
    };
    const Case cases[] = {
        {"1.5", 1.5f, 1},
        {"+2", 2, 2},
        {"-3e2", -300, -3},
        {"abc", 0, 0},
        {"1e999", HUGE_VALF, 1},
        {"-1e999", -HUGE_VALF, -1},
        {"1e-999", 0, 1},
        {"99999999999", 1e11f, INT32_MAX},
        {"-99999999999", -1e11f, INT32_MIN},
        // A decimal comma (as exporters under such a locale write); a second comma or a point is no
        // decimal comma.
        {"0,5", 0.5f, 0},
        {"-1,25e1", -12.5f, -1},
        {"+0,75", 0.75f, 0},
        {"1,5,2", 1, 1},
        {"1.5,2", 1.5f, 1},
    };
    for (const Case& c : cases) {
        // Both functions take a range whose end lies one past the last character.
        const char* e = c.text + std::strlen(c.text);
        EXPECT_EQ(UColladaNumbers::ToFloat(c.text, e), c.f) << c.text;
        EXPECT_EQ(UColladaNumbers::ToInt(c.text, e), c.i) << c.text;
    }
    // Kept out of the table because NaN compares unequal to itself, so EXPECT_EQ could not pass.
    const char* nan = "nan";
    EXPECT_TRUE(std::isnan(UColladaNumbers::ToFloat(nan, nan + 3)));
}

}  // namespace
