// Scenario helpers for the screen tests.
#include "tests/support/scenario.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "tests/support/fresh_program.h"

// With PressFrames 1 and Next 3, the keys are down in frame 3 alone, frame 4 has them up and Next
// becomes 5. The keys given share one span, so they go down and up together.
int Script::Tap(std::initializer_list<int> keys) {
  const int at = Next;
  for (int key : keys) Holds.push_back({key, at, at + PressFrames - 1});
  Next += PressFrames + 1;
  return at;
}

// Three taps from frame 3 fall on 3, 5 and 7 and return 7, with PressFrames at 1. A count of 0
// presses nothing and returns 0, which is no frame.
int Script::TapRepeatedly(int key, int count) {
  int last = 0;
  for (int i = 0; i < count; ++i) last = Tap(key);
  return last;
}

// Ten frames from frame 3 cover 3 to 12; frame 13 is left free and Next becomes 14.
int Script::Hold(int key, int frames) {
  const int first = Next;
  Holds.push_back({key, first, first + frames - 1});
  Next += frames + 1;
  return first;
}

int RunScript(const std::vector<KeyHold>& holds, int frames,
              std::function<void(int frame)> everyFrame) {
  // The reset comes first, since it would wipe the frame limit and the hook set below.
  ResetEverything();
  Fake.EndAfterFrames = frames;
  // The hook stays in Fake after this function returns, so it keeps its own copies of holds and
  // everyFrame rather than references.
  Fake.BeforeFrame = [holds, everyFrame](int frame) {
    std::set<int> scripted;
    for (const KeyHold& hold : holds) scripted.insert(hold.Key);
    // Every scripted key is released before any is pressed. In a single pass, a key held in frames
    // 3 and 5 would be pressed in frame 3 by its first hold and released again by its second. Keys
    // outside the script are left as they are.
    for (int key : scripted) Fake.Keys[key] = 0;
    for (const KeyHold& hold : holds)
      if (frame >= hold.FirstFrame && frame <= hold.LastFrame) Fake.Keys[hold.Key] = 1;
    if (everyFrame) everyFrame(frame);
  };
  return RunKelvaro();
}

namespace {
std::string ImageName(long long handle) {
  // The handle > 0 test keeps a digit cell still at 0 from giving its name to a zero handle.
  for (int digit = 0; digit < 10; ++digit)
    if (Assets.ImgSetNamCells[digit] == handle && handle > 0) return "digit" + std::to_string(digit);
  // Handles count from 1, so handle 1 is Images[0]; 0, negatives and those past the end become
  // names such as "bad0" instead of an index out of range.
  if (handle <= 0 || handle > static_cast<long long>(Fake.Images.size()))
    return "bad" + std::to_string(handle);
  std::string path = Fake.Images[handle - 1].Path;  // "gpr\top.gpr" -> "top"
  const size_t slash = path.find('\\');
  if (slash != std::string::npos) path = path.substr(slash + 1);
  const size_t dot = path.find('.');
  if (dot != std::string::npos) path = path.substr(0, dot);
  return path;
}

// Real numbers are rounded here, so lines can be equal where the calls differ slightly. Calls of
// other kinds give an empty line, which DrawsOf leaves out.
std::string Line(const KitCall& call) {
  char text[256] = {};
  const auto* a = call.Args;
  switch (call.Op) {
    case KitOp::SetBlend:
      std::snprintf(text, sizeof text, "SetBlend %lld %lld", a[0], a[1]);
      break;
    case KitOp::DrawImage:
      std::snprintf(text, sizeof text, "DrawImage %lld %lld %s %lld", a[0], a[1],
                    ImageName(a[2]).c_str(), a[3]);
      break;
    case KitOp::DrawImagePart:
      std::snprintf(text, sizeof text, "DrawImagePart %lld %lld %lld %lld %lld %lld %s %lld %lld",
                    a[0], a[1], a[2], a[3], a[4], a[5], ImageName(a[6]).c_str(), a[7], a[8]);
      break;
    case KitOp::DrawImageRotated:
      std::snprintf(text, sizeof text, "DrawImageRotated %lld %lld %.1f %.4f %s %lld %lld", a[0],
                    a[1], call.Real[0], call.Real[1], ImageName(a[2]).c_str(), a[3], a[4]);
      break;
    case KitOp::DrawRectangle:
      std::snprintf(text, sizeof text, "DrawRectangle %lld %lld %lld %lld %06llx %lld", a[0], a[1],
                    a[2], a[3], a[4], a[5]);
      break;
    case KitOp::DrawTextFormatted:
      std::snprintf(text, sizeof text, "DrawText %lld %lld %06llx %s", a[0], a[1], a[2],
                    call.Text.c_str());
      break;
    default:
      return {};
  }
  return text;
}
}  // namespace

std::vector<std::string> DrawsOf(int frame) {
  // The trace is in frame order: only that frame's calls are formatted.
  const auto before = [](const KitCall& call, int f) { return call.Frame < f; };
  // The binary search finds the first call not before the frame; a frame without calls yields no
  // lines.
  auto begin = std::lower_bound(Fake.Trace.begin(), Fake.Trace.end(), frame, before);
  std::vector<std::string> lines;
  for (auto call = begin; call != Fake.Trace.end() && call->Frame == frame; ++call) {
    std::string line = Line(*call);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> DrawsOf(int frame, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : DrawsOf(frame))
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

int PlaysIn(int frame, int sound) {
  int count = 0;
  for (const KitCall& call : CallsOf(KitOp::PlaySound, frame))
    if (call.Args[0] == sound) ++count;
  return count;
}

int PlaysOf(int sound) {
  int count = 0;
  for (const KitCall& call : CallsOf(KitOp::PlaySound))
    if (call.Args[0] == sound) ++count;
  return count;
}

std::vector<int> PlayFramesOf(int sound) {
  std::vector<int> frames;
  // A sound started twice in one frame lists that frame twice.
  for (const KitCall& call : CallsOf(KitOp::PlaySound))
    if (call.Args[0] == sound) frames.push_back(call.Frame);
  return frames;
}

int FirstFrameDrawing(const std::string& line, int first) {
  for (const KitCall& call : Fake.Trace)
    if (call.Frame >= first && Line(call) == line) return call.Frame;
  return 0;
}
