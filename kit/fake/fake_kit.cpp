// The recording kit backend: implements every kit operation over FakeKitState.
#include "kit/fake/fake_kit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "kit/broker.h"
#include "kit/draw.h"
#include "kit/image.h"
#include "kit/input.h"
#include "kit/net.h"
#include "kit/path.h"
#include "kit/random.h"
#include "kit/sound.h"
#include "kit/window.h"

// Plays the platform for the program with one global state: an operation checks it, changes it
// and, with few exceptions, leaves a KitCall in Fake.Trace through Record. Time is Fake.ClockMs,
// which only PresentFrame moves here, so runs repeat exactly. Network and broker messages, and
// scripted state changes, wait in lists with a due time and take effect when the program next
// polls or asks. KitStart must come before drawing, loading and sound, and after KitEnd only
// ResetFakeKit makes another start possible. The link, the broker and the path do not ask whether
// the kit runs.
FakeKitState Fake;

namespace {
// Appends one call to the trace and hands result back, so an operation can record and return in
// one expression. The frame number and blend setting are copied as they stand at this moment, so
// callers choose by their order whether a change shows in its own record.
long long Record(KitOp op, std::initializer_list<long long> args, long long result,
                 const std::string& text = {}, double real0 = 0.0, double real1 = 0.0) {
  // With recording off the operations still change the state and answer as usual; only the trace
  // stays empty.
  if (!Fake.Record) return result;
  KitCall call{};
  call.Op = op;
  call.Frame = Fake.Frame;
  call.ArgCount = 0;
  for (long long a : args) {
    // Values past the tenth are dropped. The longest list passed here is DrawImagePart's, with
    // nine.
    if (call.ArgCount < 10) call.Args[call.ArgCount++] = a;
  }
  call.Real[0] = real0;
  call.Real[1] = real1;
  call.Text = text;
  call.Result = result;
  call.Blend = Fake.Blend;
  call.BlendAmount = Fake.BlendAmount;
  Fake.Trace.push_back(std::move(call));
  return result;
}

// Started stays set after KitEnd, so "ended" is told apart from "never started" by Ended alone.
bool Running() { return Fake.Started && !Fake.Ended; }

// A handle is the image's place in the list plus one: handle 3 is Images[2], and 0 is never a
// valid handle.
FakeImage* ImageOf(int handle) {
  if (handle <= 0 || handle > int(Fake.Images.size())) return nullptr;
  return &Fake.Images[handle - 1];
}

// Must be asked before a peer number is used as an index into the per-peer arrays.
bool NetPeerInRange(int peer) { return peer >= 0 && peer < NetPeersMost; }

// Every network event enters the queue here. A peer out of range is ignored without a word.
// NetScripted numbers the events, so that NetPoll can keep the scripted order among those due at
// the same time.
void ScriptNet(int kind, int peer, std::vector<uint8_t> bytes, int atClockMs) {
  if (!NetPeerInRange(peer)) return;
  Fake.NetPending.push_back({kind, peer, std::move(bytes), atClockMs, Fake.NetScripted++});
}

// Common start of the four ways to open a link. No peer is connected until its NetConnected event
// is polled. NetPending is left alone, so events scripted before the opening still arrive.
void OpenNet() {
  Fake.NetOpen = true;
  for (bool& connected : Fake.NetPeerConnected) connected = false;
  Fake.NetBytesSentTotal = 0;
  Fake.NetBytesReceivedTotal = 0;
}

// No file is read: a path loads unless it is listed in MissingFiles, and its size comes from
// ImageSizes or else the default. Loading the same path twice gives two handles.
int LoadOneImage(const char* path) {
  if (!Running() || path == nullptr || Fake.MissingFiles.count(path)) return -1;
  auto size = Fake.DefaultImageSize;
  if (auto found = Fake.ImageSizes.find(path); found != Fake.ImageSizes.end()) size = found->second;
  Fake.Images.push_back({path, size.first, size.second});
  return int(Fake.Images.size());
}
}  // namespace

// The names stand in the order of KitOp and are found by its number, so a new operation needs its
// name at the same place in this list.
const char* KitOpName(KitOp op) {
  static const char* const names[] = {
      "SetWindowCaption", "SetWindowed",      "SetKitLog",        "SetFullscreen",
      "IsFullscreen",     "KitStart",
      "KitEnd",           "UseBackBuffer",    "ClearFrame",       "PresentFrame",
      "PumpMessages",     "SetWindowIcons",   "SetBlend",         "DrawImage",
      "DrawImagePart",    "DrawImageRotated", "DrawRectangle",    "DrawLineSegment",
      "DrawTextFormatted", "ReadAllKeys",     "IsKeyDown",        "ReadPad",
      "LoadImage",        "LoadImageCells",   "GetImageSize",     "LoadSound",
      "PlaySound",        "StopSound",        "IsSoundPlaying",   "SetSoundVolume",
      "SetLoopStart",     "DeleteSound",      "SeedRandom",       "RandomUpTo",
      "NowMilliseconds",  "SetNeededImageSize", "SaveRandomState",  "LoadRandomState",
      "NetHost",          "NetJoin",          "NetPoll",          "NetSend",
      "NetFlush",         "NetDropPeer",      "NetClose",         "NetPeerAddress",
      "NetLocalAddresses", "NetRoundTripMs",  "NetBytesSent",     "NetBytesReceived",
      "NetHostOnPath",    "NetJoinOnPath",    "BrokerConnect",    "BrokerState",
      "BrokerSubscribe",  "BrokerUnsubscribe", "BrokerPublish",   "BrokerPoll",
      "BrokerClose",      "PathOpen",         "PathPoll",         "PathState",
      "PathLocalDescription", "PathSetRemoteDescription", "PathChosenRoute", "PathClose",
  };
  return names[int(op)];
}

namespace {
// The state the generator was given to use (the program's match world's), or null for Fake.Random.
// It outlives a reset of the fake: the program keeps the state it gave.
MersenneState* RandomGiven = nullptr;

// Every use of the generator goes through here, so that seeding, drawing, saving and loading all
// act on the same state.
MersenneState& RandomInUse() { return RandomGiven ? *RandomGiven : Fake.Random; }
}  // namespace

void ResetFakeKit() {
  // Trace, handles, queues, clock and switches all go back to their defaults at once; RandomGiven
  // is not part of Fake and stays.
  Fake = FakeKitState{};
  RandomInUse() = Fake.Random;  // a fresh fake's generator, wherever its state is kept
}

// Copies the matching calls in the order they were made, so the result stays good after the trace
// grows or is reset.
std::vector<KitCall> CallsOf(KitOp op) {
  std::vector<KitCall> calls;
  for (const KitCall& call : Fake.Trace)
    if (call.Op == op) calls.push_back(call);
  return calls;
}

// ClearFrame raises the frame number before recording itself, so a frame's calls begin with its
// own ClearFrame. What the program does between PresentFrame and the next ClearFrame still counts
// to the earlier frame.
std::vector<KitCall> CallsOf(KitOp op, int frame) {
  std::vector<KitCall> calls;
  for (const KitCall& call : Fake.Trace)
    if (call.Op == op && call.Frame == frame) calls.push_back(call);
  return calls;
}

// The one gate for sound handles: null when the kit is not running, the handle was never given, or
// the sound was deleted. Deleted sounds keep their slot, so an old handle never comes to mean a
// newer sound.
FakeSound* FakeSoundOf(int handle) {
  if (!Running() || handle <= 0 || handle > int(Fake.Sounds.size())) return nullptr;
  FakeSound* sound = &Fake.Sounds[handle - 1];
  return sound->Deleted ? nullptr : sound;
}

// Acts as if every copy had played to its end. A sound with a loop start has no end and goes on
// until it is stopped or deleted.
void FakeFinishSound(int handle) {
  FakeSound* sound = FakeSoundOf(handle);
  if (sound == nullptr || sound->LoopStart >= 0) return;
  for (bool& playing : sound->Playing) playing = false;
}

// Codes outside 0..255 are ignored. A key keeps its state over the frames until it is set again.
void FakeSetKey(int key, bool down) {
  if (key >= 0 && key < 256) Fake.Keys[key] = down ? 1 : 0;
}

// The bytes arrive only if the peer is connected when they are polled. A connection scripted first
// for the same time is enough, as ties keep the scripted order.
void FakeNetDeliver(int peer, std::vector<uint8_t> bytes, int atClockMs) {
  ScriptNet(NetReceived, peer, std::move(bytes), atClockMs);
}

void FakeNetConnect(int peer, int atClockMs) { ScriptNet(NetConnected, peer, {}, atClockMs); }

void FakeNetDisconnect(int peer, int atClockMs) { ScriptNet(NetDisconnected, peer, {}, atClockMs); }

// Window and frame.

int SetWindowCaption(const char* caption) {
  Fake.Caption = caption ? caption : "";
  return int(Record(KitOp::SetWindowCaption, {}, 0, Fake.Caption));
}

int SetWindowed(int windowed) { return int(Record(KitOp::SetWindowed, {windowed}, 0)); }

int SetKitLog(int enabled) { return int(Record(KitOp::SetKitLog, {enabled}, 0)); }

int SetFullscreen(int on) {
  // Remembered even before the kit starts, while IsFullscreen answers 0 until it runs.
  Fake.Fullscreen = on != 0;
  return int(Record(KitOp::SetFullscreen, {on}, 0));
}

int IsFullscreen() {
  return int(Record(KitOp::IsFullscreen, {}, Running() && Fake.Fullscreen ? 1 : 0));
}

int KitStart() {
  // A start while the kit runs leaves it as it is, as the SDL kit does.
  if (Running()) return int(Record(KitOp::KitStart, {}, 0));
  // After KitEnd, Started is still set and this refuses a second start until ResetFakeKit.
  if (Fake.FailKitStart || Fake.Started) return int(Record(KitOp::KitStart, {}, -1));
  Fake.Started = true;
  // The seed is the clock, so the same ClockMs at the start gives the same random sequence. A
  // repeated start of a running kit returned above and does not seed again.
  MersenneSeed(RandomInUse(), uint32_t(Fake.ClockMs));
  return int(Record(KitOp::KitStart, {}, 0));
}

int KitEnd() {
  // Counts refused calls too, so a second KitEnd can be seen.
  ++Fake.KitEndCalls;
  long long result = Running() ? 0 : -1;
  Record(KitOp::KitEnd, {}, result);
  if (Running()) {
    Fake.Ended = true;
    // Sound handles die with the kit; each one is marked, not removed from the list.
    for (FakeSound& sound : Fake.Sounds) sound.Deleted = true;
  }
  return int(result);
}

int UseBackBuffer(int target) {
  long long result = (Running() && target == BackBuffer && !Fake.FailUseBackBuffer) ? 0 : -1;
  return int(Record(KitOp::UseBackBuffer, {target}, result));
}

// Begins a frame: the number goes up, the call is recorded, and then the BeforeFrame hook runs.
int ClearFrame() {
  if (!Running()) return int(Record(KitOp::ClearFrame, {}, -1));
  ++Fake.Frame;
  // The frame number has gone up already, so a FailClearFrameAt of 5 fails the call that opens
  // frame 5.
  long long result = Fake.Frame == Fake.FailClearFrameAt ? -1 : 0;
  Record(KitOp::ClearFrame, {}, result);
  // The hook comes before the program gets control back, so keys or events it sets are seen in
  // this same frame. It is skipped when the clear fails.
  if (result == 0 && Fake.BeforeFrame) Fake.BeforeFrame(Fake.Frame);
  return int(result);
}

int PresentFrame() {
  if (!Running()) return int(Record(KitOp::PresentFrame, {}, -1));
  ++Fake.Presents;
  // The clock steps between frames only, so every call within one frame reads the same time.
  Fake.ClockMs += Fake.ClockStepPerFrame;
  return int(Record(KitOp::PresentFrame, {}, 0));
}

int PumpMessages() {
  long long result = 0;
  // A negative EndAfterFrames means no limit. With 3, the answer turns to -1 once ClearFrame has
  // opened frame 3.
  if (!Running() || (Fake.EndAfterFrames >= 0 && Fake.Frame >= Fake.EndAfterFrames)) result = -1;
  return int(Record(KitOp::PumpMessages, {}, result));
}

// One icon that is not listed as missing is enough for success; null paths are passed over.
int SetWindowIcons(const char* const* paths, int count) {
  int loaded = 0;
  for (int i = 0; i < count; ++i)
    if (paths[i] && !Fake.MissingFiles.count(paths[i])) ++loaded;
  return int(Record(KitOp::SetWindowIcons, {count}, loaded > 0 ? 0 : -1));
}

// Drawing.

int SetBlend(int mode, int amount) {
  if (amount < 0) amount = 0;
  if (amount > 255) amount = 255;
  // Recorded before the new setting is stored: the record's Blend fields hold the mode in force
  // until now, its arguments the new one with the amount already clamped, 300 as 255.
  Record(KitOp::SetBlend, {mode, amount}, 0);
  Fake.Blend = mode;
  Fake.BlendAmount = amount;
  return 0;
}

// Like the paused label and the two quiet switches, this is kept in the state but leaves no call
// in the trace.
int SetPauseWhenInactive(int pause) {
  Fake.PauseWhenInactive = pause != 0;
  return 0;
}

int SetPausedLabel(int image, int sx, int sy, int w, int h, int dx, int dy) {
  const FakeImage* found = Running() ? ImageOf(image) : nullptr;
  // The label must lie wholly inside its image and inside the 640 x 480 picture: one 100 wide can
  // stand at dx 540 at most. Comparing with the size minus w, not adding w to the position, keeps
  // a huge position from overflowing.
  if (!found || w <= 0 || h <= 0 || sx < 0 || sy < 0 || sx > found->Width - w ||
      sy > found->Height - h || dx < 0 || dy < 0 || dx > 640 - w || dy > 480 - h)
    return -1;
  Fake.PausedLabelImage = image;
  Fake.PausedLabelArea[0] = sx;
  Fake.PausedLabelArea[1] = sy;
  Fake.PausedLabelArea[2] = w;
  Fake.PausedLabelArea[3] = h;
  Fake.PausedLabelAt[0] = dx;
  Fake.PausedLabelAt[1] = dy;
  return 0;
}

int SetDrawingQuiet(int quiet) {
  Fake.DrawingQuiet = quiet != 0;
  return 0;
}

// Silences PlaySound, StopSound, SetSoundVolume and SetLoopStart, which then answer 0 and change
// nothing. Loading, deleting and IsSoundPlaying go on as usual.
int SetSoundQuiet(int quiet) {
  Fake.SoundQuiet = quiet != 0;
  return 0;
}

KitColor MakeColor(int red, int green, int blue) {
  // The mask wraps instead of clamping: a red of 300 becomes 44, and -1 becomes 255.
  return (KitColor(red & 255) << 16) | (KitColor(green & 255) << 8) | KitColor(blue & 255);
}

int DrawImage(int x, int y, int image, int transparent) {
  // Asked before the handle is looked at, so a quiet draw leaves no trace and gives 0 even for a
  // bad image. The other draw operations do the same.
  if (Fake.DrawingQuiet) return 0;
  long long result = Running() && ImageOf(image) ? 0 : -1;
  return int(Record(KitOp::DrawImage, {x, y, image, transparent}, result));
}

int DrawImagePart(int dx, int dy, int sx, int sy, int w, int h, int image, int transparent,
                  int mirrored) {
  if (Fake.DrawingQuiet) return 0;
  long long result = Running() && ImageOf(image) ? 0 : -1;
  return int(Record(KitOp::DrawImagePart, {dx, dy, sx, sy, w, h, image, transparent, mirrored},
                    result));
}

int DrawImageRotated(int cx, int cy, double scale, double angle, int image, int transparent,
                     int mirrored) {
  if (Fake.DrawingQuiet) return 0;
  long long result = Running() && ImageOf(image) ? 0 : -1;
  // Scale and angle go into the record's two real numbers, since the argument list holds whole
  // numbers only.
  return int(Record(KitOp::DrawImageRotated, {cx, cy, image, transparent, mirrored}, result, {},
                    scale, angle));
}

int DrawRectangle(int x1, int y1, int x2, int y2, KitColor color, int filled) {
  if (Fake.DrawingQuiet) return 0;
  // The corners are recorded as given, not sorted, so a rectangle passed with its corners swapped
  // looks different in the trace.
  return int(Record(KitOp::DrawRectangle, {x1, y1, x2, y2, color, filled}, Running() ? 0 : -1));
}

int DrawLineSegment(int x1, int y1, int x2, int y2, KitColor color, int thickness) {
  if (Fake.DrawingQuiet) return 0;
  return int(
      Record(KitOp::DrawLineSegment, {x1, y1, x2, y2, color, thickness}, Running() ? 0 : -1));
}

int DrawTextFormatted(int x, int y, KitColor color, const char* format, ...) {
  if (Fake.DrawingQuiet) return 0;
  // The traced text is cut at 511 characters; vsnprintf keeps the last place for the '\0'.
  char text[512] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return int(Record(KitOp::DrawTextFormatted, {x, y, color}, Running() ? 0 : -1, text));
}

// Input.

int ReadAllKeys(unsigned char keys[256]) {
  // The caller's array is left as it was when the kit is not running.
  if (!Running()) return int(Record(KitOp::ReadAllKeys, {}, -1));
  for (int k = 0; k < 256; ++k) keys[k] = Fake.Keys[k];
  return int(Record(KitOp::ReadAllKeys, {}, 0));
}

int IsKeyDown(int key) {
  long long result = Running() && key >= 0 && key < 256 && Fake.Keys[key] == 1 ? 1 : 0;
  return int(Record(KitOp::IsKeyDown, {key}, result));
}

int ReadPad(int pad) {
  // Pads are numbered 1 and 2; another number reads as a pad with nothing pressed.
  long long result = Running() && (pad == 1 || pad == 2) ? Fake.Pads[pad] : 0;
  return int(Record(KitOp::ReadPad, {pad}, result));
}

// Images.

int LoadImage(const char* path, int unused) {
  // Failed loads are traced as well, with their path; a null path is traced as empty text.
  return int(Record(KitOp::LoadImage, {unused}, LoadOneImage(path), path ? path : ""));
}

// Cuts a sheet into count images with consecutive handles. It is all or nothing: every check comes
// before the first image is added, so a failure leaves handles untouched.
int LoadImageCells(const char* path, int count, int columns, int rows, int w, int h,
                   int* handles, int unused) {
  long long result = -1;
  if (Running() && path && !Fake.MissingFiles.count(path) && handles && count > 0 &&
      count <= columns * rows && w > 0 && h > 0) {
    auto size = Fake.DefaultImageSize;
    if (auto found = Fake.ImageSizes.find(path); found != Fake.ImageSizes.end())
      size = found->second;
    // The whole grid must fit the sheet, even when count uses only part of it: 4 columns of 32
    // pixels need a width of at least 128.
    if (columns * w <= size.first && rows * h <= size.second) {
      for (int i = 0; i < count; ++i) {
        // Each cell becomes an image of its own with the cell's size, so GetImageSize gives w x h
        // and not the sheet's size.
        Fake.Images.push_back({path, w, h});
        handles[i] = int(Fake.Images.size());
      }
      result = 0;
    }
  }
  return int(Record(KitOp::LoadImageCells, {count, columns, rows, w, h, unused}, result,
                    path ? path : ""));
}

// The size is checked and traced but not stored: later loads and GetImageSize do not depend on it.
int SetNeededImageSize(const char* path, int width, int height) {
  long long result = Running() && path && width > 0 && height > 0 ? 0 : -1;
  return int(Record(KitOp::SetNeededImageSize, {width, height}, result, path ? path : ""));
}

int GetImageSize(int image, int* width, int* height) {
  FakeImage* found = Running() ? ImageOf(image) : nullptr;
  // For a bad handle the caller's variables keep their values; either pointer may be null.
  if (found) {
    if (width) *width = found->Width;
    if (height) *height = found->Height;
  }
  return int(Record(KitOp::GetImageSize, {image}, found ? 0 : -1));
}

// Sound.

int LoadSound(const char* path, int copies, int unused) {
  long long result = -1;
  if (Running() && path && !Fake.MissingFiles.count(path) && copies >= 1) {
    FakeSound sound;
    sound.Path = path;
    // More than ten copies are cut to ten; fewer than one makes the load fail.
    sound.Copies = copies > 10 ? 10 : copies;
    // -1 marks a copy whose volume has not been set.
    for (int& v : sound.Volume) v = -1;
    auto length = Fake.SoundLengths.find(path);
    sound.LengthFrames = length != Fake.SoundLengths.end() ? length->second : Fake.DefaultSoundLength;
    Fake.Sounds.push_back(sound);
    result = int(Fake.Sounds.size());
  }
  return int(Record(KitOp::LoadSound, {copies, unused}, result, path ? path : ""));
}

// Copies take turns, so a sound can overlap itself: with 3 copies, copy 2 is followed by copy 0,
// which is started again even if it still plays. mode and fromStart are only traced.
int PlaySound(int handle, int mode, int fromStart) {
  if (Fake.SoundQuiet) return 0;
  FakeSound* sound = FakeSoundOf(handle);
  if (sound) {
    // Kept for SetSoundVolume, which acts on the copy started last.
    sound->LastStarted = sound->NextCopy;
    sound->Playing[sound->NextCopy] = true;
    sound->NextCopy = (sound->NextCopy + 1) % sound->Copies;
    ++sound->PlayCount;
  }
  return int(Record(KitOp::PlaySound, {handle, mode, fromStart}, sound ? 0 : -1));
}

int StopSound(int handle) {
  if (Fake.SoundQuiet) return 0;
  FakeSound* sound = FakeSoundOf(handle);
  // Stops every copy, not just the one started last.
  if (sound)
    for (bool& playing : sound->Playing) playing = false;
  return int(Record(KitOp::StopSound, {handle}, sound ? 0 : -1));
}

// 1 while at least one copy plays. Time does not end a sound here: a copy plays until StopSound,
// FakeFinishSound, DeleteSound or KitEnd.
int IsSoundPlaying(int handle) {
  FakeSound* sound = FakeSoundOf(handle);
  long long result = -1;
  if (sound) {
    result = 0;
    for (int c = 0; c < sound->Copies; ++c)
      if (sound->Playing[c]) result = 1;
  }
  return int(Record(KitOp::IsSoundPlaying, {handle}, result));
}

int SetSoundVolume(int volume, int handle) {
  if (Fake.SoundQuiet) return 0;
  FakeSound* sound = FakeSoundOf(handle);
  // Only the copy started last changes, so the volume of one start is set after its PlaySound;
  // older copies keep theirs.
  if (sound) sound->Volume[sound->LastStarted] = volume > 255 ? 255 : volume;
  return int(Record(KitOp::SetSoundVolume, {volume, handle}, sound ? 0 : -1));
}

int SetLoopStart(int frame, int handle) {
  if (Fake.SoundQuiet) return 0;
  FakeSound* sound = FakeSoundOf(handle);
  long long result = -1;
  // The start must lie within the sound: for a length of 100 frames, 0 to 99. A refused call
  // leaves an earlier loop start in force.
  if (sound && frame >= 0 && frame < sound->LengthFrames) {
    sound->LoopStart = frame;
    result = 0;
  }
  return int(Record(KitOp::SetLoopStart, {frame, handle}, result));
}

// A second delete of the same handle gives -1, as FakeSoundOf no longer finds it.
int DeleteSound(int handle, int unused) {
  FakeSound* sound = FakeSoundOf(handle);
  if (sound) {
    for (bool& playing : sound->Playing) playing = false;
    sound->Deleted = true;
  }
  return int(Record(KitOp::DeleteSound, {handle, unused}, sound ? 0 : -1));
}

// Random numbers and clock.

int SeedRandom(int seed) {
  MersenneSeed(RandomInUse(), uint32_t(seed));
  return int(Record(KitOp::SeedRandom, {seed}, 0));
}

// The drawn number is the traced result, so two runs can be compared draw by draw.
int RandomUpTo(int n) { return int(Record(KitOp::RandomUpTo, {n}, MersenneUpTo(RandomInUse(), n))); }

int SaveRandomState(MersenneState* state) {
  if (state) *state = RandomInUse();
  return int(Record(KitOp::SaveRandomState, {}, 0));
}

int LoadRandomState(const MersenneState* state) {
  // Index 624 is valid: it means the batch is used up and the next draw regenerates. A state
  // outside 0..624 is ignored, as it would read beyond the words.
  if (state && state->Index >= 0 && state->Index <= 624) RandomInUse() = *state;
  return int(Record(KitOp::LoadRandomState, {}, 0));
}

void UseRandomState(MersenneState* state) {
  MersenneState& next = state ? *state : Fake.Random;
  // The running sequence is carried into the new storage, so the next draw is the same as without
  // the switch; whatever the given state held is overwritten. The storage stays the caller's and
  // must live as long as it is in use.
  if (&next != &RandomInUse()) next = RandomInUse();
  // Not traced: the program handing the kit the storage of its state is no operation on the
  // platform, and every test that resets the program would see it first.
  RandomGiven = state;
}

int NowMilliseconds() {
  // Keeps the low 31 bits, so the time given is never negative.
  return int(Record(KitOp::NowMilliseconds, {}, Fake.ClockMs & 0x7fffffff));
}

// The online link.

int NetHost(int port) {
  long long result = -1;
  // One link at a time: while it is open, a second host or join fails until NetClose.
  if (!Fake.NetOpen && !Fake.NetHostFails) {
    OpenNet();
    Fake.NetHosting = true;
    Fake.NetHostPort = port;
    Fake.NetJoined = false;
    result = 0;
  }
  return int(Record(KitOp::NetHost, {port}, result));
}

// Success only means that the link is open. The program has no peer to send to until a scripted
// NetConnected event has been polled.
int NetJoin(const char* address, int port) {
  long long result = -1;
  if (!Fake.NetOpen && !Fake.NetJoinFails && address != nullptr && address[0] != '\0') {
    OpenNet();
    Fake.NetJoined = true;
    Fake.NetJoinAddress = address;
    Fake.NetJoinPort = port;
    Fake.NetHosting = false;
    result = 0;
  }
  return int(Record(KitOp::NetJoin, {port}, result, address ? address : ""));
}

// Gives the next event that is due, or 0 when none is. A peer's connected flag changes when its
// event is handed out here, not when it was scripted, so the program and the link agree on who is
// connected.
int NetPoll(NetEvent* event, uint8_t* bytes, int capacity) {
  if (!Fake.NetOpen) return int(Record(KitOp::NetPoll, {capacity}, -1));
  // Without a buffer, connections and disconnections still come through, while every datagram is
  // too long and is dropped.
  if (bytes == nullptr || capacity < 0) capacity = 0;
  for (;;) {
    // The earliest event due by now; of those due at once, the first scripted.
    size_t next = Fake.NetPending.size();
    // Finds the earliest due event without sorting the queue; next equal to the queue's size means
    // none found yet.
    for (size_t i = 0; i < Fake.NetPending.size(); ++i) {
      const FakeNetArrival& at = Fake.NetPending[i];
      if (at.AtClockMs > Fake.ClockMs) continue;
      if (next == Fake.NetPending.size()) {
        next = i;
        continue;
      }
      const FakeNetArrival& best = Fake.NetPending[next];
      // Pairs compare by time first, then by scripted order: (100, 5) goes before (100, 7), and
      // both before (120, 2).
      if (std::pair(at.AtClockMs, at.Order) < std::pair(best.AtClockMs, best.Order)) next = i;
    }
    if (next == Fake.NetPending.size()) return int(Record(KitOp::NetPoll, {capacity}, 0));
    FakeNetArrival arrival = std::move(Fake.NetPending[next]);
    Fake.NetPending.erase(Fake.NetPending.begin() + long(next));
    NetEvent found;
    found.Kind = arrival.Kind;
    found.Peer = arrival.Peer;
    if (arrival.Kind == NetConnected) {
      Fake.NetPeerConnected[arrival.Peer] = true;
    } else if (arrival.Kind == NetDisconnected) {
      Fake.NetPeerConnected[arrival.Peer] = false;
    } else {
      // As on the real link: nothing arrives from a peer that is not connected, and a datagram
      // too long for the room is dropped unread.
      if (!Fake.NetPeerConnected[arrival.Peer] || arrival.Bytes.empty() ||
          arrival.Bytes.size() > size_t(capacity)) {
        // A dropped datagram is counted and the search goes on, so the caller does not get a 0
        // while later events are still due.
        ++Fake.NetUndelivered;
        continue;
      }
      found.Size = int(arrival.Bytes.size());
      std::memcpy(bytes, arrival.Bytes.data(), arrival.Bytes.size());
      Fake.NetBytesReceivedTotal += found.Size;
    }
    if (event != nullptr) *event = found;
    return int(Record(KitOp::NetPoll, {capacity, found.Kind, found.Peer, found.Size}, 1));
  }
}

int NetSend(int peer, const uint8_t* bytes, int size, int reliable) {
  long long result = -1;
  if (Fake.NetOpen && NetPeerInRange(peer) && Fake.NetPeerConnected[peer] && bytes != nullptr &&
      size > 0) {
    // The bytes are copied, so the caller may reuse its buffer at once. They are kept with the
    // time of sending and go no further: replies have to be scripted.
    Fake.NetSent.push_back({peer, std::vector<uint8_t>(bytes, bytes + size), reliable != 0,
                            Fake.ClockMs});
    Fake.NetBytesSentTotal += size;
    result = 0;
  }
  return int(Record(KitOp::NetSend, {peer, size, reliable}, result));
}

int NetFlush() { return int(Record(KitOp::NetFlush, {}, Fake.NetOpen ? 0 : -1)); }

int NetDropPeer(int peer) {
  long long result = -1;
  if (Fake.NetOpen && NetPeerInRange(peer) && Fake.NetPeerConnected[peer]) {
    // Sends to it fail at once; its disconnection comes through NetPoll, as on the real link.
    Fake.NetPeerConnected[peer] = false;
    Fake.NetDropped.push_back(peer);
    // Joins the queue like other events, so those due earlier are polled first; datagrams from the
    // dropped peer among them are counted as undelivered.
    ScriptNet(NetDisconnected, peer, {}, Fake.ClockMs);
    result = 0;
  }
  return int(Record(KitOp::NetDropPeer, {peer}, result));
}

int NetClose() {
  // Closing a closed link also gives 0 but is not counted in NetClosed.
  if (Fake.NetOpen) {
    Fake.NetOpen = false;
    ++Fake.NetClosed;
    for (bool& connected : Fake.NetPeerConnected) connected = false;
    // Events not yet polled are lost with the link, so those meant for the next link must be
    // scripted after this.
    Fake.NetPending.clear();
  }
  return int(Record(KitOp::NetClose, {}, 0));
}

int NetPeerAddress(int peer, char (&text)[NetAddressChars]) {
  // Emptied first, so a failure leaves a valid empty text for the caller and for the trace.
  text[0] = '\0';
  long long result = -1;
  if (Fake.NetOpen && NetPeerInRange(peer) && Fake.NetPeerConnected[peer]) {
    std::snprintf(text, NetAddressChars, "%s", Fake.NetPeerAddresses[peer].c_str());
    result = 0;
  }
  return int(Record(KitOp::NetPeerAddress, {peer}, result, text));
}

int NetLocalAddresses(char (*texts)[NetAddressChars], int most) {
  long long count = 0;
  if (texts != nullptr && most >= 1) {
    // One fixed address from the range set apart for documentation, so the result does not depend
    // on the machine's own network.
    std::snprintf(texts[0], NetAddressChars, "192.0.2.1");
    count = 1;
  }
  return int(Record(KitOp::NetLocalAddresses, {most}, count));
}

int NetRoundTripMs(int peer) {
  const bool connected = Fake.NetOpen && NetPeerInRange(peer) && Fake.NetPeerConnected[peer];
  return int(Record(KitOp::NetRoundTripMs, {peer}, connected ? Fake.NetRoundTripMs : -1));
}

// Counts only the bytes given to NetSend, without headers or resends, and starts from 0 with each
// opened link.
int64_t NetBytesSent() { return Record(KitOp::NetBytesSent, {}, Fake.NetBytesSentTotal); }

int64_t NetBytesReceived() {
  return Record(KitOp::NetBytesReceived, {}, Fake.NetBytesReceivedTotal);
}

int NetHostOnPath() {
  long long result = -1;
  // Reads the path's state as last worked out and does not advance it: the program must have seen
  // PathReady through PathPoll or PathState first.
  if (!Fake.NetOpen && Fake.PathStateNow == PathReady && !Fake.NetHostFails) {
    OpenNet();
    Fake.NetHosting = true;
    Fake.NetJoined = false;
    // Ties the link to the path, so that PathClose closes it too.
    Fake.NetOnPath = true;
    result = 0;
  }
  return int(Record(KitOp::NetHostOnPath, {}, result));
}

int NetJoinOnPath() {
  long long result = -1;
  if (!Fake.NetOpen && Fake.PathStateNow == PathReady && !Fake.NetJoinFails) {
    OpenNet();
    Fake.NetJoined = true;
    Fake.NetHosting = false;
    Fake.NetOnPath = true;
    result = 0;
  }
  return int(Record(KitOp::NetJoinOnPath, {}, result));
}

// The match server's broker.

namespace {
// A lost broker still counts as open: BrokerClose has to come before the next BrokerConnect.
bool BrokerOpen() { return Fake.BrokerStateNow != BrokerOff; }

// The broker's state as the clock stands: up once its delay has passed, then as scripted.
void AdvanceBroker() {
  if (!BrokerOpen()) return;
  // A negative BrokerUpAfterMs leaves the broker connecting until a script says otherwise. With
  // 50, one connected at 1000 is up from 1050 on.
  if (Fake.BrokerStateNow == BrokerConnecting && Fake.BrokerUpAfterMs >= 0 &&
      Fake.ClockMs - Fake.BrokerConnectedAtMs >= Fake.BrokerUpAfterMs)
    Fake.BrokerStateNow = BrokerUp;
  // Due changes are applied in the order they were scripted, not by their times, so the last due
  // one in the list decides. The index moves on only past entries that stay, because erasing
  // shifts the next one into place.
  for (size_t i = 0; i < Fake.BrokerScript.size();) {
    if (Fake.BrokerScript[i].AtClockMs > Fake.ClockMs) {
      ++i;
      continue;
    }
    Fake.BrokerStateNow = Fake.BrokerScript[i].State;
    Fake.BrokerWhyText = Fake.BrokerScript[i].Why;
    Fake.BrokerScript.erase(Fake.BrokerScript.begin() + long(i));
  }
}

bool Subscribed(const std::string& topic) {
  for (const std::string& pattern : Fake.BrokerSubscriptions)
    if (FakeTopicMatches(pattern, topic)) return true;
  return false;
}

// Leaves room for the '\0': at most BrokerTopicChars - 1 characters. Publishing uses the same test
// for its topics.
bool ValidPattern(const char* pattern) {
  return pattern != nullptr && pattern[0] != '\0' && std::strlen(pattern) < size_t(BrokerTopicChars);
}

// The path's state as the clock stands: gathered and ready after their delays, then as scripted.
void AdvancePath() {
  if (Fake.PathStateNow == PathOff) return;
  // Time is looked at only when the program asks, so the state can change no earlier than the next
  // call that advances the path.
  if (Fake.PathStateNow == PathGathering && Fake.ClockMs - Fake.PathOpenedAtMs >= Fake.PathGatherMs)
    Fake.PathStateNow = PathGathered;
  if (Fake.PathStateNow == PathChecking && Fake.ClockMs - Fake.PathRemoteAtMs >= Fake.PathCheckMs) {
    // A reason in PathFailWhy makes the check end in failure once its time is over; an empty one
    // lets the path become ready.
    Fake.PathStateNow = Fake.PathFailWhy.empty() ? PathReady : PathFailed;
    Fake.PathWhyText = Fake.PathFailWhy;
  }
  for (size_t i = 0; i < Fake.PathScript.size();) {
    if (Fake.PathScript[i].AtClockMs > Fake.ClockMs) {
      ++i;
      continue;
    }
    Fake.PathStateNow = Fake.PathScript[i].State;
    Fake.PathWhyText = Fake.PathScript[i].Why;
    Fake.PathScript.erase(Fake.PathScript.begin() + long(i));
  }
}
}  // namespace

// Walks pattern and topic together. "room/+/state" matches "room/7/state", but not
// "room/7/8/state": the '+' stops at the slash, and then 's' meets '8'.
bool FakeTopicMatches(const std::string& pattern, const std::string& topic) {
  size_t p = 0, t = 0;
  while (p < pattern.size()) {
    // '#' takes the whole rest of the topic, so nothing after it in the pattern is looked at.
    if (pattern[p] == '#') return true;
    if (pattern[p] == '+') {
      while (t < topic.size() && topic[t] != '/') ++t;
      ++p;
      continue;
    }
    if (t >= topic.size() || pattern[p] != topic[t]) return false;
    ++p;
    ++t;
  }
  // The topic must be used up as well: "room/1" does not match "room/12".
  return t == topic.size();
}

// The topic is not checked against the subscriptions until the message is polled, so the program
// may subscribe after this call and still receive it.
void FakeBrokerDeliver(const std::string& topic, std::vector<uint8_t> payload, int atClockMs,
                       int retained) {
  Fake.BrokerPending.push_back({topic, std::move(payload), retained, atClockMs, Fake.BrokerScripted++});
}

// Puts a message in the broker's store as if kept from before. Those already subscribed are not
// told; each later matching subscription gets it.
void FakeBrokerRetain(const std::string& topic, std::vector<uint8_t> payload) {
  Fake.BrokerRetained[topic] = {topic, std::move(payload), 1, 0, 0};
}

// Takes effect at the first call that advances the broker once the clock has reached atClockMs,
// and only while the broker is open.
void FakeBrokerSetState(int state, const std::string& why, int atClockMs) {
  Fake.BrokerScript.push_back({state, why, atClockMs});
}

void FakePathSetState(int state, const std::string& why, int atClockMs) {
  Fake.PathScript.push_back({state, why, atClockMs});
}

int BrokerConnect(const char* host, int port, const char* clientId, const char* userName,
                  const char* password, const BrokerWill* will) {
  long long result = -1;
  if (!BrokerOpen() && !Fake.BrokerConnectFails && host != nullptr && host[0] != '\0' &&
      port >= 1 && port <= 65535) {
    ++Fake.BrokerConnects;
    Fake.BrokerHost = host;
    Fake.BrokerPort = port;
    Fake.BrokerClientId = clientId ? clientId : "";
    Fake.BrokerUser = userName ? userName : "";
    Fake.BrokerPassword = password ? password : "";
    // Without a will an empty one is stored, so that of an earlier connection does not linger.
    Fake.BrokerWillGiven = will ? *will : BrokerWill{};
    Fake.BrokerStateNow = BrokerConnecting;
    Fake.BrokerWhyText.clear();
    Fake.BrokerConnectedAtMs = Fake.ClockMs;
    // Subscriptions belong to one connection and must be asked for again after each connect.
    // Retained messages are the broker's own and stay.
    Fake.BrokerSubscriptions.clear();
    result = 0;
  }
  // The client id is a secret of the connection: not traced.
  return int(Record(KitOp::BrokerConnect, {port, will != nullptr}, result, host ? host : ""));
}

int BrokerState() {
  AdvanceBroker();
  return int(Record(KitOp::BrokerState, {}, Fake.BrokerStateNow));
}

// Does not advance the broker: the reason fits the state last worked out by BrokerState or another
// advancing call.
const char* BrokerWhy() { return Fake.BrokerStateNow == BrokerLost ? Fake.BrokerWhyText.c_str() : ""; }

int BrokerSubscribe(const char* pattern) {
  AdvanceBroker();
  long long result = -1;
  if (Fake.BrokerStateNow == BrokerUp && ValidPattern(pattern)) {
    // The same pattern may be stored twice; each subscribing gives the retained messages again,
    // and each unsubscribing takes one entry away.
    Fake.BrokerSubscriptions.push_back(pattern);
    // The broker gives what it keeps for the new subscription, as retained messages.
    for (const auto& [topic, kept] : Fake.BrokerRetained)
      if (!kept.Payload.empty() && FakeTopicMatches(pattern, topic))
        Fake.BrokerPending.push_back({topic, kept.Payload, 1, Fake.ClockMs, Fake.BrokerScripted++});
    result = 0;
  }
  return int(Record(KitOp::BrokerSubscribe, {}, result, pattern ? pattern : ""));
}

int BrokerUnsubscribe(const char* pattern) {
  long long result = -1;
  if (Fake.BrokerStateNow == BrokerUp && ValidPattern(pattern)) {
    for (size_t i = 0; i < Fake.BrokerSubscriptions.size(); ++i)
      if (Fake.BrokerSubscriptions[i] == pattern) {
        Fake.BrokerSubscriptions.erase(Fake.BrokerSubscriptions.begin() + long(i));
        break;
      }
    // Reached even when the pattern was not subscribed: only a broker that is not up or a bad
    // pattern fails.
    result = 0;
  }
  return int(Record(KitOp::BrokerUnsubscribe, {}, result, pattern ? pattern : ""));
}

// The message is kept in BrokerPublished and, when retained, in the broker's store. It is not sent
// back to the program's own subscriptions; a message to receive is scripted with
// FakeBrokerDeliver.
int BrokerPublish(const char* topic, const uint8_t* payload, int size, int retained) {
  AdvanceBroker();
  long long result = -1;
  const bool topicValid = ValidPattern(topic) && std::strpbrk(topic, "+#") == nullptr;
  // A null payload is accepted only with size 0, the way to clear a retained message.
  if (Fake.BrokerStateNow == BrokerUp && topicValid && size >= 0 && size <= BrokerPayloadMost &&
      (size == 0 || payload != nullptr)) {
    std::vector<uint8_t> bytes(payload, payload + size);
    Fake.BrokerPublished.push_back({topic, bytes, retained, Fake.ClockMs});
    if (retained && size == 0) Fake.BrokerRetained.erase(topic);
    if (retained && size > 0) Fake.BrokerRetained[topic] = {topic, bytes, 1, 0, 0};
    result = 0;
  }
  return int(Record(KitOp::BrokerPublish, {size, retained}, result, topic ? topic : ""));
}

int BrokerPoll(BrokerMessage* message) {
  AdvanceBroker();
  if (!BrokerOpen()) return int(Record(KitOp::BrokerPoll, {}, -1));
  // Messages wait in the queue while the broker is connecting or lost, and can be polled once it
  // is up.
  if (Fake.BrokerStateNow != BrokerUp) return int(Record(KitOp::BrokerPoll, {}, 0));
  for (;;) {
    size_t next = Fake.BrokerPending.size();
    for (size_t i = 0; i < Fake.BrokerPending.size(); ++i) {
      const FakeBrokerMessage& at = Fake.BrokerPending[i];
      if (at.AtClockMs > Fake.ClockMs) continue;
      // The same order as in NetPoll: the earliest due time first, then the order of scripting.
      if (next == Fake.BrokerPending.size() ||
          std::pair(at.AtClockMs, at.Order) <
              std::pair(Fake.BrokerPending[next].AtClockMs, Fake.BrokerPending[next].Order))
        next = i;
    }
    if (next == Fake.BrokerPending.size()) return int(Record(KitOp::BrokerPoll, {}, 0));
    FakeBrokerMessage due = std::move(Fake.BrokerPending[next]);
    Fake.BrokerPending.erase(Fake.BrokerPending.begin() + long(next));
    // Stored before the subscription is checked, so a retained message that nobody receives now
    // still reaches a later subscriber.
    if (due.Retained && !due.Payload.empty()) Fake.BrokerRetained[due.Topic] = due;
    // A message without a matching subscription is taken from the queue for good and the search
    // goes on to the next due one.
    if (!Subscribed(due.Topic)) {
      ++Fake.BrokerUndelivered;
      continue;
    }
    // As the real broker's client: what does not fit is dropped unread.
    if (due.Topic.size() >= size_t(BrokerTopicChars) || due.Payload.size() > size_t(BrokerPayloadMost)) {
      ++Fake.BrokerUndelivered;
      continue;
    }
    if (message != nullptr) {
      *message = BrokerMessage{};
      std::snprintf(message->Topic, sizeof message->Topic, "%s", due.Topic.c_str());
      if (!due.Payload.empty()) std::memcpy(message->Payload, due.Payload.data(), due.Payload.size());
      message->Size = int(due.Payload.size());
      message->Retained = due.Retained;
    }
    return int(Record(KitOp::BrokerPoll, {int(due.Payload.size()), due.Retained}, 1, due.Topic));
  }
}

int BrokerOversized() { return Fake.BrokerUndelivered; }

// Drops the queue, the scripted changes and the subscriptions. What was published and what the
// broker retains stay, so a reconnecting program finds its rooms again.
void BrokerClose() {
  if (BrokerOpen()) {
    ++Fake.BrokerClosed;
    Fake.BrokerStateNow = BrokerOff;
    Fake.BrokerPending.clear();
    Fake.BrokerScript.clear();
    Fake.BrokerSubscriptions.clear();
  }
  Record(KitOp::BrokerClose, {}, 0);
}

// Traffic is not measured here: both counts stay 0 whatever is sent or received, and asking leaves
// no trace.
int64_t BrokerBytesSent() { return 0; }
int64_t BrokerBytesReceived() { return 0; }

// The path through the routers.

int PathOpen(const PathServers& servers, int controlling) {
  long long result = -1;
  // A failed path is not off: it has to be closed before another can be opened.
  if (Fake.PathStateNow == PathOff && !Fake.PathOpenFails) {
    ++Fake.PathOpens;
    Fake.PathStateNow = PathGathering;
    Fake.PathWhyText.clear();
    Fake.PathControlling = controlling;
    Fake.PathServersGiven = servers;
    // Emptied so that the new path can take a remote description, which each path accepts once.
    Fake.PathRemoteDescription.clear();
    Fake.PathOpenedAtMs = Fake.ClockMs;
    result = 0;
  }
  return int(Record(KitOp::PathOpen, {controlling}, result, servers.StunHost));
}

int PathPoll() {
  AdvancePath();
  // Differs from PathState only for a path that is off, which gives -1 here.
  return int(Record(KitOp::PathPoll, {}, Fake.PathStateNow == PathOff ? -1 : Fake.PathStateNow));
}

int PathState() {
  AdvancePath();
  return int(Record(KitOp::PathState, {}, Fake.PathStateNow));
}

// Gives the reason as of the last call that advanced the path; it does not look at the clock
// itself.
const char* PathWhy() { return Fake.PathStateNow == PathFailed ? Fake.PathWhyText.c_str() : ""; }

int PathLocalDescription(char* text, int capacity) {
  AdvancePath();
  long long result = -1;
  // Relies on the order of the state constants: gathered or anything above it will do, except
  // failed. The capacity must exceed the length, so a text of 100 characters needs 101 places for
  // its '\0'.
  if (Fake.PathStateNow >= PathGathered && Fake.PathStateNow != PathFailed && text != nullptr &&
      capacity > int(Fake.PathDescription.size())) {
    std::snprintf(text, size_t(capacity), "%s", Fake.PathDescription.c_str());
    result = int(Fake.PathDescription.size());
  }
  return int(Record(KitOp::PathLocalDescription, {capacity}, result));
}

int PathSetRemoteDescription(const char* text) {
  AdvancePath();
  long long result = -1;
  if (Fake.PathStateNow != PathOff && Fake.PathRemoteDescription.empty() && text != nullptr &&
      text[0] != '\0') {
    Fake.PathRemoteDescription = text;
    // The check's time runs from here, not from PathOpen.
    Fake.PathRemoteAtMs = Fake.ClockMs;
    // A description may come while the path still gathers: it then goes straight to checking, and
    // PathGathered is never seen.
    if (Fake.PathStateNow == PathGathered || Fake.PathStateNow == PathGathering)
      Fake.PathStateNow = PathChecking;
    result = 1;
  }
  return int(Record(KitOp::PathSetRemoteDescription, {}, result, text ? text : ""));
}

int PathChosenRoute(PathRoute* route) {
  long long result = -1;
  // Until the path is ready the caller's route is left untouched.
  if (Fake.PathStateNow == PathReady && route != nullptr) {
    *route = Fake.PathRouteChosen;
    result = 0;
  }
  return int(Record(KitOp::PathChosenRoute, {}, result));
}

void PathClose() {
  if (Fake.PathStateNow != PathOff) {
    ++Fake.PathClosed;
    // Also ends a failed path and makes PathOpen possible again. The link opened on it is closed
    // below, before this call is recorded, so the trace shows NetClose ahead of PathClose.
    Fake.PathStateNow = PathOff;
    Fake.PathScript.clear();
    // A link opened on the path goes with it.
    if (Fake.NetOpen && Fake.NetOnPath) NetClose();
  }
  Record(KitOp::PathClose, {}, 0);
}
