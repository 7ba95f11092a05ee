/*
 * Turns rendered frames into DMX levels and sends them as Art-Net or E1.31 over UDP and through
 * USB interfaces. Capture draws a frame into an offscreen framebuffer and raises a signal; the
 * main loop then runs Expire, which samples the previous read-back, starts the next one and sends
 * the ports. fBusy passes the frame between the two sides, and captures are refused while it is
 * set. Record observers keep the device entries and ports in step with the document and the
 * settings. Entries and ports are added and removed under the loop lock, while the shared
 * framebuffer and texture are used under fFrameMutex.
 */
#include "Orbilume/CSources/Led/CDimOutput.h"

#include <epoxy/gl.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Common/Container/CBytes.h"
#include "Common/OpenGL/COpenGLBuffer.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLFBO.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/OpenGL/COpenGLTexture.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Orbilume/CSources/DmxIn/CUvAdTable.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/DimUniverseSpan.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "Orbilume/CSources/Net/CNetAddress.h"
#include "Orbilume/CSources/Net/CUDPPort.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoManager.h"
#include "Platform/Foundation/Check.h"
#include "Platform/GL/GLBindingScope.h"

namespace {

using T = CDimTypes;
// At most 40 captures a second; Capture refuses frames that come sooner.
constexpr uint32_t kFrameIntervalMs = 25;
// The largest 15-bit number, which is also the top of the Art-Net port address range.
constexpr uint32_t kMaxUniverse = 32767;
constexpr const char* kProductName = "Orbilume";

// "anuniv": a whole decimal number in 0..32767 (the device list's range), else false.
bool ReadUniverse(const CRecord* device, uint32_t& universe) {
    CRecord* params = device->GetSubRecord(T::kDidvParams);
    if (!params) return false;
    LString text;
    if (CParamSet::Find(CRecordRef(&params), LString("anuniv"), &text) < 0) return false;
    const char* s = text.CStr();
    if (!s || !*s) return false;
    // strtoll reports overflow only through errno and never resets it, so a stale value would
    // reject a good number. "12a" fails because end stops at the 'a', "-1" and "40000" fail on the
    // range, and "7" gives 7.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (errno != 0 || end == s || *end != 0 || v < 0 || v > kMaxUniverse) return false;
    universe = uint32_t(v);
    return true;
}

// True means that the parameter exists, even when its text is empty; Bind checks for an empty
// serial before it claims an interface.
bool ReadSerial(const CRecord* device, std::string& serial) {
    CRecord* params = device->GetSubRecord(T::kDidvParams);
    if (!params) return false;
    LString text;
    if (CParamSet::Find(CRecordRef(&params), LString("drsern"), &text) < 0) return false;
    serial.assign(text.CStr() ? text.CStr() : "", text.Length());
    return true;
}

// Fits a signed setting into 0..255 before the unsigned cast: -5 gives 0 and 300 gives 255.
// Casting first would turn -5 into a huge number.
uint32_t Clamp255(int32_t v) {
    return uint32_t(std::clamp(v, 0, 255));
}

}  // namespace

// Keeps one counter per universe, in entries sorted by universe so that the binary search works.
// The first call for a universe returns 0 and stores 1 as the next value; the results then run 1,
// 2 and so on to 255 and start again at 0.
uint8_t CDimSequences::Next(uint16_t universe) {
    auto it = std::lower_bound(fEntries.begin(), fEntries.end(), universe,
                               [](const Entry& e, uint16_t u) { return e.universe < u; });
    if (it == fEntries.end() || it->universe != universe) {
        // Inserting at the lower bound keeps the entries sorted, which the next search relies on.
        fEntries.insert(it, Entry{universe, 1});
        return 0;
    }
    return uint8_t(it->next++ & 0xFF);
}

// The universe table follows the document even while the output is switched off. LoadSource may
// store a new "cid" in the settings, and it runs before the settings observer is connected, so
// that write does not come back through PrefsChanged.
CDimOutput::CDimOutput(LAsyncLoop* mainLoop, CDmxIoManager* usb, CAppPrefs* prefs, CRecordHolder* dims,
                       CDimDefStore* definitions)
    : LHandler(nullptr),
      fLoop(mainLoop),
      fUsb(usb),
      fPrefs(prefs),
      fDims(dims),
      fDefs(definitions),
      fTable(std::make_unique<CUvAdTable>()),
      fUdp(std::make_unique<CUDPPort>(this, mainLoop)),
      fCaptured(std::make_unique<LAsyncSignal>(this, mainLoop)),
      fClock(&LTimer::Now) {
    PLAT_DCHECK_MAIN_THREAD();
    CRecord* dimsRoot = Dims();
    if (dimsRoot) fTable->Follow(fDims, dimsRoot->GetSubRecord(T::kDimsUniverses));
    LoadSource();
    // Starting the interval here makes the first capture wait its 25 ms too.
    fLastFrame.store(fClock());
    if (fPrefs) {
        if (UDimPrefs::GetUse(CRecordRef(&fPrefs->Root()->Slot(CAppPrefs::kPrefDimmer).record))) Start();
        fPrefsObserver = LCallbackConnection(fPrefs->Observers(), this, &PrefsChanged);
    }
}

// The settings observer is disconnected before Stop, because giving up USB claims there reaches
// the settings' observers and would call back into an object being torn down. The UDP port goes
// after Stop has closed it.
CDimOutput::~CDimOutput() {
    PLAT_DCHECK_MAIN_THREAD();
    fCaptured.reset();
    fPrefsObserver.Disconnect();
    Stop();
    fTable->Follow(nullptr, nullptr);
    fUdp.reset();
    // GL objects belong to the context, so the buffer and texture are let go while it still
    // exists; the context itself goes last.
    if (fContext && fContext->valid()) {
        fBuffer->Delete(*fContext);
        fTexture = nullptr;
    }
    fFbo = nullptr;
    fBuffer = nullptr;
    fContext.reset();
}

// Created on the first Start and kept over later stops, so switching the output off and on reuses
// the same context, texture and buffer.
void CDimOutput::EnsureContext() {
    PLAT_DCHECK_MAIN_THREAD();
    if (fContext) return;
    fContext = std::make_unique<COpenGLContext_Cca>(nullptr, nullptr);
    fFbo = plat::Adopt(new COpenGLFBO());
    fBuffer = plat::Adopt(new COpenGLBuffer());
    if (fContext->valid()) {
        fTexture = COpenGLTexture::New(*fContext, GL_TEXTURE_2D, nullptr);
        COpenGLScope_Cca scope(*fContext);
        if (fTexture) {
            const plat::GLAttribScope attribs(GL_TEXTURE_BIT, 0);
            glBindTexture(GL_TEXTURE_2D, fTexture->Prepare(*fContext, GL_TEXTURE_2D));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // Only level 0 is ever supplied. Limiting the mipmap range to it keeps the texture
            // complete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            const uint8_t zero[4] = {};
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, zero);
        }
        fFbo->Prepare(*fContext);
    }
    // Published last with release order: a capture that sees true with its acquire load also sees
    // the finished context, framebuffer and texture.
    fContextReady.store(true, std::memory_order_release);
    // Sized before the context existed: give the texture and buffer that size now.
    const uint32_t w = fWidth, h = fHeight;
    // Resize returns early when the size is unchanged, so the stored size is zeroed first. With
    // 640 x 480 set before the context existed, the call below would otherwise do nothing and the
    // texture would stay 1 x 1.
    fWidth = fHeight = 0;
    if (w && h) Resize(w, h);
}

// The new port takes over the open state of the old one, which is destroyed before the new one
// opens. A null port is allowed: SendNetwork then returns at once and devices with a network port
// show a fault.
void CDimOutput::SetUdpPort(std::unique_ptr<CUDPPort> port) {
    const bool open = fUdp && fUdp->IsOpen();
    fUdp = std::move(port);
    if (open && fUdp) (void)fUdp->Open(0, 0, 0);
    UpdateFaults();
}

// Null when there is no document or its root is of another type; the callers treat that as having
// no devices.
CRecord* CDimOutput::Dims() const {
    CRecord* r = fDims ? fDims->Root() : nullptr;
    return r && r->Type() == T::Dims() ? r : nullptr;
}

CRecord* CDimOutput::Settings() const {
    return fPrefs && fPrefs->Root() ? fPrefs->Root()->GetSubRecord(CAppPrefs::kPrefDimmer) : nullptr;
}

CRecord* CDimOutput::DeviceRecord(uint32_t index) const {
    CRecord* dims = Dims();
    if (!dims || index >= dims->ArrayCount(T::kDimsDevices)) return nullptr;
    return dims->GetElement(T::kDimsDevices, index);
}

// The CID (a random UUID kept in the settings under "cid") and the product name of our E1.31.
void CDimOutput::LoadSource() {
    fSource = dmxpkt::E131Source();
    std::strncpy(fSource.name, kProductName, sizeof fSource.name - 1);
    CRecord* settings = Settings();
    if (settings) {
        CBytes bytes;
        // A stored value of the wrong length is ignored, and a new identifier takes its place
        // below.
        if (CParamSet::GetBytes(CRecordRef(&settings), LString("cid"), bytes) >= 0 &&
            bytes.Count() == dmxpkt::kCidSize) {
            std::memcpy(fSource.cid, bytes.Data(), dmxpkt::kCidSize);
            return;
        }
    }
    uint8_t* cid = fSource.cid;
    size_t got = 0;
    // getrandom may be interrupted by a signal or return fewer bytes than asked for, so the loop
    // goes on from the bytes already filled.
    while (got < dmxpkt::kCidSize) {
        const ssize_t n = getrandom(cid + got, dmxpkt::kCidSize - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    // Only the marker bits are replaced and the other bits stay random: 0xAB in byte 6 becomes
    // 0x4B, and 0xFF in byte 8 becomes 0xBF.
    cid[6] = uint8_t((cid[6] & 0x0F) | 0x40);  // version 4
    cid[8] = uint8_t((cid[8] & 0x3F) | 0x80);  // variant 1
    // Stored so that receivers see the same source after a restart. Without a settings record the
    // identifier lasts as long as this object.
    if (settings) CParamSet::SetBytes(CRecordRef(&settings), nullptr, LString("cid"), cid, dmxpkt::kCidSize);
}

// Returns true only when a frame was drawn and handed to the main loop. The cheap atomic checks
// come first, so a refused frame costs no GL work.
bool CDimOutput::Capture(void* drawContext, DrawFunction* draw) {
    if (!fRunning.load(std::memory_order_acquire) || fBusy.load(std::memory_order_acquire)) return false;
    const uint32_t now = fClock();
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x00000010 it is 32, so the frame is due.
    if (now - fLastFrame.load(std::memory_order_relaxed) < kFrameIntervalMs) return false;
    fLastFrame.store(now, std::memory_order_relaxed);
    if (!fContextReady.load(std::memory_order_acquire) || !fContext->valid()) return false;
    {
        COpenGLScope_Cca scope(*fContext);
        std::lock_guard<plat::OrderedMutex> lock(fFrameMutex);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fFbo->name());
        // With no draw function the framebuffer keeps its earlier picture, and the frame is still
        // counted and sent.
        if (draw) draw(drawContext, *fContext, fSoft.load(std::memory_order_relaxed));
        // Submits the drawing before the mutex is released to the next user of the texture.
        glFlush();
    }
    fFrames.fetch_add(1, std::memory_order_relaxed);
    // Set before the signal is raised. The other way round, the pass could finish and clear the
    // flag before this store, and captures would then be refused until the next Start.
    fBusy.store(true, std::memory_order_release);
    // Under the engine's frame lock: the main thread may hold its loop lock while it waits for the
    // frame lock, so the pass is handed over by a signal, which takes no loop lock.
    fCaptured->Raise();
    return true;
}

// May be called before the context exists: the size is then only stored, and EnsureContext applies
// it later.
void CDimOutput::Resize(uint32_t width, uint32_t height) {
    PLAT_DCHECK_MAIN_THREAD();
    if (width == fWidth && height == fHeight) return;
    // Held until the geometry is rebuilt, so code under the loop lock does not meet a new canvas
    // size with old sample positions. Geometry takes the lock again, so it has to allow nesting.
    fLoop->Lock();
    GLint limit = 0;
    if (fContext && fContext->valid()) {
        COpenGLScope_Cca scope(*fContext);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    }
    // Sides of 0 or above the GL limit would leave an incomplete framebuffer: clamp them.
    const uint32_t most = limit > 0 ? uint32_t(limit) : 16384;
    // A request of 0 x 480 becomes 1 x 480; with a limit of 16384, a side of 20000 becomes 16384.
    // Without a valid context that same figure serves as the limit.
    fWidth = std::clamp<uint32_t>(width, 1, most);
    fHeight = std::clamp<uint32_t>(height, 1, most);
    if (fContext && fContext->valid() && fTexture) {
        // The context scope comes first and the frame mutex second, as in Capture, ReadCanvas and
        // SamplePass. Keeping one order rules out a deadlock between the two.
        COpenGLScope_Cca scope(*fContext);
        std::lock_guard<plat::OrderedMutex> lock(fFrameMutex);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fFbo->name());
        glBindTexture(GL_TEXTURE_2D, fTexture->name());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, GLsizei(fWidth), GLsizei(fHeight), 0, GL_RGB, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                  fTexture->name(), 0);
        // The viewport is context state and Capture does not set it, so it has to follow the
        // texture size here.
        glViewport(0, 0, GLsizei(fWidth), GLsizei(fHeight));
        // Texture storage allocated without data has undefined contents; clearing it keeps noise
        // out of the preview and the first samples.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glFlush();
        glBindBuffer(GL_PIXEL_PACK_BUFFER, fBuffer->Prepare(*fContext));
        // Four bytes a pixel, because the read-back is BGRA although the texture is RGB: 640 x 480
        // needs 1228800 bytes. The product is widened to 64 bits first, since 32768 x 32768 x 4
        // would wrap to 0 in 32 bits.
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(uint64_t{fWidth} * fHeight * 4), nullptr,
                     GL_STREAM_READ);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // The new buffer holds nothing a read filled: the next pass only starts a read.
        fReadIssued = false;
    }
    // Sample positions are computed from the canvas size, so they are rebuilt for every device.
    for (uint32_t i = 0; i < fDevices.size(); ++i) Geometry(i);
    fLoop->Unlock();
}

// Draws into the context that is current at the caller, which must share the texture. The longer
// side fills -1..1 and the shorter one is scaled to keep the proportions: 1920 x 1080 gives x = 1
// and y = 0.5625.
void CDimOutput::DrawPreview() {
    if (!fTexture || fWidth == 0 || fHeight == 0) return;
    std::lock_guard<plat::OrderedMutex> lock(fFrameMutex);
    float x = 1, y = 1;
    if (fHeight > fWidth)
        x = float(fWidth) / float(fHeight);
    else
        y = float(fHeight) / float(fWidth);
    // Restores the caller's texture, enable and vertex array state on return.
    const plat::GLAttribScope attribs(GL_TEXTURE_BIT | GL_ENABLE_BIT, GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, fTexture->name());
    const GLfloat tex[] = {0, 0, 1, 0, 0, 1, 1, 1};
    // Strip order: bottom left, bottom right, top left, top right, matching the texture
    // coordinates above.
    const GLfloat vtx[] = {-x, -y, x, -y, -x, y, x, y};
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    // A colour array left enabled by the caller would be read along with these four vertices.
    glDisableClientState(GL_COLOR_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, tex);
    glVertexPointer(2, GL_FLOAT, 0, vtx);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// A direct read that waits for GL to finish, unlike the buffered read in SamplePass. The rows come
// bottom first, and a pixel is packed as 0xAARRGGBB, so opaque red is 0xFFFF0000. The result is
// empty without a valid context or a size.
std::vector<uint32_t> CDimOutput::ReadCanvas() {
    PLAT_DCHECK_MAIN_THREAD();
    std::vector<uint32_t> pixels;
    if (!fContextReady.load(std::memory_order_acquire) || !fContext->valid() || fWidth == 0 || fHeight == 0)
        return pixels;
    pixels.resize(size_t(fWidth) * fHeight);
    COpenGLScope_Cca scope(*fContext);
    std::lock_guard<plat::OrderedMutex> lock(fFrameMutex);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fFbo->name());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, GLsizei(fWidth), GLsizei(fHeight), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 pixels.data());
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return pixels;
}

// Both messages are matched by sender as well as by type, so a signal or port other than our own
// goes on to the base handler.
LMessage CDimOutput::Handle(const LMessage& msg) {
    if (msg.Is(LAsyncSignal_X) && msg.sender == fCaptured.get()) {
        Expire();
        return LMessage();
    }
    if (msg.Is(CUDPPort_Sent) && fUdp && msg.sender == fUdp.get()) {
        SendNetwork();
        return LMessage();
    }
    return LHandler::Handle(msg);
}

void CDimOutput::Expire() {
    if (!fStarted) {  // switched off after the capture: nothing is read or sent
        fBusy.store(false, std::memory_order_release);
        return;
    }
    // SamplePass clears fBusy before the sending starts, so the next frame can be captured while
    // these levels go out.
    SamplePass();
    SendPass();
}

// Starting again at port 0 drops what was left of a round still waiting for the UDP port; the
// ports then go out with the newer levels.
void CDimOutput::SendPass() {
    fNextPort = 0;
    SendNetwork();
    SendUsb();
}

// A device without a first port has nowhere to put its levels and is skipped.
void CDimOutput::SampleFrame(const uint32_t* pixels, uint32_t width, uint32_t height) {
    for (const auto& d : fDevices)
        if (d->port) dimsample::SampleDevice(*d, pixels, width, height);
}

// Works in two steps so that the main thread need not wait for the GPU. The first pass only starts
// a read of frame 1; the second maps that result, samples it and starts the read of frame 2. The
// levels are therefore one capture behind the picture. Every way out clears fBusy, or no further
// frame would be captured.
void CDimOutput::SamplePass() {
    if (!fContextReady.load(std::memory_order_acquire) || !fContext->valid() || fWidth == 0) {
        fBusy.store(false, std::memory_order_release);
        return;
    }
    if (fReadIssued) {
        const void* mapped = nullptr;
        {
            // This scope ends before the sampling, so the context is not kept current during the
            // processor work. The mapping itself stays valid until glUnmapBuffer.
            COpenGLScope_Cca scope(*fContext);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, fBuffer->name());
            mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
            if (!mapped) {
                glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
                fBusy.store(false, std::memory_order_release);
                return;
            }
        }
        SampleFrame(static_cast<const uint32_t*>(mapped), fWidth, fHeight);
    }
    COpenGLScope_Cca scope(*fContext);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, fBuffer->name());
    // The buffer must be unmapped before it is the target of the next read; GL refuses to write
    // pixels into a mapped buffer.
    if (fReadIssued) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    {
        std::lock_guard<plat::OrderedMutex> lock(fFrameMutex);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fFbo->name());
        // With a pack buffer bound, the null pointer means offset 0 in that buffer, and the call
        // returns without waiting for the pixels.
        glReadPixels(0, 0, GLsizei(fWidth), GLsizei(fHeight), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    fReadIssued = true;
    // Cleared only once the read is queued. GL runs the commands of a context in order, so the
    // drawing of the next capture cannot get into this read.
    fBusy.store(false, std::memory_order_release);
}

// Can stop and resume: fNextPort remembers the position when the UDP port cannot take a packet,
// and Handle calls this again once it has sent one. A port not in use is passed over.
void CDimOutput::SendNetwork() {
    if (!fUdp) return;
    while (fNextPort < fPorts.size()) {
        SDimPort& port = *fPorts[fNextPort];
        if (port.kind != SDimPort::kNetwork || port.used == 0) {
            ++fNextPort;
            continue;
        }
        if (!fUdp->CanSend()) return;  // the next "CUDPPort_Sent" resumes with this port
        uint32_t address = 0;
        (void)fTable->Lookup(port.universe, address);
        uint32_t length;
        uint16_t udpPort;
        // The first of the 513 bytes is the DMX start code. E1.31 carries it along with the 512
        // levels, while Art-Net has no place for it and begins one byte later. The sequence number
        // is drawn only after CanSend agreed, so waiting does not use one up.
        if (fSacn) {
            length = dmxpkt::BuildE131(fPacket, port.universe, fSequences.Next(uint16_t(port.universe)),
                                       port.slots, 513, fSource);
            udpPort = dmxpkt::kSAcnPort;
        } else {
            length = dmxpkt::BuildArtDmx(fPacket, port.universe, port.slots + 1);
            udpPort = dmxpkt::kArtNetPort;
        }
        (void)fUdp->Send(CNetAddress::IPv4(address, udpPort), fPacket, length);  // errors stay silent
        ++fNextPort;
    }
}

// Sends the start code and 512 levels. There is no resuming here as there is on the network side,
// since the next pass brings newer levels anyway.
void CDimOutput::SendUsb() {
    for (const auto& p : fPorts) {
        if (p->kind != SDimPort::kUsb || p->used == 0 || !p->io) continue;
        (void)p->io->Send(p->slots, 513);  // "closed" or "busy" drops this frame
    }
}

void CDimOutput::Start() {
    PLAT_DCHECK_MAIN_THREAD();
    if (fStarted) return;
    // Set before the devices are inserted, because Bind does nothing while the output is stopped.
    fStarted = true;
    EnsureContext();
    // Opened before the devices are bound, so UpdateFault finds the port open and does not flag
    // network devices.
    if (fUdp) (void)fUdp->Open(0, 0, 0);
    CRecord* dims = Dims();
    const uint32_t count = dims ? dims->ArrayCount(T::kDimsDevices) : 0;
    for (uint32_t i = 0; i < count; ++i) InsertDevice(i);
    fSacn = dims && dims->GetByte(T::kDimsSacn) == 1;
    fSoft.store(dims && dims->GetByte(T::kDimsSoft) != 0);
    fTable->SetMulticast(fSacn);
    // Connected after the devices are in, so the fault flags written while binding do not come
    // back as change events.
    if (fDims) fDimsObserver = LCallbackConnection(fDims->Observers(), this, &DimsChanged);
    if (fDefs) fDefsObserver = LCallbackConnection(fDefs->Observers(), this, &DefsChanged);
    fReadIssued = false;
    fBusy.store(false, std::memory_order_release);
    // Last of all: from here on Capture accepts frames, and the devices, ports and flags it leads
    // to are ready.
    fRunning.store(true, std::memory_order_release);
}

void CDimOutput::Stop() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fStarted) return;
    fStarted = false;
    // Shuts out new captures first. A signal already on its way finds fStarted false in Expire and
    // ends there.
    fRunning.store(false, std::memory_order_release);
    fDimsObserver.Disconnect();
    fDefsObserver.Disconnect();
    fLoop->Lock();
    // The devices go together with the definition infos, as they hold plain pointers to them.
    fDevices.clear();
    fDefInfos.clear();
    // Out of the array before the claims go: a release reaches the settings' observers, this one
    // included.
    std::vector<std::unique_ptr<SDimPort>> ports;
    ports.swap(fPorts);
    fNextPort = 0;
    fLoop->Unlock();
    while (!ports.empty()) {
        if (ports.back()->io && fUsb) fUsb->Release(ports.back()->io, CDmxIoManager::kOutput);
        ports.pop_back();
    }
    if (fUdp) fUdp->Close();
}

void CDimOutput::SetUsbManager(CDmxIoManager* usb) {
    PLAT_DCHECK_MAIN_THREAD();
    if (usb == fUsb) return;
    const bool running = fStarted;
    // Stopping first gives the claims back to the manager that granted them; Start then claims
    // from the new one, and only if the output was running.
    Stop();
    fUsb = usb;
    if (running) Start();
}

// Returns the cached info for a name, or makes it. The entries are held by pointer, so those kept
// in the devices stay valid when the array grows. A name without a definition gets an entry too,
// which DefsChanged can fill in place once the definition appears.
SDimDefInfo* CDimOutput::DefInfo(const std::string& name) {
    for (const auto& d : fDefInfos)
        if (d->name == name) return d.get();
    fLoop->Lock();
    fDefInfos.push_back(
        std::make_unique<SDimDefInfo>(SDimDefInfo::FromRecord(name, fDefs ? fDefs->Find(name) : nullptr)));
    SDimDefInfo* info = fDefInfos.back().get();
    fLoop->Unlock();
    return info;
}

// Rebuilds what sampling needs from the device record: the definition, the first slot and the
// positions on the canvas. It must run before Bind, which takes the footprint from device.def.
void CDimOutput::Geometry(uint32_t index) {
    if (index >= fDevices.size()) return;
    SDimDevice& device = *fDevices[index];
    const CRecord* r = device.record;
    const CRecord* dims = Dims();
    if (!r || !dims) return;
    const LString& name = r->GetString(T::kDidvDefinition);
    device.def = DefInfo(std::string(name.CStr() ? name.CStr() : "", name.Length()));
    device.firstSlot = r->GetUInt(T::kDidvFirstSlot);
    dimsample::Placement place{r->GetFloat(T::kDidvPosX), r->GetFloat(T::kDidvPosY),
                               r->GetFloat(T::kDidvWidth), r->GetFloat(T::kDidvHeight),
                               r->GetFloat(T::kDidvRotation)};
    dimsample::ComputeGeometry(device, dims->GetByte(T::kDimsDotGap), fWidth, fHeight, place);
    fLoop->Lock();
    // The device may now write to other slots; without the clear, its old levels would stay in the
    // ones it left.
    ClearPorts(device);
    fLoop->Unlock();
}

// Finds or makes the port of a universe. Devices on the same universe share one port, so their
// levels leave in one packet.
SDimPort* CDimOutput::NetworkPort(uint32_t universe) {
    for (const auto& p : fPorts)
        if (p->kind == SDimPort::kNetwork && p->universe == universe) return p.get();
    auto made = std::make_unique<SDimPort>();
    made->kind = SDimPort::kNetwork;
    made->universe = universe;
    SDimPort* port = made.get();
    fLoop->Lock();
    fPorts.push_back(std::move(made));
    fLoop->Unlock();
    return port;
}

// Chooses the ports for a device from its connection, swaps them in under the loop lock and lets
// go of those it left. When neither a universe nor a serial can be used, the device ends up
// without a port.
void CDimOutput::Bind(uint32_t index) {
    if (!fStarted || index >= fDevices.size()) return;
    SDimDevice& device = *fDevices[index];
    const CRecord* r = device.record;
    const uint8_t conn = r->GetByte(T::kDidvConnection);
    SDimPort* port = nullptr;
    uint32_t universe = 0;
    std::string serial;
    const bool hasUniverse = conn == SDimPort::kNetwork && ReadUniverse(r, universe);
    const bool hasSerial = conn == SDimPort::kUsb && ReadSerial(r, serial);
    std::vector<SDimPort*> more;
    if (hasUniverse) {
        port = NetworkPort(universe);
        // A device larger than the rest of its universe goes on in the following ones.
        const uint64_t footprint = device.def ? device.def->Footprint() : 0;
        const dimspan::Span span = dimspan::Of(r->GetUInt(T::kDidvFirstSlot), footprint);
        const uint32_t count = dimspan::Sendable(dimspan::kNetwork, universe, span);
        // The first universe is already in port, so this starts at 1: universe 4 with a count of 3
        // adds the ports of 5 and 6.
        for (uint32_t k = 1; k < count; ++k) more.push_back(NetworkPort(universe + k));
    } else if (hasSerial) {
        // An interface is claimed once; further devices with the same serial share its port. If
        // the claim is refused, the device stays without a port.
        for (const auto& p : fPorts)
            if (p->kind == SDimPort::kUsb && p->serial == serial) port = p.get();
        if (!port && !serial.empty() && fUsb) {
            CDmxIO* io = fUsb->Acquire(serial, CDmxIoManager::kOutput);
            if (io) {
                auto made = std::make_unique<SDimPort>();
                made->kind = SDimPort::kUsb;
                made->serial = serial;
                made->io = io;
                port = made.get();
                fLoop->Lock();
                fPorts.push_back(std::move(made));
                fLoop->Unlock();
            }
        }
    }
    if (port) ApplyTiming(*port);
    // An unchanged binding is left alone, so its levels are not cleared without need.
    if (device.port != port || device.more != more) {
        std::vector<SDimPort*> old = device.more;
        old.insert(old.begin(), device.port);
        fLoop->Lock();
        // Other devices may keep an old port alive, and the levels of this one would remain in it.
        for (SDimPort* p : old)
            if (p) p->Clear();
        device.port = port;
        device.more = std::move(more);
        fLoop->Unlock();
        // Done after the device has its new ports: ReleasePort asks which devices still use a port
        // and would otherwise find this one. A port that is in both the old and the new set
        // survives for the same reason.
        for (SDimPort* p : old)
            if (p) ReleasePort(p);
    }
    UpdateFault(index);
}

// Deletes a port no device uses any more, with its USB claim.
void CDimOutput::ReleasePort(SDimPort* port) {
    for (const auto& d : fDevices) {
        if (d->port == port) return;
        for (const SDimPort* p : d->more)
            if (p == port) return;
    }
    std::unique_ptr<SDimPort> gone;
    fLoop->Lock();
    for (size_t i = 0; i < fPorts.size(); ++i) {
        if (fPorts[i].get() != port) continue;
        // Moved out under the lock but released after it, so the USB manager is not called with
        // the loop lock held.
        gone = std::move(fPorts[i]);
        fPorts.erase(fPorts.begin() + long(i));
        // Keeps a paused round at the same port: with fNextPort at 3, removing entry 1 moves that
        // port to place 2.
        if (fNextPort > i) --fNextPort;
        break;
    }
    fLoop->Unlock();
    if (gone && gone->io && fUsb) fUsb->Release(gone->io, CDmxIoManager::kOutput);
}

// Does nothing for network ports and closed interfaces. The values sent are kept in fTiming, which
// PrefsChanged compares with the settings; without a settings record the defaults apply.
void CDimOutput::ApplyTiming(SDimPort& port) {
    if (port.kind != SDimPort::kUsb || !port.io || !port.io->IsOpen()) return;
    CRecord* settings = Settings();
    const UDimPrefs::DmxTiming t =
        settings ? UDimPrefs::GetDmxTiming(CRecordRef(&settings)) : UDimPrefs::DmxTiming{};
    fTiming[0] = Clamp255(t.breakTime);
    fTiming[1] = Clamp255(t.mab);
    fTiming[2] = Clamp255(t.mbs);
    port.io->SetTiming(fTiming[0], fTiming[1], fTiming[2]);
}

// Works out the fault flag of a device and stores it in its record. A network port is faulty while
// the UDP port is closed, a USB port while its interface is closed.
void CDimOutput::UpdateFault(uint32_t index) {
    if (index >= fDevices.size()) return;
    const SDimDevice& device = *fDevices[index];
    CRecord* r = device.record;
    uint8_t fault = 0;
    if (device.port) {
        if (device.port->kind == SDimPort::kNetwork)
            fault = !fUdp || !fUdp->IsOpen();
        else
            fault = !device.port->io || !device.port->io->IsOpen();
    } else if (r->GetByte(T::kDidvConnection) == SDimPort::kNetwork) {
        // A network device whose universe is missing or out of range has no port: show it.
        fault = 1;
    }
    // Writing only on a change spares the record's observers an event on each update.
    if (r->GetByte(T::kDidvPortFault) == fault) return;
    CRecord* dims = Dims();
    CRecordArray* devs = dims ? dims->GetRecordArray(T::kDimsDevices) : nullptr;
    // The record is reached through its place in the array, so one that is no longer in the array
    // is left alone.
    const int32_t at = r->ArrayIndex();
    if (!devs || at < 0 || uint32_t(at) >= dims->ArrayCount(T::kDimsDevices)) return;
    (void)CRecordRef(&(*devs)[uint32_t(at)]).SetByte(nullptr, T::kDidvPortFault, fault);
}

void CDimOutput::UpdateFaults() {
    for (uint32_t i = 0; i < fDevices.size(); ++i) UpdateFault(i);
}

// The callers hold the loop lock. Whole ports are cleared, including the parts other devices write
// to.
void CDimOutput::ClearPorts(SDimDevice& device) {
    if (device.port) device.port->Clear();
    for (SDimPort* p : device.more)
        if (p) p->Clear();
}

// An index equal to the count appends; a larger one is refused, as the entries must keep the order
// of the record array without gaps.
void CDimOutput::InsertDevice(uint32_t index) {
    CRecord* r = DeviceRecord(index);
    if (!r || index > fDevices.size()) return;
    auto device = std::make_unique<SDimDevice>();
    device->record = r;
    fLoop->Lock();
    fDevices.insert(fDevices.begin() + long(index), std::move(device));
    fLoop->Unlock();
    // Geometry sets the definition that Bind needs to count the universes.
    Geometry(index);
    Bind(index);
}

void CDimOutput::RemoveDevice(uint32_t index) {
    if (index >= fDevices.size()) return;
    fLoop->Lock();
    // Cleared while the entry still knows its ports, so the last levels of the device are not sent
    // on after it is gone.
    ClearPorts(*fDevices[index]);
    fDevices.erase(fDevices.begin() + long(index));
    fLoop->Unlock();
    // The port stays (kept as written), also when no device uses it any more.
}

void CDimOutput::DimsChanged(void* self, const SRecordEvent* event) {
    static_cast<CDimOutput*>(self)->OnDimsChange(*event);
}

// Sorts a change into one of two cases: a field of the root record, or something at or below a
// device. For the second it climbs from the changed record to the device and updates just that
// entry.
void CDimOutput::OnDimsChange(const SRecordEvent& event) {
    CRecord* dims = Dims();
    CRecord* r = event.record.Get();
    if (!dims || !r) return;
    if (r == dims) {
        switch (event.field) {
            case T::kDimsSoft:
                fSoft.store(dims->GetByte(T::kDimsSoft) != 0);
                break;
            case T::kDimsSacn:
                // The table and the packet format have to change together, since the address
                // looked up depends on whether multicast is on.
                fSacn = dims->GetByte(T::kDimsSacn) == 1;
                fTable->SetMulticast(fSacn);
                break;
            case T::kDimsDotGap:
                for (uint32_t i = 0; i < fDevices.size(); ++i) Geometry(i);
                break;
            case T::kDimsDevices:
                if (event.kind == SRecordEvent::kInserted && event.index1 >= 0) {
                    InsertDevice(uint32_t(event.index1));
                } else if (event.kind == SRecordEvent::kRemoved && event.index1 >= 0) {
                    RemoveDevice(uint32_t(event.index1));
                } else if (event.kind == SRecordEvent::kMoved || event.index1 < 0) {
                    // Follow the array's order by record; entries of records gone are dropped.
                    std::vector<std::unique_ptr<SDimDevice>> order;
                    const uint32_t count = dims->ArrayCount(T::kDimsDevices);
                    fLoop->Lock();
                    for (uint32_t i = 0; i < count; ++i) {
                        CRecord* want = dims->GetElement(T::kDimsDevices, i);
                        // A taken entry leaves a null pointer behind, hence the checks for d. With
                        // entries A, B, C and records C, A, the order becomes C, A, and B is left
                        // over to be cleared below and then dropped.
                        for (auto& d : fDevices)
                            if (d && d->record == want) order.push_back(std::move(d));
                    }
                    for (auto& d : fDevices)
                        if (d) ClearPorts(*d);
                    fDevices = std::move(order);
                    fLoop->Unlock();
                    // Records without an entry are inserted from left to right, so each index is
                    // at most the current count, as InsertDevice requires.
                    for (uint32_t i = 0; i < count; ++i)
                        if (i >= fDevices.size() ||
                            fDevices[i]->record != dims->GetElement(T::kDimsDevices, i))
                            InsertDevice(i);
                }
                break;
            default:
                break;
        }
        return;
    }
    // A device, or something inside one (its parameter set). Records joining or leaving the tree
    // are followed by the array's own insert or remove event.
    if (event.kind > SRecordEvent::kMoved) return;
    // Trails one step behind p, so at the device it names the child through which the change came.
    CRecord* below = nullptr;
    for (CRecord* p = r; p; below = p, p = p->Parent()) {
        if (p->Parent() != dims || p->Type() != T::Didv()) continue;
        // The entries follow the array's order: the record's own index finds its entry.
        uint32_t index = p->ArrayIndex() < 0 ? uint32_t(fDevices.size()) : uint32_t(p->ArrayIndex());
        if (index >= fDevices.size() || fDevices[index]->record != p) {
            // The index of the record may not match the entries for a moment, so the entry is then
            // searched for by record.
            index = 0;
            while (index < fDevices.size() && fDevices[index]->record != p) ++index;
        }
        if (index == fDevices.size()) return;
        if (p == r) {
            if (event.kind != SRecordEvent::kValueChanged) return;
            // This compares field numbers, so it depends on the order of the fields in CDimTypes:
            // those up to the first slot count as geometry.
            if (event.field <= T::kDidvFirstSlot || event.field == T::kDidvReserved) Geometry(index);
            // The definition and the first slot decide how many universes the device reaches.
            if (event.field == T::kDidvConnection || event.field == T::kDidvDefinition ||
                event.field == T::kDidvFirstSlot)
                Bind(index);
        } else if (below && below->FieldInParent() == T::kDidvParams) {
            // The universe and the serial are kept in the parameter set, so a change there can
            // mean another port.
            Bind(index);
        }
        return;
    }
}

// Rebuilds a cached definition when its record is attached or when its channels, dot order or a
// field from the columns to the suffix count changes. Definitions that no device has asked for are
// not in the cache and need no work.
void CDimOutput::DefsChanged(void* self, const SRecordEvent* event) {
    auto* t = static_cast<CDimOutput*>(self);
    CRecord* r = event->record.Get();
    if (!r || r->Type() != T::Didf()) return;
    const bool rebuild = event->kind == SRecordEvent::kAttached ||
                         (event->kind <= SRecordEvent::kMoved &&
                          (event->field == T::kDidfChannels || event->field == T::kDidfDotOrder)) ||
                         (event->kind == SRecordEvent::kValueChanged && event->field >= T::kDidfColumns &&
                          event->field <= T::kDidfSuffixCount);
    if (!rebuild) return;
    const LString& name = r->GetString(T::kDidfName);
    const std::string key(name.CStr() ? name.CStr() : "", name.Length());
    for (const auto& d : t->fDefInfos) {
        if (d->name != key) continue;
        // The info is overwritten in place, so the pointers held by the devices stay good.
        t->fLoop->Lock();
        *d = SDimDefInfo::FromRecord(key, t->fDefs->Find(key));
        t->fLoop->Unlock();
        for (uint32_t i = 0; i < t->fDevices.size(); ++i)
            if (t->fDevices[i]->def == d.get()) {
                // A new definition can change both the sample positions and the footprint, and
                // with it the number of universes, so the device is also bound again.
                t->Geometry(i);
                t->Bind(i);
            }
    }
}

// Climbs from the changed record to the root to see whether it lies in the dimmer settings or in
// the USB state; a change elsewhere is ignored.
void CDimOutput::PrefsChanged(void* self, const SRecordEvent* event) {
    auto* t = static_cast<CDimOutput*>(self);
    CRecord* root = t->fPrefs->Root();
    CRecord* settings = t->Settings();
    CRecord* usbState = root ? root->GetSubRecord(CAppPrefs::kPrefUsbDmxState) : nullptr;
    bool inSettings = false, inUsb = false;
    for (CRecord* p = event->record.Get(); p; p = p->Parent()) {
        if (p == settings) inSettings = true;
        if (p == usbState) inUsb = true;
    }
    if (inSettings) {
        const bool use = UDimPrefs::GetUse(CRecordRef(&settings));
        if (use && !t->fStarted) t->Start();
        if (!use && t->fStarted) t->Stop();
        const UDimPrefs::DmxTiming timing = UDimPrefs::GetDmxTiming(CRecordRef(&settings));
        const uint32_t now[3] = {Clamp255(timing.breakTime), Clamp255(timing.mab), Clamp255(timing.mbs)};
        // Compared with the values last sent, so other settings changes do not send the timing to
        // the interfaces again.
        if (std::memcmp(now, t->fTiming, sizeof now) != 0)
            for (const auto& p : t->fPorts) t->ApplyTiming(*p);
    }
    // An interface may have opened or closed. ApplyTiming skips closed ones, so one that has just
    // opened gets its timing here, and the fault flags are brought up to date.
    if (inUsb) {
        for (const auto& p : t->fPorts) t->ApplyTiming(*p);
        t->UpdateFaults();
    }
}
