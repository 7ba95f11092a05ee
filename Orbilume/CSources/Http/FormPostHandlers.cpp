/*
 * Turns posted form bodies into actions. Begin chooses a field reader, Feed pushes the body
 * through it, and Act passes each result to the subclass: OnData while part data collects, OnField
 * when a field is complete. OsceqPostHandler sends fields as OSC messages and stores files through
 * a temporary file and a rename, while CmdPostHandler deletes or opens uploaded shows. Refusals
 * gather in the FormReceiver, from which Status and ResponseBody build the answer after Finish.
 */
#include "Orbilume/CSources/Http/FormPostHandlers.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Lib3/LSources/CoreData/CValueProvider.h"
#include "Orbilume/CSources/Http/FormDocumentProvider.h"
#include "Orbilume/CSources/Http/FormHtml.h"
#include "Orbilume/CSources/Http/HttpRequestReader.h"
#include "Orbilume/CSources/Osc/OscArg.h"
#include "Orbilume/CSources/Osc/OscListener.h"
#include "Orbilume/CSources/Osc/OscPattern.h"
#include "Platform/Foundation/FileIO.h"

namespace {

constexpr uint32_t kMaxUploadName = 255;
// The temporary files of uploads being stored: the prefix of mkostemp's pattern.
constexpr const char* kTemporaryPrefix = ".upload-";

std::string UploadFolder(const std::string& root) {
    return root + "/Upload";
}

}  // namespace

FormReceiver::~FormReceiver() {
    Discard();
}

// Can be called repeatedly: both members are reset. A stored upload has cleared tempPath already,
// so just an unfinished file is removed.
void FormReceiver::Discard() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (!tempPath.empty()) unlink(tempPath.c_str());
    tempPath.clear();
}

// Keeps the part after the last slash or backslash, since a browser may send a whole path:
// "C:\shows\a.obm" gives "a.obm". An empty result means refused. The temporary prefix is reserved
// so that an upload cannot take the name of a file still being written.
std::string FormPostHandler::SafeUploadName(const std::string& fileName) {
    const size_t slash = fileName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxUploadName) return {};
    if (name.compare(0, std::strlen(kTemporaryPrefix), kTemporaryPrefix) == 0) return {};
    for (char c : name)
        if (uint8_t(c) < 0x20 || c == 0x7F) return {};
    return name;
}

std::unique_ptr<HttpBodyReceiver> FormPostHandler::Begin(const std::string& contentType) {
    auto receiver = std::make_unique<FormReceiver>(FormFieldReader::ForContentType(contentType));
    // Without a reader, Feed and Finish skip the body, and this status and text are all that is
    // answered.
    if (!receiver->Reader()) {
        receiver->notDoneStatus = HttpRequest::kBadRequest;
        receiver->notDone =
            "The form was sent as multipart/form-data without a usable boundary, so none of it "
            "could be read.";
    }
    return receiver;
}

void FormPostHandler::Feed(HttpBodyReceiver& receiver, const uint8_t* bytes, uint32_t length) {
    auto& form = static_cast<FormReceiver&>(receiver);
    FormFieldReader* reader = form.Reader();
    if (!reader) return;
    for (uint32_t i = 0; i < length;) {
        // A run of file data is taken in one step and reported once, as one kData; other bytes go
        // singly through Feed, which finds the delimiters.
        if (const uint32_t run = reader->FeedDataRun(bytes + i, length - i)) {
            i += run;
            Act(form, FormFieldReader::kData);
            continue;
        }
        const int result = reader->Feed(bytes[i++]);
        if (result != FormFieldReader::kNothing) Act(form, result);
    }
}

void FormPostHandler::Finish(HttpBodyReceiver& receiver, std::string& redirect) {
    (void)redirect;
    auto& form = static_cast<FormReceiver&>(receiver);
    if (FormFieldReader* reader = form.Reader()) {
        const int result = reader->Finish();
        if (result != FormFieldReader::kNothing) Act(form, result);
        // An earlier refusal keeps its status and text; the reader's problem is reported only when
        // none was set.
        if (const char* why = reader->Problem(); why && form.notDoneStatus == 0) {
            form.notDoneStatus = HttpRequest::kBadRequest;
            form.notDone = why;
        }
    }
    form.Discard();  // a part cut short by the end of the body
}

// When several things went wrong, a refused name outranks a failed store, which outranks the rest.
// ResponseBody still lists each kind it finds.
uint8_t FormPostHandler::Status(const HttpBodyReceiver& receiver) const {
    const auto& form = static_cast<const FormReceiver&>(receiver);
    if (!form.refusedNames.empty()) return HttpRequest::kBadRequest;
    if (form.storeFailed) return HttpRequest::kServerError;
    return form.notDoneStatus;
}

std::string FormPostHandler::ResponseHeaders(const HttpBodyReceiver& receiver) const {
    (void)receiver;
    return "Content-Type: text/html; charset=utf-8\r\n";
}

std::unique_ptr<HttpBodySource> FormPostHandler::ResponseBody(HttpBodyReceiver& receiver) {
    const auto& form = static_cast<const FormReceiver&>(receiver);
    if (Status(form) == HttpRequest::kOk) return nullptr;
    const bool upload = !form.refusedNames.empty() || form.storeFailed;
    std::string page = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>";
    page += upload ? "Upload refused" : "Not done";
    page += "</title></head>\r\n<body><h1>";
    page += upload ? "Upload refused" : "Not done";
    page += "</h1>\r\n";
    for (const std::string& name : form.refusedNames) {
        page += "<p>The file name &quot;";
        formhtml::AppendEscaped(page, name);
        page +=
            "&quot; cannot be stored: a name may not be empty, &quot;.&quot; or &quot;..&quot;, hold "
            "control characters, begin with &quot;.upload-&quot; or be longer than 255 bytes.</p>\r\n";
    }
    if (form.storeFailed) page += "<p>A file could not be stored (the disk may be full).</p>\r\n";
    // Inserted as markup, without escaping, so whoever sets notDone must escape the text taken
    // from the request.
    if (!form.notDone.empty()) page += "<p>" + form.notDone + "</p>\r\n";
    page += "<p><a href=\"javascript:history.back()\">Back to the panel</a></p></body></html>\r\n";
    return std::make_unique<HttpMemoryBody>(std::move(page));
}

void FormPostHandler::Act(FormReceiver& receiver, int result) {
    FormFieldReader& reader = *receiver.Reader();
    if (result == FormFieldReader::kData) {
        OnData(receiver, reader);
        return;
    }
    OnField(receiver, reader);
    // After a completed field nothing of it may remain: a file that was not renamed is deleted,
    // and the next part starts with skipped off, so that one failed file does not block those
    // after it.
    receiver.Discard();
    receiver.skipped = false;
}

OsceqPostHandler::OsceqPostHandler(std::string root, OscListener* listener, const CValueProvider* provider)
    : FormPostHandler("/.Osceq"), fRoot(std::move(root)), fListener(listener), fProvider(provider) {}

// Creates the temporary file in the upload folder itself, so the later rename stays within one
// file system and replaces an older file of that name in one step. An empty, refused name fails
// before anything is created.
bool OsceqPostHandler::OpenUpload(FormReceiver& receiver, const std::string& name) {
    if (name.empty() || !plat::MakeFolders(UploadFolder(fRoot), 0755)) return false;
    std::string pattern = UploadFolder(fRoot) + "/" + kTemporaryPrefix + "XXXXXX";
    // mkostemp writes the chosen name over the X characters, so it needs a writable, terminated
    // buffer.
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return false;
    (void)fchmod(fd, 0644);
    receiver.fd = fd;
    receiver.tempPath = path.data();
    return true;
}

bool OsceqPostHandler::WriteData(FormReceiver& receiver, FormFieldReader& reader) {
    // Taken even when the part is skipped, otherwise the data of a refused file would pile up in
    // the reader.
    reader.TakeData(fScratch);
    if (receiver.skipped) return false;
    if (!fScratch.empty() && !plat::WriteAllToFd(receiver.fd, fScratch.data(), fScratch.size())) {
        receiver.Discard();  // the disk is full, or the file cannot grow
        receiver.skipped = true;
        receiver.storeFailed = true;
        return false;
    }
    return true;
}

void OsceqPostHandler::OnData(FormReceiver& receiver, FormFieldReader& reader) {
    if (reader.FileName().empty()) return;  // a text field collects in the reader
    // Small pieces wait in the reader to save writes. A file that never reaches kWritePiece is
    // opened and written in OnField instead.
    if (reader.Value().size() < kWritePiece) return;
    if (receiver.fd < 0 && !receiver.skipped) {
        const std::string name = SafeUploadName(reader.FileName());
        if (!OpenUpload(receiver, name)) {
            receiver.skipped = true;
            // A refused name is no storage failure; OnField puts it in refusedNames when the part
            // ends.
            receiver.storeFailed |= !name.empty();
        }
    }
    WriteData(receiver, reader);
}

void OsceqPostHandler::OnField(FormReceiver& receiver, FormFieldReader& reader) {
    if (reader.FileName().empty()) {
        Send(reader.Name(), reader.Value());
        return;
    }
    const std::string name = SafeUploadName(reader.FileName());
    if (name.empty()) receiver.refusedNames.push_back(reader.FileName());
    // Reached by files too short for OnData to have opened, empty ones included, which are stored
    // with no bytes.
    if (receiver.fd < 0 && !receiver.skipped && !OpenUpload(receiver, name)) {
        receiver.skipped = true;
        receiver.storeFailed |= !name.empty();
    }
    if (!WriteData(receiver, reader)) return;
    const std::string path = UploadFolder(fRoot) + "/" + name;
    // Closed before the rename because close can still report a failed write; the file gets its
    // real name only after that. The descriptor is forgotten either way, so Discard does not close
    // it twice.
    const bool closed = close(receiver.fd) == 0;
    receiver.fd = -1;
    if (!closed || rename(receiver.tempPath.c_str(), path.c_str()) != 0) return;  // Discard removes it
    receiver.tempPath.clear();
    CValueProvider::SObject announced{LString(path.c_str())};
    // The provider hears of the file first; if Hand returns false the file stays stored but no OSC
    // message goes out.
    if (fProvider && !fProvider->Hand(CValueProvider::kHandOther, &announced)) return;
    Send(reader.Name(), path);
}

// The field name is compiled as an OSC address pattern and the value goes as one text argument,
// numbers included. Fields without a name are ignored.
void OsceqPostHandler::Send(const std::string& name, const std::string& value) {
    if (name.empty() || !fListener) return;
    OscPattern pattern;
    pattern.Compile(name.c_str());
    const OscArg arg = OscArg::Text(value.c_str());
    fListener->NotifyOsc(pattern, &arg, 1);
}

CmdPostHandler::CmdPostHandler(std::string root, Opener opener)
    : FormPostHandler("/.Cmd"), fRoot(std::move(root)), fOpener(std::move(opener)) {}

// File parts have no use here, so their data is emptied as it arrives; text fields go on
// collecting for OnField.
void CmdPostHandler::OnData(FormReceiver& receiver, FormFieldReader& reader) {
    (void)receiver;
    if (!reader.FileName().empty()) {
        std::string drop;
        reader.TakeData(drop);
    }
}

// Fields act in the order they are posted, so a delupload before an open removes the show that
// open then looks for.
void CmdPostHandler::OnField(FormReceiver& receiver, FormFieldReader& reader) {
    if (reader.Name() == "cmd" && reader.Value() == "delupload") (void)DeleteUploads(fRoot);
    if (reader.Name() == "open" && fOpener) {
        const std::string name = SafeUploadName(reader.Value());
        const std::string path = UploadFolder(fRoot) + "/" + name;
        struct stat st {};
        // The name needs something before the extension: ".obm" has 4 characters and is refused,
        // "a.obm" has 5 and goes on. lstat does not follow a symbolic link, so a link is no
        // regular file here and is refused as well.
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".obm") != 0 ||
            lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            receiver.notDoneStatus = HttpRequest::kNotFound;
            receiver.notDone = "not opened: there is no uploaded show named &quot;";
            formhtml::AppendEscaped(receiver.notDone, reader.Value());
            receiver.notDone += "&quot;";
            return;
        }
        switch (fOpener(path)) {
            case FormDocumentProvider::kOpened:
            case FormDocumentProvider::kAlreadyOpen:
                break;
            case FormDocumentProvider::kUnsaved:
                receiver.notDoneStatus = HttpRequest::kConflict;
                receiver.notDone = FormDocumentProvider::kUnsavedText;
                break;
            default:
                receiver.notDoneStatus = HttpRequest::kServerError;
                receiver.notDone = FormDocumentProvider::kFailedText;
        }
    }
}

// Works through one open folder descriptor, so the names are resolved in the folder that was
// listed even if its path changes meanwhile. False means the folder could not be opened, for
// instance because nothing was ever uploaded; single files that cannot be deleted do not change
// the result.
bool CmdPostHandler::DeleteUploads(const std::string& root) {
    const std::string folder = UploadFolder(root);
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        // The descriptor passes to the DIR only on success, so here it must be closed by hand.
        close(dirFd);
        return false;
    }
    // Names are gathered first because deleting entries during readdir may change what it returns.
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    // Folders refuse a plain unlink and are kept.
    for (const auto& n : names) unlinkat(dirFd, n.c_str(), 0);
    // Also closes dirFd, so it has to come after the deletions that use it.
    closedir(dir);
    return true;
}
