/*
 * Checks the application's preferences record: the defaults it starts with, how its list of past
 * documents is searched, ordered and trimmed, and how values survive a trip through the
 * preferences store. The first three tests work on a CAppPrefs in memory alone. The last two bind
 * one to the store through CPrefsRecord, which loads stored values into the record's fields. Both
 * reset the platform preferences between writing and reading, so what comes back has passed
 * through the store.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Mac/CPrefsRecord.h"
#include "Common/Mac/PrefsStore.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "tests/support/basics/PrefsTestSupport.h"
#include "tests/support/fixtures/ShowTestSupport.h"

using namespace showtest;

namespace {

using P = CAppPrefs;

TEST(AppPrefs, NewRecordHoldsTheDefaults) {
    // The instance registers itself for as long as it lives, so Get() is null before the inner
    // scope and again after it. An instance left alive by an earlier test would fail this line.
    EXPECT_EQ(P::Get(), nullptr);
    {
        CAppPrefs prefs;
        EXPECT_EQ(P::Get(), &prefs);
        const CRecord* r = prefs.Root();
        ASSERT_NE(r, nullptr);
        // Both counts pin the layout: a field added to or removed from either type has to be
        // matched here.
        ASSERT_EQ(r->FieldCount(), 58u);
        EXPECT_EQ(P::DocType().FieldCount(), 14u);
        EXPECT_EQ(r->GetUInt(P::kPrefOscPort), 51000u);
        EXPECT_EQ(r->GetUInt(P::kPrefSacnUniverse), 1u);
        EXPECT_EQ(r->GetUInt(P::kPrefResolution), 0u);
        EXPECT_EQ(r->ArrayCount(P::kPrefDocs), 0u);
        EXPECT_NE(r->GetSubRecord(P::kPrefOutAdjUnit), nullptr);
        EXPECT_NE(r->GetSubRecord(P::kPrefLedLayout), nullptr);
        for (uint32_t n = P::kPrefMidiTable; n < P::kPrefFieldCount; ++n) EXPECT_EQ(r->Field(n).tag, 0u) << n;
        CRecord* doc = prefs.AppendDocument();
        ASSERT_NE(doc, nullptr);
        EXPECT_FLOAT_EQ(doc->GetFloat(P::kDocDivider1), 0.5f);
        EXPECT_FLOAT_EQ(doc->GetFloat(P::kDocDivider2), 1.0f);
        EXPECT_EQ(doc->Field(P::kDocDivider1).decimals, 3);
        // Tag 0 marks a run-time field. kDocOpenNow is one, and BoundRecordStoresAndReadsBack
        // relies on it staying out of the store.
        for (uint32_t n = P::kDocOpenNow; n <= P::kDocRunTime13; ++n) EXPECT_EQ(doc->Field(n).tag, 0u) << n;
    }
    EXPECT_EQ(P::Get(), nullptr);
}

TEST(AppPrefs, FindDocumentSkipsOpenRecordsAndActivationOrders) {
    CAppPrefs prefs;
    const LFsSpec a = CMacFileU::LFsSpecFromPath("/srv/a.obm");
    const LFsSpec b = CMacFileU::LFsSpecFromPath("/srv/b.obm");
    auto add = [&](const LFsSpec& spec) {
        CRecord* doc = prefs.AppendDocument();
        CRecordRef(&doc).SetFileSpecField(nullptr, P::kDocPath, spec);
        return doc;
    };
    CRecord* older = add(CMacFileU::LFsSpecFromPath("/srv/old.obm"));
    CRecord* ra = add(a);
    EXPECT_EQ(prefs.FindDocument(a), ra);
    // An empty spec finds nothing, even with records in the list.
    EXPECT_EQ(prefs.FindDocument(LFsSpec()), nullptr);
    ra->Slot(P::kDocOpenNow).u8 = 1;  // open now: a second window on it gets its own record
    EXPECT_EQ(prefs.FindDocument(a), nullptr);
    ra->Slot(P::kDocOpenNow).u8 = 0;

    // Activating A, B, A leaves B, A last.
    auto activate = [&](const LFsSpec& spec) {
        CRecord* doc = prefs.FindDocument(spec);
        if (!doc) doc = add(spec);
        prefs.MoveDocumentToEnd(doc);
    };
    // The list starts as old, A. Activating A leaves it so, B is not found and is appended (old,
    // A, B), and the second A moves its existing record behind B (old, B, A). The count of 3 shows
    // that no duplicate was made.
    activate(a);
    activate(b);
    activate(a);
    const CRecord* root = prefs.Root();
    ASSERT_EQ(root->ArrayCount(P::kPrefDocs), 3u);
    EXPECT_EQ(root->GetElement(P::kPrefDocs, 0), older);
    CRecord* second = root->GetElement(P::kPrefDocs, 1);
    CRecord* third = root->GetElement(P::kPrefDocs, 2);
    EXPECT_EQ(CRecordRef(&second).GetFileSpecField(P::kDocPath), b);
    EXPECT_EQ(CRecordRef(&third).GetFileSpecField(P::kDocPath), a);
}

// The list of past documents keeps kMaxDocuments, the newest; a record of an open document stays
// whatever its age (and counts), and the record just added is never the one dropped.
TEST(AppPrefs, PastDocumentsKeepTwentyAndNeverDropAnOpenOne) {
    CAppPrefs prefs;
    auto path = [](int i) {
        return CMacFileU::LFsSpecFromPath(("/srv/show" + std::to_string(i) + ".obm").c_str());
    };
    CRecord* open = nullptr;
    for (int i = 0; i < 30; ++i) {
        CRecord* doc = prefs.AppendDocument();
        ASSERT_NE(doc, nullptr);
        CRecordRef(&doc).SetFileSpecField(nullptr, P::kDocPath, path(i));
        // Trimming happens inside AppendDocument, so the new record must already be last when the
        // call returns.
        EXPECT_EQ(prefs.Root()->GetElement(P::kPrefDocs, prefs.Root()->ArrayCount(P::kPrefDocs) - 1), doc);
        if (i == 2) {
            open = doc;
            open->Slot(P::kDocOpenNow).u8 = 1;
        }
    }
    const CRecord* root = prefs.Root();
    ASSERT_EQ(root->ArrayCount(P::kPrefDocs), P::kMaxDocuments);
    EXPECT_EQ(root->GetElement(P::kPrefDocs, 0), open);
    // Of shows 0 to 29, ten had to go: 0, 1 and 3 to 10. Show 2 is open and keeps slot 0, so slot
    // 1 holds show 11 and slot 19 holds show 29.
    for (uint32_t k = 1; k < P::kMaxDocuments; ++k) {
        CRecord* doc = root->GetElement(P::kPrefDocs, k);
        EXPECT_EQ(CRecordRef(&doc).GetFileSpecField(P::kDocPath), path(int(k) + 10)) << k;
    }
    // Once it is closed, the next document pushes it out.
    open->Slot(P::kDocOpenNow).u8 = 0;
    CRecord* last = prefs.AppendDocument();
    ASSERT_EQ(root->ArrayCount(P::kPrefDocs), P::kMaxDocuments);
    EXPECT_EQ(root->GetElement(P::kPrefDocs, P::kMaxDocuments - 1), last);
    CRecord* first = root->GetElement(P::kPrefDocs, 0);
    EXPECT_EQ(CRecordRef(&first).GetFileSpecField(P::kDocPath), path(11));
}

// GoogleTest does not let TEST and TEST_F share a suite name, so the tests that need the fixture
// have their own.
class AppPrefsStore : public PrefsFixture {};

// Settings bound to the preferences value: run-time fields stay out, missing and wrong-kind values
// keep their defaults.
TEST_F(AppPrefsStore, BoundRecordStoresAndReadsBack) {
    std::string original;
    {
        CAppPrefs prefs;
        // Declared after prefs, so it is destroyed first, while the record it points to still
        // exists.
        CPrefsRecord bound(&prefs, LString());
        CRecordRef root = prefs.RootRef();
        root.SetUInt(nullptr, P::kPrefOscPort, 9000);
        root.SetByte(nullptr, P::kPrefSilentAdd, 1);
        CParamSet::SetString(CRecordRef(&root->Slot(P::kPrefMisc).record), nullptr, LString("schctl"),
                             LString("1"));
        CRecord* doc = prefs.AppendDocument();
        CRecordRef(&doc).SetFileSpecField(nullptr, P::kDocPath, CMacFileU::LFsSpecFromPath("/srv/show.obm"));
        const int32_t rect[] = {1, 2, 300, 400};
        CRecordRef(&doc).SetArray(nullptr, P::kDocConsoleRect, rect, 4);
        // Taken before the run-time flags are set: if either were stored, the record read back
        // would differ from this text.
        original = Flat(prefs.Root());
        doc->Slot(P::kDocOpenNow).u8 = 1;  // run-time: never stored
        root->Slot(P::kPrefRunTime53).u8 = 1;
    }
    plat::Preferences::Reset();
    CAppPrefs back;
    CPrefsRecord bound(&back, LString());
    EXPECT_EQ(Flat(back.Root()), original);
}

}  // namespace

namespace {

// A hand-edited file: a missing field keeps its default, a value of another kind reads as the default.
TEST_F(AppPrefsStore, HandEditedValuesOfTheWrongKindKeepDefaults) {
    {
        PrefsStore store(LString(), PrefsStore::kWritable);
        PrefsSection section(&store, "");
        const uint8_t blob[] = {1, 2};
        section.SetData("ospt", blob, 2);  // bytes where text is expected
        // The trailing space does not spoil the number: kPrefResolution reads 2, not its default
        // 0.
        section.SetString("rsdv", LString("2 "));
        // A key that matches no field must not disturb the loading of the others.
        section.SetString("unknown", LString("x"));
    }
    plat::Preferences::Reset();
    CAppPrefs prefs;
    CPrefsRecord bound(&prefs, LString());
    EXPECT_EQ(prefs.Root()->GetUInt(CAppPrefs::kPrefOscPort), 51000u);
    // Nothing was written for this field, so it covers the missing value, as the port above covers
    // the wrong kind.
    EXPECT_EQ(prefs.Root()->GetUInt(CAppPrefs::kPrefSacnUniverse), 1u);
    EXPECT_EQ(prefs.Root()->GetUInt(CAppPrefs::kPrefResolution), 2u);
}

}  // namespace
