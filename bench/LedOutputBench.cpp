/*
 * Times a CDimOutput in two halves: capture and sampling against a plain GL floor, and sending
 * against a bare sendto loop or a fixed 44 Hz schedule. A Case is turned into an XML document,
 * from which Output builds a resized output and the pixel and slot lists that Floor copies by. The
 * capture cases draw one texture shared through the process-wide Env, so Env has to exist before a
 * Floor is made. The send cases swap in a real UDP port, sample one frame and then turn the main
 * run loop until the ports are served, while a second thread receives.
 */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "Orbilume/CSources/DmxIn/CUvAdTable.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/CDimOutput.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "Orbilume/CSources/Net/CUDPPort.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/NetNamespace.h"

// The LED output's capture and sampling beside the same work in plain GL (the floor), pass by pass
// in the same loop: a 1920 × 1080 texture drawn into a canvas-sized framebuffer, read synchronously,
// and each dot's precomputed pixel copied into 513-byte universes. Cases: 100 fixtures of 16 × 16 dots at 160
// × 160 and 480 × 480, 1000 fixtures of 13 × 13 at 520 × 325, 10,000 fixtures of 4 × 4 at 800 × 500 (each
// on a universe of its own: sampled within a 22.7 ms DMX frame where the floor is).
namespace {

using T = CDimTypes;

// The dots field counts one side of a square fixture, so a case has fixtures × dots × dots dots in
// all.
struct Case {
    uint32_t fixtures, dots, width, height;
};
// Indexed by the benchmark argument: the DenseRange at the registrations must cover exactly these
// entries.
const Case kCases[] = {{100, 16, 160, 160}, {100, 16, 480, 480}, {1000, 13, 520, 325}, {10000, 4, 800, 500}};

// Sends nothing: the benchmark times capture and sampling only.
class NullUdp : public CUDPPort {
public:
    NullUdp(LHandler* upper, LAsyncLoop* loop) : CUDPPort(upper, loop) {}
    bool IsOpen() const override { return true; }
    bool CanSend() const override { return true; }
    int Open(uint16_t, uint32_t, uint32_t, uint32_t) override { return kOk; }
    void Close() override {}
    // Claims success at once, so no time on a socket enters the figures.
    bool Send(const CNetAddress&, const void*, uint32_t) override { return true; }
};

struct Env {
    Env() {
        // The environment has to be set before the first context is made. The last argument forces
        // software rendering over an existing value, but leaves an EGL_PLATFORM chosen by the
        // caller alone.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("EGL_PLATFORM", "surfaceless", 0);
        common = COpenGLCommonCtx::Use();
        COpenGLContext_Cca::SetShared(common);
        COpenGLScope_Cca scope(*common);
        std::vector<uint32_t> pixels(1920 * 1080);
        // The product wraps at 32 bits and is shifted before the opaque alpha is added: pixel 1
        // becomes 0x9E3779B1 >> 8 = 0x9E3779, stored as 0xFF9E3779. Neighbouring pixels therefore
        // differ widely.
        for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | (i * 2654435761u >> 8);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter expects mipmaps, and just level 0 is uploaded; without this
        // the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1920, 1080, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Waits for the upload, so its cost can't fall into the first timed pass.
        glFinish();
    }
    COpenGLContext_Cca* common = nullptr;
    GLuint texture = 0;
};

// Made at the first call and kept for the process, so the texture's address stays valid for the
// draw callback.
Env& TheEnv() {
    static Env env;
    return env;
}

// The same texture over the whole viewport, fixed function.
void DrawTexture(GLuint texture) {
    // Identity matrices make the ±1 corners below cover the viewport exactly, whatever its size.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void DrawCallback(void* texture, COpenGLContext_Cca&, bool) {
    DrawTexture(*static_cast<GLuint*>(texture));
}

// Fixtures in a grid over the canvas, each on a universe of its own.
std::string DimsXml(const Case& c) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_DIMS><YOBM_DIMS_devs>";
    // The smallest square grid that holds the fixtures: 100 gives 10, 1000 gives 32 (1024 cells,
    // the last 24 empty) and 10,000 gives 100.
    uint32_t side = 1;
    while (side * side < c.fixtures) ++side;
    // The longer canvas side spans −1 to 1 and the shorter one proportionally less. For 520 × 325
    // aspectY is 0.625, so with 32 cells a side w is 0.0625 and h about 0.039.
    const float aspectX = c.width >= c.height ? 1.0f : float(c.width) / float(c.height);
    const float aspectY = c.width >= c.height ? float(c.height) / float(c.width) : 1.0f;
    const float w = 2 * aspectX / float(side), h = 2 * aspectY / float(side);
    for (uint32_t i = 0; i < c.fixtures; ++i) {
        // Positions are cell centres, hence the half: in the 520 × 325 case the first x is −1 +
        // 0.0625 × 0.5 = −0.96875.
        const float x = -aspectX + w * (float(i % side) + 0.5f), y = -aspectY + h * (float(i / side) + 0.5f);
        s += "<YOBM_DIDV dfid=\"M\" posx=\"" + std::to_string(x) + "\" posy=\"" + std::to_string(y) +
             "\" sizw=\"" + std::to_string(w) + "\" sizh=\"" + std::to_string(h) +
             "\" conn=\"2\"><YOBM_DIDV_prms><YUND_PRMS><YUND_PRMS_prms><YUND_PRAM i=\"anuniv\" v=\"" +
             std::to_string(i) + "\"/></YUND_PRMS_prms></YUND_PRMS></YOBM_DIDV_prms></YOBM_DIDV>";
    }
    return s + "</YOBM_DIMS_devs><YOBM_DIMS_defs><YOBM_DIDF dfid=\"M\" dthz=\"" + std::to_string(c.dots) +
           "\" dtvt=\"" + std::to_string(c.dots) + "\"/></YOBM_DIMS_defs></YOBM_DIMS>\n";
}

// An output over the case's document, started, with the canvas size.
struct Output {
    // The output is given pointers to the loop, preferences, document and definitions, so it is
    // declared after them and destroyed before them.
    nettest::MainLoop main;
    CAppPrefs prefs;
    CRecordHolder dims{CRecord::New(T::Dims())};
    CDimDefStore defs;
    std::unique_ptr<CDimOutput> output;
    // Each dot's pixel and first slot, as the floor precomputes them.
    std::vector<uint32_t> pixelIndex, slotIndex, universeIndex;

    // The steps depend on one another: the document is parsed and its definitions copied before
    // the output is made over them, and the canvas size is set before device positions are read
    // for the floor's lists.
    explicit Output(const Case& c) {
        std::string xml = DimsXml(c);
        CMemStream in(xml.data(), static_cast<uint32_t>(xml.size()));
        (void)ReadXmlDocument(in, dims.RootRef());
        CRecord* root = dims.Root();
        // The store gets clones, so the document keeps its own definition records.
        for (uint32_t i = 0; i < root->ArrayCount(T::kDimsDefinitions); ++i)
            (void)defs.Add(CRecord::Clone(root->GetElement(T::kDimsDefinitions, i), nullptr));
        UDimPrefs::SetUse(CRecordRef(&prefs.Root()->Slot(CAppPrefs::kPrefDimmer).record), true);
        output = std::make_unique<CDimOutput>(main.Loop(), nullptr, &prefs, &dims, &defs);
        output->SetUdpPort(std::make_unique<NullUdp>(output.get(), main.Loop()));
        output->Resize(c.width, c.height);
        for (uint32_t d = 0; d < output->DeviceCount(); ++d) {
            const SDimDevice* dev = output->DeviceAt(d);
            for (uint32_t r = 0; r < c.dots; ++r)
                for (uint32_t k = 0; k < c.dots; ++k) {
                    // A dot lies k column steps and r row steps from the device's first dot; both
                    // steps have an x and a y part, so a rotated device would work as well.
                    const float x = dev->x0 + dev->colDx * float(k) + dev->rowDx * float(r);
                    const float y = dev->y0 + dev->colDy * float(k) + dev->rowDy * float(r);
                    // Slot 0 is the start code, so dots take slots 1, 4, 7 and so on. A triple
                    // must end by slot 512, the last byte of the 513. With 16 × 16 dots the 170th
                    // starts at 508 and fits; the next would start at 511 and is left out, as are
                    // the rest of that fixture.
                    const uint32_t slot = 1 + 3 * (r * c.dots + k);
                    if (x < 0 || y < 0 || x >= float(c.width) || y >= float(c.height) || slot > 510) continue;
                    // Truncation picks the pixel that contains the dot; the range test above has
                    // already ruled out negative values, which could not be converted to unsigned.
                    pixelIndex.push_back(uint32_t(y) * c.width + uint32_t(x));
                    slotIndex.push_back(slot);
                    // The device index serves as the universe index, in line with the document
                    // giving fixture i universe i.
                    universeIndex.push_back(d);
                }
        }
    }
};

// Turns the main run loop until the sampling pass has run (returning as soon as a source fired).
void RunPass(CDimOutput& output) {
    // At most 1000 turns of up to 10 ms, so a pass that never finishes holds the benchmark for
    // about 10 s rather than for good.
    for (int i = 0; i < 1000 && output.IsBusy(); ++i)
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
}

double Ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The floor in a context of its own: draw, synchronous read, indexed copy.
struct Floor {
    // Both are references, so the case and the Output must outlive the floor; the benchmarks
    // declare the Output first.
    const Case& c;
    const Output& o;
    COpenGLContext_Cca context{nullptr, nullptr};
    GLuint fbo = 0, colour = 0;
    std::vector<uint32_t> frame;
    std::vector<std::vector<uint8_t>> universes;

    Floor(const Case& k, const Output& out)
        : c(k), o(out), frame(size_t(k.width) * k.height), universes(k.fixtures, std::vector<uint8_t>(513)) {
        // GL names belong to the current context, so the floor's own must be current before any
        // are made.
        COpenGLScope_Cca scope(context);
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, GLsizei(c.width), GLsizei(c.height), 0, GL_RGB,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffersEXT(1, &fbo);
        // The framebuffer binding and the viewport are state of this context and stay set after
        // the scope ends, which is why Pass sets neither again.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colour, 0);
        glViewport(0, 0, GLsizei(c.width), GLsizei(c.height));
        DrawTexture(TheEnv().texture);  // warm: the first draw compiles its shaders
        glReadPixels(0, 0, GLsizei(c.width), GLsizei(c.height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     frame.data());
    }
    ~Floor() {
        // The context has to be current again for the deletes to reach its objects; the scope ends
        // before the context member is destroyed.
        COpenGLScope_Cca scope(context);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glDeleteFramebuffersEXT(1, &fbo);
        glDeleteTextures(1, &colour);
    }
    // Unpacks 0xAARRGGBB words into red, green, blue: 0xFF336699 writes 0x33, 0x66, 0x99. No
    // bounds are tested here, as the Output constructor kept just the dots that fit the canvas and
    // the universe.
    void Index(const uint32_t* pixels) {
        for (size_t i = 0; i < o.pixelIndex.size(); ++i) {
            const uint32_t p = pixels[o.pixelIndex[i]];
            uint8_t* u = universes[o.universeIndex[i]].data() + o.slotIndex[i];
            u[0] = uint8_t(p >> 16);
            u[1] = uint8_t(p >> 8);
            u[2] = uint8_t(p);
        }
        benchmark::DoNotOptimize(universes.data());
    }
    // One pass in milliseconds (its context is made current before the clock starts).
    double Pass() {
        COpenGLScope_Cca scope(context);
        const auto t0 = std::chrono::steady_clock::now();
        DrawTexture(TheEnv().texture);
        // Reading into client memory returns when the pixels are there, so the time includes the
        // drawing queued just before.
        glReadPixels(0, 0, GLsizei(c.width), GLsizei(c.height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     frame.data());
        Index(frame.data());
        return Ms(t0);
    }
};

// Capture plus the sampling pass of the output (the read trails by one pass, as in the product),
// interleaved with the floor pass by pass, their order alternating: ratio_to_floor is the sum over
// the sum, median_ratio the median of the pairs' ratios.
void BM_LedCaptureAndSample(benchmark::State& state) {
    Env& env = TheEnv();
    const Case& c = kCases[state.range(0)];
    Output o(c);
    Floor floor(c, o);
    // The clock callback is a plain function pointer and can't capture, so its counter is static.
    // It goes on from case to case, and each reading is 25 after the last, the period of a 40 Hz
    // gate if taken as milliseconds.
    static uint32_t clock = 0;
    o.output->SetClock(+[] { return clock += 25; });
    for (int i = 0; i < 2; ++i) {  // warm, and past the first pass that only starts a read
        (void)o.output->Capture(&env.texture, &DrawCallback);
        RunPass(*o.output);
    }
    auto product = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        // With no capture accepted there would be just an idle turn to time, so the case is
        // reported as an error instead of a flattering figure.
        if (!o.output->Capture(&env.texture, &DrawCallback)) state.SkipWithError("capture refused");
        RunPass(*o.output);
        return Ms(t0);
    };
    double total = 0, floorTotal = 0;
    std::vector<double> ratios;
    bool productFirst = false;
    // The benchmark's own time covers the output and the floor together; the counters filled after
    // the loop tell them apart.
    for (auto _ : state) {
        double p, f;
        // Alternating the order spreads what one side leaves for the other, such as warm caches,
        // evenly over both.
        if (productFirst) {
            p = product();
            f = floor.Pass();
        } else {
            f = floor.Pass();
            p = product();
        }
        productFirst = !productFirst;
        total += p;
        floorTotal += f;
        ratios.push_back(p / f);
    }
    const double n = double(state.iterations());
    state.counters["pass_ms"] = total / n;
    state.counters["floor_ms"] = floorTotal / n;
    state.counters["ratio_to_floor"] = floorTotal > 0 ? total / floorTotal : 0;
    state.counters["median_ratio"] = Median(ratios);
}

// Sampling alone on a frame in memory, interleaved with the floor's indexing loop over it.
void BM_LedSampleOnly(benchmark::State& state) {
    (void)TheEnv();  // the shared context, before the floor's context is made
    const Case& c = kCases[state.range(0)];
    Output o(c);
    Floor floor(c, o);
    // A frame of one colour will do, since neither loop's memory accesses depend on the pixel
    // values in the floor, and no GL is timed here.
    std::vector<uint32_t> frame(size_t(c.width) * c.height, 0xFF336699);
    double total = 0, floorTotal = 0;
    std::vector<double> ratios;
    bool sampleFirst = false;
    for (auto _ : state) {
        // SampleFrame runs in just one of the two outer intervals, before or after the floor's
        // loop. The other holds little more than a clock reading, so their sum is the sampling
        // time in either order.
        const auto t0 = std::chrono::steady_clock::now();
        if (sampleFirst) o.output->SampleFrame(frame.data(), c.width, c.height);
        const auto t1 = std::chrono::steady_clock::now();
        floor.Index(frame.data());
        const auto t2 = std::chrono::steady_clock::now();
        if (!sampleFirst) o.output->SampleFrame(frame.data(), c.width, c.height);
        const auto t3 = std::chrono::steady_clock::now();
        const double f = std::chrono::duration<double, std::nano>(t2 - t1).count();
        const double s = std::chrono::duration<double, std::nano>((t1 - t0) + (t3 - t2)).count();
        sampleFirst = !sampleFirst;
        total += s;
        floorTotal += f;
        ratios.push_back(s / f);
    }
    const double n = double(state.iterations());
    // Totals are in nanoseconds, so the mean is divided by 1000 for microseconds.
    state.counters["sample_us"] = total / n / 1000;
    state.counters["index_us"] = floorTotal / n / 1000;
    state.counters["ratio_to_floor_index"] = floorTotal > 0 ? total / floorTotal : 0;
    state.counters["median_ratio"] = Median(ratios);
}

// A UDP socket bound to 127.0.0.1:port with an 8 MiB receive buffer and a 100 ms receive
// timeout; -1 when the port can't be had.
int LoopbackReceiver(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int size = 8 << 20;
    // The forced option may exceed the system's limit but needs a privilege; without it the
    // ordinary option is tried, which the kernel caps at that limit.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // The timeout lets a reading thread wake and look at its stop flag even when nothing arrives.
    timeval tv{0, 100000};
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A receiver on 127.0.0.1:6454, counting datagrams on its own thread.
struct Receiver {
    int fd = -1;
    std::atomic<uint64_t> count{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    Receiver() {
        fd = LoopbackReceiver(dmxpkt::kArtNetPort);
        if (fd < 0) return;
        thread = std::thread([this] {
            // Larger than a full ArtDmx packet (530 bytes) or E1.31 packet (638 bytes), so neither
            // is cut short.
            uint8_t b[700];
            while (!stop.load())
                if (recv(fd, b, sizeof b, 0) > 0) ++count;
        });
    }
    ~Receiver() {
        // The thread must have ended before its socket is closed; with the receive timeout, an
        // idle thread notices the flag within about 100 ms.
        stop = true;
        if (thread.joinable()) thread.join();
        if (fd >= 0) close(fd);
    }
};

constexpr Case kSendCase{1000, 1, 100, 100};
// Set by BM_LedSendBare and read by BM_LedSendPass. It stays 0 when the bare benchmark is filtered
// out or skipped, and the ratio is then reported as 0.
double gBareSendMs = 0;

// The bare loop: the same 1000 ArtDmx datagrams through sendto.
void BM_LedSendBare(benchmark::State& state) {
    if (!testsupport::NetNamespace::Inside()) {
        state.SkipWithError(
            "run inside tests/support/wrappers/netns-run (ports 6454 of a private namespace)");
        return;
    }
    Receiver receiver;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(dmxpkt::kArtNetPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The packets are built ahead, end to end in one buffer, so the timed loop holds just the
    // sendto calls.
    std::vector<uint8_t> packets(1000 * dmxpkt::kArtDmxSize);
    for (uint32_t u = 0; u < 1000; ++u)
        (void)dmxpkt::BuildArtDmx(&packets[u * dmxpkt::kArtDmxSize], u, nullptr);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t u = 0; u < 1000; ++u)
            (void)sendto(fd, &packets[u * dmxpkt::kArtDmxSize], dmxpkt::kArtDmxSize, 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to);
        total += Ms(t0);
    }
    close(fd);
    gBareSendMs = total / double(state.iterations());
    state.counters["pass_ms"] = gBareSendMs;
}

// One send pass of the output over 1000 universes listed at 127.0.0.1, paced by "CUDPPort_Sent".
void BM_LedSendPass(benchmark::State& state) {
    if (!testsupport::NetNamespace::Inside()) {
        state.SkipWithError(
            "run inside tests/support/wrappers/netns-run (ports 6454 of a private namespace)");
        return;
    }
    Receiver receiver;
    Output o(kSendCase);
    // Replaces the silent port of the Output constructor with one that really sends.
    o.output->SetUdpPort(std::make_unique<CUDPPort>(o.output.get(), o.main.Loop()));
    const UvAdRecord listed{0, 1000, "127.0.0.1"};
    (void)o.output->Table()->Rebuild(&listed, 1);
    std::vector<uint32_t> frame(size_t(kSendCase.width) * kSendCase.height, 0xFF808080);
    // Sampled once before the clock starts: the passes send these same levels again, so sampling
    // is not in their time.
    o.output->SampleFrame(frame.data(), kSendCase.width, kSendCase.height);
    double total = 0;
    const uint64_t before = receiver.count.load();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        o.output->SendPass();
        // SendPass may return with ports still to serve. The run loop is turned until NextPort
        // reaches PortCount, with a limit on turns so a stalled pass can't hang the run.
        for (int i = 0; i < 100000 && o.output->NextPort() < o.output->PortCount(); ++i)
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
        total += Ms(t0);
    }
    // Gives the receiver time to empty its buffer before the count is read; it lies outside the
    // timed part.
    usleep(200000);
    const double ms = total / double(state.iterations());
    state.counters["pass_ms"] = ms;
    state.counters["ratio_to_bare"] = gBareSendMs > 0 ? ms / gBareSendMs : 0;
    // 1.0 means that every datagram counted on, 1000 a pass, was received.
    state.counters["received_share"] =
        double(receiver.count.load() - before) / (1000.0 * double(state.iterations()));
}

// E1.31 at 44 passes a second for 10 s over the same 1000 universes, unicast to a receiver on
// 127.0.0.1:5568 with an 8 MiB buffer: every datagram arrives and each universe's sequence numbers
// follow one another (44 Hz is the line rate, above the capture gate's 40 Hz).
void BM_LedSend44Hz(benchmark::State& state) {
    if (!testsupport::NetNamespace::Inside()) {
        state.SkipWithError(
            "run inside tests/support/wrappers/netns-run (ports 5568 of a private namespace)");
        return;
    }
    const int fd = LoopbackReceiver(dmxpkt::kSAcnPort);
    if (fd < 0) {
        state.SkipWithError("cannot bind 127.0.0.1:5568");
        return;
    }
    std::atomic<bool> stop{false};
    // Written by the reader and read here, hence atomic.
    std::atomic<uint64_t> received{0}, gaps{0}, foreign{0};
    std::thread reader([&] {
        // One entry for each 16-bit universe number; −1 means not seen yet, so a universe's first
        // packet can't count as a gap.
        std::vector<int> last(65536, -1);
        uint8_t b[700];
        while (!stop.load()) {
            const ssize_t n = recv(fd, b, sizeof b, 0);
            if (n <= 0) continue;
            dmxpkt::E131View view;
            if (!dmxpkt::CheckE131(b, size_t(n), &view)) {
                ++foreign;
                continue;
            }
            // Byte 111 of an E1.31 data packet is its sequence number.
            const int sequence = b[111];
            int& previous = last[view.universe];
            // The mask handles the wrap from 255 to 0. A run of lost packets counts as one gap: 5
            // followed by 9 adds 1, not 3.
            if (previous >= 0 && sequence != ((previous + 1) & 0xFF)) ++gaps;
            previous = sequence;
            ++received;
        }
    });

    Output o(kSendCase);
    o.output->SetUdpPort(std::make_unique<CUDPPort>(o.output.get(), o.main.Loop()));
    (void)o.dims.RootRef().SetByte(nullptr, T::kDimsSacn, 1);
    const UvAdRecord listed{0, 1000, "127.0.0.1"};
    (void)o.output->Table()->Rebuild(&listed, 1);
    std::vector<uint32_t> frame(size_t(kSendCase.width) * kSendCase.height, 0xFF808080);
    o.output->SampleFrame(frame.data(), kSendCase.width, kSendCase.height);
    // 44 passes a second for 10 s.
    constexpr int kPasses = 440;
    int late = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int pass = 0; pass < kPasses; ++pass) {
            // Due times are counted from the start, not from the previous pass, so delays don't
            // add up: pass 1 is due at 22,727 µs and pass 44 at exactly 1 s.
            const auto due = t0 + std::chrono::microseconds(int64_t(pass) * 1000000 / 44);
            // Late means more than 23 ms past due, just over one period. The sleep then returns at
            // once, so following passes catch up with the schedule.
            if (std::chrono::steady_clock::now() > due + std::chrono::milliseconds(23)) ++late;
            std::this_thread::sleep_until(due);
            o.output->SendPass();
            for (int i = 0; i < 100000 && o.output->NextPort() < o.output->PortCount(); ++i)
                plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
        }
    }
    // Lets the last datagrams be read before the stop. The join comes before the close and the
    // counters, so the socket is no longer in use and the totals are final.
    usleep(300000);
    stop = true;
    reader.join();
    close(fd);
    state.counters["received"] = double(received.load());
    // Counts the passes of a single iteration, so it relies on the Iterations(1) of the
    // registration.
    state.counters["expected"] = double(kPasses) * 1000;
    state.counters["sequence_gaps"] = double(gaps.load());
    state.counters["late_passes"] = late;
    state.counters["foreign"] = double(foreign.load());
}

// Registered ahead of BM_LedSendPass so that, in registration order, the bare time is known when
// the ratio is worked out.
BENCHMARK(BM_LedSendBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LedSend44Hz)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LedSendPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LedCaptureAndSample)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LedSampleOnly)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
