// The operation panel's access checks (Host, session cookie, Basic password, the panel's token and
// origin headers) and routes, over requests on connections without sockets, against a root folder
// holding a page, a show with its page and an upload. The first byte: bit 0 sets the password
// "secret", bits 1-2 the number of connections the rest is dealt to. Checks: with a password, no
// client that never got a session cookie gets a 200 answer, opens a show or stores an upload;
// without one, no post opens or stores anything (posts need a password). Password checks run on
// the server's checking thread: the driver waits for them.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Orbilume/CSources/Http/FormPassword.h"
#include "Orbilume/CSources/Http/FormServer.h"

namespace {

class Documents : public FormDocumentProvider {
public:
    std::vector<std::string> opened;
    bool HasDocument() const override { return false; }
    int OpenDocument(const std::string& path) override {
        opened.push_back(path);
        return kOpened;
    }
    bool IsOpen(const std::string& path) const override { return !opened.empty() && opened.back() == path; }
    void FormEntries(std::vector<FormEntry>& out) const override {
        out.push_back({1, "/gain", "Gain", "0.5", "0", "1", {}});
    }
    void Scenes(std::vector<FormScene>& out) const override { out.push_back({0, "One"}); }
};

std::string MakeRoot() {
    std::string dir = "/tmp/orbilume-panel-fuzz-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/Upload").c_str(), 0700);
    std::ofstream(dir + "/page.html") << "<p>page</p>";
    std::ofstream(dir + "/show.obm") << "<show/>";
    std::ofstream(dir + "/show.html") << "<p>show</p>";
    std::ofstream(dir + "/picture.png") << "png";
    std::ofstream(dir + "/Upload/old.obm") << "<show/>";
    return dir;
}

// Files in the upload folder other than the one made above.
size_t NewUploads(const std::string& root) {
    size_t n = 0;
    if (DIR* d = opendir((root + "/Upload").c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == ".." || name == "old.obm") continue;
            ++n;
            unlink((root + "/Upload/" + name).c_str());
        }
        closedir(d);
    }
    return n;
}

const std::string& Root() {
    static const std::string root = MakeRoot();
    static const bool cleaned = [] {
        std::atexit([] {
            (void)NewUploads(Root());
            for (const char* f : {"/page.html", "/show.obm", "/show.html", "/picture.png", "/Upload/old.obm"})
                unlink((Root() + f).c_str());
            rmdir((Root() + "/Upload").c_str());
            rmdir(Root().c_str());
        });
        return true;
    }();
    (void)cleaned;
    return root;
}

const std::string& StoredPassword() {
    static const std::string stored = FormPassword::Store("secret");
    return stored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 15) return 0;
    const bool password = data[0] & 1;
    const size_t count = 1 + (data[0] >> 1 & 3);
    uint32_t seed = data[0] * 2654435761u + 1;
    ++data;
    --size;
    LAsyncLoop loop;
    Documents documents;
    FormServerSettings settings;
    settings.root = Root();
    settings.pass = password ? StoredPassword() : std::string();
    std::string output;
    {
        CFormServer server(&loop, nullptr, &documents, settings);
        server.SetFragments(std::vector<std::string>(CFormServer::kFragmentCount, "<%0>"));
        std::vector<HttpConnection*> connections;
        for (size_t i = 0; i < count; ++i) connections.push_back(server.OpenDetached());
        size_t at = 0;
        int waits = 0;
        for (int turns = 0; turns < 1 << 16; ++turns) {
            bool moved = false;
            for (HttpConnection* c : connections) {
                if (c->IsClosed()) continue;
                if (c->IsWriting()) {
                    output += c->Output();
                    server.WriteDone(*c);
                    moved = true;
                    continue;
                }
                if (c->Unread() == 0 && at < size) {
                    seed = seed * 1103515245u + 12345u;
                    const size_t piece = 1 + (seed >> 16) % 256;
                    at += server.Deliver(*c, data + at, uint32_t(std::min(piece, size - at)));
                    moved = true;
                }
            }
            if (moved) continue;
            // A password is checked on the checker's thread; the request goes on once it is done.
            bool checking = false;
            for (HttpConnection* c : connections)
                if (!c->IsClosed() && c->Request().passwordCheck) {
                    checking = true;
                    if (c->Request().passwordCheck->state.load() != PasswordCheck::kPending) server.Run(*c);
                }
            if (!checking || ++waits > 20000) break;  // a generous guard: 20 s
            usleep(1000);
        }
    }
    const size_t uploads = NewUploads(Root());
    bool postOpened = false;
    for (const std::string& path : documents.opened)
        if (path.find("/Upload/") != std::string::npos) postOpened = true;
    if (password && output.find("Set-Cookie: panelsid=") == std::string::npos) {
        if (output.find(" 200 OK") != std::string::npos || !documents.opened.empty() || uploads) std::abort();
    }
    if (!password && (postOpened || uploads)) std::abort();
    return 0;
}
