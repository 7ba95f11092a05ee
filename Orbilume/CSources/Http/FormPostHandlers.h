#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orbilume/CSources/Http/FormFieldReader.h"
#include "Orbilume/CSources/Http/HttpPostHandler.h"

class CValueProvider;
class OscListener;

// The receiver of a form post: the field reader chosen by the content type (none for a multipart
// type without a usable boundary), and the upload being stored.
class FormReceiver : public HttpBodyReceiver {
public:
    explicit FormReceiver(std::unique_ptr<FormFieldReader> reader) : fReader(std::move(reader)) {}
    ~FormReceiver() override;

    FormFieldReader* Reader() const { return fReader.get(); }

    // The upload of the current part: a temporary file in the upload folder, renamed when the part
    // ends. Skipped parts (unsafe name, failed write) store nothing and send nothing.
    std::string tempPath;
    int fd = -1;
    bool skipped = false;
    // File names refused (as sent) and whether a file could not be stored: the answer says so.
    std::vector<std::string> refusedNames;
    bool storeFailed = false;
    // A command that was not carried out: its status (HttpRequest::Status) and why (HTML).
    uint8_t notDoneStatus = 0;
    std::string notDone;
    // Removes an unfinished upload.
    void Discard();

private:
    std::unique_ptr<FormFieldReader> fReader;
};

// Base of the two form handlers: a FormReceiver per post, fields handed to OnField, part data to
// OnData; answered "204 No Content.", or with an error and a page that says which file names were
// refused (400), that a file could not be stored (500), or why a command was not carried out.
class FormPostHandler : public HttpPostHandler {
public:
    using HttpPostHandler::HttpPostHandler;
    std::unique_ptr<HttpBodyReceiver> Begin(const std::string& contentType) override;
    void Feed(HttpBodyReceiver& receiver, const uint8_t* bytes, uint32_t length) override;
    void Finish(HttpBodyReceiver& receiver, std::string& redirect) override;
    std::unique_ptr<HttpBodySource> ResponseBody(HttpBodyReceiver& receiver) override;
    std::string ResponseHeaders(const HttpBodyReceiver& receiver) const override;
    uint8_t Status(const HttpBodyReceiver& receiver) const override;

    // The last path component of an uploaded file's name, or "" when it is unsafe: empty, "." or
    // "..", with a control byte, over 255 bytes, or of the upload's own temporary files
    // (".upload-" and more).
    static std::string SafeUploadName(const std::string& fileName);

protected:
    virtual void OnData(FormReceiver& receiver, FormFieldReader& reader) = 0;
    virtual void OnField(FormReceiver& receiver, FormFieldReader& reader) = 0;

private:
    void Act(FormReceiver& receiver, int result);
};

// "/.Osceq": every posted field becomes an OSC message (one 's' argument) to the listener; file
// parts are stored under <root>/Upload first and the message carries the stored file's path,
// once the document provider (operation 2) agrees to announce it.
class OsceqPostHandler : public FormPostHandler {
public:
    // File data is written in pieces of at least this size: few large writes.
    static constexpr uint32_t kWritePiece = 1024 * 1024;

    // Borrowed: listener and provider (null: every upload is announced).
    OsceqPostHandler(std::string root, OscListener* listener, const CValueProvider* provider);

protected:
    void OnData(FormReceiver& receiver, FormFieldReader& reader) override;
    void OnField(FormReceiver& receiver, FormFieldReader& reader) override;

private:
    bool OpenUpload(FormReceiver& receiver, const std::string& name);
    bool WriteData(FormReceiver& receiver, FormFieldReader& reader);
    void Send(const std::string& name, const std::string& value);

    std::string fRoot;
    OscListener* fListener;
    const CValueProvider* fProvider;
    std::string fScratch;
};

// "/.Cmd": the field cmd=delupload deletes every file in <root>/Upload (folders are kept); the
// field open=<name> hands the uploaded show <root>/Upload/<name> (a ".obm" file) to the opener.
// A show not opened is answered with an error and why: no such upload (404), unsaved changes on
// the machine (409), the opener failed (500).
class CmdPostHandler : public FormPostHandler {
public:
    // FormDocumentProvider::Open's answer.
    using Opener = std::function<int(const std::string& path)>;

    explicit CmdPostHandler(std::string root, Opener opener = nullptr);

    // Deletes the files of the upload folder; false when it could not be read.
    static bool DeleteUploads(const std::string& root);

protected:
    void OnData(FormReceiver& receiver, FormFieldReader& reader) override;
    void OnField(FormReceiver& receiver, FormFieldReader& reader) override;

private:
    std::string fRoot;
    Opener fOpener;
};
