/*
 * Builds a modal dialog around a popup whose rows follow the format list index for index, so a row
 * number converts to a format id and back without a separate table. The shorter constructor
 * gathers the formats and delegates to the one that builds the panes. SelectFormat and
 * SetSoundInputAvailable prepare the dialog before it runs, and GetFormat reads the choice
 * afterwards.
 */
#include "Orbilume/CSources/Media/CAudioCompDialog.h"

#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Media/MovieWriter.h"

namespace {

enum : uint32_t {
    kTitle = 0,
    kOkTitle = 1,
    kCancelTitle = 2,
    kFormatLabel = 3,
    kInputNote = 4,
    kNoInputNote = 5
};

}  // namespace

std::vector<CAudioCompDialog::Format> CAudioCompDialog::AvailableFormats() {
    std::vector<Format> out;
    for (const plat::MovieAudioFormat& f : plat::AvailableMovieAudioFormats())
        out.push_back({f.id, LString(f.name.c_str())});
    return out;
}

CAudioCompDialog::CAudioCompDialog(LHandler* upper, LPane* owner, const LFrameSpec& spec)
    : CAudioCompDialog(upper, owner, spec, AvailableFormats()) {}

CAudioCompDialog::CAudioCompDialog(LHandler* upper, LPane* owner, const LFrameSpec& spec,
                                   std::vector<Format> formats)
    : LModalDialog(upper, owner, spec), fFormats(std::move(formats)) {
    PLAT_DCHECK_MAIN_THREAD();
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    // Children in layout order, panes 1..5.
    fOk = new LStdButton(this, LStdCtlSpec());
    fCancel = new LStdButton(this, LStdCtlSpec());
    fLabel = new LTextPane(this, 0);
    fPopup = new LPopupList(this, LStdCtlSpec());
    fNote = new LTextPane(this, 0);

    SetWindowTitle(strings.GetString(kTitle));
    fOk->SetTitle(strings.GetString(kOkTitle));
    fCancel->SetTitle(strings.GetString(kCancelTitle));
    fLabel->SetText(strings.GetString(kFormatLabel));
    fNote->SetText(strings.GetString(kInputNote));
    for (const Format& f : fFormats) fPopup->AddItem(f.name);
    SetDefaultButton(fOk);
    SetCancelButton(fCancel);

    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    if (Window()) FitWindowToLayout();
    // Runs after the items are added, so row 0 exists; an empty list leaves the popup untouched
    // and GetFormat uses its fallback.
    if (!fFormats.empty()) (void)fPopup->SetValue(0);
}

LMessage CAudioCompDialog::Handle(const LMessage& msg) {
    // The change is swallowed here because the choice is read from the popup later; other messages
    // go on to the modal dialog.
    if (msg.Is(LPopupList_Changed) && msg.sender == fPopup) return LMessage();
    return LModalDialog::Handle(msg);
}

// The first match wins if two formats share an id; an unknown id keeps the current row.
void CAudioCompDialog::SelectFormat(uint32_t id) {
    for (size_t i = 0; i < fFormats.size(); ++i)
        if (fFormats[i].id == id) {
            (void)fPopup->SetValue(int32_t(i));
            return;
        }
}

void CAudioCompDialog::SetSoundInputAvailable(bool available) {
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    fNote->SetText(strings.GetString(available ? kInputNote : kNoInputNote));
}

uint32_t CAudioCompDialog::GetFormat() const {
    const int32_t i = fPopup->GetValue();
    // With three formats, value 1 returns the second id, while -1 or 3 returns kLinearPCM.
    return i >= 0 && size_t(i) < fFormats.size() ? fFormats[size_t(i)].id : kLinearPCM;
}
