/*
 * Loads a holder's root record from a preferences dictionary and stores it back there, opening a
 * short-lived store for each direction and leaving the field conversion to CRecordDict.
 */
#include "Common/Mac/CPrefsRecord.h"

#include "Common/Mac/CRecordDict.h"
#include "Common/Mac/PrefsStore.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"

CPrefsRecord::CPrefsRecord(CRecordHolder* holder, const LString& key) : mHolder(holder), mKey(key) {
    if (!mHolder || !mHolder->Root()) return;
    PrefsStore store(LString(), PrefsStore::kReadOnly);
    const PrefsDictView root(&store, store.Root());
    const PrefsDictView dict = root.OpenChild(mKey.CStr());
    // Without a saved dictionary the record is left untouched, not even reset.
    if (dict.IsValid()) CRecordDict::FromDictionary(dict, mHolder->RootRef());
}

// The holder must still be alive here, as Save reads its root record.
CPrefsRecord::~CPrefsRecord() {
    (void)Save();
}

bool CPrefsRecord::Save(int* error) {
    if (error) *error = 0;
    if (!mHolder || !mHolder->Root()) return true;
    PrefsStore store(LString(), PrefsStore::kWritable);
    const PrefsDictView root(&store, store.Root());
    const PrefsDictView dict = root.CreateChild(mKey.CStr());
    CRecordDict::ToDictionary(dict, mHolder->RootRef());
    return store.Synchronize(error);
}
