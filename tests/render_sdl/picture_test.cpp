// A composed match frame through the real SDL backend: small solid-colour fixture pictures are
// written to a temporary folder, loaded into the match's handles, drawn and read back.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "assets/image_rects.h"
#include "kit/draw.h"
#include "kit/image.h"
#include "kit/sdl/backend.h"
#include "kit/window.h"
#include "render/render.h"
#include "rules/model.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
struct Rgb {
  int R, G, B;
};

// Fixture colours, each telling apart what is drawn where.
constexpr Rgb BlockOne = {200, 60, 40};
constexpr Rgb BlockTwo = {40, 80, 220};
constexpr Rgb CaptionOne = {0, 200, 200};
constexpr Rgb DangerPicture = {0, 0, 120};
constexpr Rgb AttackMark = {230, 230, 0};
constexpr Rgb LineLabel = {250, 250, 250};
constexpr Rgb CountdownCaptionMark = {255, 128, 0};
constexpr Rgb Black = {0, 0, 0};
constexpr Rgb White = {255, 255, 255};
constexpr Rgb SheetFill = {90, 90, 90};

// Each digit cell has its own shade, so a wrong digit shows as a wrong colour.
Rgb SmallDigit(int digit) { return {20 + 20 * digit, 0, 100}; }
Rgb LevelDigit(int digit) { return {0, 20 + 20 * digit, 60}; }

// An RGBA picture, fully transparent until filled.
struct Picture {
  SDL_Surface* Surface;
};

Picture NewPicture(int w, int h) {
  return {SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)};
}

void Fill(Picture& picture, int x, int y, int w, int h, Rgb color, int alpha = 255) {
  const SDL_Rect area = {x, y, w, h};
  SDL_FillRect(picture.Surface, &area,
               SDL_MapRGBA(picture.Surface->format, Uint8(color.R), Uint8(color.G), Uint8(color.B),
                           Uint8(alpha)));
}

// Saves the picture as PNG under the game's own file name and frees it.
std::string Save(Picture& picture, const std::filesystem::path& folder, const char* name) {
  const std::string path = (folder / name).string();
  EXPECT_EQ(IMG_SavePNG(picture.Surface, path.c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(picture.Surface);
  picture.Surface = nullptr;
  return path;
}

// Blend of colour over a destination at alpha a, as the kit's alpha blend does it.
Rgb Over(Rgb source, Rgb destination, int alpha) {
  auto mix = [alpha](int s, int d) { return (s * alpha + d * (255 - alpha) + 127) / 255; };
  return {mix(source.R, destination.R), mix(source.G, destination.G), mix(source.B, destination.B)};
}

// The same colour added at strength a, capped.
Rgb Added(Rgb source, Rgb destination, int alpha) {
  auto add = [alpha](int s, int d) {
    const int sum = d + (s * alpha + 127) / 255;
    return sum > 255 ? 255 : sum;
  };
  return {add(source.R, destination.R), add(source.G, destination.G), add(source.B, destination.B)};
}

class MatchPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Headless whatever the environment says: no window appears and no sound card is touched.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char folder[] = "/tmp/kelvaro-picture-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Folder = folder;
    ResetProgramState();
    SetWindowCaption("Kelvaro picture test");  // its own copy lock, apart from the game's
    SetWindowed(1);
    ASSERT_EQ(KitStart(), 0);
    ASSERT_EQ(UseBackBuffer(BackBuffer), 0);
    WriteAndLoadPictures();
  }

  void TearDown() override {
    KitEnd();
    std::error_code ignored;
    std::filesystem::remove(CopyLockPath("Kelvaro picture test"), ignored);  // left by the kit
    std::filesystem::remove_all(Folder, ignored);
  }

  void WriteAndLoadPictures() {
    Picture block = NewPicture(BlockSheetSize.W, BlockSheetSize.H);
    Fill(block, 0, 0, BlockSheetSize.W, BlockSheetSize.H, SheetFill);
    Fill(block, 0, 0, 16, 16, BlockOne);
    Fill(block, 16, 0, 16, 16, BlockTwo);
    const std::string blockPath = Save(block, Folder, "block.gpr");
    ASSERT_EQ(LoadImageCells(blockPath.c_str(), 16, 4, 4, 16, 16, Assets.ImgBlock, 0), 0);

    // The main sheet: transparent except the captions and the danger pictures.
    Picture sheet = NewPicture(SheetSize.W, SheetSize.H);
    const ImageRect captionOne = SheetPlayerCaption[0];
    Fill(sheet, captionOne.X, captionOne.Y, captionOne.W, captionOne.H, CaptionOne);
    Fill(sheet, SheetDanger[0].X, SheetDanger[0].Y, SheetDanger[1].X + SheetDanger[1].W,
         SheetDanger[0].H, DangerPicture);
    Assets.ImgSG = LoadImage(Save(sheet, Folder, "SG.gpr").c_str(), 0);
    ASSERT_GT(Assets.ImgSG, 0);

    Picture small = NewPicture(SmallDigitSheetSize.W, SmallDigitSheetSize.H);
    for (int d = 0; d < 10; ++d) Fill(small, 8 * d, 0, 8, 8, SmallDigit(d));
    Fill(small, SmallDigitLineLabel.X, SmallDigitLineLabel.Y, SmallDigitLineLabel.W,
         SmallDigitLineLabel.H, LineLabel);
    const std::string smallPath = Save(small, Folder, "smallnum.gpr");
    Assets.ImgSmallNum = LoadImage(smallPath.c_str(), 0);
    ASSERT_EQ(LoadImageCells(smallPath.c_str(), 10, 10, 1, 8, 8, Assets.ImgSmallNumCells, 0), 0);

    Picture level = NewPicture(LevelDigitSheetSize.W, LevelDigitSheetSize.H);
    for (int d = 0; d < 10; ++d) Fill(level, 16 * d, 0, 16, 16, LevelDigit(d));
    const std::string levelPath = Save(level, Folder, "ragenum.gpr");
    Assets.ImgRageNum = LoadImage(levelPath.c_str(), 0);
    ASSERT_EQ(LoadImageCells(levelPath.c_str(), 10, 10, 1, 16, 16, Assets.ImgRageNumCells, 0), 0);

    Picture attack = NewPicture(AttackMarkSize.W, AttackMarkSize.H);
    Fill(attack, 0, 0, AttackMarkSize.W, AttackMarkSize.H, AttackMark);
    Assets.ImgAttack = LoadImage(Save(attack, Folder, "attack.gpr").c_str(), 0);
    ASSERT_GT(Assets.ImgAttack, 0);

    // The countdown sheet: only a 40 x 40 corner of the caption is opaque.
    Picture countdown = NewPicture(CountdownSheetSize.W, CountdownSheetSize.H);
    Fill(countdown, 0, 0, 320, 96, White);
    Fill(countdown, CountdownCaption.X, CountdownCaption.Y, 40, 40, CountdownCaptionMark);
    const std::string countdownPath = Save(countdown, Folder, "SG2.gpr");
    Assets.ImgSG2 = LoadImage(countdownPath.c_str(), 0);
    ASSERT_EQ(LoadImageCells(countdownPath.c_str(), 5, 5, 1, 64, 96, Assets.ImgSG2Cells, 0), 0);
  }

  // Builds the match scene: blocks in both fields, previews, counters, attacks, a flashing row
  // in each field, one player's danger warning, the countdown at 150.
  void SetUpScene() {
    PlayerState& one = Player(1);
    PlayerState& two = Player(2);
    one.CompositeLayer.Cells[19][1] = CellBlock;      // (32, 336)
    one.CompositeLayer.Cells[20][2] = CellBlock;      // (48, 352), under a full flash
    one.CompositeLayer.Cells[13][5] = CellBlock;      // (96, 240), under the countdown band
    one.CompositeLayer.Cells[5][3] = CellBlock;       // (64, 112)
    one.LockedLayer.Cells[5][3] = CellBlock;          // raises player 1's danger warning
    one.RowFlash[20] = 255;
    one.DangerFade = 200;
    one.NextPiece.Cells[0][0] = 1;                    // (224, 192)
    one.PendingAttack = 2;

    two.CompositeLayer.Cells[15][10] = CellStartBlock;  // (592, 272)
    two.CompositeLayer.Cells[18][1] = CellBlock;        // (448, 320), under a half flash
    two.LockedLayer.Cells[9][4] = CellStartBlock;       // start rows raise no warning
    two.RowFlash[18] = 100;
    two.NextPiece.Cells[0][2] = 1;                      // (384, 192)
    two.PendingAttack = 19;

    Match.MatchLines = 17;  // the screen works out level 3 from it
    Presentation.ShownLevel = 3;  // no level flash in this frame
    Match.CountdownFrames = 150;
    Match.CountdownPrevious = 151;
    App.ScreenState = ScreenMatch;
    MatchScreen.TrackLoaded = 1;  // no track to load: the match music does nothing here
  }

  // One frame of the real match screen; it has no background or overlay picture here, so the
  // picture is the fields, the HUD and the countdown alone.
  void DrawMatchFrame() {
    ASSERT_EQ(ClearFrame(), 0);
    RunMatchScreen(CommandState{});
  }

  Rgb PixelAt(int x, int y) const {
    const uint32_t value = Pixels[size_t(y) * 640 + size_t(x)];
    return {int(value >> 16 & 255), int(value >> 8 & 255), int(value & 255)};
  }

  std::filesystem::path Folder;
  std::vector<uint32_t> Pixels = std::vector<uint32_t>(640 * 480);
};

struct PixelCase {
  const char* what;
  int x, y;
  Rgb expected;
};

TEST_F(MatchPicture, ComposedMatchFrameShowsEveryElementWhereItBelongs) {
  SetUpScene();
  DrawMatchFrame();
  ASSERT_EQ(ReadBackBuffer(Pixels.data()), 0);

  const int band = 164;  // alpha of the countdown band, line and caption
  const PixelCase cases[] = {
      {"player 1 block", 36, 340, BlockOne},
      {"player 2 start-row block", 600, 280, BlockTwo},
      {"empty field cell", 150, 300, Black},
      {"player 1 preview", 228, 196, BlockOne},
      {"player 2 preview", 388, 196, BlockTwo},
      {"full row flash over a block", 52, 360, White},
      {"full row flash over an empty cell", 180, 366, White},
      {"row flash at 100 over a block", 452, 324, Over(White, BlockTwo, 100)},
      {"row flash at 100 over an empty cell", 600, 324, Over(White, Black, 100)},
      {"player 1 attack mark", 226, 340, AttackMark},
      {"player 1 second attack mark", 236, 350, AttackMark},
      {"gap between attack marks", 233, 340, Black},
      {"player 2 leftmost attack mark", 228, 100, AttackMark},
      {"player 1 caption", 230, 295, CaptionOne},
      {"line label", 310, 195, LineLabel},
      {"first line digit 0 under the band", 306, 204, Over(Black, SmallDigit(0), band)},
      {"last line digit 7 under the band", 330, 204, Over(Black, SmallDigit(7), band)},
      {"level units digit 3 under the band", 324, 250, Over(Black, LevelDigit(3), band)},
      {"danger bar of player 1", 100, 88, Added({255, 0, 0}, Black, 200)},
      {"danger picture of player 1", 250, 70, Added(DangerPicture, Black, 200)},
      {"no danger bar for start rows", 500, 88, Black},
      {"countdown band over a block", 100, 245, Over(Black, BlockOne, band)},
      {"countdown line inside its span", 200, 240, Over(White, Black, band)},
      {"countdown line end right", 479, 240, Over(White, Black, band)},
      {"beyond the countdown line", 490, 240, Black},
      {"countdown caption's opaque corner", 170, 150, Over(CountdownCaptionMark, Black, band)},
      {"countdown caption's clear part", 300, 160, Black},
  };
  for (const PixelCase& c : cases) {
    const Rgb got = PixelAt(c.x, c.y);
    EXPECT_NEAR(got.R, c.expected.R, 2) << c.what << " at " << c.x << "," << c.y;
    EXPECT_NEAR(got.G, c.expected.G, 2) << c.what << " at " << c.x << "," << c.y;
    EXPECT_NEAR(got.B, c.expected.B, 2) << c.what << " at " << c.x << "," << c.y;
  }
}
}  // namespace
