/*
 * Checks the preferences layer at three levels: plain nodes in a process-wide registry, stores and
 * sections opened over them, and typed records converted to and from dictionaries. The round-trip
 * tests edit through a writable store, let its destructor write the file, call Reset to drop the
 * values in memory, and reopen read-only so that the answers come from disk. Without the Reset a
 * lost write could go unnoticed, because stores with the same application id share their values.
 * The record tests share one field table and compare records through a text form.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Mac/CPrefsRecord.h"
#include "Common/Mac/CRecordDict.h"
#include "Common/Mac/PrefsStore.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "tests/support/basics/PrefsTestSupport.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// compare contents must rule that out first.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using PrefsStoreTest = PrefsFixture;

// Makes values in the registry and keeps no pointer to them on the caller's stack.
__attribute__((noinline)) bool MakeValues() {
    plat::PrefNode* dict = plat::Preferences::AppDictionary("exit.test", "settings", true);
    // A text of 100 characters is too long for the in-object buffer of the common string
    // implementations, so the node owns heap memory that a leak check can see.
    plat::DictSetString(dict, "name", std::string(100, 'x'));
    plat::DictSetDictionary(dict, "nested");
    // Saving must leave the nodes in place: the lookup that may not create anything has to return
    // the same pointer as before.
    return plat::Preferences::Synchronize("exit.test") &&
           plat::Preferences::AppDictionary("exit.test", "settings", false) == dict;
}

// A process that ends without Reset frees the values it read or made: the sanitizer build's leak
// check at exit fails the child otherwise.
TEST_F(PrefsStoreTest, ValuesAreFreedAtExit) {
    // The exit under test has to happen in a child, since it would otherwise end the test program
    // itself.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::exit(MakeValues() ? 0 : 3);  // runs the static destructors and the leak check
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PrefsStoreTest, ReadOnlyStoreWithoutValueAnswersAbsent) {
    PrefsStore store(LString("nothing.here"), PrefsStore::kReadOnly);
    EXPECT_EQ(store.Root(), nullptr);
    PrefsSection section(&store, "any");
    LString text("kept");
    EXPECT_FALSE(section.GetString("k", text));
    EXPECT_STREQ(text.CStr(), "kept");
    // Starts at 99 to show the difference between the getters: a missing string leaves the
    // caller's text alone, while missing data sets the size to 0.
    uint32_t size = 99;
    EXPECT_FALSE(section.GetData("k", nullptr, size));
    EXPECT_EQ(size, 0u);
    // Writing without a root must be a quiet no-op and not touch a null node.
    section.SetString("k", LString("ignored"));
}

TEST_F(PrefsStoreTest, TwoWritableStoresKeepBothEdits) {
    {
        PrefsStore first(LString("two.stores"), PrefsStore::kWritable);
        PrefsStore second(LString("two.stores"), PrefsStore::kWritable);
        PrefsSection a(&first, "alpha");
        PrefsSection b(&second, "beta");
        a.SetString("who", LString("first"));
        b.SetString("who", LString("second"));
    }  // second closes last; it must not undo the first's edit
    // Both stores worked on shared values in memory, so only a read from the file shows that
    // neither closing write lost the other's section.
    plat::Preferences::Reset();
    PrefsStore store(LString("two.stores"), PrefsStore::kReadOnly);
    LString a, b;
    EXPECT_TRUE(PrefsSection(&store, "alpha").GetString("who", a));
    EXPECT_TRUE(PrefsSection(&store, "beta").GetString("who", b));
    EXPECT_STREQ(a.CStr(), "first");
    EXPECT_STREQ(b.CStr(), "second");
}

// A section whose key is removed or replaced through another node (here a second store of the same
// value) must not keep using the freed dictionary.
TEST_F(PrefsStoreTest, SectionOutlivesItsKeyBeingRemoved) {
    PrefsStore first(LString("section.gone"), PrefsStore::kWritable);
    PrefsStore other(LString("section.gone"), PrefsStore::kWritable);
    PrefsSection outer(&first, "outer");
    PrefsSection inner(&outer, "inner");
    inner.SetString("k", LString("v"));
    outer.SetString("x", LString("y"));

    // Removes the dictionary that outer and inner were opened on. From here both sections must
    // find their key missing and answer as absent.
    other.Remove(other.Root(), "outer");
    LString text("kept");
    EXPECT_FALSE(outer.GetString("x", text));
    EXPECT_FALSE(inner.GetString("k", text));
    EXPECT_STREQ(text.CStr(), "kept");
    uint32_t size = 7;
    EXPECT_FALSE(inner.GetData("k", nullptr, size));
    EXPECT_EQ(size, 0u);

    // The key exists again but holds a string, so outer must check the type and not merely the
    // presence of the key.
    other.SetString(other.Root(), "outer", LString("now a string"));
    EXPECT_FALSE(outer.GetString("x", text));
    // A write makes the section again under its key.
    outer.SetString("x", LString("z"));
    // The write brought back only outer. The old inner dictionary went with the removed one, so
    // inner stays absent until it is written itself.
    EXPECT_FALSE(inner.GetString("k", text));
    inner.SetString("k", LString("again"));
    // Reading through the other store shows that the sections were made again in the shared value
    // and not in a detached copy.
    PrefsSection otherOuter(&other, "outer");
    EXPECT_TRUE(PrefsSection(&otherOuter, "inner").GetString("k", text));
    EXPECT_STREQ(text.CStr(), "again");
    EXPECT_TRUE(otherOuter.GetString("x", text));
    EXPECT_STREQ(text.CStr(), "z");
}

TEST_F(PrefsStoreTest, ValuesSurviveReopeningAndTypesAreChecked) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    {
        PrefsStore store(LString("values"), PrefsStore::kWritable);
        PrefsSection s(&store, "sect");
        s.SetString("text", LString("héllo"));
        s.SetData("data", bytes, 5);
        s.SetString("gone", LString("x"));
        s.Remove("gone");
        // A string replaced by a dictionary when opened for writing.
        PrefsNode::Handle sub = store.OpenSubWritable(store.Root(), "plain");
        EXPECT_NE(sub, nullptr);
        // Puts a string under the key first, so that the writable open on the next line has to
        // replace a value of the wrong type.
        store.SetString(store.Root(), "later", LString("s"));
        EXPECT_NE(store.OpenSubWritable(store.Root(), "later"), nullptr);
    }
    plat::Preferences::Reset();
    PrefsStore store(LString("values"), PrefsStore::kReadOnly);
    PrefsSection s(&store, "sect");
    LString text;
    EXPECT_TRUE(s.GetString("text", text));
    EXPECT_STREQ(text.CStr(), "héllo");
    EXPECT_FALSE(s.GetString("data", text));  // data is not a string
    EXPECT_FALSE(s.GetString("gone", text));
    uint8_t small[3] = {};
    // The size is the buffer's capacity on entry and the number of bytes copied on return. Five
    // bytes are stored and three fit, so the call succeeds with 3 and the last byte copied is 3.
    uint32_t size = sizeof small;
    EXPECT_TRUE(s.GetData("data", small, size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(small[2], 3);
    // A null buffer asks for the stored length: the size goes in as 0 and comes back as 5.
    size = 0;
    EXPECT_TRUE(s.GetData("data", nullptr, size));
    EXPECT_EQ(size, 5u);
    // The dictionary that replaced the string must have reached the file, not only the memory of
    // the first store.
    EXPECT_NE(store.OpenSub(store.Root(), "later"), nullptr);
    EXPECT_EQ(store.OpenSubWritable(store.Root(), "sect"), nullptr);  // read-only
}

// Opening for writing is enough to produce a file with the prefs dictionary in it, even when no
// value is set.
TEST_F(PrefsStoreTest, UnchangedWritableStoreStillWrites) {
    { PrefsStore store(LString("untouched"), PrefsStore::kWritable); }
    EXPECT_NE(ReadFile(FileOf("untouched")).find("<key>prefs</key>"), std::string::npos);
}

TEST_F(PrefsStoreTest, FilesArePrivateToTheUser) {
    { PrefsStore store(LString("private"), PrefsStore::kWritable); }
    struct stat st {};
    ASSERT_EQ(stat(FileOf("private").c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear as
    // well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((dir.Path() + "/orbilume").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(PrefsStoreTest, FailedWriteKeepsThePreviousFile) {
    {
        PrefsStore store(LString("atomic"), PrefsStore::kWritable);
        PrefsSection(&store, "s").SetString("k", LString("old"));
    }
    const std::string before = ReadFile(FileOf("atomic"));
    // A missing file also reads as empty, and then the comparison at the end would pass without
    // proving that anything was kept.
    ASSERT_FALSE(before.empty());

    // Writes beyond a small file size limit fail (the signal is ignored, so write reports EFBIG).
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    // Lowers only the soft limit. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards without privileges.
    tight.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &tight);
    bool written = true;
    {
        PrefsStore store(LString("atomic"), PrefsStore::kWritable);
        PrefsSection(&store, "s").SetString("k", LString(std::string(4096, 'n').c_str()));
        // Asks for the result explicitly because a destructor cannot report one. The store also
        // closes inside this scope, while the limit still holds, so a write on closing cannot get
        // through either.
        written = store.Synchronize();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(FileOf("atomic")), before);
}

// The ids become file names, so one that names a directory or contains a separator must give an
// empty path. Even a writable store then has no root.
TEST_F(PrefsStoreTest, BadApplicationIdsNameNoFile) {
    for (const char* id : {"..", "a/b", "."}) {
        EXPECT_TRUE(plat::Preferences::FilePath(id).empty()) << id;
        PrefsStore store(LString(id), PrefsStore::kWritable);
        EXPECT_EQ(store.Root(), nullptr);
    }
}

// ---- dictionary form of records

enum Field : uint32_t {
    // These values are indexes into kRootTable and must keep its order: kI is 0 and stands for the
    // first entry, kHidden is 13 and stands for the last. A field added to one needs its place in
    // the other.
    kI,
    kU,
    kB,
    kF,
    kS,
    kInts,
    kBytes,
    kFloats,
    kTexts,
    kSub,
    kOpt,
    kList,
    kAny,
    kHidden
};
// Item, Text and FullRoot address these two fields by plain index, 0 for the name and 1 for the
// number, so their order matters.
const SFieldDesc kItemTable[] = {
    SFieldDesc::String(Fcc("name"), "item"),
    SFieldDesc::Int(Fcc("numb"), 4),
};
const CRecordType gItem(Fcc("DICT"), Fcc("ITEM"), kItemTable);
// The second argument of the scalar entries is the default that a new record starts with. Tags are
// four characters padded with leading blanks, which are cut for the dictionary key. The last entry
// has tag 0, which keeps it out of the dictionary, and its default of 5 is what a loaded record
// shows there.
const SFieldDesc kRootTable[] = {
    SFieldDesc::Int(Fcc("   i"), -1),
    SFieldDesc::UInt(Fcc("uint"), 7),
    SFieldDesc::Byte(Fcc("byte"), 1),
    SFieldDesc::Float(Fcc("flot"), 0.5f, 2),
    SFieldDesc::String(Fcc("text"), "def"),
    SFieldDesc::Array(Fcc("ints"), kElemInt),
    SFieldDesc::Array(Fcc("byts"), kElemByte),
    SFieldDesc::Array(Fcc("flts"), kElemFloat),
    SFieldDesc::Array(Fcc("strs"), kElemString),
    SFieldDesc::Record(Fcc("subr"), Fcc("DICT"), Fcc("ITEM")),
    SFieldDesc::Record(Fcc("optl"), Fcc("DICT"), Fcc("ITEM"), kFieldOptional),
    SFieldDesc::RecordArray(Fcc("list"), Fcc("DICT"), Fcc("ITEM")),
    SFieldDesc::RecordArray(Fcc("anys"), Fcc("DICT"), Fcc("ITEM"), kFieldAnyType),
    SFieldDesc::Int(0, 5),
};
const CRecordType gRoot(Fcc("DICT"), Fcc("ROOT"), kRootTable);

CRecord* Item(const char* name, int32_t n) {
    CRecord* r = CRecord::New(&gItem);
    r->StringSlot(0) = LString(name);
    r->Slot(1).i32 = n;
    return r;
}

// Flattens a record into one line so that two records can be compared with a single check and a
// failure shows the field that differs. Absent records print as a dash. The kAny field is not
// printed, so a test that uses it has to check it separately.
std::string Text(const CRecord* r) {
    std::ostringstream os;
    // The byte is cast to int because a stream would otherwise print it as a character.
    os << r->GetInt(kI) << ' ' << r->GetUInt(kU) << ' ' << int(r->GetByte(kB)) << ' ' << r->GetFloat(kF)
       << ' ' << r->GetString(kS).CStr() << " ints";
    for (uint32_t i = 0; i < r->ArrayCount(kInts); ++i)
        os << ' ' << static_cast<const int32_t*>(r->ArrayData(kInts))[i];
    os << " bytes";
    for (uint32_t i = 0; i < r->ArrayCount(kBytes); ++i)
        os << ' ' << int(static_cast<const uint8_t*>(r->ArrayData(kBytes))[i]);
    os << " floats";
    for (uint32_t i = 0; i < r->ArrayCount(kFloats); ++i)
        os << ' ' << static_cast<const float*>(r->ArrayData(kFloats))[i];
    os << " texts";
    for (uint32_t i = 0; i < r->ArrayCount(kTexts); ++i)
        os << " '" << (*r->GetStrArray(kTexts))[i].CStr() << "'";
    auto item = [&os](const CRecord* x) {
        if (!x) return void(os << " -");
        os << " (" << x->GetString(0).CStr() << ' ' << x->GetInt(1) << ')';
    };
    os << " sub";
    item(r->GetSubRecord(kSub));
    os << " opt";
    item(r->GetSubRecord(kOpt));
    os << " list";
    for (uint32_t i = 0; i < r->ArrayCount(kList); ++i) item(r->GetElement(kList, i));
    os << " hidden " << r->GetInt(kHidden);
    return os.str();
}

// Fills the fields with values that a careless conversion would damage: a uint above the signed
// range, a byte above 127, the largest int, a line break and an empty string inside a list. The
// caller deletes the record.
CRecord* FullRoot() {
    CRecord* r = CRecord::New(&gRoot);
    r->Slot(kI).i32 = -40000;
    r->Slot(kU).u32 = 0xFFFFFFFE;
    r->Slot(kB).u8 = 200;
    r->Slot(kF).f32 = 2.25f;
    r->StringSlot(kS) = LString("text with\nline");
    const int32_t ints[] = {-3, 0, 2147483647};
    EXPECT_TRUE(r->SetArrayRaw(kInts, ints, 3));
    const uint8_t bytes[] = {0, 1, 255};
    EXPECT_TRUE(r->SetArrayRaw(kBytes, bytes, 3));
    const float floats[] = {0.125f, -1e6f};
    EXPECT_TRUE(r->SetArrayRaw(kFloats, floats, 2));
    const LString texts[] = {LString("one"), LString(""), LString("three")};
    EXPECT_TRUE(r->SetArrayRaw(kTexts, texts, 3));
    // A field that is not optional has its subrecord from the start, so it is edited in place,
    // while the optional one has to be put in first.
    r->GetSubRecord(kSub)->StringSlot(0) = LString("child");
    r->SetSubRecord(kOpt, Item("optional", 9));
    EXPECT_TRUE(r->InsertElementRaw(kList, -1, Item("a", 1)));
    EXPECT_TRUE(r->InsertElementRaw(kList, -1, Item("b", 2)));
    r->Slot(kHidden).i32 = 99;  // tag 0: never stored
    return r;
}

// Converts the record into the dictionary under the key, reusing what an earlier save left there.
// The file is written when the store closes on return.
void Save(const char* id, const char* key, CRecord* record) {
    PrefsStore store(LString(id), PrefsStore::kWritable);
    const PrefsDictView root(&store, store.Root());
    CRecordDict::ToDictionary(root.CreateChild(key), CRecordRef(&record));
}

// Reads into a new record, so a field that is missing from the file shows its default in the
// returned text.
std::string Load(const char* id, const char* key) {
    CRecord* r = CRecord::New(&gRoot);
    {
        PrefsStore store(LString(id), PrefsStore::kReadOnly);
        const PrefsDictView root(&store, store.Root());
        CRecordDict::FromDictionary(root.OpenChild(key), CRecordRef(&r));
    }
    std::string text = Text(r);
    CRecord::Delete(r);
    return text;
}

TEST_F(PrefsStoreTest, RecordsRoundTripThroughThePreferencesFile) {
    CRecord* r = FullRoot();
    Save("dict.form", "record", r);
    plat::Preferences::Reset();
    // The 99 set by FullRoot is not stored and the loaded record has the default 5 there, so the
    // original is brought to 5 before the two are compared.
    r->Slot(kHidden).i32 = 5;
    EXPECT_EQ(Load("dict.form", "record"), Text(r));
    CRecord::Delete(r);
    EXPECT_NE(ReadFile(FileOf("dict.form")).find("<key>i</key>"), std::string::npos);  // leading blanks cut
}

TEST_F(PrefsStoreTest, NumbersAreStoredInTheCLocaleWhateverTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    CRecord* r = FullRoot();
    // Saving and loading both run under the German locale, where a conversion that follows the
    // locale would write 2.25 as 2,25 and stop reading a number at the point.
    Save("german", "record", r);
    plat::Preferences::Reset();
    const std::string loaded = Load("german", "record");
    std::setlocale(LC_ALL, previous.c_str());
    r->Slot(kHidden).i32 = 5;
    EXPECT_EQ(loaded, Text(r));
    const std::string file = ReadFile(FileOf("german"));
    EXPECT_NE(file.find("<string>2.25</string>"), std::string::npos) << file;
    // Lists are written with a blank after each element, the last one included, hence the blank
    // before the closing tag.
    EXPECT_NE(file.find("<string>0.125 -1e+06 </string>"), std::string::npos) << file;
    CRecord::Delete(r);

    // Integer lists drop fractions, as the preferences have always been read.
    {
        PrefsStore store(LString("fractions"), PrefsStore::kWritable);
        const PrefsDictView root(&store, store.Root());
        root.SetText("ints", LString("1 2.5 3"));
        std::vector<int64_t> ints;
        ASSERT_TRUE(root.GetIntList("ints", ints));
        EXPECT_EQ(ints, (std::vector<int64_t>{1, 2, 3}));
        EXPECT_FALSE(root.GetIntList("missing", ints));
    }
}

TEST_F(PrefsStoreTest, IntegerListsKeepSixtyFourBitsThroughTheFile) {
    // The values pass the 32-bit limits in both directions. The last one, 4294967295, would come
    // back as -1 if it went through a signed 32-bit integer.
    const std::vector<int64_t> wide = {5000000000, -5000000000, INT64_MAX, INT64_MIN, 4294967295};
    {
        PrefsStore store(LString("wide"), PrefsStore::kWritable);
        const PrefsDictView root(&store, store.Root());
        root.SetIntList("wide", wide.data(), uint32_t(wide.size()));
        // Texts too wide for the 32-bit fields they are read into.
        const PrefsDictView rec = root.CreateChild("rec");
        rec.SetText("i", LString("4294967297 "));
        rec.SetText("uint", LString("-1 "));
        rec.SetText("ints", LString("4294967295 -2147483649 8589934592 "));
    }
    plat::Preferences::Reset();
    PrefsStore store(LString("wide"), PrefsStore::kReadOnly);
    const PrefsDictView root(&store, store.Root());
    std::vector<int64_t> back;
    ASSERT_TRUE(root.GetIntList("wide", back));
    EXPECT_EQ(back, wide);

    // 32-bit fields keep the low 32 bits of what is stored.
    CRecord* r = CRecord::New(&gRoot);
    CRecordDict::FromDictionary(root.OpenChild("rec"), CRecordRef(&r));
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1; -1 has all 32 bits set, which reads as
    // 0xFFFFFFFF in the unsigned field.
    EXPECT_EQ(r->GetInt(kI), 1);
    EXPECT_EQ(r->GetUInt(kU), 0xFFFFFFFFu);
    ASSERT_EQ(r->ArrayCount(kInts), 3u);
    const int32_t* ints = static_cast<const int32_t*>(r->ArrayData(kInts));
    // 4294967295 has 32 set bits and reads as -1. -2147483649 is one below INT32_MIN and wraps to
    // INT32_MAX. 8589934592 is twice 2^32 and leaves 0.
    EXPECT_EQ(ints[0], -1);
    EXPECT_EQ(ints[1], INT32_MAX);
    EXPECT_EQ(ints[2], 0);
    CRecord::Delete(r);
}

TEST_F(PrefsStoreTest, ShorterListsLeaveNoStaleElements) {
    CRecord* r = FullRoot();
    Save("stale", "record", r);
    // The second save goes over the first with one list element instead of two, one text instead
    // of three and no optional record. Whatever the first save left behind would show up in the
    // loaded text.
    r->RemoveElementRaw(kList, 1);
    const LString one[] = {LString("only")};
    EXPECT_TRUE(r->SetArrayRaw(kTexts, one, 1));
    // SetSubRecord hands back the record it replaces, which then belongs to the caller and has to
    // be deleted.
    CRecord::Delete(r->SetSubRecord(kOpt, nullptr));
    Save("stale", "record", r);
    plat::Preferences::Reset();
    r->Slot(kHidden).i32 = 5;
    EXPECT_EQ(Load("stale", "record"), Text(r));
    CRecord::Delete(r);
}

TEST_F(PrefsStoreTest, DictionaryReadingEdges) {
    {
        PrefsStore store(LString("edges"), PrefsStore::kWritable);
        const PrefsDictView root(&store, store.Root());
        const PrefsDictView rec = root.CreateChild("rec");
        rec.SetText("ints", LString(""));  // an empty list empties the array
        const PrefsDictView list = rec.CreateChild("list");
        // Elements are read from a0 upwards until a key is missing. With a2 absent the reading
        // stops after a1, so a3 is ignored and the array gets two elements.
        for (const char* k : {"a0", "a1", "a3"}) list.CreateChild(k).SetText("name", LString(k));
        const PrefsDictView any = rec.CreateChild("anys");
        // No type is stored with this element, so the reader has to fall back on the type declared
        // in the field table.
        any.CreateChild("a0").SetText("name", LString("declared type"));
    }
    CRecord* r = CRecord::New(&gRoot);
    // Starts with two elements so that the stored empty text has something to clear; on an empty
    // array the check would prove nothing.
    const int32_t seed[] = {1, 2};
    EXPECT_TRUE(r->SetArrayRaw(kInts, seed, 2));
    {
        PrefsStore store(LString("edges"), PrefsStore::kReadOnly);
        const PrefsDictView root(&store, store.Root());
        CRecordDict::FromDictionary(root.OpenChild("rec"), CRecordRef(&r));
    }
    EXPECT_EQ(r->ArrayCount(kInts), 0u);
    ASSERT_EQ(r->ArrayCount(kList), 2u);
    EXPECT_STREQ(r->GetElement(kList, 1)->GetString(0).CStr(), "a1");
    ASSERT_EQ(r->ArrayCount(kAny), 1u);
    EXPECT_TRUE(r->GetElement(kAny, 0)->IsOfType(Fcc("DICT"), Fcc("ITEM")));
    EXPECT_EQ(r->GetInt(kI), -1);  // missing: default
    EXPECT_STREQ(r->GetString(kS).CStr(), "def");
    CRecord::Delete(r);
}

TEST_F(PrefsStoreTest, BoundRecordLoadsAndSaves) {
    // A bound record is given no application id, so it works on the current one, which is set here
    // for the whole process.
    plat::Preferences::SetCurrentApplicationId("bound.app");
    {
        CRecordHolder holder(FullRoot());
        CPrefsRecord bound(&holder, LString("window"));  // nothing stored yet: the record stays
        EXPECT_EQ(holder.Root()->GetInt(kI), -40000);
        // Changed after binding, and nothing is saved explicitly: the value reaches the file when
        // bound is destroyed. That happens before holder goes, as bound was declared later, so the
        // record still exists then.
        holder.RootRef().SetInt(nullptr, kI, 12);
    }
    plat::Preferences::Reset();
    CRecordHolder holder(CRecord::New(&gRoot));
    CPrefsRecord bound(&holder, LString("window"));
    EXPECT_EQ(holder.Root()->GetInt(kI), 12);
    EXPECT_STREQ(holder.Root()->GetString(kS).CStr(), "text with\nline");
    // The id is process-wide, so it is put back for the tests that run later.
    plat::Preferences::SetCurrentApplicationId("orbilume");
}

// Text a property list cannot hold (a NUL, bytes that are not UTF-8) is stored so that the whole
// value still saves.
TEST_F(PrefsStoreTest, AnyTextSaves) {
    plat::PrefNode* root = plat::Preferences::AppDictionary("private.app", "prefs", true);
    ASSERT_NE(root, nullptr);
    // The length is passed because the constructor would otherwise stop at the NUL: 6 characters,
    // the NUL and 5 more make 12. The stored text ends before the NUL.
    plat::DictSetString(root, "cut", std::string("before\0after", 12));
    // E9 is an accented e in Latin-1, but in UTF-8 it opens a sequence that does not follow. It
    // comes back as EF BF BD, the replacement character U+FFFD.
    plat::DictSetString(root, "latin1", "caf\xE9");
    plat::DictSetString(root, "key\xFF", "v");
    ASSERT_TRUE(plat::Preferences::Synchronize("private.app"));

    plat::Preferences::Reset();
    root = plat::Preferences::AppDictionary("private.app", "prefs", false);
    ASSERT_NE(root, nullptr);
    std::string text;
    EXPECT_TRUE(plat::GetString(plat::DictGet(root, "cut"), text));
    EXPECT_EQ(text, "before");
    EXPECT_TRUE(plat::GetString(plat::DictGet(root, "latin1"), text));
    EXPECT_EQ(text, "caf\xEF\xBF\xBD");
    // The file cannot hold the byte FF in a key, yet asking with the same raw key must still find
    // the value after the reload.
    EXPECT_TRUE(plat::GetString(plat::DictGet(root, "key\xFF"), text));
    EXPECT_EQ(text, "v");
}

}  // namespace
