/*
 * Keeps a picture of the main menu's titles for one window and opens the menus under them. A press
 * or OpenFirst leads to Track, which opens the first menu through OpenTitle and then passes this
 * object to MenuTracker as the host. Layouts are computed from the current main menu and content
 * width when needed, since either may have changed. Two states matter: fStale asks for a redraw,
 * and fReadied limits the begin notification to one per tracking run until the main menu changes.
 */
#include "Platform/AppKit/MenuStrip.h"

#include <cmath>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Backend.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/AppKit/MenuDrawing.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/TextShownLog.h"

namespace plat {

MenuStrip::MenuStrip(Window* window) : fWindow(window) {}

MenuStrip::~MenuStrip() = default;

void MenuStrip::Layout() {
    fLayout =
        std::make_unique<MenuStripLayout>(Application::Shared()->MainMenu(), fWindow->ContentRect().width);
}

DrawContext* MenuStrip::Image() {
    PLAT_DCHECK_MAIN_THREAD();
    const double w = fWindow->ContentRect().width;
    const double scale = CurrentBackingScale();
    // Rounded up in points before scaling: 300.4 at scale 2 gives 602 pixels. The minimum of 1
    // keeps the image from having no width when the content has none.
    const int32_t pw = int32_t(std::max(1.0, std::ceil(w)) * scale);
    if (!fImage || fImage->Width() != pw) {
        fImage = DrawContext::CreateImage(pw, int32_t(kMenuStripHeight * scale));
        if (fImage && scale != 1) fImage->SetDeviceScale(scale);
        // A new image holds no titles yet, so it must be drawn even if nothing else changed.
        fStale = true;
    }
    if (fStale) {
        Layout();
        textlog::SurfaceScope named(fWindow->Number(), fWindow->Title(), "strip");
        fLayout->Draw(*fImage, fHighlight);
        fStale = false;
    }
    return fImage.get();
}

int32_t MenuStrip::TitleCount() const {
    MenuStripLayout layout(Application::Shared()->MainMenu(), fWindow->ContentRect().width);
    return int32_t(layout.Titles().size());
}

double MenuStrip::WholeWidth() const {
    const MenuStripLayout layout(Application::Shared()->MainMenu(), fWindow->ContentRect().width);
    if (layout.Titles().empty()) return 0;
    const Rect& last = layout.Titles().back();
    // The left margin is repeated on the right: a last title from 54 to 100 gives 104.
    return std::ceil(last.x + last.width + layout.Titles().front().x);
}

Rect MenuStrip::TitleRect(int32_t index) {
    Layout();
    if (index < 0 || size_t(index) >= fLayout->Titles().size()) return {};
    Rect r = fLayout->Titles()[size_t(index)];
    // The strip's y of 0 becomes -20 in content coordinates, where the content starts at 0.
    r.y -= kMenuStripHeight;
    return r;
}

int32_t MenuStrip::TitleAtScreen(Point screen) const {
    const Point c = fWindow->ConvertFromScreen(screen);
    MenuStripLayout layout(Application::Shared()->MainMenu(), fWindow->ContentRect().width);
    return layout.TitleAt({c.x, c.y + kMenuStripHeight});
}

Menu* MenuStrip::OpenTitle(int32_t index, Point* origin) {
    Application* app = Application::Shared();
    // The application readies its menus once per opening, not again on each title the pointer or
    // the arrows move to (a readiness pass may end what the previous one armed).
    if (Menu* main = app->MainMenu(); main && !fReadied) {
        fReadied = true;
        // Observers may edit the main menu while they ready it. With this flag set,
        // MainMenuChanged leaves fReadied alone; otherwise the next title would post the
        // notification again.
        fReadying = true;
        NotificationCenter::Default().Post(kMenuDidBeginTrackingNotification, main);
        fReadying = false;
    }
    // Laid out after the notification, and the main menu is fetched again below, because observers
    // may have changed either the items or the menu itself.
    Layout();
    if (index < 0 || size_t(index) >= fLayout->Titles().size()) return nullptr;
    Menu* main = app->MainMenu();
    MenuItem* holder = main ? main->ItemAtIndex(fLayout->Items()[size_t(index)]) : nullptr;
    if (!holder || !holder->HasSubmenu()) return nullptr;
    fHighlight = index;
    fStale = true;
    fWindow->ContentNeedsDisplay({0, -kMenuStripHeight, fWindow->ContentRect().width, kMenuStripHeight});
    // A content y of 0 is the strip's lower edge, so the menu hangs directly below its title.
    if (origin) *origin = fWindow->ConvertToScreen({fLayout->Titles()[size_t(index)].x, 0});
    return holder->Submenu();
}

void MenuStrip::MainMenuChanged() {
    fStale = true;
    if (!fReadying) fReadied = false;
}

void MenuStrip::TrackingEnded() {
    fHighlight = -1;
    fReadied = false;
    fStale = true;
}

void MenuStrip::Track(int32_t index, bool byKey) {
    if (MenuTracker::IsTracking()) return;
    // The window owns this strip, so holding it keeps both alive if an observer or a chosen action
    // lets go of the window.
    Ref<Window> keep = RetainRef(fWindow);
    Point origin;
    Menu* menu = OpenTitle(index, &origin);
    if (!menu) {
        // OpenTitle may have set fReadied before it failed; clearing it lets the next press ready
        // the menus again.
        TrackingEnded();
        return;
    }
    (void)MenuTracker::Track(menu, nullptr, origin, this, index, byKey);
}

void MenuStrip::MouseDown(const Event& event) {
    PLAT_DCHECK_MAIN_THREAD();
    Layout();
    const int32_t title = fLayout->TitleAt({event.location.x, event.location.y + kMenuStripHeight});
    if (title >= 0) Track(title, false);
}

bool MenuStrip::OpenFirst() {
    PLAT_DCHECK_MAIN_THREAD();
    if (TitleCount() == 0) return false;
    Track(0, true);
    // True says that there was a title, not that a menu opened: Track returns at once while
    // another menu is being tracked.
    return true;
}

}  // namespace plat
