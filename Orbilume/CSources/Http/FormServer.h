#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Orbilume/CSources/Http/FormAccess.h"
#include "Orbilume/CSources/Http/FormDocumentProvider.h"
#include "Orbilume/CSources/Http/FormMonitor.h"
#include "Orbilume/CSources/Http/FormPassword.h"
#include "Orbilume/CSources/Http/FormPostHandlers.h"
#include "Orbilume/CSources/Http/HttpServer.h"
#include "Orbilume/CSources/Http/OpenFileCache.h"
#include "Orbilume/CSources/Http/PasswordChecker.h"

class CRecord;
class CRecordRef;
class CValueProvider;
class LAsyncTimer;
class LHandler;
class OscListener;

// The panel's settings (preference set 'fmsv').
struct FormServerSettings {
    uint16_t port = 51000;
    std::string root;  // empty: DefaultRoot()
    std::string pass;  // FormPassword::Store's value
    // More names the panel answers to besides the machine's own (a DNS alias), separated by
    // blanks or commas.
    std::string hosts;
    uint32_t monsz = 160;
    bool opensame = false;
    bool monimg = true;
    bool valnum = true;
    bool valsld = true;
    bool upld = true;
    bool uplddel = true;
    bool upldsel = true;
    bool gohome = true;

    // "Orbilume Server" in the user's documents folder.
    static std::string DefaultRoot();
    std::string Root() const { return root.empty() ? DefaultRoot() : root; }
    std::vector<std::string> HostNames() const;

    // From a parameter set: absent or unreadable keys keep their defaults, numbers are clamped
    // (port 1-65535, monsz 32-512).
    static FormServerSettings Read(CRecordRef set);
    // Every key into the set (the password entry is removed when there is none), after making
    // the root and its "Upload" folder; false when they could not be made (the keys are stored).
    [[nodiscard]] bool Write(CRecordRef set, LHandler* editor) const;
    // Makes the root and its "Upload" folder and opens the root with the system's file browser
    // (the settings' "show" button); false when the folders could not be made or nothing opened.
    [[nodiscard]] bool ShowRoot() const;
};

// The browser operation panel on an HttpServer: files of the root folder, pages that open the
// document beside them, a generated form of the current document's parameters, the lists
// "/.osceq" and "/.upload", the monitor image "/.monitor". Uploads are served as downloads only.
// Access: a session cookie opened by the Basic password (or a first visit without one); a
// request that changes the show also needs proof that it comes from the panel's own pages
// (Origin, Sec-Fetch-Site or Referer of the panel, or the session's token in the form's target);
// a Host header naming another site is refused. Main thread; without a password, files (the
// root's and the uploads) and Host refusals are answered on the server thread.
class CFormServer : public HttpServer {
public:
    static constexpr uint32_t kFragmentCount = 22;
    static constexpr const char* kRealmHeader =
        "WWW-Authenticate: Basic realm=\"Orbilume Operation Panel\"\r\n";
    static constexpr const char* kSessionCookie = "panelsid";
    static constexpr const char* kNotFromPanel =
        "This change did not come from the panel's own page, so nothing was changed. Open the panel's "
        "page on this machine's address and make the change there.";
    // Written into every answer.
    static constexpr const char* kSecurityHeaders =
        "X-Content-Type-Options: nosniff\r\n"
        "X-Frame-Options: DENY\r\n"
        "Referrer-Policy: same-origin\r\n"
        "Content-Security-Policy: default-src 'self'; script-src 'self' 'unsafe-inline'; "
        "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; form-action 'self'; "
        "frame-ancestors 'none'; base-uri 'none'; object-src 'none'\r\n";

    // Borrowed: listener, documents (may be null: no document) and the upload announcer.
    CFormServer(LAsyncLoop* loop, OscListener* listener, FormDocumentProvider* documents,
                const FormServerSettings& settings, const CValueProvider* uploads = nullptr);
    ~CFormServer() override;

    // The root stays the one given at construction; the rest applies at once.
    void SetSettings(const FormServerSettings& settings);
    const FormServerSettings& Settings() const { return fSettings; }
    // The 22 page fragments (by default the string list "FORMSVR" of the resources) and the folder
    // of "form_pre.txt" and "form_post.txt" (by default "form" in the bundle's SharedSupport).
    void SetFragments(std::vector<std::string> fragments) { fFragments = std::move(fragments); }
    void SetFormFolder(std::string folder) { fFormFolder = std::move(folder); }
    void SetVersion(std::string version) { fVersion = std::move(version); }
    // Borrowed (an engine's capture); null: the fixed picture, while there is no engine.
    void SetMonitorSource(FormMonitorSource* source) { fMonitor.SetSource(source ? source : &fFixed); }

    // The file a request path names inside the root, normalised; false when it climbs out.
    [[nodiscard]] static bool ResolvePath(const std::string& root, const std::string& path,
                                          std::string& file);
    static std::vector<std::string> LoadFragments();
    // The generated form; a non-empty token goes into the targets of its forms.
    std::string FormPage(const std::string& token = std::string()) const;
    std::string NotFoundPage() const;
    // "/index.html" when the root has none: a link to the page of every show in the root.
    std::string IndexPage() const;
    std::string UploadList() const;
    std::string EntryList() const;
    const FormAccess& Access() const { return fAccess; }
    FormAccess& Access() { return fAccess; }
    const FormMonitor& Monitor() const { return fMonitor; }

    LMessage Handle(const LMessage& msg) override;

protected:
    bool RouteOnThread(const std::string& path, std::unique_ptr<HttpBodySource>* body, std::string& headers,
                       HttpConnection& connection) override;
    void TickOnThread() override;
    bool Route(const std::string& path, std::unique_ptr<HttpBodySource>* body, std::string& headers,
               HttpConnection& connection) override;
    // A request with a password waits while the checker hashes it (within the check budget; a
    // locked address is refused unchecked, a spent budget answers 503).
    bool Admit(HttpConnection& connection) override;
    // Access without a session opened for it (files, lists, the monitor image).
    bool CheckAccess(HttpConnection& connection) override;
    // The access check, then the proof that the post comes from the panel's pages (else 403).
    std::unique_ptr<HttpBodyReceiver> BeginPost(HttpConnection& connection,
                                                HttpPostHandler& handler) override;

private:
    // The access check; wantSession: the answer is a page whose forms need a session, so one is
    // opened (with a password every login opens one).
    bool Authorize(HttpConnection& connection, bool wantSession);
    // Whether the Host header names this machine: localhost, a loopback or interface address, the
    // host name (also its first label and that with ".local"), or a name of the settings' hosts. A
    // name of another site is DNS rebinding.
    bool HostAllowed(const HttpConnection& connection) const;
    // Whether the request comes from the panel's own pages (checked after the session).
    static bool FromPanel(const HttpRequest& request);
    // 403 with a page that says the Host names another site.
    static void RefuseHost(HttpRequest& request);
    // Asks the operator to confirm opening the document, through a link that carries the session's
    // token (which no page of another site can read).
    std::string ConfirmPage(const std::string& document, const HttpRequest& request) const;
    bool RouteUpload(const std::string& file, std::unique_ptr<HttpBodySource>* body, std::string& headers,
                     HttpConnection& connection);
    // An upload sent as a download (no access check).
    bool UploadBody(const std::string& file, std::unique_ptr<HttpBodySource>* body,
                    std::string& headers) const;
    static void DownloadHeaders(const std::string& file, std::string& headers);
    // By the path alone (no link is followed to open it).
    bool NamedInUploads(const std::string& file) const;
    // The file of a resolved path, opened below the root with no link on the way (null otherwise,
    // also without a root): nothing outside the root is served, whatever links lie in it.
    HttpFileBody* OpenInRoot(const std::string& file) const;
    bool RegularInRoot(const std::string& file) const;
    bool RoutePage(const std::string& file, std::unique_ptr<HttpBodySource>* body, std::string& headers,
                   HttpConnection& connection);
    void OpenSameNamed(const std::string& document) const;
    const std::string& Fragment(uint32_t index) const;
    void AppendFields(std::string& out, const FormEntry& entry) const;

    LAsyncLoop* fLoop;
    FormDocumentProvider* fDocuments;
    // Changed on the main thread under fThreadMutex, which the server thread holds to read the
    // Host names and whether there is a password.
    std::mutex fThreadMutex;
    FormServerSettings fSettings;
    bool fThreadHasPassword = false;
    std::string fRoot;
    int fRootFd = -1;            // the root opened as a path: files below it are opened only without links
    OpenFileCache fThreadFiles;  // the server thread's: files of the root kept open between requests
    std::vector<std::string> fFragments;
    std::string fFormFolder;
    std::string fVersion;
    FormAccess fAccess;
    PasswordChecker fChecker;
    FixedPictureMonitorSource fFixed;
    FormMonitor fMonitor;
    std::unique_ptr<LAsyncTimer> fMonitorTimer;
    OsceqPostHandler fOsceq;
    CmdPostHandler fCmd;
};
