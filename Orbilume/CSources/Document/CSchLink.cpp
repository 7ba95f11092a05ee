/*
 * Passes requests of schedule editors to one handler function and spreads its notices to the
 * listeners, using plain context pointers.
 */
#include "Orbilume/CSources/Document/CSchLink.h"

CSchLink::CSchLink(void* context, RequestFunction* function, CRecordRef schedule, CRecord* settings)
    : fContext(context), fFunction(function), fSchedule(schedule), fSettings(settings) {}

void CSchLink::Notify(uint32_t notice) {
    LCallbackList::Iterator it(fListeners);
    LCallbackList::Entry entry;
    while (it.Next(entry)) entry.As<ListenerFunction>()(entry.context, notice);
}
