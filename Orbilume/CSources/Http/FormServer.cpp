/*
 * Answers the panel's HTTP requests: pages and files of a root folder, uploads as downloads, lists
 * of fields and uploads, and an image of the show. A request can first be tried by RouteOnThread,
 * which takes plain files when no password is set; what it declines goes through Route on the main
 * thread, where sessions, passwords and the documents live. Admit settles the password, Authorize
 * ties the request to a session, and FromPanel judges whether a request came from the panel's own
 * page, which decides whether a post is taken or a show switched. Settings shared by both threads
 * are guarded by fThreadMutex, while the root folder and its descriptor stay as the constructor
 * set them until the server has stopped.
 */
#include "Orbilume/CSources/Http/FormServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Orbilume/CSources/Http/FormHtml.h"
#include "Orbilume/CSources/Http/HttpHost.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileIO.h"
#include "Platform/Foundation/StandardFolders.h"
#include "Platform/Foundation/URLOpener.h"

#ifndef ORBILUME_PANEL_HOMEPAGE
// The build can define this address itself; NotFoundPage writes its link only when the text is not
// empty.
#define ORBILUME_PANEL_HOMEPAGE ""
#endif

namespace {

// These constants are complete header lines ending in CRLF, so they can be appended to a header
// block as they are.
constexpr const char* kNoCache = "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\n";
constexpr const char* kHtmlType = "Content-Type: text/html; charset=utf-8\r\n";
constexpr const char* kTextType = "Content-Type: text/plain; charset=utf-8\r\n";
// The post handlers store under <root>/Upload too, so this name has to stay the same as theirs.
constexpr const char* kUploadFolder = "Upload";

// A regular file that is no link.
bool IsPlainFile(const std::string& path) {
    // lstat looks at the entry itself, so a link to a regular file is judged as a link and
    // refused.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns the text after the last dot, without the dot and in the case it was written. A dot
// before the last slash belongs to a folder: "/a.b/c" has no extension, while "/a.b/c.obm" gives
// "obm".
std::string Extension(const std::string& file) {
    const size_t slash = file.rfind('/');
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return file.substr(dot + 1);
}

// Takes off the extension and its dot: "a/show.html" has 11 characters, less 4 and 1 leaves
// "a/show". A name ending in a dot counts as having no extension and keeps the dot.
std::string WithoutExtension(const std::string& file) {
    const std::string ext = Extension(file);
    return ext.empty() ? file : file.substr(0, file.size() - ext.size() - 1);
}

// The comparison is exact, so "PNG" finds nothing. Null means the type is not listed, and the
// callers then add no Content-Type line.
const char* ContentType(const std::string& ext) {
    static const struct {
        std::string_view ext;
        const char* type;
    } kTypes[] = {{"html", "text/html; charset=utf-8"},
                  {"htm", "text/html; charset=utf-8"},
                  {"css", "text/css"},
                  {"js", "text/javascript"},
                  {"png", "image/png"},
                  {"jpg", "image/jpeg"},
                  {"jpeg", "image/jpeg"},
                  {"svg", "image/svg+xml"},
                  {"txt", "text/plain; charset=utf-8"}};
    for (const auto& t : kTypes)
        if (ext == t.ext) return t.type;
    return nullptr;
}

// The names of the regular files (links left out) of a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same answer as an empty folder.
    if (DIR* d = opendir(folder.c_str())) {
        const std::string prefix = folder + "/";
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (IsPlainFile(prefix + name)) names.push_back(name);
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps the pages and lists the same from one request to
    // the next.
    std::sort(names.begin(), names.end());
    return names;
}

// Appends in pieces, as the size is not asked for first. A file that cannot be opened adds
// nothing, so FormPage still builds the rest of its page.
void AppendFile(std::string& out, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    char piece[4096];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) out.append(piece, n);
    std::fclose(f);
}

// The answer to a HEAD of the monitor image: the GET's headers, no capture.
class HeadOnlyBody : public HttpBodySource {
public:
    int64_t Length() const override { return -1; }
    int32_t NextChunk(const uint8_t** out) override {
        (void)out;
        return 0;
    }
};

// Changes ASCII letters only and ignores the locale, so bytes of UTF-8 names pass through
// untouched.
char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string Lower(std::string s) {
    for (char& c : s) c = LowerChar(c);
    return s;
}

// The value of a cookie in a "Cookie" header ("a=1; b=2"), empty when absent.
std::string CookieValue(const std::string& cookies, const std::string& name) {
    size_t at = 0;
    while (at < cookies.size()) {
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) ++at;
        size_t end = cookies.find(';', at);
        if (end == std::string::npos) end = cookies.size();
        // The '=' right after the name rules out longer names with the same beginning. Looking for
        // "a" in "ab=1; a=2", the first pair has 'b' at that place and is passed over; the second
        // starts at 6 and gives "2". The first match wins.
        if (end - at > name.size() && cookies.compare(at, name.size(), name) == 0 &&
            cookies[at + name.size()] == '=') {
            std::string value = cookies.substr(at + name.size() + 1, end - at - name.size() - 1);
            while (!value.empty() && value.back() == ' ') value.pop_back();
            return value;
        }
        at = end;
    }
    return {};
}

// The value of a query parameter of a request target, as sent.
std::string QueryValue(const std::string& target, const std::string& name) {
    // Walks from separator to separator. In "/x?t=5&u=6" the first round looks at 3 to 6 and finds
    // "t=5", the second at 7 to 10 and finds "u=6". Percent escapes are not decoded, and the first
    // parameter of that name wins.
    size_t at = target.find('?');
    while (at != std::string::npos) {
        ++at;
        size_t end = target.find('&', at);
        const size_t stop = end == std::string::npos ? target.size() : end;
        if (stop - at > name.size() && target.compare(at, name.size(), name) == 0 &&
            target[at + name.size()] == '=')
            return target.substr(at + name.size() + 1, stop - at - name.size() - 1);
        // When no '&' is left this is npos, which ends the loop.
        at = end;
    }
    return {};
}

// Whether the address is one of this machine's interface addresses (IPv4 in host order, or IPv6).
bool IsLocalInterfaceAddress(int family, const void* address) {
    ifaddrs* list = nullptr;
    // If the interfaces cannot be listed, the address counts as not being this machine's.
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        // An interface may have no address at all, and the casts below hold only for an entry of
        // the family asked for.
        if (!a->ifa_addr || a->ifa_addr->sa_family != family) continue;
        // The IPv4 values are compared as stored, both in network byte order, so the caller passes
        // the in_addr that inet_pton filled.
        if (family == AF_INET)
            found = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr ==
                    static_cast<const in_addr*>(address)->s_addr;
        else
            found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, address,
                                sizeof(in6_addr)) == 0;
    }
    freeifaddrs(list);
    return found;
}

// The file at a path below the folder, opened only when no link lies on that path; -1 otherwise.
// Where the kernel has no openat2, each component is opened in turn without following a link.
int OpenWithoutLinks(int folder, const std::string& relative) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    // RESOLVE_BENEATH makes the kernel refuse absolute paths and ".." steps that leave the folder;
    // the other two flags refuse links anywhere on the path, not just in its last component.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const int fd = int(syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
    // Only ENOSYS, a kernel without the call, leads to the walk below. Any other failure is the
    // final answer, so a link refused here is not tried a second way.
    if (fd >= 0 || errno != ENOSYS) return fd;
    // The walk closes each descriptor it leaves behind; starting from a duplicate keeps the
    // caller's folder open.
    int at = dup(folder);
    size_t from = 0;
    while (at >= 0) {
        const size_t slash = relative.find('/', from);
        // For "a/b.txt" the first round takes "a" and moves on to 2; the second finds no slash and
        // takes the rest, "b.txt".
        const std::string part = relative.substr(from, slash - from);
        // The kernel would follow ".." upwards here, as openat has no rule to stay beneath a
        // folder, so such parts end the walk.
        if (part.empty() || part == "." || part == "..") {
            close(at);
            return -1;
        }
        const bool last = slash == std::string::npos;
        // O_PATH with O_NOFOLLOW would open a link itself rather than fail; O_DIRECTORY makes that
        // an error, so a link in the middle of the path stops the walk.
        const int next =
            openat(at, part.c_str(),
                   last ? O_RDONLY | O_CLOEXEC | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        // Closed whether or not the next open worked. A failed one leaves -1 in next, which is
        // returned for the last part or ends the loop for an earlier one.
        close(at);
        if (last) return next;
        at = next;
        from = slash + 1;
    }
    return -1;
}

std::string FileURL(const std::string& path) {
    std::string url = "file://";
    formhtml::AppendPercentEncoded(url, path);
    return url;
}

}  // namespace

std::string FormServerSettings::DefaultRoot() {
    // The panel makes its root when it starts, so a home without its documents folder yet gets one.
    const std::string documents = plat::StandardFolderPath(plat::StandardFolder::kDocuments, true);
    // Without a documents folder the root stays empty instead of becoming a path at the top of the
    // file system.
    return documents.empty() ? std::string() : documents + "/Orbilume Server";
}

namespace {

// Joins a settings key to the member it sets, so Read and Write go through the same table and
// cannot disagree about a key.
struct FlagKey {
    const char* key;
    bool FormServerSettings::*flag;
};
const FlagKey kFlags[] = {
    {"opensame", &FormServerSettings::opensame}, {"monimg", &FormServerSettings::monimg},
    {"valnum", &FormServerSettings::valnum},     {"valsld", &FormServerSettings::valsld},
    {"upld", &FormServerSettings::upld},         {"uplddel", &FormServerSettings::uplddel},
    {"upldsel", &FormServerSettings::upldsel},   {"gohome", &FormServerSettings::gohome},
};

}  // namespace

// Starts from the default values and replaces what the set holds, so a missing entry keeps its
// default.
FormServerSettings FormServerSettings::Read(CRecordRef set) {
    FormServerSettings s;
    // Clamped before the narrowing to 16 bits: a stored 70000 becomes 65535, where the cast alone
    // would give 4464. A stored 0 becomes 1.
    s.port = uint16_t(std::clamp<int32_t>(CParamSet::GetIntOr(set, LString("port"), s.port), 1, 65535));
    s.monsz =
        uint32_t(std::clamp<int32_t>(CParamSet::GetIntOr(set, LString("monsz"), int32_t(s.monsz)), 32, 512));
    LString text;
    if (CParamSet::Find(set, LString("root"), &text) >= 0) s.root = text.CStr();
    if (CParamSet::Find(set, LString("pass"), &text) >= 0) s.pass = text.CStr();
    if (CParamSet::Find(set, LString("hosts"), &text) >= 0) s.hosts = text.CStr();
    // Any number but 0 counts as on; Write stores 1 or 0.
    for (const FlagKey& f : kFlags) s.*f.flag = CParamSet::GetIntOr(set, LString(f.key), s.*f.flag) != 0;
    return s;
}

// The settings are written whatever happens to the folders. The result tells only whether the root
// and its upload folder are there, so false does not mean that the settings were lost.
bool FormServerSettings::Write(CRecordRef set, LHandler* editor) const {
    const std::string folder = Root();
    const bool made = !folder.empty() && plat::MakeFolders(folder + "/" + kUploadFolder, 0755);
    CParamSet::SetInt(set, editor, LString("port"), port);
    CParamSet::SetString(set, editor, LString("root"), LString(root.c_str()));
    // An empty value removes the entry: no password.
    CParamSet::SetString(set, editor, LString("pass"),
                         LString(FormPassword::IsSet(pass) ? pass.c_str() : ""));
    CParamSet::SetInt(set, editor, LString("monsz"), int32_t(monsz));
    CParamSet::SetString(set, editor, LString("hosts"), LString(hosts.c_str()));
    for (const FlagKey& f : kFlags) CParamSet::SetInt(set, editor, LString(f.key), this->*f.flag ? 1 : 0);
    return made;
}

// Splits at blanks, commas, semicolons and line ends. For "a, b" the pieces are "a", an empty one
// between comma and blank, which is dropped, and "b".
std::vector<std::string> FormServerSettings::HostNames() const {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < hosts.size()) {
        // The minimum turns npos, no separator left, into the end of the text, so the last name is
        // taken and the loop ends.
        const size_t end = std::min(hosts.find_first_of(" ,;\t\r\n", at), hosts.size());
        if (end > at) names.push_back(hosts.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// Makes the folders first, so that there is something to show even before the server has run;
// false when that or the opening fails.
bool FormServerSettings::ShowRoot() const {
    const std::string folder = Root();
    if (folder.empty() || !plat::MakeFolders(folder + "/" + kUploadFolder, 0755)) return false;
    return plat::OpenURL(FileURL(folder));
}

CFormServer::CFormServer(LAsyncLoop* loop, OscListener* listener, FormDocumentProvider* documents,
                         const FormServerSettings& settings, const CValueProvider* uploads)
    : HttpServer(loop),
      fLoop(loop),
      fDocuments(documents),
      fSettings(settings),
      fRoot(settings.Root()),
      fThreadFiles(&OpenWithoutLinks),
      fChecker([this] { WakeConnections(); }),
      fMonitor(&fFixed, [this] { WakeConnections(); }),
      fMonitorTimer(new LAsyncTimer(this, loop)),
      fOsceq(fRoot, listener, uploads),
      fCmd(fRoot, [this](const std::string& show) {
          // Without a document provider each open=<name> post is answered as refused.
          return fDocuments ? fDocuments->OpenDocument(show) : int(FormDocumentProvider::kRefused);
      }) {
    // The stored password must be in fAccess before HasPassword is asked further down, or the
    // server thread would take the panel for one without a password.
    fAccess.SetStored(fSettings.pass);
    fFragments = LoadFragments();
    const std::string bundle = plat::MainBundlePath();
    if (!bundle.empty()) {
        fFormFolder = plat::BundleSharedSupportPath(bundle) + "/form";
        fVersion = plat::BundleInfoValue(bundle, plat::kBundleVersionKey);
    }
    AddPostHandler(&fOsceq);
    AddPostHandler(&fCmd);
    SetCommonHeaders(kSecurityHeaders);
    fThreadHasPassword = fAccess.HasPassword();
    // The descriptor pins the folder found now; files are later opened relative to it, not by the
    // root's full path. If it cannot be opened, it stays -1 and no file of the root is served.
    if (!fRoot.empty()) fRootFd = open(fRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Comes last because RouteOnThread reads the members set above.
    UseServerThread();
}

CFormServer::~CFormServer() {
    Stop();  // the server thread routes with this object's members
    // Closed only after Stop, since RouteOnThread opens files relative to this descriptor.
    if (fRootFd >= 0) close(fRootFd);
    fMonitorTimer->Stop();
    fMonitor.SetSource(nullptr);
}

// The position in the list is the number that FormPage and AppendFields ask for, so inserting or
// moving a string in the resource changes which piece lands where.
std::vector<std::string> CFormServer::LoadFragments() {
    std::vector<std::string> out;
    const LStrListRsrcH list{SRsrcRequest("FORMSVR")};
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const LString s = list.GetString(i);
        out.emplace_back(s.CStr(), s.Length());
    }
    return out;
}

// The lock covers fSettings and fThreadHasPassword, which RouteOnThread reads under the same
// mutex. fRoot and fRootFd are left alone: a changed root in the settings is not served by this
// object.
void CFormServer::SetSettings(const FormServerSettings& settings) {
    std::lock_guard<std::mutex> lock(fThreadMutex);
    fSettings = settings;
    fAccess.SetStored(fSettings.pass);
    // Asked after SetStored, so it reflects the new password. From then on RouteOnThread declines
    // requests if one is set.
    fThreadHasPassword = fAccess.HasPassword();
}

// Works on the text alone, without looking at the disk. With root "/r", "/a/./../b" goes to
// "/r/a", back to "/r" and ends as "/r/b". An empty path gives the root itself. When it returns
// false, file holds a half-built path and must not be used.
bool CFormServer::ResolvePath(const std::string& root, const std::string& path, std::string& file) {
    file = root;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        // System calls end a path at a NUL, so the file opened would differ from the one checked
        // here.
        if (part.find('\0') != std::string_view::npos) return false;
        if (part == "..") {
            // Equal sizes mean that no part has been added since the root, so this step would go
            // above it. Thus "/../x" fails, while "/a/../x" is fine.
            if (file.size() == root.size()) return false;  // climbs out of the root
            file.resize(file.rfind('/'));                  // the separator added before the last part
            continue;
        }
        file += '/';
        file += part;
    }
    return true;
}

LMessage CFormServer::Handle(const LMessage& msg) {
    if (msg.Is(LAsyncTimer_Expire) && msg.sender == fMonitorTimer.get()) {
        // Expire returns the time still to wait, or 0 when there is nothing to wait for. The timer
        // is restarted only for a remainder, so it rests while nobody asks for the image.
        if (const uint32_t left = fMonitor.Expire(fLoop->Now())) fMonitorTimer->Start(left);
        return LMessage();
    }
    return HttpServer::Handle(msg);
}

// Accepts the names and addresses by which this machine is known: localhost, loopback and
// interface addresses, the names from the settings, and its own host name. Any other name is
// refused even though it led the browser here.
bool CFormServer::HostAllowed(const HttpConnection& connection) const {
    const HttpRequest& r = connection.Request();
    if (r.host.empty()) return true;  // browsers always send one; older clients may not
    HttpHost host;
    if (!HttpHost::Parse(r.host, host)) return false;
    const std::string& name = host.name;
    if (name == "localhost") return true;
    if (name.front() == '[') {
        // The brackets come off before parsing: "[::1]" has 5 characters, and the 3 after the
        // first are "::1".
        in6_addr a{};
        if (inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), &a) != 1) return false;
        return IN6_IS_ADDR_LOOPBACK(&a) || IsLocalInterfaceAddress(AF_INET6, &a);
    }
    in_addr a{};
    if (inet_pton(AF_INET, name.c_str(), &a) == 1) {
        const uint32_t address = ntohl(a.s_addr);
        return address >> 24 == 127 || address == connection.LocalAddress() ||
               IsLocalInterfaceAddress(AF_INET, &a);
    }
    for (const std::string& extra : fSettings.HostNames())
        if (name == Lower(extra)) return true;
    // One byte less than the buffer is offered, so the last one stays zero and ends the string
    // even if the name was cut.
    char own[256] = {};
    if (gethostname(own, sizeof own - 1) != 0 || !own[0]) return false;
    const std::string machine = Lower(own);
    // A machine called "stage.lan" answers to "stage.lan", "stage" and "stage.local". Without a
    // dot, the short name is the whole name.
    const std::string shortName = machine.substr(0, machine.find('.'));
    return name == machine || name == shortName || name == shortName + ".local";
}

// Asks for proof in a fixed order: the session's token in the address, then Origin, then
// Sec-Fetch-Site, then Referer. A matching token is enough by itself; otherwise the first of these
// headers that is present decides, and the later ones are not looked at. With none of them the
// answer is no.
bool CFormServer::FromPanel(const HttpRequest& r) {
    if (!r.token.empty() && FormAccess::SameSecret(QueryValue(r.path, "t"), r.token)) return true;
    const std::string self = "http://" + Lower(r.host);
    if (!r.origin.empty()) return !r.host.empty() && Lower(r.origin) == self;
    // Sent by current browsers and never by a page: "none" is a typed address or a bookmark.
    const std::string site = Lower(r.fetchSite);
    if (site == "same-origin" || (site == "none" && r.method == HttpRequest::kGet)) return true;
    // Values such as "cross-site" or "same-site" end here, as does "none" on anything but a GET,
    // even if the Referer would match.
    if (!site.empty()) return false;
    return !r.host.empty() && Lower(r.referer).compare(0, self.size() + 1, self + "/") == 0;
}

// Settles the password before the request is routed. False leaves the connection waiting: a check
// was handed to fChecker, whose callback wakes the connections, and the next call finds
// passwordCheck set and picks up the result. True means go on, not that access is granted;
// Authorize decides that from passwordMatched.
bool CFormServer::Admit(HttpConnection& connection) {
    HttpRequest& r = connection.Request();
    const uint32_t now = fLoop->Now();
    if (r.passwordCheck) {
        const int state = r.passwordCheck->state.load(std::memory_order_acquire);
        if (state == PasswordCheck::kPending) return false;
        r.passwordMatched = state == PasswordCheck::kMatch;
        // Dropped once read, so that one check is reported to fAccess a single time.
        r.passwordCheck.reset();
        fAccess.Checked(connection.PeerAddress(), r.passwordMatched, now);
        return true;
    }
    // A user name without a password counts as well, so it is checked and can fail like any other
    // login.
    const bool hasCredentials = !r.user.empty() || !r.password.empty();
    // A post never logs in (it needs the session of the panel's page): nothing to check.
    if (!fAccess.HasPassword() || !hasCredentials || r.method == HttpRequest::kPost ||
        !HostAllowed(connection))
        return true;
    // A live session needs no check.
    if (const FormSession* s = fAccess.Find(CookieValue(r.cookie, kSessionCookie), now)) {
        r.session = s->id;
        r.token = s->token;
        return true;
    }
    bool fresh = false;
    switch (fAccess.MayCheck(connection.PeerAddress(), now, &fresh, r.password)) {
        case FormAccess::kLocked:
            // Refused by the access check, unchecked.
            r.why =
                "Too many wrong passwords came from this address, so it is refused for half a "
                "minute. Wait, then reload the page and give the password.";
            return true;
        case FormAccess::kBusy:
            // The browser shows why and asks again by itself, with the password it was given.
            r.status = HttpRequest::kUnavailable;
            r.extraHeaders += "Retry-After: 1\r\n";
            r.extraHeaders += kHtmlType;
            r.extraHeaders += kNoCache;
            SetAnswerBody(
                connection,
                std::make_unique<HttpMemoryBody>(
                    "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
                    "content=\"1\"><title>Checking passwords</title></head>\r\n<body><p>Many wrong "
                    "passwords are being tried at the moment, so yours waits its turn. Trying again in "
                    "a second&hellip;</p></body></html>\r\n"));
            return true;
        case FormAccess::kCheck:
            break;
    }
    // The check runs while this request waits, so it is given the stored password of this moment.
    // The value MayCheck left in fresh is passed on with it.
    r.passwordCheck = fChecker.Submit(fAccess.Stored(), r.password, fresh);
    return false;
}

// Access without asking for a session: enough for files, lists and the image, which carry no
// forms. RoutePage asks for one, because its pages need a token.
bool CFormServer::CheckAccess(HttpConnection& connection) {
    return Authorize(connection, false);
}

// Tries the cheapest proof first: a session already found, then the host name, then the cookie,
// and only then password and new session. When it returns false, the status and, where there is
// one, the reason are already in the request.
bool CFormServer::Authorize(HttpConnection& connection, bool wantSession) {
    HttpRequest& r = connection.Request();
    if (!r.session.empty()) return true;  // checked already
    if (!HostAllowed(connection)) {
        RefuseHost(r);
        return false;
    }
    const uint32_t now = fLoop->Now();
    if (const FormSession* s = fAccess.Find(CookieValue(r.cookie, kSessionCookie), now)) {
        r.session = s->id;
        r.token = s->token;
        return true;
    }
    // A post changes the show: it needs the session the panel's page was served in.
    if (r.method == HttpRequest::kPost && !fAccess.HasPassword()) {
        r.status = HttpRequest::kForbidden;
        r.why = kNotFromPanel;
        return false;
    }
    const bool authenticated = fAccess.HasPassword();
    // A post without a session ends here even with the right password, since Admit does not check
    // a post's credentials. Its sender has to load the page first and get a session there.
    if (r.method == HttpRequest::kPost || (authenticated && !r.passwordMatched)) {
        r.status = HttpRequest::kUnauthorized;
        r.extraHeaders += kRealmHeader;
        if (r.method == HttpRequest::kPost) r.why = kNotFromPanel;
        return false;
    }
    // Without a password, files and lists are let through with no session, so that loading them
    // uses up no place in the session table.
    if (!authenticated && !wantSession) return true;
    // Without a password a new browser may take a session in use (the least recently used of the
    // address holding the most); with one, only a login may.
    const FormSession* s = fAccess.Open(connection.PeerAddress(), now, true);
    // No session was to be had, yet the request may still be answered. The page then comes without
    // a token: FormPage leaves its form targets bare, and ConfirmPage asks the reader to reload
    // later.
    if (!s) return true;
    r.session = s->id;
    r.token = s->token;
    // HttpOnly keeps the id from scripts, and SameSite=Strict stops browsers from sending it with
    // requests that start on other sites.
    r.extraHeaders += std::string("Set-Cookie: ") + kSessionCookie + "=" + s->id +
                      "; Path=/; HttpOnly; SameSite=Strict\r\n";
    return true;
}

// A post needs both a session and a sign that the panel's own page sent it. Null refuses it before
// any body is read into a receiver, with the status left in the request.
std::unique_ptr<HttpBodyReceiver> CFormServer::BeginPost(HttpConnection& connection,
                                                         HttpPostHandler& handler) {
    HttpRequest& r = connection.Request();
    if (!Authorize(connection, false)) return nullptr;
    if (!FromPanel(r)) {
        r.status = HttpRequest::kForbidden;
        r.why = kNotFromPanel;
        return nullptr;
    }
    return handler.Begin(r.contentType);
}

// Opens the files that lie beside the show under the same name: for "a.obm" that includes "a.pdf"
// and a plain "a", but not "b.pdf". The show itself and its page are left out.
void CFormServer::OpenSameNamed(const std::string& document) const {
    const size_t slash = document.rfind('/');
    const std::string folder = document.substr(0, slash);
    // Files in the upload folder came in by posts, so none of them is opened along with a show.
    if (folder == fRoot + "/" + kUploadFolder) return;
    const std::string stem = WithoutExtension(document.substr(slash + 1));
    const std::string prefix = folder + "/";
    for (const std::string& name : FilesIn(folder)) {
        const std::string ext = Extension(name);
        if (ext == "obm" || ext == "html" || ext == "htm" || WithoutExtension(name) != stem) continue;
        (void)plat::OpenURL(FileURL(prefix + name));
    }
}

// The page "/r/a.html" stands for the show "/r/a.obm" beside it. If there is such a show, a GET
// that came from the panel opens it before the page is sent; if not, the address gives a page
// file, the index or the not-found page. False means that the request was refused or that the show
// could not be opened.
bool CFormServer::RoutePage(const std::string& file, std::unique_ptr<HttpBodySource>* body,
                            std::string& headers, HttpConnection& connection) {
    const std::string document = WithoutExtension(file) + ".obm";
    if (!RegularInRoot(document)) {
        // Looked for before Authorize, so that an address with no page behind it does not take a
        // session.
        if (RegularInRoot(file)) {
            if (!Authorize(connection, true)) return false;
            if (HttpFileBody* f = OpenInRoot(file)) {
                body->reset(f);
                headers += kHtmlType;
                return true;
            }
        }
        if (!CheckAccess(connection)) return false;
        *body =
            std::make_unique<HttpMemoryBody>(file == fRoot + "/index.html" ? IndexPage() : NotFoundPage());
        headers += kHtmlType;
        headers += kNoCache;
        return true;
    }
    // Refused clients open nothing; a page of another site cannot make the panel open a show.
    if (!Authorize(connection, true)) return false;
    // A typed address, a bookmark or a link of another site: the page of the show in front is
    // served as it is; a switch to another show waits for the operator to confirm it.
    const bool proven = FromPanel(connection.Request());
    // A HEAD passes by both this and the opening below: it gets the page's headers and leaves the
    // machine's show as it is.
    if (connection.Request().method == HttpRequest::kGet && !proven &&
        !(fDocuments && fDocuments->IsOpen(document))) {
        *body = std::make_unique<HttpMemoryBody>(ConfirmPage(document, connection.Request()));
        headers += kHtmlType;
        headers += kNoCache;
        return true;
    }
    if (connection.Request().method == HttpRequest::kGet && proven) {
        // With no provider the answer is a refusal, so no page is served for a show that cannot be
        // opened.
        const int answer = fDocuments ? fDocuments->OpenDocument(document) : FormDocumentProvider::kRefused;
        if (answer == FormDocumentProvider::kRefused) return false;
        if (answer == FormDocumentProvider::kUnsaved) {
            // Said, not served as if it had been opened.
            connection.Request().status = HttpRequest::kConflict;
            headers += kHtmlType;
            headers += kNoCache;
            SetAnswerBody(connection,
                          std::make_unique<HttpMemoryBody>(
                              "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>Not done</title>"
                              "</head>\r\n<body><h1>Not done</h1>\r\n<p>" +
                              std::string(FormDocumentProvider::kUnsavedText) + "</p></body></html>\r\n"));
            return true;
        }
        // Other answers, such as that for a show already open, do not start the neighbouring files
        // again on each reload.
        if (fSettings.opensame && answer == FormDocumentProvider::kOpened) OpenSameNamed(document);
    }
    // A page file that lies beside the show takes precedence over the generated page.
    if (HttpFileBody* f = OpenInRoot(file)) {
        body->reset(f);
    } else {
        *body = std::make_unique<HttpMemoryBody>(FormPage(connection.Request().token));
        // The generated page carries the session's token and the values of this moment, so a
        // stored copy must not be used again.
        headers += kNoCache;
    }
    headers += kHtmlType;
    return true;
}

// Files of the root come first and the built-in addresses after them, so a file with such a name
// hides the built-in answer. The access check is made separately in each branch, because pages ask
// for a session and the rest do not.
bool CFormServer::Route(const std::string& path, std::unique_ptr<HttpBodySource>* body, std::string& headers,
                        HttpConnection& connection) {
    std::string file;
    if (!fRoot.empty() && ResolvePath(fRoot, path, file)) {
        if (NamedInUploads(file)) {
            // Uploads are data: never a page, never a show opened.
            if (RegularInRoot(file)) return RouteUpload(file, body, headers, connection);
        } else {
            const std::string ext = Extension(file);
            if (ext == "html" || ext == "htm") return RoutePage(file, body, headers, connection);
            // A file that is not there falls through to the built-in addresses, which have their
            // own access check.
            if (RegularInRoot(file)) {
                if (!CheckAccess(connection)) return false;
                if (HttpFileBody* f = OpenInRoot(file)) {
                    body->reset(f);
                    if (const char* type = ContentType(ext))
                        headers += std::string("Content-Type: ") + type + "\r\n";
                    return true;
                }
            }
        }
    }
    if (!CheckAccess(connection)) return false;
    if (path == "/.osceq" || path == "/.upload") {
        *body = std::make_unique<HttpMemoryBody>(path == "/.osceq" ? EntryList() : UploadList());
        headers += kTextType;
        headers += kNoCache;
        return true;
    }
    if (path == "/.monitor") {
        headers += "Content-Type: image/png\r\n";
        headers += kNoCache;
        if (connection.Request().method == HttpRequest::kHead) {
            *body = std::make_unique<HeadOnlyBody>();  // no capture for a HEAD
        } else if (fDocuments && fDocuments->HasDocument()) {
            // Clamped again because settings can reach this object without passing through Read,
            // which has the same limits.
            const uint32_t size = std::clamp<uint32_t>(fSettings.monsz, 32, 512);
            *body = fMonitor.Request(size, fLoop->Now());
            // Starts the timer that Handle then keeps going for as long as Expire reports time
            // left.
            if (const uint32_t left = fMonitor.Expire(fLoop->Now())) fMonitorTimer->Start(left);
        }
        // No show, or no image to be had: the address is known, so the answer is that it is
        // unavailable now rather than not found.
        if (!*body) connection.Request().status = HttpRequest::kUnavailable;
        return true;
    }
    return false;
}

// Case is ignored because on a file system that does the same, "upload/x.html" is a file of the
// upload folder and must not be treated as a page. The last slash keeps "<root>/Uploads/x" out.
bool CFormServer::NamedInUploads(const std::string& file) const {
    // file begins with "<root>/Upload/", without regard to ASCII case.
    size_t at = 0;
    // Compares one piece and moves on only if it matched, so the calls below depend on their order
    // and stop at the first mismatch.
    auto next = [&](const char* part, size_t length) {
        if (file.size() - at < length) return false;
        for (size_t i = 0; i < length; ++i)
            if (LowerChar(file[at + i]) != LowerChar(part[i])) return false;
        at += length;
        return true;
    };
    return next(fRoot.data(), fRoot.size()) && next("/", 1) &&
           next(kUploadFolder, std::strlen(kUploadFolder)) && next("/", 1);
}

// The caller owns the result. Comparing with the slash included keeps "/r2/a" from passing as a
// file of root "/r", and the root itself is turned away by the size test. Only the part after the
// root goes to OpenWithoutLinks.
HttpFileBody* CFormServer::OpenInRoot(const std::string& file) const {
    if (fRootFd < 0 || file.size() <= fRoot.size() + 1 || file.compare(0, fRoot.size() + 1, fRoot + "/") != 0)
        return nullptr;
    return HttpFileBody::FromDescriptor(OpenWithoutLinks(fRootFd, file.substr(fRoot.size() + 1)));
}

// Opens the file and closes it again, so the answer follows the same rules as serving it: a link
// on the path means no.
bool CFormServer::RegularInRoot(const std::string& file) const {
    return std::unique_ptr<HttpFileBody>(OpenInRoot(file)) != nullptr;
}

// Runs on the server thread and uses neither the session table nor the documents. False hands the
// request to the main thread, so it is also the answer for whatever is not found here. True means
// that the answer is complete, as with a refused host, where only the status and reason are set.
bool CFormServer::RouteOnThread(const std::string& path, std::unique_ptr<HttpBodySource>* body,
                                std::string& headers, HttpConnection& connection) {
    {
        // Held just for the settings. The files are opened after this block, so a slow disk does
        // not hold up SetSettings on the main thread.
        std::lock_guard<std::mutex> lock(fThreadMutex);
        // With a password every answer needs the session table, which is the main thread's.
        if (fThreadHasPassword) return false;
        if (!HostAllowed(connection)) {
            RefuseHost(connection.Request());
            return true;
        }
    }
    // Without a password files need no session: those of the root and the uploads are sent here;
    // pages, lists, the monitor image and what is not found go to the main thread.
    std::string file;
    // These two are read without the lock, which works because they do not change between the
    // constructor and Stop.
    if (fRoot.empty() || fRootFd < 0 || !ResolvePath(fRoot, path, file) || file.size() <= fRoot.size() + 1)
        return false;
    const std::string ext = Extension(file);
    HttpFileBody* f = fThreadFiles.Open(fRootFd, file.substr(fRoot.size() + 1));
    if (!f) return false;
    const bool upload = NamedInUploads(file);
    // Owns the file from here on, so the return for a page below lets go of it.
    std::unique_ptr<HttpFileBody> opened(f);
    // Tested before the page extensions: an uploaded "x.html" is sent as a download, not handed on
    // as a page.
    if (upload) {
        body->reset(opened.release());
        DownloadHeaders(file, headers);
        return true;
    }
    // A page may open a show and needs a token, and both belong to the main thread.
    if (ext == "html" || ext == "htm") return false;
    body->reset(opened.release());
    if (const char* type = ContentType(ext)) headers.append("Content-Type: ").append(type).append("\r\n");
    return true;
}

void CFormServer::TickOnThread() {
    fThreadFiles.DropUnused();
}

bool CFormServer::RouteUpload(const std::string& file, std::unique_ptr<HttpBodySource>* body,
                              std::string& headers, HttpConnection& connection) {
    if (!CheckAccess(connection)) return false;
    return UploadBody(file, body, headers);
}

bool CFormServer::UploadBody(const std::string& file, std::unique_ptr<HttpBodySource>* body,
                             std::string& headers) const {
    HttpFileBody* f = OpenInRoot(file);
    if (!f) return false;
    body->reset(f);
    DownloadHeaders(file, headers);
    return true;
}

void CFormServer::DownloadHeaders(const std::string& file, std::string& headers) {
    // Data, never a page of the panel's origin: a download, and sandboxed should it be shown.
    headers += "Content-Type: application/octet-stream\r\nContent-Security-Policy: sandbox\r\n";
    // The starred form names the character set and takes percent-encoded bytes, so names outside
    // ASCII arrive whole and cannot break the header line.
    headers += "Content-Disposition: attachment; filename*=UTF-8''";
    formhtml::AppendPercentEncoded(headers, file.substr(file.rfind('/') + 1));
    headers += "\r\n";
}

// Gives "address=value" pairs joined by '&', the form of a posted form. Both sides are encoded so
// that these signs inside a value are not taken for separators. With no show open the list is
// empty.
std::string CFormServer::EntryList() const {
    std::vector<FormEntry> entries;
    if (fDocuments && fDocuments->HasDocument()) fDocuments->FormEntries(entries);
    std::string out;
    for (const FormEntry& e : entries) {
        if (!out.empty()) out += '&';
        formhtml::AppendPercentEncoded(out, e.address);
        out += '=';
        formhtml::AppendPercentEncoded(out, e.value);
    }
    return out;
}

std::string CFormServer::UploadList() const {
    std::string out;
    for (const std::string& name : FilesIn(fRoot + "/" + kUploadFolder)) {
        if (!out.empty()) out += '&';
        formhtml::AppendPercentEncoded(out, name);
        out += '=';
        formhtml::AppendPercentEncoded(out, std::string(kUploadFolder) + "/" + name);
    }
    return out;
}

// A number past the end gives an empty text, so a short list leaves pieces out of the page instead
// of failing. The static string outlives the call, which returning a reference requires.
const std::string& CFormServer::Fragment(uint32_t index) const {
    static const std::string kEmpty;
    return index < fFragments.size() ? fFragments[index] : kEmpty;
}

void CFormServer::AppendFields(std::string& out, const FormEntry& e) const {
    using formhtml::AppendFilled;
    switch (e.kind) {
        // The two settings are independent, so such an entry can get both controls, one of them or
        // none; FormPage leaves out its row in the last case.
        case 3:
            if (fSettings.upld) AppendFilled(out, Fragment(13), {e.address, e.value});
            if (fSettings.upldsel) AppendFilled(out, Fragment(14), {e.address});
            break;
        case 2:
            AppendFilled(out, Fragment(12), {e.address, e.value});
            break;
        case 0:
            // An entry with items becomes a choice whose values are positions. With items "a" and
            // "b" and the value "1", the second is marked selected; a value that is no position
            // marks none.
            if (!e.items.empty()) {
                AppendFilled(out, Fragment(15), {e.address});
                for (size_t i = 0; i < e.items.size(); ++i)
                    AppendFilled(
                        out, Fragment(16),
                        {std::to_string(i), e.items[i], e.value == std::to_string(i) ? "selected" : ""});
                AppendFilled(out, Fragment(17), {});
                break;
            }
            // Kind 0 without items is treated as a number like the remaining kinds; the word
            // "integer" given to the slider sets it apart from them.
            [[fallthrough]];
        default:
            if (fSettings.valnum) AppendFilled(out, Fragment(18), {e.address, e.value});
            if (fSettings.valsld)
                AppendFilled(out, Fragment(19),
                             {e.address, e.value, e.minimum, e.maximum, e.kind == 0 ? "integer" : ""});
    }
}

// Puts the page together in its final order: the text before, the fragments, the text after.
// Fragments come in pairs around the parts that vary, 5 and 6 around the scenes and 9 and 10
// around the entries, so both of a pair must sit under the same condition.
std::string CFormServer::FormPage(const std::string& token) const {
    using formhtml::AppendFilled;
    std::vector<FormEntry> entries;
    std::vector<FormScene> scenes;
    if (fDocuments && fDocuments->HasDocument()) {
        fDocuments->FormEntries(entries);
        fDocuments->Scenes(scenes);
    }
    std::string out;
    AppendFile(out, fFormFolder + "/form_pre.txt");
    AppendFilled(out, Fragment(0), {});
    out += "<tr>";
    if (!scenes.empty()) AppendFilled(out, Fragment(1), {});
    if (fSettings.monimg) AppendFilled(out, Fragment(2), {});
    out += "</tr>";
    if (!scenes.empty()) {
        AppendFilled(out, Fragment(5), {});
        // Scenes without a name are left out, but the others keep their own index, so a number in
        // the page need not be its place in the list.
        for (const FormScene& s : scenes)
            if (!s.name.empty()) AppendFilled(out, Fragment(7), {std::to_string(s.index), s.name});
        AppendFilled(out, Fragment(6), {});
    }
    if (fSettings.monimg) AppendFilled(out, Fragment(3), {});
    AppendFilled(out, Fragment(4), {});
    AppendFilled(out, Fragment(8), {});
    // Chosen before the table is begun, so that a show whose entries all drop out leaves no empty
    // table behind.
    std::vector<const FormEntry*> shown;
    for (const FormEntry& e : entries)
        if (e.kind != 3 || fSettings.upld || fSettings.upldsel) shown.push_back(&e);
    if (!shown.empty()) {
        AppendFilled(out, Fragment(9), {});
        for (const FormEntry* e : shown) {
            out += "<tr>";
            AppendFilled(out, Fragment(11), {e->label, e->address});
            out += "<td>";
            AppendFields(out, *e);
            out += "</td></tr>\r\n";
        }
        AppendFilled(out, Fragment(10), {});
        AppendFilled(out, Fragment(8), {});
    }
    if (fSettings.uplddel && fSettings.upld) AppendFilled(out, Fragment(20), {});
    if (fSettings.gohome) AppendFilled(out, Fragment(21), {});
    AppendFile(out, fFormFolder + "/form_post.txt");
    // Done last, over the whole text, because the forms may come from the fragments or from the
    // two text files. Without a token the targets stay bare.
    if (!token.empty()) {
        // The session's token in the forms' targets: proof that a post comes from this page.
        for (const char* target : {"action=\"/.Osceq", "action=\"/.Cmd"}) {
            const std::string from = std::string(target) + "\"";
            // With the token "5", action="/.Cmd" becomes action="/.Cmd?t=5", and FromPanel reads
            // the value back through QueryValue.
            const std::string to = std::string(target) + "?t=" + token + "\"";
            // The search goes on behind the inserted text, so a replaced target is not looked at
            // again.
            for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
                out.replace(at, from.size(), to);
        }
    }
    return out;
}

void CFormServer::RefuseHost(HttpRequest& r) {
    r.status = HttpRequest::kForbidden;
    r.why = "The address asked for (\"" + r.host +
            "\") is not one of this machine's names, so the panel does not answer it. Use the machine's "
            "address or name, or add this name to the panel's host names in its settings.";
}

// Asks the operator before a show is switched by a request that did not come from the panel. The
// link leads back to the same address with the token, which FromPanel accepts, and RoutePage then
// opens the show.
std::string CFormServer::ConfirmPage(const std::string& document, const HttpRequest& r) const {
    const std::string show = document.substr(document.rfind('/') + 1);
    std::string out = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>Open ";
    formhtml::AppendEscaped(out, show);
    out += "?</title></head>\r\n<body><h1>Open the show &quot;";
    formhtml::AppendEscaped(out, show);
    out += "&quot; on the machine?</h1>\r\n";
    if (fDocuments && fDocuments->HasDocument())
        out += "<p>It takes the place of the show open there now.</p>\r\n";
    if (r.token.empty()) {
        out += "<p>The panel has no room for another browser now. Reload the page in a moment.</p>";
    } else {
        // The session's token proves that the operator followed this page's own link.
        out += "<p><a id=\"open\" href=\"";
        // The old query is cut off, since QueryValue takes the first "t" it meets and an earlier
        // one would hide the token. With the token "5", "/a.html?x=1" becomes "/a.html?t=5".
        std::string target = r.path.substr(0, r.path.find('?'));
        target += "?t=" + r.token;
        formhtml::AppendEscaped(out, target);
        out += "\">Open &quot;";
        formhtml::AppendEscaped(out, show);
        out += "&quot;</a></p>";
    }
    out += "\r\n<p><a href=\"/\">The panel&#39;s start page</a></p></body></html>\r\n";
    return out;
}

// Lists the shows lying directly in the root; those in folders below are not listed. Each link
// names the show's ".html" address, which RoutePage turns back into the ".obm" file.
std::string CFormServer::IndexPage() const {
    std::string out =
        "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>Orbilume</title></head>\r\n"
        "<body><h1>Orbilume operation panel</h1>\r\n";
    std::string list;
    for (const std::string& name : FilesIn(fRoot)) {
        if (Extension(name) != "obm") continue;
        const std::string stem = WithoutExtension(name);
        list += "<li><a href=\"/";
        // Encoded twice for two readers: first for the address, then for the HTML attribute around
        // it. The visible name needs only the second.
        std::string href;
        formhtml::AppendPercentEncoded(href, stem + ".html");
        formhtml::AppendEscaped(list, href);
        list += "\">";
        formhtml::AppendEscaped(list, stem);
        list += "</a></li>\r\n";
    }
    if (list.empty())
        out +=
            "<p>No show is in the panel's folder yet. Put a show (an .obm file) there to see its page "
            "listed here.</p>\r\n";
    else
        out += "<p>The shows of the panel:</p>\r\n<ul>\r\n" + list + "</ul>\r\n";
    out += "</body></html>\r\n";
    return out;
}

std::string CFormServer::NotFoundPage() const {
    std::string out =
        "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Cache-Control\" content=\"no-cache\"><title>Orbilume</title></head>\r\n"
        "<body><h1>Not Found.</h1><p>Orbilume</p>\r\n<table><tr><td>Version</td><td>";
    formhtml::AppendEscaped(out, fVersion);
    out += "</td></tr><tr><td>Build Date</td><td>";
    // This is the day on which this source file was compiled, which an incremental build can leave
    // older than the rest of the program.
    formhtml::AppendEscaped(out, __DATE__);
    out += "</td></tr></table>\r\n";
    const std::string homepage = ORBILUME_PANEL_HOMEPAGE;
    if (!homepage.empty()) {
        out += "<p><a href=\"";
        formhtml::AppendEscaped(out, homepage);
        out += "\">Homepage</a></p>\r\n";
    }
    out += "</body></html>\r\n";
    return out;
}
