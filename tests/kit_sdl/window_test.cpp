// The window and the kit's life through the real SDL backend: the window as made, the ends of the
// kit, closing, icons, and one copy at a time.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "kit/input.h"
#include "kit/sdl/backend.h"
#include "tests/kit_sdl/kit_fixture.h"

namespace {
// Runs the second-copy helper with the caption; its exit status.
int RunSecondCopy(const std::string& caption) {
  // The helper runs as a process of its own, so it meets the running kit as a real second copy
  // would. The call blocks in waitpid until the helper has exited, so its kit is gone before the
  // next step of a test.
  pid_t child = fork();
  if (child == 0) {
    execl(KELVARO_SECOND_COPY, KELVARO_SECOND_COPY, caption.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. Status 3 is none of the helper's own 0, 1 or 2, and _exit
    // skips the exit handlers and buffered output inherited from the test process.
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A helper ended by a signal gives -1, which matches neither the 0 nor the 1 the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST_F(KitTest, TheWindowIsA640By480ResizablePictureWithItsCaption) {
  EXPECT_EQ(std::string(SDL_GetWindowTitle(Kit.Window)), TestCaption());
  int w = 0, h = 0;
  SDL_GetWindowSize(Kit.Window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_TRUE(SDL_GetWindowFlags(Kit.Window) & SDL_WINDOW_RESIZABLE);
  SDL_RenderGetLogicalSize(Kit.Renderer, &w, &h);
  EXPECT_EQ(w, 640) << "the picture keeps 640 x 480 and its aspect in any window size";
  EXPECT_EQ(h, 480);
  EXPECT_EQ(UseBackBuffer(BackBuffer), 0);
  EXPECT_EQ(UseBackBuffer(0), -1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ClearFrame(), 0);
    EXPECT_EQ(PresentFrame(), 0);
    EXPECT_EQ(PumpMessages(), 0);
  }
}

TEST_F(KitTest, AfterKitEndEveryOperationDoesNothing) {
  // Loaded while the kit runs, so the handle was valid once and its later refusals come from the
  // kit having ended.
  int image = LoadImage(WritePng(PathOf("i.png"), 2, 2, std::vector<uint32_t>(4, 0xffffffffu), false).c_str(), 0);
  ASSERT_GT(image, 0);
  EXPECT_EQ(KitEnd(), 0);
  EXPECT_EQ(KitEnd(), -1) << "a second end is harmless";
  unsigned char keys[256];
  // The -3 is a marker: finding it unchanged further down shows that the refused load wrote
  // nothing into the caller's array.
  int handles[1] = {-3};
  const char* icons[] = {"i.png"};
  EXPECT_EQ(UseBackBuffer(BackBuffer), -1);
  EXPECT_EQ(ClearFrame(), -1);
  EXPECT_EQ(PresentFrame(), -1);
  EXPECT_EQ(PumpMessages(), -1);
  EXPECT_EQ(DrawRectangle(0, 0, 5, 5, 0xffffff, 1), -1);
  EXPECT_EQ(DrawLineSegment(0, 0, 5, 5, 0xffffff, 1), -1);
  EXPECT_EQ(DrawTextFormatted(0, 0, 0xffffff, "x"), -1);
  EXPECT_EQ(DrawImage(0, 0, image, 0), -1);
  EXPECT_EQ(ReadAllKeys(keys), -1);
  // Key and pad queries answer 0, nothing pressed, where the other operations answer -1.
  EXPECT_EQ(IsKeyDown(KeyZ), 0);
  EXPECT_EQ(ReadPad(1), 0);
  EXPECT_EQ(LoadImage(PathOf("i.png").c_str(), 0), -1);
  EXPECT_EQ(LoadImageCells(PathOf("i.png").c_str(), 1, 1, 1, 1, 1, handles, 0), -1);
  EXPECT_EQ(handles[0], -3);
  EXPECT_EQ(GetImageSize(image, nullptr, nullptr), -1);
  EXPECT_EQ(SetWindowIcons(icons, 1), -1);
  EXPECT_EQ(MakeColor(1, 2, 3), 0x010203u) << "colours work without the kit";
}

TEST_F(KitTest, ClosingTheWindowEndsPumpMessages) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(PumpMessages(), -1);
  // Only one quit event was pushed, so the second -1 shows that the closing is remembered.
  EXPECT_EQ(PumpMessages(), -1);
}

TEST_F(KitTest, WindowIconsTakeWhatLoadsAndSkipTheRest) {
  std::string small = WritePng(PathOf("icon16.png"), 16, 16, std::vector<uint32_t>(256, 0xff3060c0u), true);
  std::string large = WritePng(PathOf("icon32.png"), 32, 32, std::vector<uint32_t>(1024, 0xff3060c0u), true);
  std::string missing = PathOf("icon48.png");
  const char* some[] = {small.c_str(), missing.c_str(), large.c_str()};
  ::testing::internal::CaptureStderr();
  // One icon that loads is enough for 0; -1 is left for a list in which none does.
  EXPECT_EQ(SetWindowIcons(some, 3), 0);
  const char* none[] = {missing.c_str()};
  EXPECT_EQ(SetWindowIcons(none, 1), -1);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(KitTest, ASecondCopyIsRefusedWhileTheFirstRuns) {
  EXPECT_EQ(RunSecondCopy(TestCaption()), 1) << "same caption: refused";
  EXPECT_EQ(RunSecondCopy(TestCaption() + "Other"), 0) << "another game's caption: allowed";
  // The other caption has a lock path of its own, so its file is removed here by name.
  std::remove(CopyLockPath(TestCaption() + "Other").c_str());
  KitEnd();
  EXPECT_EQ(RunSecondCopy(TestCaption()), 0) << "the first copy has ended";
  // Once the first copy starts again, a new second copy is refused again.
  SetWindowCaption(TestCaption().c_str());
  ASSERT_EQ(KitStart(), 0);
  EXPECT_EQ(RunSecondCopy(TestCaption()), 1);
}

TEST_F(KitTest, ASecondStartWhileRunningLeavesTheKitAsItIs) {
  int image = LoadImage(WritePng(PathOf("i.png"), 3, 2, std::vector<uint32_t>(6, 0xff204080u), false).c_str(), 0);
  ASSERT_GT(image, 0);
  // A known colour in the back buffer: a second start that cleared or rebuilt it would change the
  // pixel read below.
  Fill(0x123456);
  SDL_Window* window = Kit.Window;
  EXPECT_EQ(KitStart(), 0) << "the running kit is not another copy";
  EXPECT_EQ(Kit.Window, window) << "the same window";
  EXPECT_EQ(Pixel(10, 10), 0x123456u) << "the back buffer as it was";
  int w = 0, h = 0;
  EXPECT_EQ(GetImageSize(image, &w, &h), 0) << "pictures stay loaded";
  EXPECT_EQ(w, 3);
  EXPECT_EQ(RunSecondCopy(TestCaption()), 1) << "the lock is still held";
  // Starts are not counted: after two KitStart calls a single KitEnd ends the kit, as the refused
  // ClearFrame confirms.
  EXPECT_EQ(KitEnd(), 0) << "one end ends it";
  EXPECT_EQ(ClearFrame(), -1);
}
