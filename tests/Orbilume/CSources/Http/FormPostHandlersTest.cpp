/*
 * Hands form bodies to the post handlers directly, without a server, and checks what they leave
 * behind: files in the Upload folder, messages at the recorder, announced paths, the status and
 * the answer page. Post takes a body through Begin, Feed, Finish, Status and ResponseBody in that
 * order, or leaves out Finish to act as a lost connection. A file field is stored first, then its
 * path is announced, and a message with the path goes out only if the announcement is accepted.
 * All the tests work in a temporary root folder.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CValueProvider.h"
#include "Orbilume/CSources/Http/FormDocumentProvider.h"
#include "Orbilume/CSources/Http/FormPostHandlers.h"
#include "Orbilume/CSources/Http/HttpRequestReader.h"
#include "Platform/Foundation/FileIO.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/OscRecorder.h"

namespace {

// Gives the names in one folder, subfolders included. A folder that does not exist gives an empty
// list, so the checks for "no file" hold whether or not Upload was made.
std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Every file below folder, as paths relative to it.
void Walk(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
    // A folder is entered and adds its name to the prefix, so a file x.png in Upload comes out as
    // "Upload/x.png". Empty folders leave no entry.
    for (const auto& n : List(folder)) {
        struct stat st;
        const std::string path = folder + "/" + n;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            Walk(path, prefix + n + "/", out);
        else
            out.push_back(prefix + n);
    }
}

// A part with boundary B0. Without a file name the parameter is left out, which makes it a text
// field. Names go in as they are, with no escaping, and the last line break belongs to the
// boundary that must follow.
std::string Multipart(const std::string& name, const std::string& fileName, const std::string& data) {
    std::string d = "form-data; name=\"" + name + "\"";
    if (!fileName.empty()) d += "; filename=\"" + fileName + "\"";
    return "--B0\r\nContent-Disposition: " + d + "\r\n\r\n" + data + "\r\n";
}

const char* const kMultipart = "multipart/form-data; boundary=B0";

// The handlers are given the root path and pointers to the recorder and the provider, so those
// members are declared first: members are built in order of declaration and destroyed in reverse.
struct FormPostHandlersTest : ::testing::Test {
    testsupport::TempDir root;
    osctest::OscRecorder listener;
    std::vector<std::string> announced;
    // What the provider answers to an announcement; false stands for a refusal.
    bool announce = true;
    // The function captures nothing and gets the fixture back through its first argument. It notes
    // the text of kHandOther and answers false to every other operation.
    CValueProvider provider{
        this, [](void* self, uint32_t op, void* data) {
            auto* t = static_cast<FormPostHandlersTest*>(self);
            if (op != CValueProvider::kHandOther) return false;
            t->announced.push_back(static_cast<CValueProvider::SObject*>(data)->text.CStr());
            return t->announce;
        }};
    OsceqPostHandler osceq{root.Path(), &listener, &provider};
    CmdPostHandler cmd{root.Path()};

    // Only puts the path together; a test that needs the folder beforehand has to make it.
    std::string Upload() const { return root.Path() + "/Upload"; }

    // The ASSERT leaves just this helper, so the calling test goes on after a failed Begin. The
    // receiver lives until the return, which is when an unfinished upload is given up; callers
    // look at the folder after that.
    void Post(HttpPostHandler& h, const std::string& type, const std::string& body, bool finish = true) {
        auto r = h.Begin(type);
        ASSERT_TRUE(r);
        // In uneven pieces, as a connection hands them out.
        for (size_t at = 0; at < body.size(); at += 1000)
            h.Feed(*r, reinterpret_cast<const uint8_t*>(body.data()) + at,
                   uint32_t(std::min<size_t>(1000, body.size() - at)));
        // Finish needs a place for this, but its value is not checked here.
        std::string redirect;
        if (finish) h.Finish(*r, redirect);
        status = h.Status(*r);
        answer.clear();
        // No body source means an empty answer. Otherwise pieces are read until the count is 0 or
        // negative.
        if (std::unique_ptr<HttpBodySource> body = h.ResponseBody(*r)) {
            const uint8_t* piece = nullptr;
            for (int32_t n; (n = body->NextChunk(&piece)) > 0;)
                answer.append(reinterpret_cast<const char*>(piece), size_t(n));
        }
        // An error comes with a page that says what happened; a success has no body.
        EXPECT_EQ(answer.empty(), status == HttpRequest::kOk) << answer;
    }
    uint8_t status = HttpRequest::kOk;
    std::string answer;
};

// The recorder notes address, type tag and value, so "b=x+y%21" shows up as "b ,s x y!". Bodies
// without any named field send nothing.
TEST_F(FormPostHandlersTest, UrlEncodedFieldsBecomeMessages) {
    listener.addresses = {"a", "b"};
    Post(osceq, "application/x-www-form-urlencoded", "a=1&b=x+y%21");
    EXPECT_EQ(listener.messages, (std::vector<std::string>{"a ,s 1", "b ,s x y!"}));
    listener.messages.clear();
    Post(osceq, "application/x-www-form-urlencoded", "");
    Post(osceq, "application/x-www-form-urlencoded", "&&");
    EXPECT_TRUE(listener.messages.empty());
}

TEST_F(FormPostHandlersTest, FilePartsAreStoredAndAnnounced) {
    listener.addresses = {"/layer/1/opacity", "/layer/1/image"};
    // Bytes that start boundary lines without finishing them, across the pieces handed in.
    std::string png(50000, 'p');
    // Steps of 997 against pieces of 1000 move each pattern 3 bytes further from the cuts, so the
    // cuts meet the patterns at different places. The step is odd, so both patterns take turns.
    // Neither completes "\r\n--B0": one goes on with x, the other with the p of the filling.
    for (size_t at = 7; at + 12 < png.size(); at += 997)
        png.replace(at, 9, at % 2 ? "\r\n--Bx\r\r" : "\r\r\n-\r\n--B");
    Post(osceq, kMultipart,
         Multipart("/layer/1/opacity", "", "0.5") + Multipart("/layer/1/image", "pic.png", png) +
             "--B0--\r\n");
    const std::string stored = Upload() + "/pic.png";
    // Compared inside EXPECT_TRUE, so a mismatch does not print both 50000-byte strings.
    EXPECT_TRUE(root.Read("Upload/pic.png") == png);
    EXPECT_EQ(listener.messages,
              (std::vector<std::string>{"/layer/1/opacity ,s 0.5", "/layer/1/image ,s " + stored}));
    // Only the file is announced; the opacity text goes straight to a message.
    EXPECT_EQ(announced, std::vector<std::string>{stored});
    // The stored file is the only entry, so nothing from the time of writing is left beside it.
    EXPECT_EQ(List(Upload()), std::vector<std::string>{"pic.png"});

    // A refused announcement keeps the file and sends nothing.
    listener.messages.clear();
    announce = false;
    Post(osceq, kMultipart, Multipart("/layer/1/image", "b.png", "b") + "--B0--\r\n");
    EXPECT_EQ(root.Read("Upload/b.png"), "b");
    EXPECT_TRUE(listener.messages.empty());
}

TEST_F(FormPostHandlersTest, PartWithoutANameReachesNoOtherPart) {
    listener.addresses = {"/img", "/t"};
    // Data, length and letter differ from the real file's 100 bytes of 's', so any of it that
    // strayed into another part would show in the stored file or in the message.
    const std::string foreign(20000, 'x');
    // A nameless file part (with and without a file name), then a file and a text field.
    const std::string nameless = "--B0\r\nContent-Disposition: form-data; filename=\"n.bin\"\r\n\r\n" +
                                 foreign + "\r\n--B0\r\nContent-Disposition: form-data\r\n\r\n" + foreign +
                                 "\r\n";
    Post(osceq, kMultipart,
         nameless + Multipart("/img", "small.png", std::string(100, 's')) + nameless +
             Multipart("/t", "", "v") + "--B0--\r\n");
    EXPECT_EQ(root.Read("Upload/small.png"), std::string(100, 's'));
    // n.bin is missing although its part had a file name: without a field name the part is not
    // stored.
    EXPECT_EQ(List(Upload()), std::vector<std::string>{"small.png"});
    EXPECT_EQ(listener.messages, (std::vector<std::string>{"/img ,s " + Upload() + "/small.png", "/t ,s v"}));
}

TEST_F(FormPostHandlersTest, UploadNamesStayInsideTheUploadFolder) {
    struct Case {
        std::string fileName;
        std::string stored;  // empty: skipped
    };
    // The part after the last slash or backslash counts, so "a/.." is refused as ".." and "dir/"
    // as empty. Control characters are refused, and so are names over 255 bytes and names starting
    // with ".upload-". The string with \x01 is put together from two pieces because "\x01b" would
    // be read as the single character 0x1b.
    const Case cases[] = {
        {"../../x.png", "x.png"},
        {"..\\..\\y.png", "y.png"},
        {"/etc/z", "z"},
        {"C:\\Users\\me\\w.png", "w.png"},
        {"..", ""},
        {"a/..", ""},
        {"a/.", ""},
        {"dir/", ""},
        {std::string("a\x01") + "b", ""},
        {"a\x7f", ""},
        {std::string(256, 'n'), ""},
        {std::string(255, 'n'), std::string(255, 'n')},
        {".upload-a1B2c3", ""},  // the name of an upload being stored
        {"x/.upload-", ""},
        {".upload", ".upload"},
        {"<b>.png", "<b>.png"},
    };
    listener.addresses = {"/f"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        listener.messages.clear();
        Post(osceq, kMultipart, Multipart("/f", c.fileName, "data") + "--B0--\r\n");
        std::vector<std::string> files;
        // Searches from the root and not from Upload, so a file stored next to the Upload folder
        // is found too.
        Walk(root.Path(), "", files);
        if (c.stored.empty()) {
            EXPECT_TRUE(listener.messages.empty());
            // The streamed text is evaluated only when the check fails, so front is not called on
            // an empty list.
            EXPECT_TRUE(files.empty()) << files.front();
            // Refused, and the answer says so.
            EXPECT_EQ(status, HttpRequest::kBadRequest);
            EXPECT_NE(answer.find("cannot be stored"), std::string::npos) << answer;
        } else {
            EXPECT_EQ(status, HttpRequest::kOk);
            // Holds for exactly one file because the uploads are deleted at the end of each round.
            EXPECT_EQ(files, std::vector<std::string>{"Upload/" + c.stored});
            EXPECT_EQ(listener.messages, std::vector<std::string>{"/f ,s " + Upload() + "/" + c.stored});
        }
        (void)CmdPostHandler::DeleteUploads(root.Path());
    }
}

TEST_F(FormPostHandlersTest, BodiesCutShortLeaveNoFile) {
    listener.addresses = {"/f"};
    const std::string part = Multipart("/f", "big.bin", std::string(100000, 'b'));
    // The connection ended inside the part: the receiver goes without Finish.
    Post(osceq, kMultipart, part.substr(0, 60000), false);
    EXPECT_TRUE(List(Upload()).empty());
    // The body ended without the boundary after the part.
    Post(osceq, kMultipart, part.substr(0, part.size() - 2));
    EXPECT_TRUE(List(Upload()).empty());
    EXPECT_TRUE(listener.messages.empty());
}

// A multipart body that cannot be read whole is answered 400 with a page that says why, never
// "204 No Content." as if it had been stored.
TEST_F(FormPostHandlersTest, MalformedMultipartIsAnsweredWithWhy) {
    listener.addresses = {"/f"};
    // The body is closed properly and is wrong only in its head, which the padding line makes far
    // longer than the 16 KiB named in the answer.
    const std::string longHead =
        "--B0\r\nContent-Disposition: form-data; name=\"/f\"; filename=\"h.bin\"\r\nX-Pad: " +
        std::string(100 * 1024, 'p') + "\r\n\r\ndata\r\n--B0--\r\n";
    // The cut at 50 falls inside the part's head: 6 bytes of boundary line, then 44 of the
    // disposition line up to "; f". In the last case the body is whole but the type names no
    // boundary; Begin must still return a receiver, so that the status can carry the error.
    const struct {
        const char* what;
        const char* type;
        std::string body;
        const char* why;
    } cases[] = {
        {"no closing boundary", kMultipart, Multipart("/f", "a.bin", "abc"), "closing boundary"},
        {"cut inside a part", kMultipart, Multipart("/f", "a.bin", "abc").substr(0, 50), "closing boundary"},
        {"part head of 100 KiB", kMultipart, longHead, "longer than 16 KiB"},
        {"no boundary", "multipart/form-data", Multipart("/f", "a.bin", "abc") + "--B0--\r\n", "boundary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Post(osceq, c.type, c.body);
        EXPECT_EQ(status, HttpRequest::kBadRequest);
        EXPECT_NE(answer.find(c.why), std::string::npos) << answer;
        EXPECT_TRUE(List(Upload()).empty());
    }
    // Checked once for all the cases, as none of them may send anything.
    EXPECT_TRUE(listener.messages.empty());
    // Whole, it is stored and answered with no content.
    Post(osceq, kMultipart, Multipart("/f", "a.bin", "abc") + "--B0--\r\n");
    EXPECT_EQ(status, HttpRequest::kOk);
    EXPECT_EQ(root.Read("Upload/a.bin"), "abc");
}

TEST_F(FormPostHandlersTest, FailedWriteRemovesTheFileAndSendsNothing) {
    listener.addresses = {"/f", "/g"};
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process; only when it is ignored does the write
    // return an error that the handler can deal with.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so it can be raised again without special rights.
    rlimit small = old;
    small.rlim_cur = 20000;  // writes beyond fail with EFBIG, as on a full disk
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Post(osceq, kMultipart,
         Multipart("/f", "big.bin", std::string(100000, 'b')) + Multipart("/g", "", "after") + "--B0--\r\n");
    // The limit holds for the whole process, so it is put back before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(List(Upload()).empty());
    // The text field after the failed file is still delivered, though the answer as a whole is a
    // server error.
    EXPECT_EQ(listener.messages, std::vector<std::string>{"/g ,s after"});
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(status, HttpRequest::kServerError);
    EXPECT_NE(answer.find("could not be stored"), std::string::npos) << answer;
}

TEST_F(FormPostHandlersTest, OpenHandsOnlyUploadedShowsToTheOpener) {
    std::vector<std::string> opened;
    // Stands in for the application: it notes each path it is asked to open and reports success.
    CmdPostHandler opener(root.Path(), [&](const std::string& path) {
        opened.push_back(path);
        return int(FormDocumentProvider::kOpened);
    });
    ASSERT_EQ(mkdir(Upload().c_str(), 0755), 0);
    root.Write("Upload/x.obm", "doc");
    root.Write("Upload/x.html", "<p>");
    // This show exists but lies outside Upload, so "../y.obm", plain or with escapes, is refused
    // for its place and not because it is missing.
    root.Write("y.obm", "doc");
    // A folder with the right ending, which must not be taken for a show.
    ASSERT_EQ(mkdir((Upload() + "/d.obm").c_str(), 0755), 0);
    Post(opener, "application/x-www-form-urlencoded",
         "open=x.html&open=../y.obm&open=%2E%2E%2Fy.obm&open=d.obm&open=none.obm&open=&open=x.obm");
    // x.obm comes last in the body, so the refusals before it do not stop the later fields. The
    // opener gets the full path, not the name that was sent.
    EXPECT_EQ(opened, std::vector<std::string>{Upload() + "/x.obm"});
}

TEST_F(FormPostHandlersTest, DeleteUploadsEmptiesTheFolderAndKeepsFolders) {
    ASSERT_TRUE(plat::MakeFolders(Upload() + "/sub"));
    root.Write("Upload/a.png", "a");
    root.Write("Upload/b.png", "b");
    root.Write("keep.txt", "k");
    // The word counts only as the value of the field cmd; under another name, or with another
    // value in cmd, nothing is deleted.
    Post(cmd, "application/x-www-form-urlencoded", "cmd=other&x=delupload");
    EXPECT_EQ(List(Upload()), (std::vector<std::string>{"a.png", "b.png", "sub"}));
    // The command is found as a multipart field too, behind a file part that spans many pieces.
    Post(cmd, kMultipart,
         Multipart("f", "ignored.bin", std::string(40000, 'x')) + Multipart("cmd", "", "delupload") +
             "--B0--\r\n");
    // Only the files directly in Upload go; the subfolder stays, and so does the file beside
    // Upload.
    EXPECT_EQ(List(Upload()), std::vector<std::string>{"sub"});
    EXPECT_EQ(root.Read("keep.txt"), "k");
}

}  // namespace
