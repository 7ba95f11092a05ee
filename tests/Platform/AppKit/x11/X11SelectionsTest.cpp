/*
 * Checks how text, raw data and file paths cross between the pasteboards and X11 selections, in
 * both directions. The plain conversions are tested on their own; the rest runs against a private
 * Xvfb server. xclip and xsel play the other program there, and two hand-written owners, each on
 * its own thread and display connection, send increments with misleading size hints, transfers
 * that break off, and 32-bit items. A paste test reads the change count, lets the other side take
 * the selection, turns the event loop until the wanted type shows up, and then pastes.
 */
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/x11/X11Backend.h"
#include "Platform/AppKit/x11/X11SelectionData.h"
#include "Platform/AppKit/x11/X11Selections.h"
#include "Platform/Foundation/Clock.h"
#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/loops/EventLoopWait.h"
#include "tests/support/x11/XvfbServer.h"

namespace {

using plat::Application;
using plat::Pasteboard;
using plat::x11::X11Backend;

TEST(X11SelectionText, Latin1AndUriLists) {
    // Latin-1 has no room for what lies above U+00FF, so such a character becomes one question
    // mark however many bytes it takes in UTF-8. The literals are split before an "e" because the
    // compiler would otherwise read that letter as another digit of the hex escape.
    struct Case {
        const char* utf8;
        const char* latin1;
    } cases[] = {
        {"plain", "plain"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "Gr\xfc\xdf"
         "e"},
        {"\xe2\x82\xac 5", "? 5"},    // outside Latin-1
        {"\xf0\x9f\x8e\xb5!", "?!"},  // four bytes, one character
        {"cut \xc3", "cut ?"},        // a broken sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::x11::Utf8ToLatin1(c.utf8), c.latin1) << c.utf8;
    }
    // The way back widens a byte above 0x7F to two: 0xFC gives 0xC0 | (0xFC >> 6) = 0xC3 and 0x80
    // | (0xFC & 0x3F) = 0xBC.
    EXPECT_EQ(plat::x11::Latin1ToUtf8("Gr\xfc\xdf"
                                      "e"),
              "Gr\xc3\xbc\xc3\x9f"
              "e");
    // The comment line and the blank line are dropped, a line may end in CRLF or in LF alone, and
    // the %20 stays escaped: decoding is not this function's part.
    EXPECT_EQ(plat::x11::ParseUriList("# comment\r\nfile:///a%20b\r\n\r\nfile:///c\n"),
              (std::vector<std::string>{"file:///a%20b", "file:///c"}));
}

// The clipboard and primary selection against xclip and xsel on a private server.
class X11SelectionsTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
    // possibly with a null backend. The backend is installed with SetBackend before it is started.
    void SetUp() override {
        if (!testsupport::HaveProgram("xclip")) GTEST_SKIP() << "xclip is not installed";
        ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
        backend = X11Backend::Open(server.Display().c_str());
        ASSERT_NE(backend, nullptr);
        plat::SetBackend(backend.get());
        ASSERT_TRUE(backend->Start());
    }
    // The platform's pointer is cleared before the object behind it is destroyed. The application
    // is shared by the whole process, so events left in its queue would otherwise reach the next
    // test.
    void TearDown() override {
        plat::SetBackend(nullptr);
        backend.reset();
        Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    }
    // Runs an X client while the event loop turns; its output, or "(failed)".
    std::string Client(const std::string& command, const std::string& input = {}) {
        // The client runs beside the test instead of being waited for with a blocking call. When
        // it asks for a selection this process owns, the answer has to come from here, and a
        // blocked test would leave both sides waiting.
        testsupport::BackgroundCommand c("DISPLAY=" + server.Display() + " " + command, input);
        int status = -1;
        // The status is looked at after the wait succeeds. A timeout and a nonzero exit both end
        // as "(failed)", which is how a refused target shows in the tests below.
        if (!testsupport::TakeEventsUntil(
                10, [&] { return c.Done(&status); }, 0.01) ||
            status != 0)
            return "(failed)";
        return c.Output();
    }
    // Waits until another program's types reached the pasteboard.
    bool Offered(Pasteboard* pb, int64_t before, const char* type) {
        // Both conditions are needed: the type alone may still be there from earlier contents, and
        // a moved count alone does not say that this type came with the change. The caller must
        // read the count before the other program takes the selection.
        return testsupport::TakeEventsUntil(
            5, [&] { return pb->ChangeCount() != before && pb->HasType(type); }, 0.01);
    }

    // Declared before the backend, so it is destroyed after it. The fixture is built anew for
    // every test, which gives each one a server with no selection owner left over.
    testsupport::XvfbServer server{"640x480x24"};
    std::unique_ptr<X11Backend> backend;
};

TEST_F(X11SelectionsTest, LargeDataGoesBothWaysInIncrements) {
    // 9437184 + 4099 = 9441283 bytes, which is 2305 blocks of 4096 and 3 bytes more, so a transfer
    // in round chunks ends with a partial one.
    std::string big((9 << 20) + 4099, '\0');
    // The letters step by 7 and shift by one more every 4096 bytes, so blocks moved or repeated do
    // not match. At i = 4096 the sum is 28672 + 1, which leaves 21 modulo 26 and gives 'v';
    // without the shift it would be 'u'.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7 + i / 4096) % 26);
    Pasteboard* pb = Pasteboard::General();
    const int64_t before = pb->ChangeCount();
    // The result is not looked at: whether xclip took the selection shows in the wait that
    // follows.
    Client("xclip -selection clipboard -i", big);
    ASSERT_TRUE(Offered(pb, before, Pasteboard::kTypeString));
    std::string pasted;
    ASSERT_TRUE(pb->StringForType(Pasteboard::kTypeString, &pasted));
    EXPECT_EQ(pasted.size(), big.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 9 MB.
    EXPECT_TRUE(pasted == big);

    // Ours, read by xclip: more than one request holds.
    pb->DeclareTypes({Pasteboard::kTypeString}, nullptr);
    std::string ours = big;
    // The pattern holds lowercase letters and nothing else, so this one byte tells our text from
    // the one xclip offered before. Serving the old contents would fail the comparison.
    ours[12345] = '#';
    ASSERT_TRUE(pb->SetString(ours));
    const std::string read = Client("xclip -selection clipboard -o");
    EXPECT_EQ(read.size(), ours.size());
    EXPECT_TRUE(read == ours);
}

TEST_F(X11SelectionsTest, TextOfferedOnlyAsStringIsReadAsLatin1) {
    Pasteboard* pb = Pasteboard::General();
    const int64_t before = pb->ChangeCount();
    // With STRING as the one text type on offer, the pasteboard cannot fall back on UTF8_STRING
    // and has to convert. The bytes given here are Latin-1: 0xB5 must come back as 0xC2 0xB5.
    Client("xclip -selection clipboard -i -t STRING",
           "Gr\xfc\xdf"
           "e \xb5");
    ASSERT_TRUE(Offered(pb, before, Pasteboard::kTypeString));
    std::string pasted;
    ASSERT_TRUE(pb->StringForType(Pasteboard::kTypeString, &pasted));
    EXPECT_EQ(pasted,
              "Gr\xc3\xbc\xc3\x9f"
              "e \xc2\xb5");
}

// Another program's answer to a request: the data is in the property asked for.
XEvent SelectionReply(const XSelectionRequestEvent& r) {
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    // The time, selection and target are echoed from the request, which lets the requestor match
    // the answer to what it asked.
    reply.xselection.time = r.time;
    // Naming the property says the data is there. A caller that refuses the target overwrites this
    // with None before sending.
    reply.xselection.property = r.property;
    return reply;
}

// Another program that owns CLIPBOARD, offers UTF8_STRING and sends it in increments, announced
// with a size (a lower bound: it may be short of the whole, or left out). Whole, it sends every
// chunk and the empty one that ends the transfer; otherwise one chunk, then nothing more (stalled)
// or it disconnects (vanished).
class IncrOwner {
public:
    enum class Ending { kWhole, kStalls, kVanishes };
    // A negative size hint announces the transfer without a size. The hint is independent of the
    // chunks, so it can contradict what is really sent.
    IncrOwner(const std::string& display, Ending ending, long sizeHint = 1 << 20, int chunkCount = 1)
        : fEnding(ending), fHint(sizeHint) {
        // Chunk i has 65536 + 7 * i bytes of one letter: 65536 of 'a', 65543 of 'b', and so on.
        // The different lengths and letters make a lost, repeated or misplaced chunk visible.
        for (int i = 0; i < chunkCount; ++i) fChunks.emplace_back(65536 + 7 * size_t(i), char('a' + i % 26));
        // Started last, once the chunks are filled: the thread reads them without a lock, and
        // nothing changes them afterwards.
        fThread = std::thread([this, display] { Run(display); });
    }
    // The thread sees the flag on its next turn of the loop, about 2 ms later. Joining also works
    // when Run has already returned, after vanishing or when the display did not open.
    ~IncrOwner() {
        fStop = true;
        fThread.join();
    }
    // What the whole transfer holds.
    std::string Whole() const {
        std::string all;
        for (const std::string& c : fChunks) all += c;
        return all;
    }
    // Counts the writes made after the announcement, the empty closing one included. Atomic
    // because the owner's thread raises it while the test reads it.
    std::atomic<int> chunks{0};

private:
    // The connection is opened, used and closed on this thread, so no Xlib call here shares a
    // display with the backend's.
    void Run(const std::string& name) {
        ::Display* d = XOpenDisplay(name.c_str());
        if (!d) return;
        // Never mapped: a selection needs a window as its owner, not one that can be seen.
        const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), targets = XInternAtom(d, "TARGETS", False),
                   utf8 = XInternAtom(d, "UTF8_STRING", False), incr = XInternAtom(d, "INCR", False);
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        ::Window requestor = 0;
        Atom property = 0;
        while (!fStop) {
            // XNextEvent blocks on an empty queue, so it is called while XPending reports events.
            // Otherwise the loop could not notice fStop.
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent reply = SelectionReply(r);
                    if (r.target == targets) {
                        // Xlib wants format-32 data as an array of longs, and Atom is an unsigned
                        // long, so the list can be passed as it stands.
                        const Atom list[] = {targets, utf8};
                        XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(list), 2);
                    } else if (r.target == utf8) {
                        // The requestor asks for each chunk by deleting the property. Its
                        // deletions must be selected before the INCR announcement is written, or
                        // the first one could pass unseen and the transfer would never begin.
                        XSelectInput(d, r.requestor, PropertyChangeMask);
                        // For a negative hint the property gets the type INCR and no items. The
                        // requestor still learns that increments follow, but not how many bytes to
                        // expect.
                        XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(&fHint), fHint < 0 ? 0 : 1);
                        requestor = r.requestor;
                        property = r.property;
                    } else {
                        reply.xselection.property = None;
                    }
                    // Sent after the property is written, because the requestor reads the property
                    // as soon as this arrives.
                    XSendEvent(d, r.requestor, False, 0, &reply);
                    XFlush(d);
                } else if (e.type == PropertyNotify && e.xproperty.window == requestor &&
                           e.xproperty.atom == property && e.xproperty.state == PropertyDelete &&
                           (fEnding == Ending::kWhole ? chunks <= int(fChunks.size()) : chunks == 0)) {
                    // After the last chunk, the empty one.
                    const std::string chunk = chunks < int(fChunks.size()) ? fChunks[size_t(chunks)] : "";
                    // Counted before the requestor can have it: the test reads the count as soon as
                    // the transfer ends.
                    ++chunks;
                    // With nine chunks, the first nine deletions send chunks 0 to 8. The tenth
                    // finds the count at 9, which still passes the test above, and sends zero
                    // bytes to end the transfer. An eleventh finds 10 and is ignored. The other
                    // endings answer the first deletion alone.
                    XChangeProperty(d, requestor, property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(chunk.data()), int(chunk.size()));
                    XFlush(d);
                    // The chunk is flushed first, so the requestor has data in hand when the
                    // connection closes and takes the owner's window with it.
                    if (fEnding == Ending::kVanishes) {
                        XCloseDisplay(d);
                        return;
                    }
                }
            }
            usleep(2000);
        }
        XCloseDisplay(d);
    }

    const Ending fEnding;
    const long fHint;
    std::vector<std::string> fChunks;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

TEST_F(X11SelectionsTest, IncrementsArriveWholeWhateverSizeTheyAnnounce) {
    Pasteboard* pb = Pasteboard::General();
    constexpr int kChunks = 9;
    // The extra bytes are 7 * (0 + 1 + ... + 8) = 7 * 36 = 252, so the whole is 589824 + 252 =
    // 590076.
    const long whole = kChunks * 65536 + 7 * (kChunks - 1) * kChunks / 2;
    struct Case {
        const char* name;
        long hint;
    } cases[] = {
        {"exact", whole},
        {"short of the whole", 1000},
        {"left out", -1},
        {"zero", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t before = pb->ChangeCount();
        // Lives for one case. Its destructor joins the thread and closes the connection, so the
        // next case starts with a new owner and a count of zero.
        IncrOwner owner(server.Display(), IncrOwner::Ending::kWhole, c.hint, kChunks);
        ASSERT_TRUE(Offered(pb, before, Pasteboard::kTypeString));
        std::string pasted;
        ASSERT_TRUE(pb->StringForType(Pasteboard::kTypeString, &pasted));
        EXPECT_EQ(pasted.size(), size_t(whole));
        EXPECT_TRUE(pasted == owner.Whole());
        // Nine chunks and the empty one: the requestor must have gone on deleting the property
        // until the end, even where the announced size was reached long before.
        EXPECT_EQ(owner.chunks, kChunks + 1);
    }
}

// Another program that owns CLIPBOARD and offers one type of 32-bit items (format 32).
class WordsOwner {
public:
    static constexpr const char* kType = "application/x-orbilume-words";
    WordsOwner(const std::string& display, std::vector<uint32_t> words) : fWords(std::move(words)) {
        fThread = std::thread([this, display] { Run(display); });
    }
    ~WordsOwner() {
        fStop = true;
        fThread.join();
    }

private:
    void Run(const std::string& name) {
        ::Display* d = XOpenDisplay(name.c_str());
        if (!d) return;
        const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), targets = XInternAtom(d, "TARGETS", False),
                   words = XInternAtom(d, kType, False);
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        while (!fStop) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type != SelectionRequest) continue;
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply = SelectionReply(r);
                // Xlib takes format-32 items as longs and sends 4 bytes of each.
                if (r.target == targets) {
                    // The 0 between the two real entries is None, no valid target. The reader has
                    // to get past it to find the type that follows.
                    const long list[] = {long(targets), 0, long(words)};
                    XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list), 3);
                } else if (r.target == words) {
                    // Each 32-bit word is widened to a long, as Xlib requires. Passing fWords
                    // directly would make Xlib read beyond the vector where long has 8 bytes.
                    const std::vector<long> items(fWords.begin(), fWords.end());
                    XChangeProperty(d, r.requestor, r.property, words, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(items.data()), int(items.size()));
                } else {
                    reply.xselection.property = None;
                }
                XSendEvent(d, r.requestor, False, 0, &reply);
                XFlush(d);
            }
            usleep(2000);
        }
        XCloseDisplay(d);
    }

    std::vector<uint32_t> fWords;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

// The items arrive as the owner sent them, 4 bytes each (Xlib's copy holds them as longs).
TEST_F(X11SelectionsTest, ThirtyTwoBitItemsArriveAsTheOwnerSentThem) {
    Pasteboard* pb = Pasteboard::General();
    const int64_t before = pb->ChangeCount();
    // The second word has its top bit set, so sign extension or leftover padding from the longs
    // would show in the bytes.
    WordsOwner owner(server.Display(), {0x01020304u, 0xFFFEFDFCu});
    ASSERT_TRUE(Offered(pb, before, WordsOwner::kType));
    std::vector<uint8_t> got;
    ASSERT_TRUE(pb->DataForType(WordsOwner::kType, &got));
    const uint32_t sent[] = {0x01020304u, 0xFFFEFDFCu};
    const auto* bytes = reinterpret_cast<const uint8_t*>(sent);
    // Two items must give 8 bytes in the host's order, on a little-endian machine 04 03 02 01 FC
    // FD FE FF. A plain copy of Xlib's longs would give 16 bytes on a 64-bit system.
    EXPECT_EQ(got, std::vector<uint8_t>(bytes, bytes + sizeof sent));
}

TEST_F(X11SelectionsTest, TransfersThatStallOrWhoseOwnerVanishesEndWithoutData) {
    Pasteboard* pb = Pasteboard::General();
    for (IncrOwner::Ending ending : {IncrOwner::Ending::kStalls, IncrOwner::Ending::kVanishes}) {
        SCOPED_TRACE(ending == IncrOwner::Ending::kVanishes ? "vanished" : "stalled");
        const int64_t before = pb->ChangeCount();
        IncrOwner owner(server.Display(), ending);
        ASSERT_TRUE(Offered(pb, before, Pasteboard::kTypeString));
        // Filled beforehand to show that a failed paste leaves the caller's string alone, with no
        // partial chunk in it.
        std::string pasted = "unchanged";
        EXPECT_FALSE(pb->StringForType(Pasteboard::kTypeString, &pasted));
        EXPECT_EQ(pasted, "unchanged");
        // One chunk did go out, so the paste failed in the middle of a transfer and not because
        // the request was refused.
        EXPECT_EQ(owner.chunks, 1);
    }
    // A whole transfer still arrives afterwards.
    const int64_t before = pb->ChangeCount();
    Client("xclip -selection clipboard -i", "after");
    ASSERT_TRUE(Offered(pb, before, Pasteboard::kTypeString));
    std::string pasted;
    ASSERT_TRUE(pb->StringForType(Pasteboard::kTypeString, &pasted));
    EXPECT_EQ(pasted, "after");
}

TEST_F(X11SelectionsTest, TargetsNameTheTextAndTheApplicationsOwnTypes) {
    Pasteboard* pb = Pasteboard::General();
    pb->DeclareTypes({Pasteboard::kTypeString, "TSCP"}, nullptr);
    ASSERT_TRUE(pb->SetString("row"));
    // Holds a zero and a 255, so the data survives neither a C string, which would end after 3
    // bytes, nor a conversion as UTF-8 text.
    const uint8_t rows[] = {1, 2, 3, 0, 255};
    ASSERT_TRUE(pb->SetData("TSCP", rows, sizeof rows));
    const std::string targets = Client("xclip -selection clipboard -o -t TARGETS");
    for (const char* t :
         {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TSCP"})
        EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
    // The length is given because the zero byte would otherwise end the expected string early.
    EXPECT_EQ(Client("xclip -selection clipboard -o -t TSCP"),
              std::string(reinterpret_cast<const char*>(rows), 5));
    // Latin-1 for STRING; unknown targets are refused.
    pb->DeclareTypes({Pasteboard::kTypeString}, nullptr);
    ASSERT_TRUE(
        pb->SetString("Gr\xc3\xbc\xc3\x9f"
                      "e"));
    EXPECT_EQ(Client("xclip -selection clipboard -o -t STRING"),
              "Gr\xfc\xdf"
              "e");
    // Nothing declared this type, so the request is refused and xclip exits with an error.
    EXPECT_EQ(Client("xclip -selection clipboard -o -t image/png"), "(failed)");

    // Another program's own type reaches the pasteboard under its name and pastes.
    const int64_t before = pb->ChangeCount();
    Client("xclip -selection clipboard -i -t TSCP", "\x01\x02rows");
    ASSERT_TRUE(Offered(pb, before, "TSCP"));
    std::vector<uint8_t> data;
    ASSERT_TRUE(pb->DataForType("TSCP", &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "\x01\x02rows");
    // xclip has taken the clipboard, so the backend must have noticed that it lost the ownership
    // it held earlier in the test.
    EXPECT_FALSE(backend->Selections()->Owns(true));
}

TEST_F(X11SelectionsTest, TheSelectionPasteboardIsThePrimarySelection) {
    if (!testsupport::HaveProgram("xsel")) GTEST_SKIP() << "xsel is not installed";
    Pasteboard* sel = Pasteboard::Selection();
    sel->DeclareTypes({Pasteboard::kTypeString}, nullptr);
    ASSERT_TRUE(sel->SetString("selected words"));
    // In xsel, -p names the primary selection and -b the clipboard. Text set on the selection
    // pasteboard must appear in the first and stay out of the second.
    EXPECT_EQ(Client("xsel -p -o"), "selected words");
    // The clipboard is another selection.
    EXPECT_NE(Client("xsel -b -o"), "selected words");

    const int64_t before = sel->ChangeCount();
    Client("xsel -p -i", "from xsel");
    ASSERT_TRUE(Offered(sel, before, Pasteboard::kTypeString));
    std::string text;
    ASSERT_TRUE(sel->StringForType(Pasteboard::kTypeString, &text));
    EXPECT_EQ(text, "from xsel");
}

TEST_F(X11SelectionsTest, FileUrlsTravelAsUriLists) {
    Pasteboard* pb = Pasteboard::General();
    pb->DeclareTypes({Pasteboard::kTypeFileURL}, nullptr);
    ASSERT_TRUE(pb->SetFileURLs({"/tmp/a b.obm", "/tmp/c.png"}));
    const std::string list = Client("xclip -selection clipboard -o -t text/uri-list");
    EXPECT_NE(list.find("file:///tmp/a%20b.obm"), std::string::npos) << list;
    EXPECT_NE(list.find("file:///tmp/c.png"), std::string::npos) << list;

    const int64_t before = pb->ChangeCount();
    Client("xclip -selection clipboard -i -t text/uri-list", "file:///srv/show.obm\r\n");
    ASSERT_TRUE(Offered(pb, before, Pasteboard::kTypeFileURL));
    std::vector<std::string> paths;
    ASSERT_TRUE(pb->FileNames(&paths));
    // The scheme and the CRLF are gone, which leaves the path alone.
    EXPECT_EQ(paths, (std::vector<std::string>{"/srv/show.obm"}));
}

}  // namespace
