// The SDL kit on a real X server: a private Xvfb (1280 x 1024, OpenGL only in software) with a
// stand-in window manager, real key presses from xdotool, and the screen's pixels read back from
// the server. The light present, fullscreen by F11 and Alt+Enter, and a window resized by the
// desktop, each letterboxed.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/input.h"
#include "kit/sdl/backend.h"
#include "tests/kit_sdl/kit_fixture.h"

#include <SDL_syswm.h>  // after the kit's headers: it brings Xlib and its macros
#include <X11/Xutil.h>

// Under the leak checker: the D-Bus connection SDL's X11 start-up opens keeps a buffer of the
// system library's own for the life of the process; the kit's own start and end stay checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {
// Mesa's OpenGL driver, unloaded when SDL ends, leaves a small block of its own behind, which the
// leak checker would then report against a library it can no longer name. Kept loaded for the rest
// of the process (each test runs in a process of its own), the driver still holds the block.
void KeepLoadedLibrariesToTheEnd() {
  dl_iterate_phdr(
      [](dl_phdr_info* library, size_t, void*) {
        if (library->dlpi_name && library->dlpi_name[0])
          dlopen(library->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;
constexpr int kF11 = 0x57;
constexpr int kEnter = 0x1C;
// A hang guard only: the server and the window manager answer within milliseconds.
constexpr auto kGiveUp = std::chrono::seconds(20);

// Starts a program with its standard output on a pipe (when out is given); its process id.
pid_t Start(const std::vector<std::string>& arguments, int* out) {
  int pipeEnds[2] = {-1, -1};
  if (out && pipe(pipeEnds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies leaves no server behind
    int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, 0);
    dup2(out ? pipeEnds[1] : nothing, 1);
    dup2(nothing, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (out) {
    close(pipeEnds[1]);
    *out = pipeEnds[0];
  }
  return child;
}

void Stop(pid_t& child) {
  if (child <= 0) return;
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  child = -1;
}

int RunToEnd(const std::vector<std::string>& arguments) {
  pid_t child = Start(arguments, nullptr);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The picture of the tests: flat quarters (exact inside, mixed at their seams when smoothed) and a
// one-pixel checkerboard in the top left corner (each pixel must stay itself when sharp).
void DrawTestPicture() {
  SetBlend(BlendNone, 255);
  DrawRectangle(0, 0, 320, 240, 0xd02040, 1);
  DrawRectangle(320, 0, 640, 240, 0x20c060, 1);
  DrawRectangle(0, 240, 320, 480, 0x3050e0, 1);
  DrawRectangle(320, 240, 640, 480, 0xf0f0f0, 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) DrawRectangle(x, y, x + 1, y + 1, (x + y) % 2 ? 0xffffff : 0, 1);
}

struct Rect {
  int X, Y, W, H;
};

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartServer();
    ASSERT_FALSE(DisplayName.empty()) << "Xvfb did not start";
    setenv("DISPLAY", DisplayName.c_str(), 1);
    int managerOut = -1;
    Manager = Start({KELVARO_WINDOW_MANAGER}, &managerOut);
    ASSERT_GT(Manager, 0);
    pollfd ready{managerOut, POLLIN, 0};
    char word[16] = {};
    ASSERT_EQ(poll(&ready, 1, 10000), 1) << "the window manager did not start";
    ASSERT_GT(read(managerOut, word, sizeof word - 1), 0);
    close(managerOut);
    ASSERT_EQ(std::string(word), "ready\n");
    Server = XOpenDisplay(DisplayName.c_str());
    ASSERT_NE(Server, nullptr);

    Caption = TestCaption();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("WAYLAND_DISPLAY");
    StartKit();
  }

  void TearDown() override {
    SetFullscreen(0);
    KitEnd();
    std::error_code ignored;
    std::filesystem::remove(CopyLockPath(Caption), ignored);
    if (Server) XCloseDisplay(Server);
    Stop(Manager);
    Stop(Xvfb);
  }

  // Xvfb picks a free display number itself and tells it (so tests side by side never share one).
  void StartServer() {
    char screen[32];
    std::snprintf(screen, sizeof screen, "%dx%dx24", kScreenW, kScreenH);
    int out = -1;
    Xvfb = Start({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"}, &out);
    if (Xvfb <= 0) return;
    std::string number;
    pollfd told{out, POLLIN, 0};
    char c = 0;
    while (poll(&told, 1, 10000) == 1 && read(out, &c, 1) == 1 && c != '\n') number += c;
    close(out);
    if (!number.empty()) DisplayName = ":" + number;
  }

  void StartKit() {
    SetWindowCaption(Caption.c_str());
    ASSERT_EQ(KitStart(), 0);
    ASSERT_EQ(UseBackBuffer(BackBuffer), 0);
    DrawTestPicture();
    Picture.assign(size_t(KitPictureWidth) * KitPictureHeight, 0);
    ASSERT_EQ(ReadBackBuffer(Picture.data()), 0);
    ASSERT_TRUE(FramesUntil([] { return (SDL_GetWindowFlags(Kit.Window) & SDL_WINDOW_INPUT_FOCUS) != 0; }))
        << "the window never had the keyboard";
  }

  // Runs frames (the back buffer is left as drawn) until the condition holds; false after the
  // guard. Every game key seen meanwhile is noted.
  bool FramesUntil(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (PresentFrame() != 0 || PumpMessages() != 0) return false;
      if (IsKeyDown(kF11)) SawF11 = true;
      if (IsKeyDown(kEnter)) SawEnter = true;
      if (condition()) {
        // One more frame, so that the present after the change is on the screen, over whatever
        // the window held (grey here: the bands must be painted, not left as found). At one to
        // one the kit draws in the surface itself, whose pixels are then the frame, not left-overs.
        SDL_Surface* surface = SDL_GetWindowSurface(Kit.Window);
        if (surface && surface->pixels != BackBufferPixels())
          SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x77, 0x77, 0x77));
        PresentFrame();
        PumpMessages();
        XSync(Server, False);
        return true;
      }
    }
    return false;
  }

  ::Window KitWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(Kit.Window, &info));
    return info.info.x11.window;
  }

  // The window's place and size as the X server has them (not as SDL believes).
  Rect ServerGeometry() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(Server, KitWindow(), &attributes);
    return Rect{attributes.x, attributes.y, attributes.width, attributes.height};
  }

  bool ServerSizeIs(int w, int h) {
    Rect geometry = ServerGeometry();
    int sdlW = 0, sdlH = 0;
    SDL_GetWindowSize(Kit.Window, &sdlW, &sdlH);
    return geometry.W == w && geometry.H == h && sdlW == w && sdlH == h;
  }

  // The screen's pixels, 0xRRGGBB, as the server shows them.
  std::vector<uint32_t> Screen() {
    std::vector<uint32_t> pixels(size_t(kScreenW) * kScreenH, 0x777777u);
    XImage* image = XGetImage(Server, DefaultRootWindow(Server), 0, 0, kScreenW, kScreenH, AllPlanes,
                              ZPixmap);
    EXPECT_NE(image, nullptr);
    if (!image) return pixels;
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x)
        pixels[size_t(y) * kScreenW + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xffffffu;
    XDestroyImage(image);
    return pixels;
  }

  // Checks the screen inside the window's rectangle: black outside the picture's fit, and the
  // picture itself (exact per pixel when sharp; exact inside flat quarters and mixed at the seam
  // between two when smooth).
  void ExpectLetterboxed(const Rect& window, const std::string& name) {
    ASSERT_TRUE(window.X >= 0 && window.Y >= 0 && window.X + window.W <= kScreenW &&
                window.Y + window.H <= kScreenH)
        << name << ": the window is not all on the screen";
    const std::vector<uint32_t> screen = Screen();
    const PictureFit fit = FitPicture(window.W, window.H);
    int borderNotBlack = 0, wrong = 0, mixedAcross = 0, mixedDown = 0;
    for (int y = 0; y < window.H; ++y) {
      for (int x = 0; x < window.W; ++x) {
        const uint32_t shown = screen[size_t(window.Y + y) * kScreenW + size_t(window.X + x)];
        const int px = x - fit.X, py = y - fit.Y;
        if (px < 0 || py < 0 || px >= fit.W || py >= fit.H) {
          if (shown != 0) ++borderNotBlack;
          continue;
        }
        const int sx = int((2LL * px + 1) * 640 / (2LL * fit.W));
        const int sy = int((2LL * py + 1) * 480 / (2LL * fit.H));
        const uint32_t under = Picture[size_t(sy) * 640 + size_t(sx)];
        if (fit.Sharp) {
          if (shown != under) ++wrong;
          continue;
        }
        const bool inside = sy > 20 && std::abs(sx - 320) > 2 && std::abs(sy - 240) > 2 &&
                            sx > 1 && sx < 638 && sy < 478;
        if (inside && shown != under) ++wrong;
        // Across the seams between the quarters, away from the other seam and the checkerboard.
        const bool nearUpright = std::abs(sx - 320) <= 1 && sy > 20 && std::abs(sy - 240) > 2;
        const bool nearLevel = std::abs(sy - 240) <= 1 && sx > 20 && std::abs(sx - 320) > 2;
        const uint32_t left = Picture[size_t(sy) * 640 + 319], right = Picture[size_t(sy) * 640 + 320];
        const uint32_t above = Picture[size_t(239) * 640 + size_t(sx)];
        const uint32_t below = Picture[size_t(240) * 640 + size_t(sx)];
        if (nearUpright && shown != left && shown != right) ++mixedAcross;
        if (nearLevel && shown != above && shown != below) ++mixedDown;
      }
    }
    EXPECT_GT(fit.W, 0) << name;
    EXPECT_EQ(borderNotBlack, 0) << name << ": black bands around the picture";
    EXPECT_EQ(wrong, 0) << name << (fit.Sharp ? ": every pixel repeated exactly"
                                              : ": flat colours exact when smoothed");
    if (!fit.Sharp) {
      EXPECT_GT(mixedAcross, 0) << name << ": the upright seam between two quarters is smoothed";
      EXPECT_GT(mixedDown, 0) << name << ": the level seam between two quarters is smoothed";
    }
  }

  std::string DisplayName;
  std::string Caption;
  pid_t Xvfb = -1;
  pid_t Manager = -1;
  ::Display* Server = nullptr;
  std::vector<uint32_t> Picture;
  bool SawF11 = false;
  bool SawEnter = false;
};

bool ProcessHasMapped(const char* part) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}
}  // namespace

TEST_F(DesktopTest, OpenGlInSoftwareLeavesItUnloadedAndThePictureGoesThroughTheWindowSurface) {
  EXPECT_EQ(Kit.PresentPath, PresentThroughSurface) << "Xvfb offers no rendering on a GPU";
  EXPECT_EQ(Kit.Renderer, nullptr);
  EXPECT_EQ(Kit.Pacer.Mode, PacingTimer) << "the surface has no vsync: the timer paces";
  for (const char* driver : {"libLLVM", "swrast_dri", "libGLX_mesa", "libGL.so"})
    EXPECT_FALSE(ProcessHasMapped(driver)) << driver << " was loaded";
  const Rect window = ServerGeometry();
  EXPECT_EQ(window.W, 640);
  EXPECT_EQ(window.H, 480);
  ExpectLetterboxed(window, "the first window");
}

TEST_F(DesktopTest, F11AndAltEnterFillTheScreenLetterboxedAndGiveTheWindowBack) {
  for (const char* keys : {"F11", "alt+Return"}) {
    ASSERT_EQ(RunToEnd({"xdotool", "key", keys}), 0);
    ASSERT_TRUE(FramesUntil([&] { return ServerSizeIs(kScreenW, kScreenH); }))
        << keys << ": the window did not cover the screen";
    EXPECT_EQ(IsFullscreen(), 1) << keys;
    const Rect screen = ServerGeometry();
    EXPECT_EQ(screen.X, 0);
    EXPECT_EQ(screen.Y, 0);
    ExpectLetterboxed(screen, std::string(keys) + ", fullscreen (twice the picture)");

    ASSERT_EQ(RunToEnd({"xdotool", "key", keys}), 0);
    ASSERT_TRUE(FramesUntil([&] { return ServerSizeIs(640, 480); }))
        << keys << ": the window did not come back";
    EXPECT_EQ(IsFullscreen(), 0) << keys;
    ExpectLetterboxed(ServerGeometry(), std::string(keys) + ", a window again");
  }
  EXPECT_FALSE(SawF11) << "F11 reached the game's keys";
  EXPECT_FALSE(SawEnter) << "the Enter of Alt+Enter reached the game's keys";

  // Asked for before the start, the window opens fullscreen and still comes back to 640 x 480.
  ASSERT_EQ(KitEnd(), 0);
  ASSERT_EQ(SetFullscreen(1), 0);
  StartKit();
  ASSERT_TRUE(FramesUntil([&] { return ServerSizeIs(kScreenW, kScreenH); }));
  ExpectLetterboxed(ServerGeometry(), "opened fullscreen");
  ASSERT_EQ(SetFullscreen(0), 0);
  ASSERT_TRUE(FramesUntil([&] { return ServerSizeIs(640, 480); }));
  ExpectLetterboxed(ServerGeometry(), "opened fullscreen, then a window");
}

TEST_F(DesktopTest, AWindowResizedByTheDesktopKeepsThePictureLetterboxed) {
  const std::string id = std::to_string(KitWindow());
  ASSERT_EQ(RunToEnd({"xdotool", "windowmove", id, "0", "0"}), 0);  // room for the larger sizes
  const struct {
    int W, H;
  } sizes[] = {{1000, 600}, {700, 1000}, {1280, 960}};
  for (const auto& size : sizes) {
    const std::string name = std::to_string(size.W) + " x " + std::to_string(size.H);
    ASSERT_EQ(RunToEnd({"xdotool", "windowsize", id, std::to_string(size.W), std::to_string(size.H)}), 0);
    ASSERT_TRUE(FramesUntil([&] { return ServerSizeIs(size.W, size.H); })) << name;
    ExpectLetterboxed(ServerGeometry(), name);
  }
}

TEST_F(DesktopTest, AnOpenGlRendererOnMesasSoftwareRasteriserIsRecognised) {
  // Loads OpenGL into this process: the last test, and each runs in a process of its own.
  int openGl = -1;
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info{};
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string(info.name) == "opengl") openGl = i;
  }
  ASSERT_GE(openGl, 0) << "SDL has no OpenGL renderer";
  SDL_Window* window = SDL_CreateWindow("gl", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, openGl, 0);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  KeepLoadedLibrariesToTheEnd();
  EXPECT_TRUE(RendererDrawsInSoftware(renderer)) << "Xvfb's OpenGL is llvmpipe or swrast";
  SDL_DestroyRenderer(renderer);
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr);
  EXPECT_FALSE(RendererDrawsInSoftware(renderer)) << "SDL's own software renderer is no OpenGL";
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
}
