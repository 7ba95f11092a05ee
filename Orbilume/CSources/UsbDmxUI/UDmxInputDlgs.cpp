/*
 * Runs the modal dialogs for the DMX threshold and the USB input and writes their results into the
 * preference record, without which neither opens. They differ on Cancel: the threshold stays as it
 * was, while the USB input is released and switched off.
 */
#include "Orbilume/CSources/UsbDmxUI/UDmxInputDlgs.h"

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoFinder.h"
#include "Orbilume/CSources/UsbDmxUI/CDmxIoDlg.h"
#include "Platform/Foundation/Check.h"

bool UDmxInputDlgs::DeadZone(LHandler* upper, CRecordRef prefs, CCtlInHub* hub) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!prefs.Get()) return false;
    CDeadZoneDlg dialog(upper, nullptr);
    const uint32_t stored = prefs->GetUInt(CAppPrefs::kPrefDmxThreshold);
    // A stored 250 is shown as 100; the record itself changes only with OK.
    dialog.SetPercent(int32_t(stored > 100 ? 100 : stored));
    if (inputdialogs::Run(dialog) != inputdialogs::kOk) return false;
    const uint32_t percent = dialog.Percent();
    (void)prefs.SetUInt(nullptr, CAppPrefs::kPrefDmxThreshold, percent);
    if (hub) hub->SetDmxThreshold(percent);
    return true;
}

bool UDmxInputDlgs::DmxInterface(LHandler* upper, CRecordRef prefs, const std::vector<std::string>& keys,
                                 const DmxInput& input) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!prefs.Get()) return false;
    CDmxIoDlg dialog(upper, nullptr);
    dialog.SetKeys(keys, prefs->GetString(CAppPrefs::kPrefUsbDmxKey));
    const bool ok = inputdialogs::Run(dialog) == inputdialogs::kOk;
    // Must come before open below: the application keeps a claim it already holds and would stay
    // on the old interface.
    if (input.release) input.release(input.context);
    if (!ok) {
        (void)prefs.SetByte(nullptr, CAppPrefs::kPrefUsbDmxOn, 0);
        return false;
    }
    (void)prefs.SetString(nullptr, CAppPrefs::kPrefUsbDmxKey, dialog.SelectedKey());
    (void)prefs.SetByte(nullptr, CAppPrefs::kPrefUsbDmxOn, 1);
    // A failed open only beeps: the chosen key stays stored, the input stays switched on and the
    // answer is still true.
    if (input.open && !input.open(input.context) && input.beep) input.beep();
    return true;
}

std::vector<std::string> UDmxInputDlgs::ConnectedKeys(plat::UsbHost& host) {
    std::vector<std::string> keys;
    for (const plat::UsbDeviceInfo& device : host.Devices(CDmxIoFinder::Match())) {
        std::string key = CDmxIoFinder::GetKey(device);
        if (!key.empty()) keys.push_back(std::move(key));
    }
    return keys;
}
