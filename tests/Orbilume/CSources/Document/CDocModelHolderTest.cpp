/*
 * Checks the show document's record model: field counts and defaults of its record types, reading
 * and writing as XML, and how file paths are stored. The ShowFile tests share a sequence id
 * counter that is reset before each of them, so the ids a test gets do not depend on the tests run
 * earlier. A show file from the fixture folder is the reference: it is read and written back, its
 * units are resolved to compositions, and a show built through model operations must produce the
 * same text. The remaining cases feed malformed and over-deep XML to the reader.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Lib3/LSources/CoreData/CRecordType.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Platform/Composer/Composition.h"
#include "tests/support/fixtures/ShowTestSupport.h"

using namespace showtest;

namespace {

// Opened as binary so that line ends reach the byte comparisons untranslated. A file that cannot
// be opened gives an empty string and no error, so a caller that needs the content has to check
// for that.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DocModelSchema, TypesAndFieldTables) {
    struct Case {
        uint32_t domain;
        uint32_t type;
        // The exact count, so a field added to or dropped from a record type fails here until the
        // table is brought in line.
        uint32_t fields;
    } cases[] = {
        {T::kDomain, T::kCTRL, 4},          {T::kDomain, T::kINPT, 6},
        {T::kDomain, T::kUNIT, 7},          {T::kDomain, T::kLAYR, 2},
        {T::kDomain, T::kMIXS, 2},          {T::kDomain, T::kPRMT, 3},
        {T::kDomain, T::kSCNE, 5},          {T::kDomain, T::kSQNC, 3},
        {T::kDomain, T::kSCEX, 1},          {T::kDomain, T::kSCNS, 18},
        {T::kDomain, T::kOBMX, 6},          {T::kScheduleDomain, T::kSCEP, 3},
        {T::kScheduleDomain, T::kSCEV, 10}, {T::kScheduleDomain, T::kSCHD, 1},
    };
    for (const Case& c : cases) {
        const CRecordType* t = CRecordType::Find(c.domain, c.type);
        ASSERT_NE(t, nullptr);
        // A pointer comparison: the look-up by code through T must reach the same type object as
        // the look-up by domain and code.
        EXPECT_EQ(t, T::Type(c.type));
        EXPECT_EQ(t->FieldCount(), c.fields);
    }
    // The show's PRMT is not the framework's parameter table of the same code.
    EXPECT_NE(T::Type(T::kPRMT), &CParamSet::TableType());

    CDocModelHolder h;
    const CRecord* scns = h.Scenes().Get();
    for (uint32_t n : {8u, 9u, 10u, 16u}) EXPECT_EQ(scns->GetInt(n), -1) << n;
    EXPECT_EQ(scns->GetFloat(14), -1.0f);
    EXPECT_EQ(scns->GetFloat(15), -1.0f);
    EXPECT_EQ(scns->GetByte(T::kScnsTimeLine), 1);
    // Fields 8 to 17 are the last ten of the 18 that the table gives for kSCNS. The fields found
    // at -1 above all lie in this range, and none of the ten carries a tag.
    for (uint32_t n = 8; n < 18; ++n) EXPECT_EQ(scns->Field(n).tag, 0u) << n;
    EXPECT_EQ(h.BlendControl()->GetByte(T::kCtrlMidiCc), 7);
    CRecord* scene = UDocScenes::NewScene();
    EXPECT_EQ(scene->GetFloat(T::kScneFade), 1.0f);
    EXPECT_EQ(scene->Field(T::kScneFade).decimals, 1);
    EXPECT_EQ(scene->Field(T::kScneTime).decimals, 3);
    // The scene was not inserted into the holder, so the test still owns it and has to delete it.
    CRecord::Delete(scene);
    // Every sub-record of the root exists from the start.
    for (uint32_t n = 0; n < 6; ++n) EXPECT_NE(h.Root()->GetSubRecord(n), nullptr) << n;
}

TEST(DocModelSchema, NewLayerHasItsTwoInputsOnceEvenAfterReset) {
    CRecord* layer = CRecord::New(T::Type(T::kLAYR));
    ASSERT_NE(layer, nullptr);
    // InputKeys lists key=value pairs in stored order, so one comparison catches a missing,
    // doubled or reordered input. The mix function is stored as an empty value, which the getter
    // below reads as 0.
    EXPECT_EQ(InputKeys(layer->GetSubRecord(T::kLayrUnit)), "_oblayer_MixFunc=;_oblayer_Blend=1;");
    EXPECT_EQ(UDocModel::GetLayerMixFunc(layer), 0);
    EXPECT_EQ(UDocModel::GetLayerBlend(layer), 1.0);
    // A reset that added the default inputs without clearing the old ones would leave four
    // entries, and the comparison below would fail. The ref is built on the address of the local
    // pointer, and the test goes on reading through that pointer.
    CRecordRef(&layer).Reset();
    EXPECT_EQ(InputKeys(layer->GetSubRecord(T::kLayrUnit)), "_oblayer_MixFunc=;_oblayer_Blend=1;");
    CRecord::Delete(layer);
}

class ShowFile : public ::testing::Test {
protected:
    // The counter outlives a single test. Without the reset, sequences made by an earlier test
    // would shift the ids a built show receives, and its text would no longer equal the fixture
    // file.
    void SetUp() override { T::SetSequenceIdCounter(0); }
    UndoDocument doc;
    // Holds the address of doc, so it must stay declared after it: members are built in order and
    // destroyed in reverse.
    LHandler editor{&doc};
};

// The checked-in show reads and writes back to the same bytes: it holds no run-time field and no
// attribute at its default, as the writer makes them.
TEST_F(ShowFile, FixtureRoundTripsByteForByte) {
    const std::string xml = ReadFile(FixtureDir() + "/show.obm");
    // An unreadable file arrives as an empty string. Stopping here reports that directly and not
    // as a parse failure.
    ASSERT_FALSE(xml.empty());
    CDocModelHolder h;
    ASSERT_TRUE(ReadXml(h, xml));
    EXPECT_EQ(WriteXml(h), xml);
    EXPECT_NE(xml.find("\n<YOBM_OBMX"), std::string::npos);
    EXPECT_EQ(h.Mix()->ArrayCount(T::kMixsLayers), 2u);
    // A layer read from the file holds exactly the inputs it lists.
    EXPECT_EQ(InputKeys(LayerUnit(h, 0)), "_oblayer_MixFunc=add;_oblayer_Blend=0.75;");
}

TEST_F(ShowFile, FixtureNamesCompositionsThatLoadAndHaveThosePorts) {
    const std::string xml = ReadFile(FixtureDir() + "/show.obm");
    CDocModelHolder h;
    // Unit specs are stored relative to the document's folder, so the holder needs the document
    // path before ResolveStoredPath is called below.
    h.SetDocumentPath(CMacFileU::LFsSpecFromPath(LString((FixtureDir() + "/show.obm").c_str())));
    ASSERT_TRUE(ReadXml(h, xml));
    int units = 0;
    for (uint32_t l = 0; l < h.Mix()->ArrayCount(T::kMixsLayers); ++l) {
        UDocModel::ForEachUnit(LayerUnit(h, l), [&](CRecord* unit) {
            // Counted before the load, so a composition that fails to load still counts towards
            // the total checked at the end.
            ++units;
            const LFsSpec spec = h.ResolveStoredPath(unit->GetString(T::kUnitSpec));
            const LString path = CMacFileU::PathFromLFsSpec(spec);
            std::string error;
            plat::Ref<plat::Composition> c =
                plat::Composition::CreateFromFile(path.CStr(), plat::NodeClassRegistry::Shared(), &error);
            EXPECT_TRUE(c) << unit->GetString(T::kUnitSpec).CStr() << ": " << error;
            // The failure is already recorded. Leaving here keeps the port loop from dereferencing
            // an empty reference.
            if (!c) return true;
            for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitInputs); ++i) {
                const std::string key = unit->GetElement(T::kUnitInputs, i)->GetString(T::kInptKey).CStr();
                // rfind with position 0 is a starts-with test. Keys with these prefixes are stored
                // among a unit's inputs but are not looked up as ports of the composition.
                if (key.rfind("_oblayer_", 0) == 0 || key.rfind("_obunit_", 0) == 0) continue;
                EXPECT_TRUE(c->PortAttributes(key)) << key << " in " << path.CStr();
            }
            return true;
        });
    }
    // Guards against an empty pass: if no unit were visited, none of the checks in the callback
    // would run.
    EXPECT_EQ(units, 5);
}

// A show made through the model operations survives writing and reading record for record.
TEST_F(ShowFile, BuiltShowReadsBackEqual) {
    CDocModelHolder built;
    BuildShow(built, &editor, FixtureDir());
    const std::string xml = WriteXml(built);
    CDocModelHolder back;
    ASSERT_TRUE(ReadXml(back, xml));
    // Comparing the records as well as the text matters: a field the writer dropped would be
    // absent from both texts, and the text comparison alone would still succeed.
    EXPECT_EQ(Flat(back.Root()), Flat(built.Root()));
    EXPECT_EQ(WriteXml(back), xml);
    // It is the show of the fixture.
    EXPECT_EQ(xml, ReadFile(FixtureDir() + "/show.obm"));
}

TEST_F(ShowFile, LoadingStartsRunTimeFieldsAtTheirDefaults) {
    CDocModelHolder h;
    BuildShow(h, &editor, FixtureDir());
    // Taken before the run-time state is changed, so the load below brings in a text written
    // without it.
    const std::string xml = WriteXml(h);
    CRecordRef scns = h.Scenes();
    UDocScenes::SetSequenceEditing(scns, true);
    UDocScenes::SelectScene(scns, 1, 0.5f, 2.0f);
    // Reads into the holder that was just edited, so state surviving the load would show in the
    // checks below. The scns ref was taken before the load and is used after it, so it has to stay
    // usable across ReadXml.
    ASSERT_TRUE(ReadXml(h, xml));
    EXPECT_EQ(scns->GetInt(T::kScnsEdited), -1);
    EXPECT_EQ(scns->GetInt(T::kScnsRecall), -1);
    EXPECT_EQ(scns->GetFloat(T::kScnsPosition), -1.0f);
    EXPECT_EQ(WriteXml(h), xml);
}

// Document files are outside input.
TEST_F(ShowFile, BadInputLoadsWithoutHarm) {
    // One text gathers several kinds of bad content: an unknown attribute and element, a last unit
    // id that is no number, two units sharing id 7, a very large unit id, and sequences with ids
    // 0, 5 and 5.
    const std::string xml =
        "<?xml version=\"1.0\"?><YOBM_OBMX bogus=\"1\"><unknown><YOBM_LAYR/></unknown>"
        "<YOBM_OBMX_mixs><YOBM_MIXS luid=\"banana\"><YOBM_MIXS_lyrs>"
        "<YOBM_LAYR name=\"a\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"7\" "
        "spec=\"x.qtz\"/></YOBM_LAYR_unit></YOBM_LAYR>"
        "<YOBM_LAYR name=\"b\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"7\" "
        "spec=\"y.qtz\"/></YOBM_LAYR_unit></YOBM_LAYR>"
        "<YOBM_LAYR name=\"c\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"99999\"/></YOBM_LAYR_unit></YOBM_LAYR>"
        "</YOBM_MIXS_lyrs></YOBM_MIXS></YOBM_OBMX_mixs>"
        "<YOBM_OBMX_lyrs><YOBM_SCNS tmmd=\"x\"><YOBM_SCNS_sqns>"
        "<YOBM_SQNC name=\"zero\" sqid=\"0\"/><YOBM_SQNC name=\"five\" sqid=\"5\"/>"
        "<YOBM_SQNC name=\"again\" sqid=\"5\"/>"
        "</YOBM_SCNS_sqns></YOBM_SCNS></YOBM_OBMX_lyrs></YOBM_OBMX>";
    // Overrides the 0 from SetUp so that the next fresh id is 5, the very id two sequences in the
    // text carry. The sequence with id 0 takes 5, so both of the others must then move to
    // different ids.
    T::SetSequenceIdCounter(4);
    CDocModelHolder h;
    ASSERT_TRUE(ReadXml(h, xml));
    // The layer inside the unknown element is not counted; the three come from the mix's own list.
    EXPECT_EQ(h.Mix()->ArrayCount(T::kMixsLayers), 3u);
    EXPECT_EQ(h.Mix()->GetUInt(T::kMixsLastUnitId), 0u);  // "banana" reads as nothing
    // A layer from a file gets no inputs it did not list.
    EXPECT_EQ(InputKeys(LayerUnit(h, 0)), "");
    // Look-ups find the first of two units with one id.
    EXPECT_EQ(UDocModel::FindUnitById(h.Mix().Get(), 7), LayerUnit(h, 0));
    // Fresh ids still avoid every id in use.
    const uint32_t id = UDocUnits::NewUnitId(h.Mix());
    // The search starts after the stored last id, here 0, and not after the highest id in use:
    // unit 99999 does not push it up.
    EXPECT_EQ(id, 1u);
    h.Mix().SetUInt(nullptr, T::kMixsLastUnitId, 6);
    // The next candidate after 6 is 7, which two units hold, so it is passed over.
    EXPECT_EQ(UDocUnits::NewUnitId(h.Mix()), 8u);
    // Sequence ids: 0 and a repeated id get fresh ones, never shared.
    const CRecord* scns = h.Scenes().Get();
    // Fatal on purpose, since elements 0 to 2 are read next.
    ASSERT_EQ(scns->ArrayCount(T::kScnsSequences), 3u);
    const uint32_t a = scns->GetElement(T::kScnsSequences, 0)->GetUInt(T::kSqncId);
    const uint32_t b = scns->GetElement(T::kScnsSequences, 1)->GetUInt(T::kSqncId);
    const uint32_t c = scns->GetElement(T::kScnsSequences, 2)->GetUInt(T::kSqncId);
    EXPECT_EQ(a, 5u);  // the counter's next value
    EXPECT_NE(b, 0u);
    EXPECT_NE(b, a);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(scns->GetByte(T::kScnsTimeLine), 0);  // "x" reads as 0
}

TEST_F(ShowFile, NestingBeyondTheReaderBoundIsRefused) {
    std::string deep =
        "<?xml version=\"1.0\"?><YOBM_OBMX><YOBM_OBMX_mixs><YOBM_MIXS><YOBM_MIXS_lyrs>"
        "<YOBM_LAYR><YOBM_LAYR_unit><YOBM_UNIT>";
    std::string close;
    // Each round nests two more elements, so 400 rounds put 800 levels below the seven opened
    // above. The end tags are collected alongside, which keeps the text well formed and leaves
    // depth as the reason for refusal.
    for (int i = 0; i < 400; ++i) {
        deep += "<YOBM_UNIT_flts><YOBM_UNIT>";
        close = "</YOBM_UNIT></YOBM_UNIT_flts>" + close;
    }
    deep +=
        close +
        "</YOBM_UNIT></YOBM_LAYR_unit></YOBM_LAYR></YOBM_MIXS_lyrs></YOBM_MIXS></YOBM_OBMX_mixs></YOBM_OBMX>";
    CDocModelHolder h;
    EXPECT_FALSE(ReadXml(h, deep));
    // A refused read must not leave part of the mix behind, although the layer element comes long
    // before the depth is exceeded.
    EXPECT_EQ(h.Mix()->ArrayCount(T::kMixsLayers), 0u);
}

TEST(DocModelHolder, StoredPathsFollowTheDocument) {
    CDocModelHolder h;
    h.SetDocumentPath(CMacFileU::LFsSpecFromPath("/srv/show/a.obm"));
    const LFsSpec media = CMacFileU::LFsSpecFromPath("/srv/show/media/m.mov");
    // The file lies below the document's folder /srv/show, so that part is cut from the stored
    // path; resolving puts it back.
    EXPECT_STREQ(h.MakeStoredPath(media).CStr(), "media/m.mov");
    EXPECT_EQ(h.ResolveStoredPath(LString("media/m.mov")), media);
}

}  // namespace
