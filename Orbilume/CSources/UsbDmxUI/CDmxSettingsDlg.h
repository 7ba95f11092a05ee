#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Lib3/LSources/CoreString/LString.h"
#include "Lib3/LSources/CoreUI/LModalDialog.h"

class CDmxIO;
class CNumVol;
class CRecordHolder;
class LPopupList;
class LStdButton;
class LTextPane;
struct SRecordEvent;

// A DMX settings dialog laid out from the layout and titled from the string list of one name:
// title (string 0), OK (1, the default button, result 1), Cancel (2), then one label (3, 4, ...)
// per integer knob. Main thread only.
class CDmxSettingsDlg : public LModalDialog {
public:
    static constexpr uint32_t kMaxKnobs = 3;
    struct Range {
        int32_t minimum;
        int32_t maximum;
    };

    uint32_t KnobCount() const { return fCount; }
    // The value shown by knob n, clamped into its range.
    void SetKnob(uint32_t n, int32_t value);
    // Knob n's value, clamped (what was typed but not entered as well).
    int32_t Knob(uint32_t n) const;

    LStdButton* OkButton() const { return fOk; }
    LStdButton* CancelButton() const { return fCancel; }
    LTextPane* Label(uint32_t n) const { return n < fCount ? fLabels[n] : nullptr; }
    CNumVol* KnobPane(uint32_t n) const { return n < fCount ? fKnobs[n] : nullptr; }
    // The index of a knob of this dialog, or -1.
    int KnobIndex(const LHandler* pane) const;

    // A movable modal dialog window, the default of the dialogs below.
    static LFrameSpec ModalSpec();

protected:
    // Without layNow the subclass adds its panes and then calls LayOut.
    CDmxSettingsDlg(LHandler* upper, LPane* owner, const LFrameSpec& spec, const char* name,
                    const Range* ranges, uint32_t count, bool layNow = true);
    void LayOut();
    LString String(uint32_t n) const;

private:
    const char* fName;
    uint32_t fCount;
    std::array<Range, kMaxKnobs> fRanges{};
    LStdButton* fOk;
    LStdButton* fCancel;
    std::array<LTextPane*, kMaxKnobs> fLabels{};
    std::array<CNumVol*, kMaxKnobs> fKnobs{};
};

// Art-Net input port address ("ARTNETDLG"): Net 0..127, Sub-Net 0..15, Universe 0..15; under the
// knobs a line that names a sender the input ignores because another holds the universe, asked of
// its source while the dialog is up.
class CArtNetDlg : public CDmxSettingsDlg {
public:
    static constexpr const char* kName = "ARTNETDLG";
    enum : uint32_t { kNet = 0, kSubNet = 1, kUniverse = 2 };
    static constexpr uint32_t kRefusalPeriodMs = 250;
    // The sender ignored (its address) and the universe: false when none is.
    using RefusalSource = bool (*)(void* context, std::string* sender, uint16_t* universe);

    CArtNetDlg(LHandler* upper, LPane* owner, const LFrameSpec& spec = ModalSpec());

    LMessage Handle(const LMessage& msg) override;

    // The line for an ignored sender; an empty sender clears it.
    void ShowRefusal(const std::string& sender, uint16_t universe);
    // Asks source now and every kRefusalPeriodMs after; null stops.
    void WatchRefusals(void* context, RefusalSource source);
    void PollRefusal();
    LTextPane* RefusalLine() const { return fRefusal; }

    // Net and the two nibbles of the SubUni byte.
    void SetAddress(uint8_t net, uint8_t subUni);
    uint8_t Net() const { return uint8_t(Knob(kNet)); }
    uint8_t SubUni() const { return uint8_t(Knob(kSubNet) << 4 | Knob(kUniverse)); }
    // Net << 8 | SubUni.
    uint16_t PortAddress() const { return uint16_t(Net() << 8 | SubUni()); }

private:
    LTextPane* fRefusal;
    LTimer fRefusalTimer{this};
    void* fRefusalContext = nullptr;
    RefusalSource fRefusalSource = nullptr;
};

// sACN input universe ("SACNDLG"): 1..63999, the whole number; and the interface the receiver joins
// on (UDP port 5568): the system's default, all, or one of the machine's interfaces by name.
class CSAcnDlg : public CDmxSettingsDlg {
public:
    static constexpr const char* kName = "SACNDLG";
    static constexpr const char* kAll = "all";

    CSAcnDlg(LHandler* upper, LPane* owner, const LFrameSpec& spec = ModalSpec());

    void SetUniverse(uint32_t universe);
    uint16_t Universe() const { return uint16_t(Knob(0)); }

    // The choices: the default, all, then these names; chosen ("" the default, kAll, or a name) is
    // shown, and a name no longer present is kept as a choice of its own.
    void SetInterfaces(const std::vector<std::string>& names, const std::string& chosen);
    // "" for the default, kAll, or the chosen name.
    std::string Interface() const;
    LPopupList* InterfacePopup() const { return fInterface; }
    LTextPane* InterfaceLabel() const { return fInterfaceLabel; }

private:
    LTextPane* fInterfaceLabel;
    LPopupList* fInterface;
    std::vector<std::string> fNames;  // after the two fixed choices
};

// USB DMX signal timing ("SIGPARAMDLG"), edited live in a parameter set: the knobs show "break" + 92,
// "mab" + 12 and "mbs"; a committed knob stores its value minus the offset (0..255). Changes of the
// set made elsewhere update the knobs. Each change of the set is also handed to the timing target,
// when there is one. Any answer but OK puts back what the set held when the dialog opened.
class CSigParamDlg : public CDmxSettingsDlg {
public:
    static constexpr const char* kName = "SIGPARAMDLG";
    enum : uint32_t { kBreak = 0, kMab = 1, kMbs = 2 };
    // Break, mab and mbs as the interface takes them (0..255 each).
    using TimingTarget = void (*)(void* context, uint32_t brk, uint32_t mab, uint32_t mbs);

    CSigParamDlg(LHandler* upper, LPane* owner, CRecordRef set, const LFrameSpec& spec = ModalSpec());
    ~CSigParamDlg() override;

    LMessage Handle(const LMessage& msg) override;

    void SetTimingTarget(void* context, TimingTarget target);
    // Sends the timing to a USB DMX interface.
    static void ToInterface(void* io, uint32_t brk, uint32_t mab, uint32_t mbs);
    // The stored value of knob n (0..255).
    static uint32_t Stored(CRecordRef set, uint32_t n);
    // The set's entries as they were at construction; the target is told. Done on Cancel.
    void Revert();

private:
    static void Observe(void* context, const SRecordEvent* event);
    void OnRecordChange(const SRecordEvent& event);
    void ShowSet();
    void Notify();

    CRecordRef fSet;
    CRecordHolder* fHolder;
    std::array<LString, kMaxKnobs> fInitial;  // empty: absent
    void* fTargetContext = nullptr;
    TimingTarget fTarget = nullptr;
    LCallbackConnection fHolderObserver;
};
