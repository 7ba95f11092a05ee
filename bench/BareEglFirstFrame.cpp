// The peer of the program's start to first frame, written plainly: an X11 window with an EGL context
// that clears and swaps once (libEGL and libOpenGL linked directly). Prints "main <ms> <cpu ms>" and
// "first-frame <ms> <cpu ms>", the first counted on CLOCK_MONOTONIC from ORBILUME_STARTUP_T0_NS (the
// launcher's reading before it started this), else from main, the second the process's CPU time. With
// "--shaders FILE..." it is the floor of a show's first picture on this driver: before its one swap it
// compiles each fragment shader (with a pass-through vertex shader) and draws it once over the window, added
// to what is there. With "--present HZ [WIDTH HEIGHT]" it is the peer of an output showing a still picture:
// after the first frame it clears and swaps at that rate until it is stopped (tools/idle-cost).
#include <X11/Xlib.h>
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

volatile sig_atomic_t gStop = 0;

void OnStop(int) {
    gStop = 1;
}

uint64_t NowNs(clockid_t clock = CLOCK_MONOTONIC) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

constexpr char kVertex[] =
    "#version 120\nvoid main() { gl_Position = gl_Vertex; gl_TexCoord[0] = gl_MultiTexCoord0; }\n";

// Compiles, links and draws each file's fragment shader over the whole window; false when one fails.
bool DrawShaders(const std::vector<std::string>& files) {
    static const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (const std::string& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        const std::string fragment = text.str();
        const char* sources[2] = {kVertex, fragment.c_str()};
        const GLuint program = glCreateProgram();
        for (int i = 0; i < 2; ++i) {
            const GLuint shader = glCreateShader(i == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
            glShaderSource(shader, 1, &sources[i], nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!in || !linked) {
            std::fprintf(stderr, "%s does not compile\n", file.c_str());
            return false;
        }
        glUseProgram(program);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glUseProgram(0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool present = argc >= 3 && std::string_view(argv[1]) == "--present";
    std::vector<std::string> shaders;
    if (argc >= 2 && std::string_view(argv[1]) == "--shaders") shaders.assign(argv + 2, argv + argc);
    const int hz = present ? std::max(1, std::atoi(argv[2])) : 0;
    const unsigned width =
        present && argc >= 5 ? static_cast<unsigned>(std::max(1, std::atoi(argv[3]))) : 640;
    const unsigned height =
        present && argc >= 5 ? static_cast<unsigned>(std::max(1, std::atoi(argv[4]))) : 360;
    const char* t0 = std::getenv("ORBILUME_STARTUP_T0_NS");
    const uint64_t start = t0 && t0[0] ? std::strtoull(t0, nullptr, 10) : NowNs();
    const uint64_t entered = NowNs();
    const uint64_t enteredCpu = NowNs(CLOCK_PROCESS_CPUTIME_ID);
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 2;
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0);
    XMapWindow(x, window);
    EGLDisplay display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x));
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return 3;
    const EGLint want[] = {EGL_SURFACE_TYPE,
                           EGL_WINDOW_BIT,
                           EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_BIT,
                           EGL_RED_SIZE,
                           8,
                           EGL_GREEN_SIZE,
                           8,
                           EGL_BLUE_SIZE,
                           8,
                           EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, want, &config, 1, &count) || count < 1) return 4;
    eglBindAPI(EGL_OPENGL_API);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    EGLSurface surface = eglCreateWindowSurface(display, config, window, nullptr);
    if (context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE) return 5;
    eglMakeCurrent(display, surface, surface, context);
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!shaders.empty() && !DrawShaders(shaders)) return 6;
    eglSwapBuffers(display, surface);
    const uint64_t drawn = NowNs();
    const uint64_t drawnCpu = NowNs(CLOCK_PROCESS_CPUTIME_ID);
    std::printf("main %.3f %.3f\nfirst-frame %.3f %.3f\n", static_cast<double>(entered - start) / 1e6,
                static_cast<double>(enteredCpu) / 1e6, static_cast<double>(drawn - start) / 1e6,
                static_cast<double>(drawnCpu) / 1e6);
    std::fflush(stdout);
    if (present) {
        signal(SIGTERM, OnStop);
        signal(SIGINT, OnStop);
        const uint64_t period = 1000000000u / static_cast<uint64_t>(hz);
        uint64_t next = NowNs();
        while (!gStop) {
            next += period;
            glClear(GL_COLOR_BUFFER_BIT);
            eglSwapBuffers(display, surface);
            const uint64_t now = NowNs();
            if (next > now) {
                const timespec wait{static_cast<time_t>((next - now) / 1000000000u),
                                    static_cast<long>((next - now) % 1000000000u)};
                nanosleep(&wait, nullptr);
            } else {
                next = now;
            }
        }
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display, surface);
    eglDestroyContext(display, context);
    eglTerminate(display);
    XCloseDisplay(x);
    return 0;
}
