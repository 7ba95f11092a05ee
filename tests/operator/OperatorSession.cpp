/*
 * Runs the program under test on an Xvfb display of its own and works it as a person at the screen
 * would. The constructor brings up the server, the connection, the monitors, the window manager
 * and the program in that order, and stops at the first step that fails, its reason in fFailure.
 * Input goes out through XTest and is followed by a ping to one of the program's windows, so a
 * call returns once the program has caught up or the wait is over. Windows and pixels are read
 * back over the same connection, while settings, error output and the request log live in the
 * session's temporary home.
 */
#include "tests/operator/OperatorSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/loops/PollUntil.h"
#include "tests/support/media/TestPNG.h"
#include "tests/support/ui/WindowShot.h"
#include "tests/support/x11/WindowManagerWait.h"
#include "tests/support/x11/XTestInput.h"

// clang-format off
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// clang-format on

extern char** environ;

namespace operatortest {

namespace {

// Seconds on the steady clock, which a change of the system time does not move. The value has no
// meaning by itself; the callers use differences between two of them.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Makes a text one word for the shell. A quote inside closes the quoted part, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Copies a window property into bytes and gives false when the window lacks it. A property that
// exists with another type than asked still gives true, but with no items, so callers that read
// values check the count or the size first.
bool Property(::Display* d, ::Window w, const char* name, Atom type, std::vector<unsigned char>* bytes,
              int* format = nullptr, unsigned long* items = nullptr) {
    Atom actual = 0;
    int fmt = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, type, &actual, &fmt, &n,
                           &after, &data) != Success ||
        !data)
        return false;
    // Xlib hands over items of format 32 as an array of long, whatever a long's size is: three of
    // them take 24 bytes where a long has 8, not 12. Counting 4 bytes an item would cut the list
    // short.
    const size_t unit = fmt == 32 ? sizeof(long) : fmt == 16 ? sizeof(short) : 1;
    bytes->assign(data, data + n * unit);
    if (format) *format = fmt;
    if (items) *items = n;
    XFree(data);
    return actual != None;
}

// The windows named by a list property, in the property's own order; an absent property and an
// empty list both give an empty result.
std::vector<::Window> WindowList(::Display* d, ::Window w, const char* name) {
    std::vector<unsigned char> bytes;
    std::vector<::Window> out;
    unsigned long n = 0;
    if (!Property(d, w, name, XA_WINDOW, &bytes, nullptr, &n)) return out;
    const long* v = reinterpret_cast<const long*>(bytes.data());
    for (unsigned long i = 0; i < n; ++i) out.push_back(::Window(v[i]));
    return out;
}

// Xlib's default handler ends the process at the first protocol error. A window can close between
// being listed and being asked about, so the error is dropped here and the failed call shows in
// its return value.
int IgnoreErrors(::Display*, XErrorEvent*) {
    return 0;
}

// A request to the window manager (an EWMH client message about a window, to the root).
void AskManager(::Display* d, ::Window about, const char* message, std::initializer_list<long> values) {
    // Zeroed, so the values not given go out as 0. The message has room for five longs, which
    // MoveResize fills completely; a longer list would write past them.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.send_event = True;
    e.xclient.message_type = XInternAtom(d, message, False);
    e.xclient.window = about;
    e.xclient.format = 32;
    int i = 0;
    for (long v : values) e.xclient.data.l[i++] = v;
    // A message about any window is sent to the root with these two masks, because that is where a
    // window manager listens for requests. With no manager running, nobody acts on it.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

}  // namespace

// The whole file as bytes. A file that cannot be opened gives an empty string, just as an empty
// file does, so a caller that needs to tell them apart has to look at the file itself.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Walks the folder and its subfolders, comparing the prefix with the file's name and not with its
// path. Errors go to the error code instead of being thrown: a folder that does not exist gives an
// empty list.
std::vector<std::string> FilesNamed(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error) && it->path().filename().string().rfind(prefix, 0) == 0)
            out.push_back(it->path().string());
    }
    return out;
}

// The share of the commonest colour, 1 for a screen of a single colour. A shot without pixels
// gives 1 as well, so a failed capture reads as blank and not as something drawn.
double Shot::DominantShare() const {
    if (fPixels.empty()) return 1;
    // Counted by runs of one colour: a screen's pixels mostly repeat their left neighbour.
    std::map<uint32_t, size_t> counts;
    size_t best = 0;
    for (size_t i = 0; i < fPixels.size();) {
        size_t end = i + 1;
        while (end < fPixels.size() && fPixels[end] == fPixels[i]) ++end;
        // A colour's count grows over its separate runs and the best is taken at each growth,
        // which saves a last pass over the map. For the pixels A A B A the counts go A 2, B 1, A
        // 3, and the share is 3/4.
        best = std::max(best, counts[fPixels[i]] += end - i);
        i = end;
    }
    return double(best) / double(fPixels.size());
}

// The share of pixels that differ between two shots. Shots of different sizes, or an empty one,
// count as wholly changed (1), so a comparison that could not be made does not pass for an
// unchanged screen.
double Shot::ChangedShare(const Shot& other) const {
    if (!Ok() || fWidth != other.fWidth || fHeight != other.fHeight) return 1;
    size_t changed = 0;
    for (size_t i = 0; i < fPixels.size(); ++i) {
        const uint32_t p = fPixels[i], q = other.fPixels[i];
        int d = 0;
        for (int s = 0; s < 24; s += 8)
            d = std::max(d, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
        // A pixel counts by its largest channel difference, and small ones are let through: green
        // going from 20 to 44 differs by 24 and is the same, going to 45 it is a change.
        changed += d > 24;
    }
    return double(changed) / double(fPixels.size());
}

bool Shot::SavePNG(const std::string& path) const {
    if (!Ok()) return false;
    std::vector<uint8_t> rgba(fPixels.size() * 4);
    for (size_t i = 0; i < fPixels.size(); ++i) {
        const uint32_t p = fPixels[i];
        // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the PNG takes
        // them as separate bytes with an opaque alpha. 0x112233 becomes 11 22 33 FF.
        rgba[i * 4] = uint8_t(p >> 16);
        rgba[i * 4 + 1] = uint8_t(p >> 8);
        rgba[i * 4 + 2] = uint8_t(p);
        rgba[i * 4 + 3] = 255;
    }
    const std::vector<uint8_t> png = testsupport::EncodeTestPNG(fWidth, fHeight, rgba);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // The close stands first so that it happens even after a short write, and its result counts
    // too: buffered bytes may reach the disk, or fail to, only then.
    return std::fclose(f) == 0 && ok;
}

bool Have(const char* program) {
    return testsupport::HaveProgram(program);
}

// The manager for a run is picked through the environment; a variable that is set but empty counts
// as unset.
std::string OperatorSession::DefaultWindowManager() {
    const char* wm = std::getenv("ORBILUME_OPERATOR_WM");
    return wm && wm[0] ? wm : "openbox";
}

// Callers have to look at the failure before using the session, since a constructor that stopped
// early leaves the later parts unstarted. The manager is up before the program, so the program's
// first windows are already taken up by it. An empty manager name runs the program without one,
// and Windows() then lists the root's children instead.
OperatorSession::OperatorSession(Options options) : fServer(options.screen.c_str()) {
    // The handler belongs to the process, not to a connection, so it also covers the other
    // connections this test process opens. It is set before the first of them is used here.
    XSetErrorHandler(&IgnoreErrors);
    if (!fServer.Ok()) {
        fFailure = "Xvfb did not start";
        return;
    }
    fX = XOpenDisplay(fServer.Display().c_str());
    if (!fX) {
        fFailure = "no connection to Xvfb";
        return;
    }
    if (!options.displays.empty() && !testsupport::SetXvfbMonitors(fServer.Display(), options.displays)) {
        fFailure = "the displays could not be set";
        return;
    }
    if (!options.windowManager.empty() && !StartWindowManager(options.windowManager)) {
        fFailure = options.windowManager + " did not take the screen";
        return;
    }
    if (!StartProgram(options)) fFailure = "the program did not start";
}

// The one memory segment that ReadScreen uses again for its reads. Images made by XShmCreateImage
// keep a pointer to info, so the struct stays at one heap address while its owner is handed from
// the local pointer to fShared.
struct OperatorSession::SharedScreen {
    XShmSegmentInfo info = {};
};

// Ends what is still running, in an order that matters: the segment is detached while the
// connection is open, and the manager goes after the program. A program that Running() or Quit()
// has already collected has fPid at -1 and is left out, since its number may belong to another
// process by now.
OperatorSession::~OperatorSession() {
    if (fPid > 0) {
        kill(fPid, SIGKILL);
        waitpid(fPid, nullptr, 0);
    }
    DetachShared();
    fPings.reset();
    if (fX) XCloseDisplay(fX);
    if (fWmPid > 0) {
        kill(fWmPid, SIGKILL);
        waitpid(fWmPid, nullptr, 0);
    }
    // The bus daemon put itself in the background with --fork, so it is no child of this process
    // and cannot be waited for; it is just told to end.
    if (fBusPid > 0) kill(fBusPid, SIGTERM);
}

// Freezes the manager in place, so requests and new windows wait for it until it is continued.
// False when no manager was started. A manager left paused still ends with the session, as SIGKILL
// works on a stopped process.
bool OperatorSession::PauseWindowManager(bool paused) {
    if (fWmPid <= 0) return false;
    return kill(fWmPid, paused ? SIGSTOP : SIGCONT) == 0;
}

// Runs a shell command against the session's display and returns what it printed. The DISPLAY
// assignment reaches the first program of a pipe and the discarded error output is the last one's,
// so a longer command line has to set these itself.
std::string OperatorSession::Run(const std::string& command) const {
    return testsupport::CommandOutput("DISPLAY=" + fServer.Display() + " " + command + " 2>/dev/null");
}

// Starts a manager by its program name, with extra settings for the three handled below; another
// name is run without options. There are two waits of up to 30 s, one for the manager to answer
// and one for its work area.
bool OperatorSession::StartWindowManager(const std::string& name) {
    // Started without a shell; its output is of no use.
    std::vector<std::string> args = {name}, env = {"DISPLAY=" + fServer.Display()};
    // Keeps openbox from joining a desktop session manager named in the inherited environment.
    if (name == "openbox")
        args.push_back("--sm-disable");
    else if (name == "fluxbox") {
        // A private configuration folder: no first-run wizard, no user files. The style's wallpaper
        // is overlaid with none: setting it fails here, and the failure's message window would come
        // up at any moment and take the keyboard.
        const std::string dir = fHome.File(".fluxbox");
        mkdir(dir.c_str(), 0700);
        fHome.Write(".fluxbox/overlay", "background: none\n");
        fHome.Write(".fluxbox/init",
                    "session.screen0.toolbar.visible: false\nsession.styleFile: \n"
                    "session.styleOverlay: " +
                        dir + "/overlay\n");
        env.push_back("HOME=" + fHome.Path());
        args.insert(args.end(), {"-rc", dir + "/init"});
    } else if (name == "xfwm4") {
        // Its settings come from xfconfd over a session bus of its own (ended with the session, and
        // xfconfd with it); no accessibility bus; without a compositor, as on a desktop without one.
        std::istringstream bus(testsupport::CommandOutput(
            "dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null 2>/dev/null"));
        // The daemon prints its address on the first line and its process number on the second,
        // hence a whole line read first and a number after it.
        std::string address;
        std::getline(bus, address);
        bus >> fBusPid;
        // A dbus-daemon that is not installed prints nothing and leaves the address empty; the
        // start fails here, before a manager without settings comes up.
        if (address.empty() || fBusPid <= 0) return false;
        env.insert(env.end(), {"HOME=" + fHome.Path(), "XDG_CONFIG_HOME=" + fHome.File("config"),
                               "DBUS_SESSION_BUS_ADDRESS=" + address, "NO_AT_BRIDGE=1"});
        args.push_back("--compositor=off");
    }
    fWmPid = testsupport::SpawnQuiet(args, env);
    if (fWmPid <= 0) return false;
    // The manager owns the screen once it takes up windows and published its work area.
    return testsupport::WaitForWindowManager(fServer.Display(), 30) &&
           WaitUntil(
               [&] {
                   std::vector<unsigned char> area;
                   return Property(fX, DefaultRootWindow(fX), "_NET_WORKAREA", XA_CARDINAL, &area);
               },
               30);
}

// Fills the home folder, builds the environment and starts the program. True means that the
// process was started, not that it has a window or is still there; callers wait for windows and
// ask Running().
bool OperatorSession::StartProgram(const Options& options) {
    const std::string home = fHome.Path();
    for (const char* sub : {"/config", "/data", "/cache", "/runtime", "/out"})
        mkdir((home + sub).c_str(), 0700);
    for (const auto& [path, bytes] : options.homeFiles) {
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            mkdir((home + "/" + path.substr(0, slash)).c_str(), 0700);
        fHome.Write(path, bytes);
    }
    // Runs after the home files are written and before the program starts, so it can build on
    // them, for example by naming a second file after the inode of the first.
    if (options.prepareHome) options.prepareHome(home);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // Variables of the tester's own desktop and of the test run stop here, so they cannot
        // steer the program; the rest, such as PATH, goes through. The dropped names that the
        // program needs are added again below with the session's values.
        if (v.rfind("ORBILUME_", 0) != 0 && v.rfind("XDG_", 0) != 0 && v.rfind("HOME=", 0) != 0 &&
            v.rfind("DISPLAY=", 0) != 0)
            env.push_back(v);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    env.push_back("DISPLAY=" + fServer.Display());
    env.push_back("ORBILUME_PLATFORM=x11");
    // Xvfb has no graphics card behind it, so Mesa is told to draw on the processor.
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    // Mesa's shader cache: the run's own (MESA_SHADER_CACHE_DIR, the test presets' folder in the build
    // folder), so a start after the first loads the shaders llvmpipe compiled before. In the session's
    // new cache folder it would only cost: its thread writes what was compiled and the program's exit
    // waits for it (over 20 s on two loaded cores).
    const char* shaders = std::getenv("MESA_SHADER_CACHE_DIR");
    if (!shaders || !*shaders) env.push_back("MESA_SHADER_CACHE_DISABLE=true");
    // RequestLog() reads this file back.
    env.push_back("ORBILUME_TEST_LOG=" + home + "/requests.log");
    // Xvfb reports no refresh rate: the program would pace its outputs at its 60 Hz fallback, and
    // llvmpipe drawing six times the frames the suite's other entries draw (the preset's rate)
    // starves the cases running beside it.
    const char* rate = std::getenv("ORBILUME_UNREPORTED_REFRESH_HZ");
    // The inherited value was dropped with the other ORBILUME_ names above, so it is put back here
    // by hand, with 2 in place of an unset or empty one.
    env.push_back(std::string("ORBILUME_UNREPORTED_REFRESH_HZ=") + (rate && *rate ? rate : "2"));
    env.push_back("ORBILUME_STARTUP_HOLD_MS=" + std::to_string(options.startupHoldMs));
    // The program ends when the server leaves its connection unanswered for 20 s; a loaded machine
    // can keep a sanitized start that long.
    env.push_back("ORBILUME_X_ANSWER_SECONDS=120");
    // A case's value replaces the inherited one (a program reads the first of two).
    for (const std::string& v : options.environment) {
        // The name is compared with its equals sign: a case's HOME=/x takes out HOME= but leaves a
        // variable such as HOMEDIR= alone.
        const std::string name = v.substr(0, v.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
                  env.end());
        env.push_back(v);
    }
    // The arrays hold pointers into the strings of env, and argv does the same with args. Neither
    // vector may change between here and the spawn, or the pointers would dangle; both arrays end
    // with a null pointer.
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    // ORBILUME_OPERATOR_PROGRAM runs the cases against another build's program (the release smoke).
    const char* other = std::getenv("ORBILUME_OPERATOR_PROGRAM");
    // The case's own program goes first, then the one from the environment, then the build's. The
    // result has to be a path, because posix_spawn does not search PATH for it.
    const std::string program = !options.program.empty() ? options.program
                                : other && *other        ? std::string(other)
                                                         : std::string(ORBILUME_BINARY);
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Applied in the new process alone, so the test's own output stays where it was. The error
    // output goes to the file that Errors() reads.
    posix_spawn_file_actions_addopen(&actions, 2, (home + "/stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Taken before the spawn, so Elapsed() includes the time the process takes to come up.
    fStarted = Now();
    const bool ok = posix_spawn(&fPid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn the number's content is not defined. With -1 the checks for fPid > 0
    // hold back every signal; kill with -1 itself would go to all processes the user may signal.
    if (!ok) fPid = -1;
    return ok;
}

double OperatorSession::Elapsed() const {
    return Now() - fStarted;
}

// Collects what the window's properties tell. The window may close midway: each query that fails
// leaves its fields at their defaults, so a result can be partly filled. The UTF-8 title is
// preferred, and the older WM_NAME is read when it is absent.
WindowInfo OperatorSession::Describe(::Window w) {
    WindowInfo info;
    info.id = w;
    std::vector<unsigned char> bytes;
    if (Property(fX, w, "_NET_WM_NAME", XInternAtom(fX, "UTF8_STRING", False), &bytes))
        info.title.assign(bytes.begin(), bytes.end());
    else if (Property(fX, w, "WM_NAME", AnyPropertyType, &bytes))
        info.title.assign(bytes.begin(), bytes.end());
    // The property may list several types in order of preference; the first is taken. Its common
    // prefix is cut off, so _NET_WM_WINDOW_TYPE_DIALOG becomes DIALOG, the form that callers
    // compare with.
    if (Property(fX, w, "_NET_WM_WINDOW_TYPE", XA_ATOM, &bytes) && bytes.size() >= sizeof(long)) {
        char* name = XGetAtomName(fX, Atom(*reinterpret_cast<const long*>(bytes.data())));
        if (name) {
            info.type = name;
            XFree(name);
            const std::string prefix = "_NET_WM_WINDOW_TYPE_";
            if (info.type.rfind(prefix, 0) == 0) info.type = info.type.substr(prefix.size());
        }
    }
    XClassHint cls = {};
    if (XGetClassHint(fX, w, &cls)) {
        // A window counts as the program's by the instance name in its WM_CLASS, compared exactly.
        // Xlib allocated both strings, so both are freed here.
        info.ours = cls.res_name && std::string(cls.res_name) == "orbilume";
        if (cls.res_name) XFree(cls.res_name);
        if (cls.res_class) XFree(cls.res_class);
    }
    XWindowAttributes a;
    ::Window child = 0;
    if (XGetWindowAttributes(fX, w, &a)) {
        info.width = a.width;
        info.height = a.height;
        // The attributes give a position inside the parent, which under most managers is the
        // frame. Translating the window's corner to the root gives screen coordinates of its
        // content, without title bar and border, and clicks are aimed with these.
        XTranslateCoordinates(fX, w, DefaultRootWindow(fX), 0, 0, &info.x, &info.y, &child);
    }
    XSizeHints hints = {};
    long supplied = 0;
    if (XGetWMNormalHints(fX, w, &hints, &supplied)) {
        if (hints.flags & PMinSize) {
            info.minWidth = hints.min_width;
            info.minHeight = hints.min_height;
        }
        if (hints.flags & PMaxSize) {
            info.maxWidth = hints.max_width;
            info.maxHeight = hints.max_height;
        }
        // Both limits have to be given and equal: a minimum and a maximum of 400x300 make a fixed
        // size, a minimum alone does not.
        info.fixedSize = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                         hints.min_width == hints.max_width && hints.min_height == hints.max_height;
    }
    return info;
}

// The windows now shown, in the order of the manager's stacking list, bottom first, or of its
// client list when there is no stacking list. CloseWindows relies on the last one being the front
// one.
std::vector<WindowInfo> OperatorSession::Windows() {
    std::vector<WindowInfo> out;
    if (!fX) return out;
    XSync(fX, False);
    const ::Window root = DefaultRootWindow(fX);
    std::vector<::Window> managed = WindowList(fX, root, "_NET_CLIENT_LIST_STACKING");
    if (managed.empty()) managed = WindowList(fX, root, "_NET_CLIENT_LIST");
    // The root's children stand in for the list just when no manager was started. Under a manager
    // an empty list means that no windows are open, and the root's children would be its frames,
    // not the program's windows.
    if (managed.empty() && fWmPid <= 0) {
        ::Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(fX, root, &r, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(fX, children[i], &a) && a.map_state == IsViewable &&
                    !a.override_redirect)
                    managed.push_back(children[i]);
            }
            if (children) XFree(children);
        }
    }
    for (::Window w : managed) {
        XWindowAttributes a;
        // A list can still name a window that has just closed, and it keeps minimised ones, which
        // are not viewable; both are passed over.
        if (!XGetWindowAttributes(fX, w, &a) || a.map_state != IsViewable) continue;
        WindowInfo info = Describe(w);
        if (info.type == "SPLASH") continue;
        out.push_back(std::move(info));
    }
    return out;
}

// Menus and other pop-ups are override-redirect windows: the manager does not take them up, so
// they are missing from its lists and from Windows(). They are direct children of the root and are
// found there.
std::vector<WindowInfo> OperatorSession::PopUps() {
    std::vector<WindowInfo> out;
    if (!fX) return out;
    XSync(fX, False);
    ::Window r = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(fX, DefaultRootWindow(fX), &r, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(fX, children[i], &a) || a.map_state != IsViewable || !a.override_redirect)
            continue;
        // The program's own (the window manager keeps override-redirect windows of its own).
        XClassHint cls = {};
        bool ours = false;
        if (XGetClassHint(fX, children[i], &cls)) {
            ours = cls.res_name && std::string(cls.res_name) == "orbilume";
            if (cls.res_name) XFree(cls.res_name);
            if (cls.res_class) XFree(cls.res_class);
        }
        if (ours) out.push_back(Describe(children[i]));
    }
    if (children) XFree(children);
    return out;
}

// Returns the first window that fits, looking from the bottom of the list, or an empty WindowInfo
// when the time runs out. Callers tell the two apart by the id.
WindowInfo OperatorSession::WaitForWindow(const std::function<bool(const WindowInfo&)>& pred, double seconds,
                                          const std::function<bool()>& giveUp) {
    WindowInfo found;
    WaitUntil(
        [&] {
            // True here just ends the polling; found is still empty, so giving up looks like a
            // timeout to the caller, only sooner.
            if (giveUp && giveUp()) return true;
            for (const WindowInfo& w : Windows())
                if (pred(w)) {
                    found = w;
                    return true;
                }
            return false;
        },
        seconds);
    return found;
}

// Gone means no longer in Windows(), so a window that was hidden or minimised counts as well as a
// closed one.
bool OperatorSession::WaitUntilGone(::Window id, double seconds) {
    return WaitUntil(
        [&] {
            for (const WindowInfo& w : Windows())
                if (w.id == id) return false;
            return true;
        },
        seconds);
}

bool OperatorSession::WaitUntil(const std::function<bool()>& done, double seconds) {
    return testsupport::PollUntil(done, seconds, std::chrono::milliseconds(50));
}

// Reads a rectangle of the screen, through shared memory where the server allows it and over the
// socket otherwise. The rectangle has to lie within the screen, or the server refuses it; Capture
// clips before it calls. The result can be null, and is given back with FreeImage.
XImage* OperatorSession::ReadScreen(int x, int y, int width, int height) {
    if (!fX) return nullptr;
    ::Visual* visual = DefaultVisual(fX, DefaultScreen(fX));
    const unsigned depth = unsigned(DefaultDepth(fX, DefaultScreen(fX)));
    if (!fSharedTried) {
        fSharedTried = true;
        const int w = DisplayWidth(fX, DefaultScreen(fX)), h = DisplayHeight(fX, DefaultScreen(fX));
        auto shared = std::make_unique<SharedScreen>();
        XImage* whole = XShmQueryExtension(fX) ? XShmCreateImage(fX, visual, depth, ZPixmap, nullptr,
                                                                 &shared->info, unsigned(w), unsigned(h))
                                               : nullptr;
        if (whole) {
            // The first image is made just to learn the row length and height of the whole screen,
            // and every smaller rectangle fits the same segment. At 1920x1080 with 4 bytes a pixel
            // that is 1920 * 4 * 1080 = 8,294,400 bytes.
            const size_t bytes = size_t(whole->bytes_per_line) * size_t(whole->height);
            XDestroyImage(whole);
            shared->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (shared->info.shmid >= 0) {
                void* at = shmat(shared->info.shmid, nullptr, 0);
                shared->info.shmaddr = at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(at);
                shared->info.readOnly = False;
                // True here means that the request was sent. A refusal by the server arrives as a
                // protocol error, which is ignored, and shows at the first XShmGetImage below.
                const bool attached = shared->info.shmaddr && XShmAttach(fX, &shared->info);
                // The server attaches by the segment's number, so the round trip lets it do so
                // before the number is marked for removal. Once marked, the memory cannot outlive
                // the two processes, even if the test is killed.
                XSync(fX, False);
                // Removed once both sides detach.
                shmctl(shared->info.shmid, IPC_RMID, nullptr);
                if (attached)
                    fShared = std::move(shared);
                else if (shared->info.shmaddr)
                    shmdt(shared->info.shmaddr);
            }
        }
    }
    if (fShared) {
        // An image of the asked size laid over the start of the segment. The next read writes over
        // the same pixels, so an image has to be used up and freed before another is read.
        XImage* image = XShmCreateImage(fX, visual, depth, ZPixmap, fShared->info.shmaddr, &fShared->info,
                                        unsigned(width), unsigned(height));
        if (image && XShmGetImage(fX, DefaultRootWindow(fX), image, x, y, AllPlanes)) return image;
        if (image) FreeImage(image);
        // The server refused (its attach failed): the socket from here on.
        DetachShared();
    }
    return XGetImage(fX, DefaultRootWindow(fX), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
}

// Takes images from both ways of ReadScreen and tells them apart by where their pixels lie. This
// needs fShared as it was at the read, so an image is freed before the segment is detached.
void OperatorSession::FreeImage(XImage* image) {
    // A shared image's pixels are the segment's.
    if (fShared && image->data == fShared->info.shmaddr) image->data = nullptr;
    XDestroyImage(image);
}

// Does nothing when no segment is attached, so KillServer and the destructor can both call it. The
// server lets go first, confirmed by the round trip, and then this process does.
void OperatorSession::DetachShared() {
    if (!fShared) return;
    if (fX) {
        XShmDetach(fX, &fShared->info);
        XSync(fX, False);
    }
    shmdt(fShared->info.shmaddr);
    fShared.reset();
}

::Window OperatorSession::PingTarget() {
    // One shown window stands for the whole program. The result is 0 when it shows none, and Ping
    // then returns false at once instead of waiting.
    for (const WindowInfo& w : Windows())
        if (w.ours) return w.id;
    return 0;
}

bool OperatorSession::Ping(double seconds) {
    return fX && Ping(PingTarget(), seconds);
}

bool OperatorSession::Ping(::Window target, double seconds) {
    if (!target) return false;
    if (!fPings) fPings = std::make_unique<testsupport::WindowPing>(fServer.Display());
    return fPings->Wait(target, seconds);
}

bool OperatorSession::Drain(double seconds) {
    if (!fX) return false;
    // The first answer may come from the pump that queued the input; the second from a later one,
    // after the queued events and the drawing they asked for.
    const ::Window target = PingTarget();
    // Each of the two pings has the full time, so a call can take up to twice the seconds given;
    // when the first gets no answer, the second is not sent.
    return Ping(target, seconds) && Ping(target, seconds);
}

// Returns once three samples in a row are alike, or when the time is up, and does not say which.
// Settle(1) has room for about two steps of 500 ms, so a single change in it uses up the time. The
// drain before comes on top with its own waits.
void OperatorSession::Settle(double seconds) {
    // A starved program can take seconds to turn; the screen alone would look settled meanwhile.
    Drain(seconds);
    // The screen is compared by every 7th pixel of every 7th row; only those are kept.
    const int w = DisplayWidth(fX, DefaultScreen(fX)), h = DisplayHeight(fX, DefaultScreen(fX));
    // Rounded up so that the last partial step is sampled too: a width of 1280 gives 1286 / 7 =
    // 183 columns, the last at pixel 182 * 7 = 1274, still on the screen.
    const int columns = (w + 6) / 7, rows = (h + 6) / 7;
    const auto sample = [&](std::vector<uint32_t>* grid) {
        XSync(fX, False);
        XImage* image = ReadScreen(0, 0, w, h);
        if (!image) return false;
        grid->resize(size_t(columns) * size_t(rows));
        for (int r = 0; r < rows; ++r)
            testsupport::ImageRowRgb(image, r * 7, columns, 7, grid->data() + size_t(r) * columns);
        FreeImage(image);
        return true;
    };
    std::vector<uint32_t> last, next;
    bool lastOk = sample(&last);
    const double until = Now() + seconds;
    int same = 0;
    while (Now() < until && same < 2) {
        // The pace of the former whole-screen read (150 ms apart, each read 300-700 ms under the
        // sanitizer): a screen unchanged for two steps of it is one done drawing. Faster steps took a
        // screen between layout passes for a settled one.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const bool ok = sample(&next);
        // One differing or failed read sets the count back to 0, so the equal steps have to follow
        // each other directly.
        same = ok && lastOk && next == last ? same + 1 : 0;
        std::swap(last, next);
        lastOk = ok;
    }
}

void OperatorSession::MoveTo(int x, int y) {
    if (!fX) return;
    // Already there: no motion to send.
    ::Window root = 0, child = 0;
    int rx = -1, ry = -1, wx = 0, wy = 0;
    unsigned mask = 0;
    if (XQueryPointer(fX, DefaultRootWindow(fX), &root, &child, &rx, &ry, &wx, &wy, &mask) && rx == x &&
        ry == y)
        return;
    testsupport::XTestInput(fX).MoveTo(x, y);
    Handled();
}

void OperatorSession::Handled() {
    // The input is in the program's queue before the ping (the server took it first); the answer
    // comes once the program has read and handled what came before. A program that does not answer
    // (gone, or busy for long) costs at most the wait.
    if (fX) Ping(PingTarget(), 2);
}

// The move is handled before the press goes out, so the program has already reacted to the pointer
// being there when the button comes.
void OperatorSession::Click(int x, int y, int button) {
    MoveTo(x, y);
    if (fX) testsupport::XTestInput(fX).Click(button);
    Handled();
}

void OperatorSession::DoubleClick(int x, int y) {
    MoveTo(x, y);
    // Both clicks go out in one call without a ping between them, so a slow program cannot stretch
    // the gap until they count as two single clicks.
    if (fX) testsupport::XTestInput(fX).Click(1, 2, 80);
    Handled();
}

void OperatorSession::MouseDown(int button) {
    if (fX) testsupport::XTestInput(fX).Button(button, true);
    Handled();
}

void OperatorSession::MouseUp(int button) {
    if (fX) testsupport::XTestInput(fX).Button(button, false);
    Handled();
}

// Moves in eight steps, so the program sees a motion and not a jump. From 100 to 200 the points
// are 112, 125, 137 and on to exactly 200, as the last step multiplies by 8/8. In a drag under 8
// pixels some steps fall on the same point, and MoveTo skips those.
void OperatorSession::Drag(int fromX, int fromY, int toX, int toY) {
    MoveTo(fromX, fromY);
    MouseDown(1);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i)
        MoveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    MouseUp(1);
}

// Goes to whichever window has the keyboard, so activate the right one first. A name that cannot
// be sent marks the running case as failed but does not stop it.
void OperatorSession::Key(const std::string& keys) {
    if (fX) {
        EXPECT_TRUE(testsupport::XTestInput(fX).Keys(keys)) << "not a key: " << keys;
    }
    Handled();
}

void OperatorSession::Type(const std::string& text) {
    if (fX) {
        EXPECT_TRUE(testsupport::XTestInput(fX).Type(text)) << "not UTF-8: " << text;
    }
    Handled();
}

// What the screen shows in the rectangle, including other windows lying over it. The part outside
// the screen is cut off: x -10 with a width of 100 gives a shot 90 wide. A rectangle wholly
// outside, or a failed read, gives an empty shot.
Shot OperatorSession::Capture(int x, int y, int width, int height) {
    if (!fX || width <= 0 || height <= 0) return {};
    XSync(fX, False);
    const int sw = DisplayWidth(fX, DefaultScreen(fX)), sh = DisplayHeight(fX, DefaultScreen(fX));
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(sw, x + width), y1 = std::min(sh, y + height);
    if (x1 <= x0 || y1 <= y0) return {};
    XImage* image = ReadScreen(x0, y0, x1 - x0, y1 - y0);
    if (!image) return {};
    std::vector<uint32_t> pixels(size_t(x1 - x0) * size_t(y1 - y0));
    for (int py = 0; py < y1 - y0; ++py)
        testsupport::ImageRowRgb(image, py, x1 - x0, 1, pixels.data() + size_t(py) * (x1 - x0));
    FreeImage(image);
    return Shot(x1 - x0, y1 - y0, std::move(pixels));
}

::Window OperatorSession::Focused() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(fX, &focus, &revert);
    const std::vector<WindowInfo> windows = Windows();
    // The keyboard may be on a child inside the window, so the search climbs from parent to parent
    // until it meets a listed window. None is 0 and PointerRoot 1, neither of them a window, and
    // both give 0, as does reaching the root.
    for (int depth = 0; depth < 8 && focus > PointerRoot; ++depth) {
        for (const WindowInfo& w : windows)
            if (focus == w.id) return w.id;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(fX, focus, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return 0;
        focus = parent;
    }
    return 0;
}

void OperatorSession::Activate(::Window w) {
    if (!fX) return;
    // As a pager asks: to the window's desktop first, then the window active, and raised.
    std::vector<unsigned char> desktop;
    unsigned long items = 0;
    if (Property(fX, w, "_NET_WM_DESKTOP", XA_CARDINAL, &desktop, nullptr, &items) && items == 1)
        AskManager(fX, DefaultRootWindow(fX), "_NET_CURRENT_DESKTOP",
                   {*reinterpret_cast<const long*>(desktop.data())});
    AskManager(fX, w, "_NET_ACTIVE_WINDOW", {0});
    XMapRaised(fX, w);
    // The server has the requests after this, but the manager may not have acted on them yet. A
    // caller that depends on the focus waits for Focused(), as CloseWindows does.
    XSync(fX, False);
}

// Asks the manager to close the window, as its close button would. The program can still put up a
// question or refuse, so callers wait for the window to go.
void OperatorSession::CloseWindow(::Window w) {
    if (!fX) return;
    AskManager(fX, w, "_NET_CLOSE_WINDOW", {0});
    XSync(fX, False);
}

// Sets position, size or both; -1 leaves a value as it is. The manager's own request is used when
// it lists it as supported, since it can carry any mix of the four values. Otherwise plain X
// requests are sent.
void OperatorSession::MoveResize(::Window w, int x, int y, int width, int height) {
    if (!fX) return;
    std::vector<unsigned char> bytes;
    unsigned long n = 0;
    bool supported = false;
    if (Property(fX, DefaultRootWindow(fX), "_NET_SUPPORTED", XA_ATOM, &bytes, nullptr, &n)) {
        const Atom wanted = XInternAtom(fX, "_NET_MOVERESIZE_WINDOW", False);
        const long* atoms = reinterpret_cast<const long*>(bytes.data());
        supported = std::find(atoms, atoms + n, long(wanted)) != atoms + n;
    }
    if (supported) {
        // The window's own gravity; the flags name the values given.
        const long flags = (x != -1 ? 1L << 8 : 0) | (y != -1 ? 1L << 9 : 0) | (width != -1 ? 1L << 10 : 0) |
                           (height != -1 ? 1L << 11 : 0);
        // Bits 8 to 11 say which of x, y, width and height count: a move alone sends 256 + 512 =
        // 768, and the -1 in both sizes is ignored.
        AskManager(fX, w, "_NET_MOVERESIZE_WINDOW", {flags, x, y, width, height});
    } else if (width < 1 || height < 1) {
        // The plain requests take pairs: a move needs both coordinates at 0 or more, a resize both
        // sides at 1 or more.
        if (x >= 0 && y >= 0) XMoveWindow(fX, w, x, y);
    } else if (x < 0 || y < 0) {
        XResizeWindow(fX, w, unsigned(width), unsigned(height));
    } else {
        XMoveResizeWindow(fX, w, x, y, unsigned(width), unsigned(height));
    }
    XSync(fX, False);
}

// The plain X request, as a program would make it for its own window; a manager in charge of the
// window receives it and decides what comes of it.
void OperatorSession::MoveWindow(::Window w, int x, int y) {
    if (!fX) return;
    XMoveWindow(fX, w, x, y);
    XSync(fX, False);
}

// Closes what extras() lists, which is asked again each round. The first two rounds send Escape to
// the front window, and the last two ask for every window to be closed. With two dialogs open, the
// first Escape closes one and the wait runs its 3 s, as the other is still there; the second round
// closes that one.
bool OperatorSession::CloseWindows(const std::function<std::vector<WindowInfo>()>& extras) {
    for (int round = 0; round < 4 && !extras().empty(); ++round) {
        const std::vector<WindowInfo> open = extras();
        if (round < 2) {
            // Escape goes where the keyboard is: to the window once the manager gave it the focus.
            const ::Window front = open.back().id;
            Activate(front);
            WaitUntil([&] { return Focused() == front; }, 2);
            Key("Escape");
        } else {
            for (const WindowInfo& w : open) CloseWindow(w.id);
        }
        WaitUntil([&] { return extras().empty(); }, round < 2 ? 3 : 8);
    }
    return extras().empty();
}

namespace {
// The evidence file of a case: ORBILUME_OPERATOR_EVIDENCE's folder, else the working one.
std::string EvidencePath(const std::string& name, const char* suffix) {
    const char* dir = std::getenv("ORBILUME_OPERATOR_EVIDENCE");
    return std::string(dir && dir[0] ? dir : ".") + "/" + name + suffix;
}
}  // namespace

// Keeps the program's error output and a picture of the whole screen under one name. The same name
// used again overwrites both, so callers put the round or the manager into it.
void OperatorSession::SaveEvidence(const std::string& name) {
    if (!fX) return;
    std::ofstream(EvidencePath(name, ".stderr.txt"), std::ios::binary) << Errors();
    SaveEvidence(name,
                 Capture(0, 0, DisplayWidth(fX, DefaultScreen(fX)), DisplayHeight(fX, DefaultScreen(fX))));
}

void OperatorSession::SaveEvidence(const std::string& name, const Shot& shot) {
    shot.SavePNG(EvidencePath(name, ".png"));
}

// Asks without waiting, and collects the program if it has ended. That can be done once, so the
// exit status and the processor time are stored at that moment, and fPid becomes -1 for the later
// calls.
bool OperatorSession::Running() {
    if (fPid <= 0) return false;
    int status = 0;
    struct rusage usage {};
    const pid_t r = wait4(fPid, &status, WNOHANG, &usage);
    if (r == fPid) {
        fStatus = status;
        fCpuAtEnd = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        fPid = -1;
        return false;
    }
    return r == 0;
}

// Processor time of the running program from /proc, or the total that Running() stored when it
// collected the ended one, as the /proc entry is gone by then.
double OperatorSession::CpuSeconds() const {
    if (fPid <= 0) return fCpuAtEnd;
    // utime and stime, the 14th and 15th fields, after the command's closing parenthesis.
    const std::string stat = Slurp("/proc/" + std::to_string(fPid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return fCpuAtEnd;
    // The command's name may hold spaces or parentheses itself, hence the search for the last one.
    // Two characters on begins field 3, so i counts the fields by their documented numbers.
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // Clock ticks to seconds: 250 ticks at 100 a second are 2.5.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void OperatorSession::RequestQuit() {
    if (fPid > 0) kill(fPid, SIGTERM);
}

// Asks the program to end and returns its raw wait status, not the exit code: 0 for a normal end,
// 256 for exit code 1, 15 when SIGTERM itself ended it. A program that had to be killed after the
// wait gives -1, and one that ended earlier gives its stored status.
int OperatorSession::Quit(double seconds) {
    if (fPid <= 0) return fStatus;
    kill(fPid, SIGTERM);
    (void)testsupport::PollUntil([&] { return !Running(); }, seconds, std::chrono::milliseconds(50));
    if (fPid > 0) {
        // Hung: every thread's stack goes to the test's output before the kill.
        const std::string stacks = testsupport::CommandOutput(
            "timeout 60 gdb -p " + std::to_string(fPid) +
            " -batch -nx -ex 'thread apply all bt 30' 2>&1 | grep -E '^(Thread|#)'");
        std::fprintf(stderr, "the program did not end within %.0f s; its threads:\n%s\n", seconds,
                     stacks.empty() ? "(gdb gave none)" : stacks.c_str());
        kill(fPid, SIGKILL);
        waitpid(fPid, nullptr, 0);
        fPid = -1;
        fStatus = -1;
    }
    return fStatus;
}

// Takes the server away from under the running program. The test's own connections are closed
// first, because Xlib ends a process whose connection breaks. With fX null, the input and capture
// methods do nothing afterwards.
void OperatorSession::KillServer() {
    DetachShared();
    fPings.reset();
    if (fX) XCloseDisplay(fX);
    fX = nullptr;
    fServer.Kill();
}

std::string OperatorSession::Errors() const {
    const std::string errors = Slurp(fHome.File("stderr.txt"));
    // The entries run the program with symbolize=0 (LSan's module suppressions need no symbolizer):
    // a report's frames are module+offset, named here, after the fault, by asan_symbolize.
    if (errors.find("+0x") == std::string::npos || errors.find("    #0 0x") == std::string::npos)
        return errors;
    const std::string named =
        testsupport::CommandOutput("asan_symbolize -d < " + Quote(fHome.File("stderr.txt")) + " 2>/dev/null");
    // Without asan_symbolize there is no output, and the unnamed report is returned instead of
    // nothing.
    return named.empty() ? errors : named;
}

// Looks for marks in the program's error output. They include failed checks and a plain crash
// besides the sanitizers' own reports, so true means any of these.
bool OperatorSession::HasSanitizerReport() const {
    const std::string e = Errors();
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "ERROR: ThreadSanitizer", "Segmentation fault", "PLAT_DCHECK", "check failed"})
        if (e.find(mark) != std::string::npos) return true;
    return false;
}

// What the program wrote to the file named in ORBILUME_TEST_LOG; empty when it wrote none.
std::string OperatorSession::RequestLog() const {
    return Slurp(fHome.File("requests.log"));
}

}  // namespace operatortest
