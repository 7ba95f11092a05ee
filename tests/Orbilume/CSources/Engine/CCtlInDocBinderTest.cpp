/*
 * Follows one DMX value from the hub through the document binder into an input record of the
 * output adjustment unit. The input joins the binder's list once its control record names a type
 * and a channel, and Evaluate then writes the scaled value into the record. An observer on the
 * preferences records who made each change of the value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Engine/CCtlInDocBinder.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "tests/support/fakes/HubFeed.h"

namespace {

TEST(CtlInDocBinder, DrivesTheOutputAdjustmentWithoutUndo) {
    CAppPrefs prefs;
    CRecord* unit = prefs.Root()->GetSubRecord(CAppPrefs::kPrefOutAdjUnit);
    ASSERT_NE(unit, nullptr);
    CRecord* input = CRecord::New(CDocModelTypes::Type(CDocModelTypes::kINPT));
    input->StringSlot(CDocModelTypes::kInptKey) = LString("fade");
    input->StringSlot(CDocModelTypes::kInptValue) = LString("0");
    ASSERT_TRUE(CRecordRef(&unit).InsertRecord(nullptr, CDocModelTypes::kUnitInputs, 0, input));
    CCtlInHub hub;
    CCtlInDocBinder binder(unit, &hub);
    binder.AddRange(LString("fade"), 0, 10);
    EXPECT_EQ(binder.UnitListCount(), 0u);
    // The observer gets this vector as its context, so it has to be removed before the vector goes
    // out of scope.
    std::vector<LHandler*> editors;
    RecordObserverFunction* note = [](void* c, const SRecordEvent* e) {
        if (e->field == CDocModelTypes::kInptValue)
            static_cast<std::vector<LHandler*>*>(c)->push_back(e->editor);
    };
    (void)prefs.AddObserver(&editors, note);
    CRecord* ctrl = input->GetSubRecord(CDocModelTypes::kInptCtl);
    CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("type"), LString("dmx"));
    CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("dmxch"), LString("3"));
    EXPECT_EQ(binder.UnitListCount(), 1u);
    testsupport::Dmx(hub, 3, 128);
    binder.Evaluate();  // the document binder writes at once
    // 128 of 255 on the range 0 to 10 is 5.0196, written with two decimals.
    EXPECT_EQ(input->GetString(CDocModelTypes::kInptValue), "5.02");
    ASSERT_EQ(editors.size(), 1u);
    // A null editor is what marks the change as made outside undo.
    EXPECT_EQ(editors[0], nullptr);
    // The input has not moved, so a second pass must not write or notify again.
    binder.Evaluate();
    EXPECT_EQ(editors.size(), 1u);
    // An input without a range is not bound to anything it could write.
    CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("type"), LString(""));
    EXPECT_EQ(binder.UnitListCount(), 0u);
    (void)prefs.RemoveObserver(&editors, note);
}

}  // namespace
