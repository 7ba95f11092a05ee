// The panel's text helpers, password store, access list, path resolution and generated pages,
// without sockets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Orbilume/CSources/Http/FormAccess.h"
#include "Orbilume/CSources/Http/FormHtml.h"
#include "Orbilume/CSources/Http/FormPassword.h"
#include "Orbilume/CSources/Http/FormServer.h"
#include "Platform/Foundation/URLOpener.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/FormTestDocuments.h"

namespace {

TEST(FormHtmlTest, EscapingAndPercentEncoding) {
    struct Case {
        const char* in;
        const char* escaped;
        const char* encoded;
    };
    const Case cases[] = {
        {"<b>", "&lt;b&gt;", "%3Cb%3E"},
        {"a b", "a&#32;b", "a%20b"},
        {"\"q\" & 'a'", "&quot;q&quot;&#32;&amp;&#32;&#39;a&#39;", "%22q%22%20%26%20%27a%27"},
        {"x\ty\n", "x&#9;y&#10;", "x%09y%0A"},
        {"/a.b_c~-", "/a.b_c~-", "/a.b_c~-"},
        {"\xC3\xA9=&", "\xC3\xA9=&amp;", "%C3%A9%3D%26"},
    };
    for (const Case& c : cases) {
        std::string e, p;
        formhtml::AppendEscaped(e, c.in);
        formhtml::AppendPercentEncoded(p, c.in);
        EXPECT_EQ(e, c.escaped) << c.in;
        EXPECT_EQ(p, c.encoded) << c.in;
    }
    std::string out;
    formhtml::AppendFilled(out, "<a x=\"%0\">%1</a>%2 100%% %9", {"\"><script>", "<b>"});
    EXPECT_EQ(out, "<a x=\"&quot;&gt;&lt;script&gt;\">&lt;b&gt;</a> 100% ");
}

TEST(FormPasswordTest, StoredValuesAreSaltedHashes) {
    const std::string a = FormPassword::Store("ab12");
    const std::string b = FormPassword::Store("ab12");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find("ab12"), std::string::npos);
    EXPECT_EQ(FormPassword::Verify(a, "ab12"), FormPassword::kMatch);
    EXPECT_EQ(FormPassword::Verify(b, "ab12"), FormPassword::kMatch);
    EXPECT_EQ(FormPassword::Verify(a, "ab13"), FormPassword::kMismatch);
    EXPECT_EQ(FormPassword::Verify(a, std::string("ab12\0", 5)), FormPassword::kMismatch);
    // Short passwords are hashed too; the empty one is none, and a 3-byte stored value means none.
    EXPECT_EQ(FormPassword::Verify(FormPassword::Store("ab"), "ab"), FormPassword::kMatch);
    EXPECT_EQ(FormPassword::Store(""), "");
    EXPECT_EQ(FormPassword::Verify("xyz", "anything"), FormPassword::kNoPassword);
    EXPECT_EQ(FormPassword::Verify("", ""), FormPassword::kNoPassword);
    // A value that is no hash (such as an old scrambled one) opens nothing.
    for (const char* bad : {"scrambled-bytes", "$argon2id$v=19$m=1,t=1,p=1$x$y", "ab12"})
        EXPECT_EQ(FormPassword::Verify(bad, bad), FormPassword::kMismatch) << bad;
}

// A stored value names its own cost; one that asks more than the panel ever stores is refused
// unchecked, so a damaged or planted preference cannot hold the main thread (before, a value of
// 4e9 passes ran for hours and one of 4 GiB allocated it).
TEST(FormPasswordTest, StoredCostIsBounded) {
    struct Case {
        const char* stored;
        bool parsed;
        uint64_t memoryKiB, passes, lanes;
    };
    const Case cases[] = {
        {"$argon2id$v=19$m=1024,t=3,p=1$c2FsdA$aGFzaA", true, 1024, 3, 1},
        {"$argon2id$v=19$m=4194304,t=3,p=1$c2FsdA$aGFzaA", true, 4194304, 3, 1},
        {"$argon2id$v=19$m=8,t=4000000000,p=1$c2FsdA$aGFzaA", true, 8, 4000000000u, 1},
        {"$argon2id$v=19$m=99999999999,t=3,p=1$c2FsdA$aGFzaA", false, 0, 0, 0},  // more than 10 digits
        {"$argon2id$v=19$m=,t=3,p=1$", false, 0, 0, 0},
        {"$argon2id$v=19$t=3,m=1024,p=1$", false, 0, 0, 0},
        {"$argon2i$v=19$m=1024,t=3,p=1$c2FsdA$aGFzaA", false, 0, 0, 0},
        {"$argon2id$v=19$m=1024,t=3,p=1", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint64_t m = 0, t = 0, p = 0;
        EXPECT_EQ(FormPassword::StoredCost(c.stored, m, t, p), c.parsed) << c.stored;
        if (c.parsed) {
            EXPECT_EQ((std::vector<uint64_t>{m, t, p}),
                      (std::vector<uint64_t>{c.memoryKiB, c.passes, c.lanes}))
                << c.stored;
        }
    }
    const std::string ours = FormPassword::Store("ab12");
    uint64_t m = 0, t = 0, p = 0;
    ASSERT_TRUE(FormPassword::StoredCost(ours, m, t, p));
    EXPECT_LE(m, FormPassword::kMaxMemoryKiB);
    EXPECT_LE(t, FormPassword::kMaxPasses);

    // The costly values are refused in a child that must end well within the hang guard.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(120);
        const bool refused =
            FormPassword::Verify("$argon2id$v=19$m=8,t=4000000000,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA",
                                 "x") == FormPassword::kMismatch &&
            FormPassword::Verify("$argon2id$v=19$m=4194304,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA",
                                 "x") == FormPassword::kMismatch;
        _exit(refused ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the check ran past the hang guard (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FormAccessTest, SessionsExpireAndEndWithThePassword) {
    FormAccess access;
    constexpr uint32_t kIdle = FormAccess::kDefaultIdleMs;
    // No password: a first visit opens a session, which no number of new browsers pushes out.
    EXPECT_TRUE(access.Login(1, false, "", 0));
    const FormSession first = *access.Open(1, 0);
    EXPECT_EQ(first.id.size(), 32u);
    EXPECT_EQ(first.token.size(), 32u);
    EXPECT_NE(first.id, first.token);
    EXPECT_NE(access.Open(1, 0)->id, first.id);
    EXPECT_EQ(access.Find("", 0), nullptr);
    EXPECT_EQ(access.Find(first.id.substr(1), 0), nullptr);
    EXPECT_EQ(access.Find(first.token, 0), nullptr);
    EXPECT_EQ(access.Find(first.id.substr(0, 16) + std::string(16, '0'), 0), nullptr);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_NE(access.Open(100 + i, 1 + i / 5), nullptr);
    ASSERT_NE(access.Find(first.id, 200), nullptr);
    EXPECT_EQ(access.Find(first.id, 3 * kIdle)->token, first.token);

    // A password ends every session.
    const FormSession kept = *access.Open(1, 0);
    access.SetStored(FormPassword::Store("ab12"));
    EXPECT_EQ(access.SessionCount(), 0u);
    EXPECT_EQ(access.Find(kept.id, 1), nullptr);
    EXPECT_EQ(access.Find(first.id, 1), nullptr);
    EXPECT_FALSE(access.Login(1, false, "", 0));
    EXPECT_EQ(access.Verifications(), 0u);  // no credentials, nothing hashed
    EXPECT_TRUE(access.Login(1, true, "ab12", 0));
    EXPECT_EQ(access.Verifications(), 1u);
    // A login's session: each use restarts the idle time; 12 h without one ends it.
    const FormSession login = *access.Open(1, 0, true);
    ASSERT_NE(access.Find(login.id, kIdle - 1), nullptr);
    ASSERT_NE(access.Find(login.id, 2 * kIdle - 2), nullptr);
    EXPECT_EQ(access.Find(login.id, 3 * kIdle - 2), nullptr);
    EXPECT_EQ(access.Find(login.id, 3 * kIdle - 2), nullptr);  // gone for good

    // Five wrong passwords within a minute lock the address out for 30 s, unchecked.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(access.Login(2, true, "nope", 1000 + uint32_t(i)));
    const uint32_t checked = access.Verifications();
    EXPECT_FALSE(access.Login(2, true, "ab12", 2000));
    EXPECT_FALSE(access.Login(2, true, "ab12", 1004 + 29999));
    EXPECT_EQ(access.Verifications(), checked);
    EXPECT_TRUE(access.Login(2, true, "ab12", 1004 + 30000));
    // Guesses spread wider than the window do not lock.
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(access.Login(3, true, "nope", uint32_t(i) * 20000));
    EXPECT_TRUE(access.Login(3, true, "ab12", 8 * 20000));
}

// With a password, strangers cannot push out a session a browser holds: one address cycles only its own
// sessions, many addresses only the sessions nobody came back with, and a full table of sessions in use opens
// no more except for a client that gave the password (the idlest then gives way).
TEST(FormAccessTest, StrangersNeverEvictASessionInUse) {
    FormAccess access;
    access.SetStored(FormPassword::Store("ab12"));
    const std::string operatorId = access.Open(1, 0)->id;
    ASSERT_NE(access.Find(operatorId, 1), nullptr);   // the browser came back with it
    const std::string quiet = access.Open(1, 2)->id;  // never came back
    for (uint32_t i = 0; i < 300; ++i) EXPECT_NE(access.Open(2, 10 + i), nullptr);
    EXPECT_EQ(access.SessionCount(), 2 + FormAccess::kMaxSessionsPerAddress);
    for (uint32_t i = 0; i < 1000; ++i) EXPECT_NE(access.Open(100 + i, 1000 + i), nullptr);
    EXPECT_EQ(access.SessionCount(), FormAccess::kMaxSessions);
    EXPECT_NE(access.Find(operatorId, 3000), nullptr);
    EXPECT_EQ(access.Find(quiet, 3000), nullptr);

    // Every session in use: strangers get none, a login takes the idlest.
    FormAccess full;
    full.SetStored(FormPassword::Store("ab12"));
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < FormAccess::kMaxSessions; ++i) {
        ids.push_back(full.Open(10 + i, i)->id);
        ASSERT_NE(full.Find(ids.back(), i), nullptr);
    }
    EXPECT_EQ(full.Open(5000, 1000), nullptr);
    EXPECT_EQ(full.Open(10, 1000), nullptr);  // nor from an address that holds one
    EXPECT_NE(full.Open(5000, 1000, true), nullptr);
    EXPECT_EQ(full.Find(ids[0], 1001), nullptr);
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_NE(full.Find(ids[i], 1001), nullptr) << i;
}

// A lock stays whatever other addresses do, and passwords are checked at the budget's pace
// whatever the address.
TEST(FormAccessTest, LocksStayAndChecksKeepTheBudget) {
    FormAccess access;
    access.SetStored(FormPassword::Store("ab12"));
    for (uint32_t i = 0; i < FormAccess::kMaxFailures; ++i) access.Checked(7, false, 0);
    for (uint32_t a = 100; a < 100 + 2 * FormAccess::kMaxTracked; ++a) access.Checked(a, false, 1000);
    EXPECT_EQ(access.MayCheck(7, 2000), FormAccess::kLocked);
    EXPECT_EQ(access.Verifications(), 0u);
    EXPECT_EQ(access.MayCheck(7, FormAccess::kLockMs), FormAccess::kCheck);

    FormAccess paced;
    paced.SetStored(FormPassword::Store("ab12"));
    uint32_t allowed = 0;
    for (uint32_t a = 0; a < 1000; ++a) allowed += paced.MayCheck(a, 5000) == FormAccess::kCheck;
    // First tries leave one check for a browser that comes back.
    EXPECT_EQ(allowed, FormAccess::kCheckBurst - 1);
    EXPECT_EQ(paced.MayCheck(2000, 5000), FormAccess::kBusy);
    allowed = 0;
    for (uint32_t ms = 5001; ms <= 15000; ++ms) allowed += paced.MayCheck(ms, ms) == FormAccess::kCheck;
    // The two shares (fresh addresses' and everyone's) fill apart: the last millisecond's check of
    // one of them may fall just outside the ten seconds.
    EXPECT_LE(allowed, 10 * FormAccess::kChecksPerSecond);
    EXPECT_GE(allowed, 10 * FormAccess::kChecksPerSecond - 1);
    EXPECT_EQ(paced.Verifications(), FormAccess::kCheckBurst - 1 + allowed);
    // Addresses that have tried a few times (each coming back with its password at most
    // kFreeReturns times uncounted) spend only everyone's share: a new one is still checked, and first.
    for (uint32_t ms = 15001; ms <= 22000; ++ms) (void)paced.MayCheck(ms % 1000, ms);
    bool first = false;
    EXPECT_EQ(paced.MayCheck(9999, 22000, &first), FormAccess::kCheck);
    EXPECT_TRUE(first);
    // The next first try finds the last check kept; coming back with its password, it takes it.
    EXPECT_EQ(paced.MayCheck(9998, 22000, nullptr, "pw"), FormAccess::kBusy);
    EXPECT_EQ(paced.MayCheck(9998, 22000, &first, "pw"), FormAccess::kCheck);
    EXPECT_TRUE(first);
    EXPECT_EQ(paced.MayCheck(9997, 22000), FormAccess::kBusy);
    // Told to wait, it is still new at its next try.
    EXPECT_EQ(paced.MayCheck(9997, 22500, &first), FormAccess::kCheck);
    EXPECT_TRUE(first);
}

// A new operator during a guessing flood, its browser asking again each second with the password
// it was given: its waits never count as tries, so it is checked by its second try, whether the
// flood guesses from a fresh address each time or from a few that are all still new (its first
// seconds), or from more addresses than are kept track of.
TEST(FormAccessTest, ANewOperatorIsCheckedByItsSecondTryDuringAFlood) {
    struct Case {
        const char* what;
        uint32_t addresses;  // the flood's, used in turn
    } cases[] = {{"fresh address each guess", 1u << 30}, {"flood's first seconds", 1000}, {"many", 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormAccess access;
        access.SetStored(FormPassword::Store("ab12"));
        uint32_t guess = 0;
        const auto flood = [&](uint32_t fromMs, uint32_t toMs) {
            // 20 guesses a millisecond, each a new password.
            for (uint32_t ms = fromMs; ms < toMs; ++ms)
                for (int i = 0; i < 20; ++i, ++guess)
                    if (access.MayCheck(0x0A000000u + guess % c.addresses, ms, nullptr,
                                        "guess" + std::to_string(guess)) == FormAccess::kCheck)
                        access.Checked(0x0A000000u + guess % c.addresses, false, ms);
        };
        flood(0, 3000);
        int tries = 0;
        bool checked = false;
        for (uint32_t at = 3000; tries < 20 && !checked; at += 1000, ++tries) {
            checked = access.MayCheck(42, at, nullptr, "ab12") == FormAccess::kCheck;
            flood(at, at + 1000);
        }
        EXPECT_TRUE(checked);
        EXPECT_LE(tries, 2);
    }
}

// An address that gave the password has checks of its own, beyond the budget that new addresses
// spend; a wrong password from it ends that.
TEST(FormAccessTest, AnAddressThatGaveThePasswordHasAShareNoGuesserReaches) {
    FormAccess access;
    access.SetStored(FormPassword::Store("ab12"));
    access.Checked(42, true, 0);
    for (uint32_t a = 100; a < 1100; ++a) (void)access.MayCheck(a, 1000);
    EXPECT_EQ(access.MayCheck(43, 1000), FormAccess::kBusy);
    bool first = false;
    EXPECT_EQ(access.MayCheck(42, 1000, &first), FormAccess::kCheck);
    EXPECT_TRUE(first);
    EXPECT_EQ(access.MayCheck(42, 1000), FormAccess::kCheck);
    EXPECT_EQ(access.MayCheck(42, 1000), FormAccess::kBusy);
    EXPECT_EQ(access.MayCheck(42, 2000), FormAccess::kCheck);
    // Guesses from more addresses than are kept track of leave it known.
    for (uint32_t a = 100000; a < 100000 + 2 * FormAccess::kMaxTracked; ++a) access.Checked(a, false, 2000);
    for (uint32_t a = 100; a < 1100; ++a) (void)access.MayCheck(a, 3000);
    EXPECT_EQ(access.MayCheck(42, 3000, &first), FormAccess::kCheck);
    EXPECT_TRUE(first);
    access.Checked(42, false, 3000);
    for (uint32_t a = 2000; a < 3000; ++a) (void)access.MayCheck(a, 4000);
    EXPECT_EQ(access.MayCheck(42, 4000), FormAccess::kBusy);
}

TEST(FormServerPathTest, ResolvesInsideTheRootOnly) {
    struct Case {
        const char* path;
        const char* file;  // null: refused
    };
    const Case cases[] = {
        {"/a.html", "/r/a.html"},
        {"a.html", "/r/a.html"},
        {"//x//y", "/r/x/y"},
        {"/x/../y", "/r/y"},
        {"/./x/.", "/r/x"},
        {"/../notes.txt", nullptr},
        {"/x/../../notes.txt", nullptr},
        {"/..", nullptr},
        {"/", "/r"},
        {"/x/..%2f", "/r/x/..%2f"},
    };
    for (const Case& c : cases) {
        std::string file;
        const bool ok = CFormServer::ResolvePath("/r", c.path, file);
        EXPECT_EQ(ok, c.file != nullptr) << c.path;
        if (ok && c.file) {
            EXPECT_EQ(file, c.file) << c.path;
        }
    }
}

TEST(FormServerSettingsTest, RoundTripAndDefaults) {
    CRecord* set = CRecord::New(&CParamSet::SetType());
    CRecordRef ref(&set);
    const FormServerSettings defaults = FormServerSettings::Read(ref);
    EXPECT_EQ(defaults.port, 51000);
    EXPECT_EQ(defaults.monsz, 160u);
    EXPECT_FALSE(defaults.opensame);
    EXPECT_TRUE(defaults.monimg && defaults.valnum && defaults.valsld && defaults.upld && defaults.uplddel &&
                defaults.upldsel && defaults.gohome);
    EXPECT_EQ(defaults.pass, "");
    EXPECT_NE(defaults.Root().find("/Orbilume Server"), std::string::npos) << defaults.Root();

    testsupport::TempDir dir;
    FormServerSettings s;
    s.port = 8080;
    s.root = dir.File("panel root");
    s.pass = FormPassword::Store("abcd1");
    s.monsz = 320;
    s.opensame = true;
    s.valsld = false;
    s.gohome = false;
    s.hosts = "show-pc.example, stage";
    ASSERT_TRUE(s.Write(ref, nullptr));
    struct stat st {};
    EXPECT_EQ(stat((s.root + "/Upload").c_str(), &st), 0);
    const FormServerSettings back = FormServerSettings::Read(ref);
    EXPECT_EQ(back.port, 8080);
    EXPECT_EQ(back.root, s.root);
    EXPECT_EQ(FormPassword::Verify(back.pass, "abcd1"), FormPassword::kMatch);
    EXPECT_EQ(back.monsz, 320u);
    EXPECT_TRUE(back.opensame);
    EXPECT_FALSE(back.valsld);
    EXPECT_FALSE(back.gohome);
    EXPECT_TRUE(back.upldsel);
    EXPECT_EQ(back.HostNames(), (std::vector<std::string>{"show-pc.example", "stage"}));

    // No password removes the entry; out-of-range numbers are clamped.
    s.pass = "";
    ASSERT_TRUE(s.Write(ref, nullptr));
    EXPECT_LT(CParamSet::Find(ref, LString("pass")), 0);
    CParamSet::SetInt(ref, nullptr, LString("port"), 70000);
    CParamSet::SetInt(ref, nullptr, LString("monsz"), 4);
    EXPECT_EQ(FormServerSettings::Read(ref).port, 65535);
    EXPECT_EQ(FormServerSettings::Read(ref).monsz, 32u);
    CRecord::Delete(set);
}

TEST(FormServerSettingsTest, ShowMakesTheFoldersAndOpensTheRoot) {
    testsupport::TempDir dir;
    std::vector<std::string> urls;
    plat::SetURLOpenerFunction(
        [](const std::string& url, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(url);
            return true;
        },
        &urls);
    FormServerSettings s;
    s.root = dir.File("my panel");
    EXPECT_TRUE(s.ShowRoot());
    plat::SetURLOpenerFunction(nullptr, nullptr);
    struct stat st {};
    EXPECT_EQ(stat((s.root + "/Upload").c_str(), &st), 0);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], "file://" + dir.Path() + "/my%20panel");
}

struct FormPageTest : ::testing::Test {
    LAsyncLoop loop;
    testsupport::TempDir root;
    formtest::Documents documents;
    FormServerSettings settings;
    std::unique_ptr<CFormServer> server;
    void SetUp() override {
        settings.root = root.Path();
        server = std::make_unique<CFormServer>(&loop, nullptr, &documents, settings);
        ASSERT_EQ(formtest::Fragments().size(), CFormServer::kFragmentCount);
        server->SetFragments(formtest::Fragments());
        server->SetFormFolder(formtest::FormFolder());
    }
};

TEST_F(FormPageTest, GeneratedPageFollowsTheSettings) {
    const std::string page = server->FormPage();
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("&lt;b&gt;"), std::string::npos);  // a value
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("Blue&#32;sky"), std::string::npos);                   // a scene name
    EXPECT_NE(page.find("<option value=\"1\" selected>"), std::string::npos);  // the chosen item
    EXPECT_NE(page.find("type=\"range\" name=\"/gain\""), std::string::npos);  // kind 1
    EXPECT_NE(page.find("data-kind=\"integer\""), std::string::npos);          // kind 0 without items
    EXPECT_NE(page.find("type=\"file\" name=\"/movie\""), std::string::npos);  // kind 3
    EXPECT_NE(page.find("id=\"monitor-img\""), std::string::npos);
    EXPECT_NE(page.find("/.Cmd"), std::string::npos);
    EXPECT_NE(page.find("</html>"), std::string::npos);
    // A session's token goes into every form's target.
    const std::string token(32, 'f');
    const std::string signed_ = server->FormPage(token);
    EXPECT_EQ(signed_.find("action=\"/.Osceq\""), std::string::npos);
    EXPECT_EQ(signed_.find("action=\"/.Cmd\""), std::string::npos);
    size_t targets = 0;
    for (size_t at = signed_.find("?t=" + token + "\""); at != std::string::npos;
         at = signed_.find("?t=" + token + "\"", at + 1))
        ++targets;
    EXPECT_EQ(targets, 3u);  // scenes, parameters, delete uploads

    settings.valsld = false;
    settings.monimg = false;
    settings.upld = false;
    server->SetSettings(settings);
    const std::string less = server->FormPage();
    EXPECT_EQ(less.find("type=\"range\""), std::string::npos);
    EXPECT_EQ(less.find("id=\"monitor-img\""), std::string::npos);
    EXPECT_EQ(less.find("type=\"file\""), std::string::npos);
    EXPECT_EQ(less.find("/.Cmd"), std::string::npos);              // deleting uploads needs "upld"
    EXPECT_NE(less.find("class=\"uploads\""), std::string::npos);  // "upldsel" still on

    documents.hasDocument = false;
    const std::string empty = server->FormPage();
    EXPECT_EQ(empty.find("class=\"params\""), std::string::npos);
}

TEST_F(FormPageTest, ListsAreEncoded) {
    ASSERT_EQ(mkdir(root.File("Upload").c_str(), 0755), 0);
    root.Write("Upload/b.png", "b");
    root.Write("Upload/a.png", "a");
    EXPECT_EQ(server->UploadList(), "a.png=Upload/a.png&b.png=Upload/b.png");
    root.Write("Upload/c d&e.png", "c");
    EXPECT_EQ(server->UploadList(),
              "a.png=Upload/a.png&b.png=Upload/b.png&c%20d%26e.png=Upload/c%20d%26e.png");
    EXPECT_EQ(server->EntryList(), "/mode=1&/count=3&/gain=0.50&/title=%3Cb%3E%20%26&/movie=");
}

}  // namespace
