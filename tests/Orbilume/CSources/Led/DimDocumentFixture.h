/*
 * Lets tests run a CDimInstruments document without a user: each dialog is replaced by a function
 * that takes its answer from one shared Script and notes the request there. A Fixture resets the
 * script and installs these dialogs, Make builds the document over the fixture's preferences, and
 * the test queues answers and reads the notes back. Make has to run before Root, Device, AddDevice
 * or AddDefinition, which reach through doc.
 */
#pragma once

// A dimmer document over test settings, with scripted dialogs that record what they were asked.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDimDefLibrary.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/CDimInstruments.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/loops/NetTestLoop.h"

namespace dimdoc {

using T = CDimTypes;

struct Script {
    std::deque<uint32_t> saveChanges;   // answers; empty: cancel
    std::deque<std::string> savePaths;  // "" cancels
    // As with savePaths, an empty queue or an empty string cancels.
    std::deque<std::string> openPaths;
    std::vector<std::string> messages;
    uint32_t askedSaveChanges = 0, askedSavePath = 0, askedOpenPath = 0;
    std::string saveStart;                    // where the last save panel started
    uint32_t saveChangesCase = ~0u;           // the message case of the last question
    std::deque<UDimArrange::AddValues> adds;  // empty: cancel
    bool signalOk = false;
    uint32_t signalRuns = 0;
    // Unlike the queued answers, this one and signalOk are not used up; they hold for each request
    // until the test changes them.
    bool confirmAnswer = false;
    std::vector<std::string> confirmations;
};

inline Script& Current() {
    // A local static of an inline function is one object for all files that include the header,
    // and the dialog functions, which capture nothing, can reach it.
    static Script script;
    return script;
}

inline const SDimDialogs& Scripted() {
    // The functions are matched to the members of SDimDialogs by position, so their order must
    // follow that struct. The object is static because SetDimDialogs is given its address.
    static const SDimDialogs dialogs{
        [](uint32_t messageCase, const LString&) -> uint32_t {
            auto& s = Current();
            ++s.askedSaveChanges;
            s.saveChangesCase = messageCase;
            if (s.saveChanges.empty()) return SDimDialogs::kCancel;
            const uint32_t a = s.saveChanges.front();
            s.saveChanges.pop_front();
            return a;
        },
        [](const std::string& start, std::string& chosen) {
            auto& s = Current();
            ++s.askedSavePath;
            s.saveStart = start;
            if (s.savePaths.empty()) return false;
            chosen = s.savePaths.front();
            s.savePaths.pop_front();
            // An empty string has been taken off the queue as well, so it cancels this one request
            // and the next entry answers the next.
            return !chosen.empty();
        },
        [](const std::string&, std::string& chosen) {
            auto& s = Current();
            ++s.askedOpenPath;
            if (s.openPaths.empty()) return false;
            chosen = s.openPaths.front();
            s.openPaths.pop_front();
            return !chosen.empty();
        },
        [](const LString& text) { Current().messages.push_back(text.CStr()); },
        [](LHandler*, CDimDefStore*, CDimDefLibrary*, UDimArrange::AddValues& values) {
            auto& s = Current();
            if (s.adds.empty()) return false;
            values = s.adds.front();
            s.adds.pop_front();
            return true;
        },
        [](LHandler*, CRecordRef timing) {
            auto& s = Current();
            ++s.signalRuns;
            // Written before the answer is given, so timing holds 200 even when signalOk makes the
            // dialog return false.
            CParamSet::PutIntAt(timing, LString("break"), 200);
            return s.signalOk;
        },
        [](const LString& text) {
            Current().confirmations.push_back(text.CStr());
            return Current().confirmAnswer;
        },
    };
    return dialogs;
}

struct Fixture {
    nettest::MainLoop main;
    CAppPrefs prefs;
    testsupport::TempDir dir;
    std::unique_ptr<CDimInstruments> doc;

    Fixture() {
        // The script is shared by the whole program, so answers and counts left by an earlier test
        // are cleared here.
        Current() = Script();
        SetDimDialogs(&Scripted());
    }
    ~Fixture() {
        // The document goes first, while the scripted dialogs are still installed for anything its
        // destruction may ask.
        doc.reset();
        SetDimDialogs(nullptr);
    }
    CRecordRef Settings() { return CRecordRef(&prefs.Root()->Slot(CAppPrefs::kPrefDimmer).record); }
    CDimInstruments& Make(const std::string& lastFile = {}) {
        // Stored before the document is constructed, since the constructor is passed the
        // preferences but no path.
        if (!lastFile.empty()) UDimPrefs::SetLastFile(Settings(), LString(lastFile.c_str()));
        doc = std::make_unique<CDimInstruments>(nullptr, main.Loop(), nullptr, &prefs, nullptr);
        return *doc;
    }
    CRecord* Root() { return doc->Dims().Root(); }
    uint32_t DeviceCount() { return Root()->ArrayCount(T::kDimsDevices); }
    // Refers to the element inside the array itself, so fetch it again after devices are added or
    // removed.
    CRecordRef Device(uint32_t i) { return CRecordRef(&(*Root()->GetRecordArray(T::kDimsDevices))[i]); }
    // A device appended without undo.
    CRecordRef AddDevice(const char* def, float x, float y, float w, float h, float rota = 0) {
        CRecord* dev = CRecord::New(T::Didv());
        dev->StringSlot(T::kDidvDefinition) = LString(def);
        dev->Slot(T::kDidvPosX).f32 = x;
        dev->Slot(T::kDidvPosY).f32 = y;
        dev->Slot(T::kDidvWidth).f32 = w;
        dev->Slot(T::kDidvHeight).f32 = h;
        dev->Slot(T::kDidvRotation).f32 = rota;
        (void)doc->Dims().RootRef().InsertRecord(nullptr, T::kDimsDevices, CRecordRef::kAppend, dev);
        return Device(DeviceCount() - 1);
    }
    void AddDefinition(const char* name, uint32_t columns, uint32_t rows) {
        CRecord* def = CRecord::New(T::Didf());
        def->StringSlot(T::kDidfName) = LString(name);
        def->Slot(T::kDidfColumns).u32 = columns;
        def->Slot(T::kDidfRows).u32 = rows;
        (void)doc->Defs().Add(def);
    }
};

}  // namespace dimdoc
