/*
 * Controls a media player over the session bus from the main run loop. A query passes through
 * GetProperty and WithName, which finds a bus name if none is fixed, to Send, which records the
 * outstanding Call. Pump then lets sd-bus process input, and OnReply hands the result to the
 * Call's done function. Rearm must follow any bus activity, because the events and deadline sd-bus
 * waits for change with it. Callbacks may destroy the player, which fAlive lets the run-loop code
 * detect.
 */
#include "Platform/Scripting/mpris/MprisPlayer.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Scripting/mpris/MprisReplies.h"

namespace plat {

namespace {

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

}  // namespace

// One outstanding method call: its reply handler, and the slot that cancels it.
struct MprisPlayer::Call {
    MprisPlayer* owner;
    // Expires with the player, so a reply can tell whether owner may still be used.
    std::weak_ptr<int> alive;
    std::function<void(Call*)> done;
    sd_bus_message* reply = nullptr;  // null when the call failed
    // Owned by this Call; releasing it cancels the pending reply.
    sd_bus_slot* slot = nullptr;
    // A nested class may reach the owner's list of outstanding calls.
    void Forget() { owner->fCalls.erase(this); }
};

namespace {

// Runs for a normal reply, an error reply and a time-out, which sd-bus reports as an error
// message. It frees the Call in all cases.
int OnReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* call = static_cast<MprisPlayer::Call*>(userdata);
    if (!call->alive.expired()) {
        // Must precede done: if done destroys the player, the destructor frees whatever is still
        // listed, and this Call would be deleted twice.
        call->Forget();
        // Borrowed from sd-bus for the duration of done, so done must read what it needs and not
        // keep the pointer.
        call->reply = sd_bus_message_is_method_error(m, nullptr) ? nullptr : m;
        call->done(call);
    }
    // The slot is saved first because the Call that holds it is deleted before the slot is
    // released.
    sd_bus_slot* slot = call->slot;
    delete call;
    sd_bus_slot_unref(slot);
    return 0;
}

}  // namespace

std::unique_ptr<MprisPlayer> MprisPlayer::Open(const std::string& suffix, uint32_t timeoutMs) {
    PLAT_DCHECK_MAIN_THREAD();
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0 || !bus) return nullptr;
    std::unique_ptr<MprisPlayer> player(new MprisPlayer(bus, suffix, timeoutMs));
    // Returning null here destroys the half-made player, and its destructor closes the bus.
    if (!player->fFdSource || !player->fTimer || !player->fLaterSource) return nullptr;
    return player;
}

MprisPlayer::MprisPlayer(sd_bus* bus, const std::string& suffix, uint32_t timeoutMs)
    : fBus(bus), fSuffix(suffix), fTimeoutUsec(uint64_t(timeoutMs) * 1000) {
    // Without a suffix fName stays empty, which makes WithName look for a player on the bus.
    if (!suffix.empty()) fName = kPrefix + suffix;
    int fd = sd_bus_get_fd(fBus);
    if (fd >= 0) fFdSource = FdSource::Create(fd, FdSource::kReadable, FdReady, this);
    // A date about 31 years away keeps the timer idle until Rearm sets a real deadline.
    fTimer = RunLoopTimer::Create(ClockNow() + 1e9, 1e9, TimerFired, this);
    fLaterSource = RunLoopSource::Create(PerformLater, this);
    // Open refuses a player whose run-loop sources could not be made.
    if (!fFdSource || !fTimer || !fLaterSource) return;
    // New and valid: adding cannot fail.
    (void)RunLoop::Main()->AddFdSource(fFdSource.get(), kRunLoopCommonModes);
    (void)RunLoop::Main()->AddTimer(fTimer.get(), kRunLoopCommonModes);
    (void)RunLoop::Main()->AddSource(fLaterSource.get(), kRunLoopCommonModes);
    // The new connection may still be completing its handshake, so its wanted events are set
    // before any request.
    Rearm();
}

MprisPlayer::~MprisPlayer() {
    // Comes first so that a Pump or PerformLater further up the stack sees that the player is
    // gone. Requests still waiting are dropped without an answer.
    fAlive.reset();
    if (fFdSource) fFdSource->Invalidate();
    if (fTimer) fTimer->Invalidate();
    if (fLaterSource) fLaterSource->Invalidate();
    // Closing the bus calls no handler of an outstanding call: each is cancelled and freed here.
    for (Call* call : fCalls) {
        sd_bus_slot_unref(call->slot);
        delete call;
    }
    fCalls.clear();
    // The run-loop sources are already invalidated, so none can reach the closed bus; the flush
    // still writes out commands sent just before.
    sd_bus_flush_close_unref(fBus);
}

void MprisPlayer::FdReady(FdSource*, int, uint32_t, void* self) {
    static_cast<MprisPlayer*>(self)->Pump();
}

// Waking at the deadline lets sd-bus expire overdue calls even when no data arrives.
void MprisPlayer::TimerFired(RunLoopTimer*, void* self) {
    static_cast<MprisPlayer*>(self)->Pump();
}

void MprisPlayer::PerformLater(void* self) {
    auto* p = static_cast<MprisPlayer*>(self);
    std::weak_ptr<int> alive = p->fAlive;
    // The count is taken up front, so work added by these functions waits for the next pass, for
    // which Later has signalled. The alive test must come before fLater is read, as the previous
    // function may have destroyed the player.
    for (size_t n = p->fLater.size(); n > 0 && !alive.expired() && !p->fLater.empty(); --n) {
        auto f = std::move(p->fLater.front());
        p->fLater.pop_front();
        f();
    }
}

// Puts off an answer until the run loop turns, so a request never calls back before it has
// returned.
void MprisPlayer::Later(std::function<void()> f) {
    fLater.push_back(std::move(f));
    fLaterSource->Signal();
}

// On success the Call belongs to fCalls until OnReply or the destructor frees it; on false the
// caller must delete it. The message stays the caller's to release in both cases.
bool MprisPlayer::Send(sd_bus_message* m, Call* call) {
    if (sd_bus_call_async(fBus, &call->slot, m, OnReply, call, fTimeoutUsec) < 0) return false;
    fCalls.insert(call);
    return true;
}

void MprisPlayer::Pump() {
    std::weak_ptr<int> alive = fAlive;
    // One sd_bus_process call handles at most one message, so this repeats until there is nothing
    // to do; the limit of 64 keeps a busy bus from starving the run loop.
    for (int i = 0; i < 64 && !alive.expired(); ++i)
        if (sd_bus_process(fBus, nullptr) <= 0) break;
    if (!alive.expired()) Rearm();
}

void MprisPlayer::Rearm() {
    int events = sd_bus_get_events(fBus);
    uint32_t want = 0;
    if (events > 0 && (events & POLLIN)) want |= FdSource::kReadable;
    if (events > 0 && (events & POLLOUT)) want |= FdSource::kWritable;
    // Reading stays on even if sd-bus asks for nothing, so incoming data still wakes the player.
    fFdSource->SetEvents(want ? want : FdSource::kReadable);
    uint64_t usec = 0;
    double date = ClockNow() + 1e9;
    // The deadline is an absolute CLOCK_MONOTONIC time in microseconds, while the timer uses
    // ClockNow seconds, so only the difference is carried over: now 5,000,000 and a deadline of
    // 6,500,000 fire 1.5 seconds from now. UINT64_MAX means no deadline.
    if (sd_bus_get_timeout(fBus, &usec) >= 0 && usec != UINT64_MAX) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t now = uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
        // The comparison avoids unsigned wrap-around; a deadline already past fires at once.
        date = ClockNow() + (usec > now ? double(usec - now) / 1e6 : 0.0);
    }
    fTimer->SetNextFireDate(date);
}

// Calls next with true once fName is set. A name built from a suffix is used as it is, without
// checking that its owner is running.
void MprisPlayer::WithName(const std::function<void(bool ok)>& next) {
    if (!fName.empty()) return Later([next] { next(true); });
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(fBus, &m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "ListNames") < 0)
        return Later([next] { next(false); });
    auto* call = new Call{this, fAlive, [this, next](Call* c) {
                              std::string name;
                              // Several lookups may be outstanding: the first name found is kept,
                              // and a later reply still succeeds with it.
                              if (fName.empty() && c->reply && mpris::ReadPlayerName(c->reply, name))
                                  fName = name;
                              next(!fName.empty());
                          }};
    if (!Send(m, call)) {
        delete call;
        Later([next] { next(false); });
    }
    sd_bus_message_unref(m);
    Rearm();
}

void MprisPlayer::GetProperty(const char* interface, const char* property,
                              const std::function<void(Call*)>& done) {
    // Copied because the lambda runs after this call has returned.
    std::string iface = interface, prop = property;
    WithName([this, iface, prop, done](bool ok) {
        // A Call without a reply, so done has one failure path for local errors and bus errors. It
        // lives on the stack, and done is run directly because WithName has already deferred this
        // code.
        Call failed{this, fAlive, nullptr};
        if (!ok) return done(&failed);
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(fBus, &m, fName.c_str(), kPath, "org.freedesktop.DBus.Properties",
                                           "Get") < 0 ||
            sd_bus_message_append(m, "ss", iface.c_str(), prop.c_str()) < 0) {
            sd_bus_message_unref(m);
            return done(&failed);
        }
        auto* call = new Call{this, fAlive, [this, done](Call* c) {
                                  if (!c->reply && fSuffix.empty()) fName.clear();  // look again next time
                                  done(c);
                              }};
        if (!Send(m, call)) {
            delete call;
            done(&failed);
        }
        sd_bus_message_unref(m);
        Rearm();
    });
}

void MprisPlayer::GetPosition(Reply<uint32_t> reply) {
    GetProperty(kPlayer, "Position", [reply](Call* c) {
        uint32_t seconds = 0;
        // A failed call and an unreadable value are answered alike, as false with 0.
        const bool ok = c->reply && mpris::ReadPosition(c->reply, seconds);
        reply(ok, ok ? seconds : 0);
    });
}

void MprisPlayer::GetState(Reply<PlayerState> reply) {
    GetProperty(kPlayer, "PlaybackStatus", [reply](Call* c) {
        PlayerState state = PlayerState::kOther;
        const bool ok = c->reply && mpris::ReadPlaybackState(c->reply, state);
        reply(ok, ok ? state : PlayerState::kOther);
    });
}

void MprisPlayer::GetCurrentTrack(Reply<std::string> reply) {
    GetProperty(kPlayer, "Metadata", [reply](Call* c) {
        PlayerTrack track;
        const bool ok = c->reply && mpris::ReadMetadata(c->reply, track);
        reply(ok, ok ? track.id : std::string());
    });
}

void MprisPlayer::GetPlaylist(Reply<std::vector<PlayerTrack>> reply) {
    // Players without a track list give the current track alone (offset 0).
    GetProperty(kPlayer, "Metadata", [reply](Call* c) {
        PlayerTrack track;
        const bool ok = c->reply && mpris::ReadMetadata(c->reply, track);
        std::vector<PlayerTrack> list;
        if (ok) list.push_back(track);
        reply(ok, list);
    });
}

void MprisPlayer::IsRunning(std::function<void(bool running)> reply) {
    if (fSuffix.empty()) {
        // Forgetting the earlier name forces a new search, so the answer reflects the bus now and
        // not a player that has since quit.
        fName.clear();
        return WithName([reply](bool ok) { reply(ok); });
    }
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(fBus, &m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "NameHasOwner") < 0 ||
        sd_bus_message_append(m, "s", fName.c_str()) < 0) {
        sd_bus_message_unref(m);
        return Later([reply] { reply(false); });
    }
    auto* call = new Call{this, fAlive, [reply](Call* c) {
                              bool has = false;
                              // True needs all three: a reply, a readable one, and an owner for
                              // the name.
                              reply(c->reply && mpris::ReadHasOwner(c->reply, has) && has);
                          }};
    if (!Send(m, call)) {
        delete call;
        Later([reply] { reply(false); });
    }
    sd_bus_message_unref(m);
    Rearm();
}

// With a known name, commands go through the fLater queue and are sent in the order they were
// made. If no player is found the command is dropped silently.
void MprisPlayer::Command(const char* member) {
    std::string name = member;
    WithName([this, name](bool ok) {
        if (!ok) return;
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(fBus, &m, fName.c_str(), kPath, kPlayer, name.c_str()) >= 0 &&
            sd_bus_message_set_expect_reply(m, 0) >= 0)
            (void)sd_bus_send(fBus, m, nullptr);
        sd_bus_message_unref(m);
        Rearm();
    });
}

void MprisPlayer::Play() {
    Command("Play");
}

void MprisPlayer::Pause() {
    Command("Pause");
}

void MprisPlayer::Next() {
    Command("Next");
}

void MprisPlayer::Previous() {
    Command("Previous");
}

// Takes two steps, a query for the track id and then the command, so nothing is sent if the query
// fails.
void MprisPlayer::SetPosition(uint32_t seconds) {
    // SetPosition names the track it applies to.
    GetCurrentTrack([this, seconds](bool ok, const std::string& id) {
        if (!ok) return;
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(fBus, &m, fName.c_str(), kPath, kPlayer, "SetPosition") >= 0 &&
            sd_bus_message_append(m, "ox", id.c_str(), int64_t(seconds) * 1000000) >= 0 &&
            sd_bus_message_set_expect_reply(m, 0) >= 0)
            (void)sd_bus_send(fBus, m, nullptr);
        sd_bus_message_unref(m);
        Rearm();
    });
}

void MprisPlayer::Launch() {
    if (fSuffix.empty()) return;  // nothing to name
    sd_bus_message* m = nullptr;
    // Asks the bus itself to start the service, since the player has no connection yet. The
    // outcome is not reported; IsRunning shows it later.
    if (sd_bus_message_new_method_call(fBus, &m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "StartServiceByName") >= 0 &&
        sd_bus_message_append(m, "su", fName.c_str(), 0u) >= 0 && sd_bus_message_set_expect_reply(m, 0) >= 0)
        (void)sd_bus_send(fBus, m, nullptr);
    sd_bus_message_unref(m);
    // Part of the message may still be queued, and this makes the run loop watch for the socket
    // becoming writable.
    Rearm();
}

}  // namespace plat
