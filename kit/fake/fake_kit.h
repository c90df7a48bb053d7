// The recording kit backend for tests: scripted keys, pads, clock, files, link; every call traced.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kit/broker.h"
#include "kit/common/mersenne.h"
#include "kit/net.h"
#include "kit/path.h"

enum class KitOp {
  SetWindowCaption, SetWindowed, SetKitLog, SetFullscreen, IsFullscreen, KitStart, KitEnd,
  UseBackBuffer, ClearFrame,
  PresentFrame, PumpMessages, SetWindowIcons, SetBlend, DrawImage, DrawImagePart,
  DrawImageRotated, DrawRectangle, DrawLineSegment, DrawTextFormatted, ReadAllKeys, IsKeyDown,
  ReadPad, LoadImage, LoadImageCells, GetImageSize, LoadSound, PlaySound, StopSound,
  IsSoundPlaying, SetSoundVolume, SetLoopStart, DeleteSound, SeedRandom, RandomUpTo,
  NowMilliseconds, SetNeededImageSize, SaveRandomState, LoadRandomState, NetHost, NetJoin, NetPoll,
  NetSend, NetFlush, NetDropPeer, NetClose, NetPeerAddress, NetLocalAddresses, NetRoundTripMs, NetBytesSent,
  NetBytesReceived, NetHostOnPath, NetJoinOnPath, BrokerConnect, BrokerState, BrokerSubscribe,
  BrokerUnsubscribe, BrokerPublish, BrokerPoll, BrokerClose, PathOpen, PathPoll, PathState,
  PathLocalDescription, PathSetRemoteDescription, PathChosenRoute, PathClose,
};

// The name of an operation, for test messages.
const char* KitOpName(KitOp op);

// One recorded call: integer arguments in order (colours as their packed value), the double
// arguments of DrawImageRotated (scale, angle), the path or formatted text, and the result.
struct KitCall {
  KitOp Op;
  int Frame;  // the frame (counted by ClearFrame, from 1) in which the call was made; 0 before
  long long Args[10];
  int ArgCount;
  double Real[2];
  std::string Text;
  long long Result;
  // The blend mode and amount in force when the call was made.
  int Blend;
  int BlendAmount;
};

struct FakeImage {
  std::string Path;
  int Width;
  int Height;
};

struct FakeSound {
  std::string Path;
  int Copies;
  int NextCopy = 0;      // copy the next PlaySound takes
  int LastStarted = 0;   // copy SetSoundVolume applies to
  bool Playing[10] = {};
  int Volume[10] = {};   // last volume given to each copy; -1 until one is given
  int LoopStart = -1;    // -1: no loop
  int LengthFrames;
  bool Deleted = false;
  int PlayCount = 0;
};

// One NetSend the link took: to which peer, the bytes, reliable or not, and the clock at the send.
struct FakeDatagram {
  int Peer;
  std::vector<uint8_t> Bytes;
  bool Reliable;
  int ClockMs;
};

// An event scripted for the link, given by NetPoll once the clock reaches AtClockMs.
struct FakeNetArrival {
  int Kind;  // NetConnected, NetDisconnected or NetReceived
  int Peer;
  std::vector<uint8_t> Bytes;
  int AtClockMs;
  long long Order;  // the scripting call's place: events due at the same time come in this order
};

// A message scripted for the broker, given by BrokerPoll once the clock reaches AtClockMs, the
// broker is up and a subscription matches its topic.
struct FakeBrokerMessage {
  std::string Topic;
  std::vector<uint8_t> Payload;
  int Retained = 0;
  int AtClockMs = 0;
  long long Order = 0;
};

// One BrokerPublish the broker took.
struct FakePublished {
  std::string Topic;
  std::vector<uint8_t> Payload;
  int Retained;
  int ClockMs;
};

// A state the broker or the path is scripted to take once the clock reaches AtClockMs.
struct FakeStateChange {
  int State;
  std::string Why;
  int AtClockMs;
};

struct FakeKitState {
  // Scripted by the test.
  unsigned char Keys[256] = {};
  int Pads[3] = {};
  int ClockMs = 1000;
  int ClockStepPerFrame = 16;                 // added by each PresentFrame
  std::function<void(int frame)> BeforeFrame; // run by ClearFrame once the new frame is counted
  int EndAfterFrames = -1;                    // PumpMessages gives -1 once this many frames ended
  bool FailKitStart = false;
  bool FailUseBackBuffer = false;
  int FailClearFrameAt = -1;                  // ClearFrame of this frame number returns -1
  std::set<std::string> MissingFiles;         // paths (as the game writes them) that fail to load
  std::map<std::string, std::pair<int, int>> ImageSizes;  // path -> width, height
  std::pair<int, int> DefaultImageSize = {1024, 1024};
  std::map<std::string, int> SoundLengths;    // path -> length in sample frames
  int DefaultSoundLength = 3000000;
  bool Record = true;                         // false: keep no trace (long runs)
  bool NetHostFails = false;                  // NetHost returns -1
  bool NetJoinFails = false;                  // NetJoin returns -1
  // What NetPeerAddress gives for each slot (documentation addresses).
  std::string NetPeerAddresses[NetPeersMost] = {"198.51.100.1:7770", "198.51.100.2:7770"};

  // Observed.
  std::vector<KitCall> Trace;
  int Frame = 0;
  bool Started = false;
  bool Ended = false;
  int KitEndCalls = 0;
  int Blend = 0;
  int BlendAmount = 255;
  bool DrawingQuiet = false;  // while set, draws and sound starts leave no trace and change nothing
  bool SoundQuiet = false;
  bool PauseWhenInactive = true;
  // What the last accepted SetPausedLabel gave: its image (0: none), rectangle and place.
  int PausedLabelImage = 0;
  int PausedLabelArea[4] = {};
  int PausedLabelAt[2] = {};
  int Presents = 0;
  std::string Caption;
  bool Fullscreen = false;  // as SetFullscreen last asked, before the start or while running
  std::vector<FakeImage> Images;  // handle h is Images[h - 1]
  std::vector<FakeSound> Sounds;  // handle h is Sounds[h - 1]
  MersenneState Random{};
  // The link: open or not, what the last NetHost or NetJoin asked for (kept after NetClose).
  bool NetOpen = false;
  bool NetHosting = false;
  int NetHostPort = 0;
  bool NetJoined = false;
  std::string NetJoinAddress;
  int NetJoinPort = 0;
  bool NetPeerConnected[NetPeersMost] = {};   // set and cleared as NetPoll gives the events
  std::vector<FakeDatagram> NetSent;           // every NetSend that succeeded, in order
  std::vector<int> NetDropped;                 // peers given to NetDropPeer, in order
  int NetClosed = 0;                           // NetClose calls that closed a link
  int NetUndelivered = 0;  // datagrams dropped unread: longer than the room, or no such peer
  std::vector<FakeNetArrival> NetPending;      // scripted events NetPoll has not given yet
  long long NetScripted = 0;                   // events scripted so far, for their order
  int NetRoundTripMs = 20;                     // what NetRoundTripMs gives for a connected peer
  int64_t NetBytesSentTotal = 0;               // payload bytes since the link opened
  int64_t NetBytesReceivedTotal = 0;
  bool NetOnPath = false;                      // the last link was opened on the path

  // The broker. Scripted: BrokerConnect fails, how long it takes to be up (-1: never, by itself),
  // the states scripted after it (FakeBrokerSetState) and the messages (FakeBrokerDeliver).
  bool BrokerConnectFails = false;
  int BrokerUpAfterMs = 0;
  std::vector<FakeStateChange> BrokerScript;
  std::vector<FakeBrokerMessage> BrokerPending;
  long long BrokerScripted = 0;
  // Observed: the connection asked for (kept after BrokerClose), its state, subscriptions,
  // every publish and the retained messages as the broker keeps them (by topic).
  int BrokerConnects = 0;
  std::string BrokerHost, BrokerClientId, BrokerUser, BrokerPassword;
  int BrokerPort = 0;
  BrokerWill BrokerWillGiven{};
  int BrokerStateNow = BrokerOff;
  std::string BrokerWhyText;
  int BrokerConnectedAtMs = 0;
  std::vector<std::string> BrokerSubscriptions;
  std::vector<FakePublished> BrokerPublished;
  std::map<std::string, FakeBrokerMessage> BrokerRetained;
  int BrokerClosed = 0;
  int BrokerUndelivered = 0;  // messages due that no subscription matched

  // The path. Scripted: PathOpen fails; the time gathering and checking take; the checks fail
  // with PathFailWhy when set; its description and chosen pair; states scripted on top
  // (FakePathSetState).
  bool PathOpenFails = false;
  int PathGatherMs = 0;
  int PathCheckMs = 0;
  std::string PathFailWhy;
  std::string PathDescription = "ufrag fake pwd fake\ncandidate 192.0.2.1 50000 host\n";
  PathRoute PathRouteChosen = [] {
    PathRoute route;
    route.LocalKind = CandidateHost;
    route.RemoteKind = CandidateHost;
    std::snprintf(route.Local, sizeof route.Local, "192.0.2.1:50000");
    std::snprintf(route.Remote, sizeof route.Remote, "198.51.100.1:50000");
    return route;
  }();
  std::vector<FakeStateChange> PathScript;
  // Observed.
  int PathOpens = 0;
  int PathStateNow = PathOff;
  std::string PathWhyText;
  int PathControlling = -1;
  PathServers PathServersGiven{};
  std::string PathRemoteDescription;
  int PathOpenedAtMs = 0;
  int PathRemoteAtMs = 0;
  int PathClosed = 0;
};

extern FakeKitState Fake;

// Puts the fake kit back to its start: no trace, nothing loaded, all keys up, default script.
void ResetFakeKit();

// The recorded calls of one operation, in order.
std::vector<KitCall> CallsOf(KitOp op);

// The recorded calls of one operation made in the given frame.
std::vector<KitCall> CallsOf(KitOp op, int frame);

// The sound behind a handle, or null for a bad handle.
FakeSound* FakeSoundOf(int handle);

// Lets every sounding copy of a sound reach its end: copies of a sound with a loop start go on,
// the others stop.
void FakeFinishSound(int handle);

// Holds a key down (1) or lets it up (0) from now on.
void FakeSetKey(int key, bool down);

// Scripts the link: NetPoll gives a datagram from the peer (NetReceived), the peer's connection
// (NetConnected) or its loss (NetDisconnected) once Fake.ClockMs has reached atClockMs; events due
// together come in the order they were scripted. A datagram from a peer that is not connected by
// then, or longer than NetPoll's room, is dropped unread and counted in NetUndelivered. NetClose
// forgets what has not arrived. Peers outside 0..NetPeersMost-1 are ignored.
void FakeNetDeliver(int peer, std::vector<uint8_t> bytes, int atClockMs);
void FakeNetConnect(int peer, int atClockMs);
void FakeNetDisconnect(int peer, int atClockMs);

// Scripts the broker: a message on topic (retained or not) that BrokerPoll gives once the clock
// has reached atClockMs, the broker is up and a subscription matches; messages due together come
// in the order scripted. A retained one is kept by the broker too, for later subscriptions.
void FakeBrokerDeliver(const std::string& topic, std::vector<uint8_t> payload, int atClockMs,
                       int retained = 0);

// A retained message already on the broker: given to each subscription that matches it.
void FakeBrokerRetain(const std::string& topic, std::vector<uint8_t> payload);

// The broker's state from atClockMs on (BrokerLost with why, BrokerUp again...).
void FakeBrokerSetState(int state, const std::string& why, int atClockMs);

// The path's state from atClockMs on (PathFailed with why...).
void FakePathSetState(int state, const std::string& why, int atClockMs);

// True when an MQTT pattern (+ and # wildcards) matches topic. Used by the fake broker and tests.
bool FakeTopicMatches(const std::string& pattern, const std::string& topic);
