// The control-to-picture rig of the latency benchmarks: a show of one layer whose composition paints
// its "Level" input, an engine rendering it offscreen with a read-back of the centre pixel, and the
// control-input hub and binder that feed the input.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CCtlInEngineBinder.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Osc/OscServer.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/Foundation/RunLoop.h"

namespace latencybench {

using T = CDocModelTypes;
using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 360;
constexpr int kChanges = 1000;
constexpr char kAddress[] = "/layer/1/level";

inline std::string CompositionXml() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>rootPatch</key><dict><key>state</key><dict><key>nodes</key><array>
<dict><key>key</key><string>g</string><key>class</key><string>glsl</string><key>state</key><dict>
<key>fragment</key><string>uniform float level; void main() { gl_FragColor = vec4(level, level, level, 1.0); }</string>
<key>uniforms</key><array><dict><key>key</key><string>level</string><key>type</key><string>number</string>
<key>min</key><real>0</real><key>max</key><real>1</real></dict></array></dict></dict></array>
<key>publishedInputPorts</key><array><dict><key>key</key><string>Level</string><key>node</key><string>g</string>
<key>port</key><string>level</string></dict></array></dict></dict></dict></plist>
)";
}

// "/layer/1/level" ",f" value, as the wire has it.
inline std::vector<uint8_t> OscFloat(float value) {
    std::vector<uint8_t> m(kAddress, kAddress + sizeof kAddress);
    while (m.size() % 4) m.push_back(0);
    const uint8_t tags[4] = {',', 'f', 0, 0};
    m.insert(m.end(), tags, tags + 4);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    bits = htonl(bits);
    const auto* b = reinterpret_cast<const uint8_t*>(&bits);
    m.insert(m.end(), b, b + 4);
    return m;
}

// The layer's input is bound to OSC kAddress (the rig's own OSC server on 127.0.0.1 feeds the hub), or
// with Bound::kDmx to DMX slot 1 of the hub, which the caller feeds through a DMX input and the merge,
// or with Bound::kMidiCc to controller kMidiCc of MIDI channel 1, which the caller feeds through a
// MIDI input.
constexpr uint8_t kMidiCc = 7;

struct LatencyRig {
    enum class Bound { kOsc, kDmx, kMidiCc };
    explicit LatencyRig(Bound by = Bound::kOsc) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("EGL_PLATFORM", "surfaceless", 0);
        COpenGLContext_Cca::SetShared(COpenGLCommonCtx::Use());
        MQcRenderer_::SetInternalFolder(std::string(ORBILUME_SOURCE_DIR) + "/SharedSupport/privatecompo");
        char pattern[] = "/tmp/latencybench-XXXXXX";
        if (mkdtemp(pattern)) dir = pattern;
        if (FILE* f = std::fopen((dir + "/level.qtz").c_str(), "w")) {
            const std::string xml = CompositionXml();
            std::fwrite(xml.data(), 1, xml.size(), f);
            std::fclose(f);
        }
        doc.SetDocumentPath(CMacFileU::LFsSpecFromPath((dir + "/show.obm").c_str()));
        (void)UDocUnits::AddCompositionLayer(doc.Mix(), nullptr, 0, LString("level.qtz"));
        CRecord* unit = doc.Mix()->GetElement(T::kMixsLayers, 0)->GetSubRecord(T::kLayrUnit);
        (void)UDocUnits::SetUnitInput(doc.Mix(), nullptr, unit, LString("_oblayer_Blend"), LString("1"),
                                      false);
        engine = std::make_unique<CMixEngine>(&doc, &prefs);
        engine->SetOutputSize(kWidth, kHeight);
        engine->LoadLayers();
        // The layer's inputs exist once the engine has loaded it.
        if (CRecord* input = UDocModel::FindUnitInput(unit, LString("Level"))) {
            CRecord* ctrl = input->GetSubRecord(T::kInptCtl);
            if (by == Bound::kOsc) {
                CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("type"), LString("osc"));
                CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("oscadr"), LString(kAddress));
            } else if (by == Bound::kDmx) {
                CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("type"), LString("dmx"));
                CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("dmxch"), LString("0"));
            } else {
                CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("type"), LString("midic"));
                CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("midicc"),
                                     LString(std::to_string(kMidiCc).c_str()));
            }
            bound = true;
        }
        binder = std::make_unique<CCtlInEngineBinder>(engine.get(), &doc, nullptr, nullptr, &hub);
        window = new COpenGLFBOTarget(kWidth, kHeight, nullptr);
        {
            COpenGLScope_Cca scope(window->context());
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, window->fbo());
            glViewport(0, 0, kWidth, kHeight);
        }
        if (by != Bound::kOsc) {
            ok = true;
            return;
        }
        server = std::make_unique<OscServer>(&hub);
        ok = server->Open(0, INADDR_LOOPBACK) == 0;
        sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        to.sin_family = AF_INET;
        to.sin_port = htons(server->LocalPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~LatencyRig() {
        if (sender >= 0) close(sender);
        server.reset();
        binder.reset();
        engine.reset();
        window->Release();
    }

    // One frame and a read-back of its centre: the red byte.
    uint8_t Frame() {
        engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0});
        COpenGLScope_Cca scope(window->context());
        uint8_t pixel[4] = {};
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return pixel[0];
    }
    void Send(float value) {
        const std::vector<uint8_t> m = OscFloat(value);
        (void)sendto(sender, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    std::string dir;
    CAppPrefs prefs;
    CDocModelHolder doc;
    CCtlInHub hub;
    std::unique_ptr<CMixEngine> engine;
    std::unique_ptr<CCtlInEngineBinder> binder;
    COpenGLFBOTarget* window = nullptr;
    std::unique_ptr<OscServer> server;
    int sender = -1;
    sockaddr_in to{};
    bool ok = false;
    bool bound = false;
};

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// kChanges changes, each sent by send(i), which returns the red byte it should show; each timed from
// the send to the first frame that shows it, beside the floor (one frame and read-back with no
// control path). Counters in ms, and the frames each change took. before(i), when given, runs ahead
// of each change, outside the timing; more than maxLost changes lost stop the run.
inline void Measure(benchmark::State& state, LatencyRig& rig, const std::function<int(int)>& send,
                    const std::function<void(int)>& before = nullptr, int maxLost = 10) {
    std::vector<double> latency, floor, frames;
    int lost = 0;
    for (auto _ : state) {
        latency.clear();
        floor.clear();
        frames.clear();
        for (int i = 0; i < kChanges; ++i) {
            if (before) before(i);
            const auto sent = Clock::now();
            const int want = send(i);
            bool seen = false;
            // Bounded: a change not seen within 200 frames is counted lost. Each frame follows one
            // turn of the loop that handles whatever is ready, as a running program's loop does.
            int frame = 0;
            for (; frame < 200 && !seen; ++frame) {
                plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
                seen = std::abs(int(rig.Frame()) - want) <= 1;
            }
            frames.push_back(frame);
            if (!seen) {
                // A path that shows nothing is broken: stop rather than wait out every change.
                if (++lost > maxLost) break;
                continue;
            }
            latency.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            const auto f0 = Clock::now();
            benchmark::DoNotOptimize(rig.Frame());
            floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
        }
    }
    state.counters["p50_ms"] = Percentile(latency, 0.50);
    state.counters["p99_ms"] = Percentile(latency, 0.99);
    state.counters["floor_p50_ms"] = Percentile(floor, 0.50);
    state.counters["floor_p99_ms"] = Percentile(floor, 0.99);
    // Frames rendered until the change showed: 1 when the message is handled in the turn before.
    state.counters["frames_p50"] = Percentile(frames, 0.50);
    state.counters["frames_p99"] = Percentile(frames, 0.99);
    state.counters["lost"] = lost;
    if (lost > maxLost) state.SkipWithError("changes did not reach the picture");
}

}  // namespace latencybench
