#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One OSC-controlled parameter of the current document on the panel's form. Kinds: 0 integer
// (a choice when it has item labels), 1 number, 2 text, 3 file.
struct FormEntry {
    uint8_t kind = 1;
    std::string address;  // the form field's name
    std::string label;
    std::string value;
    std::string minimum;
    std::string maximum;
    std::vector<std::string> items;  // labels of an integer's values 0, 1, ...
};

struct FormScene {
    uint32_t index = 0;
    std::string name;
};

// What the panel asks of the application's documents; the document layer implements it. Main thread.
class FormDocumentProvider {
public:
    // kUnsaved: refused because a show it would close has unsaved changes; kRefused: failed.
    enum Open : int { kRefused = 0, kOpened = 1, kAlreadyOpen = 2, kUnsaved = 3 };
    // Why a show was not opened, as the panel and the desk say it.
    static constexpr const char* kUnsavedText = "not opened: the show on the machine has unsaved changes";
    static constexpr const char* kFailedText = "not opened: the show could not be opened";
    virtual ~FormDocumentProvider() = default;
    virtual bool HasDocument() const = 0;
    // Opens the document file; a page or post that asked for it fails when it is not opened.
    virtual int OpenDocument(const std::string& path) = 0;
    // Whether the document file is the show in front now: opening it would change nothing.
    virtual bool IsOpen(const std::string& path) const = 0;
    // The current document's form entries (its mix's OSC-controlled inputs) and its scenes.
    virtual void FormEntries(std::vector<FormEntry>& out) const = 0;
    virtual void Scenes(std::vector<FormScene>& out) const = 0;
};
