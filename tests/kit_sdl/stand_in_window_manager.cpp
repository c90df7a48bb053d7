// A minimal window manager for the kit's tests on a private Xvfb server: maps and focuses new
// windows, grants their size requests, and honours the desktop's fullscreen state as the window
// managers of real desktops do (the window covers the screen; leaving gives its old place back).
// Usage: kit_sdl_stand_in_window_manager (on $DISPLAY); prints "ready" once it manages the screen.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <map>

namespace {
struct Place {
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;
};

Display* TheDisplay = nullptr;
Window Root = 0;
Atom NetWmState = 0;
Atom NetWmStateFullscreen = 0;
std::map<Window, Place> Fullscreen;  // fullscreen windows and the place each had before

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // windows may go away at any moment

int AnotherManager(Display*, XErrorEvent*) {
  std::fprintf(stderr, "stand-in window manager: another window manager runs\n");
  return 0;
}

Place PlaceOf(Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(TheDisplay, window, &attributes);
  return Place{attributes.x, attributes.y, attributes.width, attributes.height};
}

void SetStateProperty(Window window, bool fullscreen) {
  if (fullscreen)
    XChangeProperty(TheDisplay, window, NetWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&NetWmStateFullscreen), 1);
  else
    XChangeProperty(TheDisplay, window, NetWmState, XA_ATOM, 32, PropModeReplace, nullptr, 0);
}

void EnterFullscreen(Window window) {
  if (Fullscreen.count(window)) return;
  Fullscreen[window] = PlaceOf(window);
  const int screen = DefaultScreen(TheDisplay);
  XMoveResizeWindow(TheDisplay, window, 0, 0, unsigned(DisplayWidth(TheDisplay, screen)),
                    unsigned(DisplayHeight(TheDisplay, screen)));
  XRaiseWindow(TheDisplay, window);
  SetStateProperty(window, true);
}

void LeaveFullscreen(Window window) {
  auto found = Fullscreen.find(window);
  if (found == Fullscreen.end()) return;
  const Place before = found->second;
  Fullscreen.erase(found);
  XMoveResizeWindow(TheDisplay, window, before.X, before.Y, unsigned(before.W), unsigned(before.H));
  SetStateProperty(window, false);
}

// Whether the window asked (before it was mapped) to start fullscreen.
bool AsksForFullscreen(Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool asks = false;
  if (XGetWindowProperty(TheDisplay, window, NetWmState, 0, 32, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i)
      if (atoms[i] == NetWmStateFullscreen) asks = true;
  }
  if (data) XFree(data);
  return asks;
}

void AnnounceSupport() {
  // What a desktop announces: a check window naming the manager, and the states it supports.
  Window check = XCreateSimpleWindow(TheDisplay, Root, -10, -10, 1, 1, 0, 0, 0);
  Atom supportingCheck = XInternAtom(TheDisplay, "_NET_SUPPORTING_WM_CHECK", False);
  Atom name = XInternAtom(TheDisplay, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(TheDisplay, "UTF8_STRING", False);
  Atom supported = XInternAtom(TheDisplay, "_NET_SUPPORTED", False);
  for (Window window : {Root, check})
    XChangeProperty(TheDisplay, window, supportingCheck, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&check), 1);
  const char managerName[] = "stand-in";
  XChangeProperty(TheDisplay, check, name, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(managerName), int(sizeof managerName - 1));
  Atom states[] = {NetWmState, NetWmStateFullscreen};
  XChangeProperty(TheDisplay, Root, supported, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 2);
}
}  // namespace

int main() {
  TheDisplay = XOpenDisplay(nullptr);
  if (!TheDisplay) {
    std::fprintf(stderr, "stand-in window manager: no display\n");
    return 1;
  }
  Root = DefaultRootWindow(TheDisplay);
  NetWmState = XInternAtom(TheDisplay, "_NET_WM_STATE", False);
  NetWmStateFullscreen = XInternAtom(TheDisplay, "_NET_WM_STATE_FULLSCREEN", False);
  XSetErrorHandler(AnotherManager);
  XSelectInput(TheDisplay, Root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(TheDisplay, False);
  XSetErrorHandler(IgnoreErrors);
  AnnounceSupport();
  XSync(TheDisplay, False);
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    XEvent event{};
    XNextEvent(TheDisplay, &event);
    switch (event.type) {
      case MapRequest: {
        const Window window = event.xmaprequest.window;
        if (AsksForFullscreen(window)) EnterFullscreen(window);
        XMapRaised(TheDisplay, window);
        XSetInputFocus(TheDisplay, window, RevertToPointerRoot, CurrentTime);
        break;
      }
      case ConfigureRequest: {
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        if (Fullscreen.count(request.window)) {
          // A fullscreen window keeps the screen; the size it asks for is where it goes back to.
          Place& before = Fullscreen[request.window];
          if (request.value_mask & CWWidth) before.W = request.width;
          if (request.value_mask & CWHeight) before.H = request.height;
          break;
        }
        XWindowChanges changes{};
        changes.x = request.x;
        changes.y = request.y;
        changes.width = request.width;
        changes.height = request.height;
        changes.border_width = request.border_width;
        changes.sibling = request.above;
        changes.stack_mode = request.detail;
        XConfigureWindow(TheDisplay, request.window, unsigned(request.value_mask), &changes);
        break;
      }
      case ClientMessage: {
        const XClientMessageEvent& message = event.xclient;
        if (message.message_type != NetWmState || message.format != 32) break;
        const long action = message.data.l[0];  // 0 remove, 1 add, 2 toggle
        if (Atom(message.data.l[1]) != NetWmStateFullscreen &&
            Atom(message.data.l[2]) != NetWmStateFullscreen)
          break;
        const bool now = Fullscreen.count(message.window) != 0;
        const bool wanted = action == 2 ? !now : action == 1;
        if (wanted)
          EnterFullscreen(message.window);
        else
          LeaveFullscreen(message.window);
        break;
      }
      case DestroyNotify:
        Fullscreen.erase(event.xdestroywindow.window);
        break;
      default:
        break;
    }
    XFlush(TheDisplay);
  }
}
