/*
 * Turns the readiness of registered sockets into one callback per arming. Register stores an entry
 * whose run loop source watches nothing yet; Arm marks an operation, and Watch passes the armed
 * set to the source. When the source fires, Ready forwards to OnReady, which sets the operation
 * back to idle and calls the owner, who must arm again to hear more. A descriptor found closed
 * goes through a queue and a raised signal to Handle and Dispatch instead. With no user left,
 * Register, Unregister and Arm do nothing.
 */
#include "Orbilume/CSources/Net/CSocketSelector.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/RunLoop.h"

namespace {

CSocketSelector* gSelector = nullptr;  // main thread
uint32_t gUsers = 0;

void SetBlocking(int fd, bool blocking) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

bool IsOpenDescriptor(int fd) {
    // Only EBADF means closed; another fcntl failure still counts as open.
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

}  // namespace

CSocketSelector::CSocketSelector(LAsyncLoop* loop)
    : LHandler(nullptr), fSignal(new LAsyncSignal(this, loop)) {}

CSocketSelector::~CSocketSelector() {
    for (Entry& e : fEntries) e.source->Invalidate();
    delete fSignal;
}

void CSocketSelector::Acquire(LAsyncLoop* loop) {
    PLAT_DCHECK_MAIN_THREAD();
    if (gUsers++ == 0) gSelector = new CSocketSelector(loop);
}

void CSocketSelector::Release() {
    PLAT_DCHECK_MAIN_THREAD();
    // The zero test comes first, so an extra Release cannot wrap the count.
    if (gUsers == 0 || --gUsers != 0) return;
    CSocketSelector* s = gSelector;
    gSelector = nullptr;
    // A callback further up the stack still runs inside this object, so the outermost OnReady or
    // Dispatch deletes it. gSelector is already null, so an Acquire before then makes a separate
    // selector.
    if (s->fDispatching > 0)
        s->fDoomed = true;
    else
        delete s;
}

bool CSocketSelector::IsRunning() {
    return gSelector != nullptr;
}

CSocketSelector::Entry* CSocketSelector::Find(int fd) {
    for (Entry& e : fEntries)
        if (e.fd == fd) return &e;
    return nullptr;
}

void CSocketSelector::Register(int fd, void* object, Callback callback) {
    PLAT_DCHECK_MAIN_THREAD();
    CSocketSelector* s = gSelector;
    if (!s || fd < 0) return;
    SetBlocking(fd, false);
    Entry e{fd, object, callback, plat::FdSource::Create(fd, 0, &Ready, s)};
    (void)plat::RunLoop::Main()->AddFdSource(e.source.get(), plat::kRunLoopCommonModes);
    s->fEntries.push_back(std::move(e));
}

void CSocketSelector::Unregister(int fd) {
    PLAT_DCHECK_MAIN_THREAD();
    CSocketSelector* s = gSelector;
    if (!s || fd < 0) return;
    SetBlocking(fd, true);
    auto& v = s->fEntries;
    for (size_t i = v.size(); i-- > 0;) {
        if (v[i].fd != fd) continue;
        // Invalidated before the owner closes the descriptor: the loop lets go of it.
        v[i].source->Invalidate();
        v.erase(v.begin() + long(i));
    }
    // The kernel hands descriptor numbers out again, so a report left in the queue could reach the
    // next owner of the same number.
    std::erase_if(s->fDead, [fd](const std::pair<int, int>& d) { return d.first == fd; });
}

void CSocketSelector::Arm(int fd, int operation) {
    Arm(fd, operation, true);
}

void CSocketSelector::ArmOpen(int fd, int operation) {
    Arm(fd, operation, false);
}

void CSocketSelector::Arm(int fd, int operation, bool check) {
    PLAT_DCHECK_MAIN_THREAD();
    CSocketSelector* s = gSelector;
    if (!s || (operation != kRead && operation != kWrite)) return;
    Entry* e = s->Find(fd);
    // kDead lasts until Unregister, so repeated arming cannot queue a second report.
    if (!e || e->state[operation] != State::kIdle) return;
    if (check && !IsOpenDescriptor(fd)) {
        // Reported once, from the loop as any readiness is, and never watched again.
        e->state[operation] = State::kDead;
        s->fDead.emplace_back(fd, operation);
        s->fSignal->Raise();
        return;
    }
    e->state[operation] = State::kArmed;
    s->Watch(*e);
}

void CSocketSelector::Watch(Entry& e) {
    uint32_t events = 0;
    if (e.state[kRead] == State::kArmed) events |= plat::FdSource::kReadable;
    if (e.state[kWrite] == State::kArmed) events |= plat::FdSource::kWritable;
    e.source->SetEvents(events);
}

void CSocketSelector::Ready(plat::FdSource*, int fd, uint32_t ready, void* self) {
    static_cast<CSocketSelector*>(self)->OnReady(fd, ready);
}

void CSocketSelector::OnReady(int fd, uint32_t ready) {
    Entry* e = Find(fd);
    if (!e) return;
    // An error or hang-up completes whatever is armed: the operation itself reports it.
    const bool any = (ready & (plat::FdSource::kError | plat::FdSource::kHangUp)) != 0;
    bool fire[2] = {e->state[kRead] == State::kArmed && (any || (ready & plat::FdSource::kReadable)),
                    e->state[kWrite] == State::kArmed && (any || (ready & plat::FdSource::kWritable))};
    // Set to idle before the callbacks, so that a callback can arm its operation again; fire keeps
    // what this round owes. A hang-up with just the read armed gives fire = {true, false}.
    for (int op : {kRead, kWrite})
        if (fire[op]) e->state[op] = State::kIdle;
    Watch(*e);
    // Copied out because a callback may register or unregister sockets, which can move or erase
    // entries and leave e dangling.
    void* object = e->object;
    Callback callback = e->callback;
    ++fDispatching;
    for (int op : {kRead, kWrite}) {
        if (!fire[op] || fDoomed) continue;
        // The first callback may have unregistered the descriptor.
        if (op == kWrite && fire[kRead] && !Find(fd)) break;
        callback(object, op);
    }
    // The object may be gone after this line, so the callers touch no members afterwards.
    if (--fDispatching == 0 && fDoomed) delete this;
}

LMessage CSocketSelector::Handle(const LMessage& msg) {
    if (msg.Is(LAsyncSignal_X) && msg.sender == fSignal) {
        Dispatch();
        return LMessage();
    }
    return LHandler::Handle(msg);
}

void CSocketSelector::Dispatch() {
    ++fDispatching;
    while (!fDoomed && !fDead.empty()) {
        const auto [fd, op] = fDead.front();
        // Removed before the call, since the callback may change the queue or run a nested
        // dispatch.
        fDead.erase(fDead.begin());
        Entry* e = Find(fd);
        if (!e) continue;
        e->callback(e->object, op);
    }
    if (--fDispatching == 0 && fDoomed) delete this;
}
