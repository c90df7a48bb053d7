// The watch screen: this watcher's own keys and broker connection, the host's stream found by the
// room's code among the heads of the matches being played, and the match re-played from it.
#include "screens/watch.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "assets/assets.h"
#include "config/online_config.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "kit/broker.h"
#include "kit/draw.h"
#include "kit/random.h"
#include "kit/sign.h"
#include "kit/sound.h"
#include "kit/window.h"
#include "match/recording.h"
#include "match/world.h"
#include "net/room_message.h"
#include "net/spectate.h"
#include "render/label.h"
#include "rules/model.h"
#include "screens/layout.h"
#include "screens/online.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
constexpr int WatchOff = 0;
constexpr int WatchStarting = 1;    // the game is still loading
constexpr int WatchConnecting = 2;  // the broker connection is being made
constexpr int WatchFinding = 3;     // subscribed to the heads: the code's match is looked for
constexpr int WatchShowing = 4;     // the host's stream is taken and shown
constexpr int WatchEnded = 5;       // a line says why, then the title

constexpr int MessagesPerFrameMost = 64;  // a flood of messages cannot hold a frame up
constexpr int EndedShownFrames = 180;
constexpr int LineChars = 160;
constexpr const char* HeadsFilter = "kelvaro/1/match/+/head";
constexpr const char* StreamPrefix = "kelvaro/1/match/";

struct WatchScreenState {
  int Phase = WatchOff;
  uint32_t Code = 0;
  int OneMatch = 0;
  int ExitStatus = 1;
  int64_t PhaseSinceMs = 0;
  int EndedFrames = 0;
  int Subscribed = 0;
  int KeptRecording = 1;  // whether matches were recorded before the watch, given back after it
  int64_t FaultLoggedMs[int(WatchTake::Stale) + 1] = {};
  char Name[RoomNameChars] = {};
  char Message[LineChars] = {};
  int SaidWatching = 0;  // our Watching message is retained: it is cleared as we leave
  uint32_t KnownSeen = 0;  // the frames known when they last grew, at KnownSinceMs
  int64_t KnownSinceMs = 0;
};

WatchScreenState Screen;
WatchState Stream;         // a quarter of a megabyte: one, kept for the program
BrokerMessage Incoming;
SignKeys Keys;             // this watch's own, for its Watching message

// Our Watching message taken back (the will does the same if the game is lost).
void ClearWatching() {
  if (!Screen.SaidWatching) return;
  char topic[BrokerTopicChars];
  WatcherTopic(Screen.Name, topic);
  BrokerPublish(topic, nullptr, 0, 1);
  Screen.SaidWatching = 0;
}

// The players count who watches: our retained Watching message names their room.
void SayWatching(const uint8_t (&hostKey)[SignPublicKeyBytes]) {
  WatchMessage watching;
  watching.Kind = WatchKind::Watching;
  watching.Code = Screen.Code;
  watching.MatchNumber = 1;
  std::memcpy(watching.HostKey, hostKey, SignPublicKeyBytes);
  uint8_t bytes[WatchWatchingBytes];
  const int size = WriteWatchMessage(watching, Keys, bytes, int(sizeof bytes));
  char topic[BrokerTopicChars];
  WatcherTopic(Screen.Name, topic);
  if (size > 0 && BrokerPublish(topic, bytes, size, 1) == 0) Screen.SaidWatching = 1;
}

void EndWith(const char* why) {
  std::snprintf(Screen.Message, sizeof Screen.Message, "%s", why);
  std::fprintf(stderr, "kelvaro: %s\n", why);
  Screen.Phase = WatchEnded;
  Screen.EndedFrames = 0;
  ClearWatching();
  BrokerClose();
  StopSound(Assets.BgmTrack[Setup.BgmIndex]);
}

void Connect() {
  uint8_t id[16];
  if (MakeSignKeys(Keys) != 0 || SecureRandomBytes(id, int(sizeof id)) != 0) {
    EndWith("Cannot make this watcher's keys: no random source");
    return;
  }
  RoomNameOf(Keys.Public, Screen.Name);
  // The client id stays a secret of the connection: never printed, never published.
  char clientId[BrokerIdChars];
  for (int i = 0; i < 16; ++i) std::snprintf(clientId + 2 * i, 3, "%02x", id[i]);
  if (MatchServerHost()[0] == '\0') {
    EndWith("No match server is set: watching needs one");
    return;
  }
  // A watcher lost without a word stops being counted: its will clears its Watching message.
  static BrokerWill will;
  will = BrokerWill{};
  WatcherTopic(Screen.Name, will.Topic);
  will.Retained = 1;
  if (BrokerConnect(MatchServerHost(), MatchServerPort(), clientId, Screen.Name, "", &will) != 0) {
    EndWith("Cannot reach the match server: its address cannot be used");
    return;
  }
  Screen.Phase = WatchConnecting;
  Screen.PhaseSinceMs = NowMilliseconds();
  std::snprintf(Screen.Message, sizeof Screen.Message, "Connecting to the match server");
}

// The NAME in "kelvaro/1/match/NAME/REST", and REST; false for any other topic.
bool SplitStreamTopic(const char* topic, char (&name)[RoomNameChars], const char** rest) {
  const size_t prefix = std::strlen(StreamPrefix);
  if (std::strncmp(topic, StreamPrefix, prefix) != 0) return false;
  const char* start = topic + prefix;
  const char* slash = std::strchr(start, '/');
  if (slash == nullptr || slash - start != RoomNameChars - 1) return false;
  std::memcpy(name, start, RoomNameChars - 1);
  name[RoomNameChars - 1] = '\0';
  *rest = slash + 1;
  return true;
}

// One line per kind of fault a second: a flood cannot fill the log.
void LogFault(WatchTake take) {
  const int64_t now = NowMilliseconds();
  int64_t& last = Screen.FaultLoggedMs[int(take)];
  if (last != 0 && now - last < 1000) return;
  last = now;
  std::fprintf(stderr, "kelvaro: a message of the match's stream set aside: %s\n", WatchTakeName(take));
}

void TakeHead(const BrokerMessage& message) {
  char name[RoomNameChars];
  const char* rest = nullptr;
  if (!SplitStreamTopic(message.Topic, name, &rest) || std::strcmp(rest, "head") != 0) return;
  static WatchMessage head;
  if (ReadWatchMessage(message.Payload, message.Size, name, head) != RoomRead::Ok) return;
  if (head.Kind != WatchKind::Head || head.Code != Screen.Code) return;
  StartWatching(Stream, name, Screen.Code);
  TakeWatchMessage(Stream, message.Payload, message.Size);
  char filter[BrokerTopicChars];
  WatchStreamFilter(name, filter);
  BrokerUnsubscribe(HeadsFilter);
  BrokerSubscribe(filter);
  SayWatching(head.PublicKey);
  Screen.Phase = WatchShowing;
  Screen.PhaseSinceMs = NowMilliseconds();
  Screen.KnownSinceMs = Screen.PhaseSinceMs;
  StopComputerPlayers();
  Sides.Kind[0] = Sides.Kind[1] = 0;
  MatchScreen.TrackLoaded = 0;
}

void TakeStreamMessage(const BrokerMessage& message) {
  char name[RoomNameChars];
  const char* rest = nullptr;
  if (!SplitStreamTopic(message.Topic, name, &rest) || std::strcmp(name, Stream.Host) != 0) return;
  const WatchTake take = TakeWatchMessage(Stream, message.Payload, message.Size);
  if (take != WatchTake::Taken && take != WatchTake::Cleared && take != WatchTake::Stale)
    LogFault(take);
}

void ServiceBroker() {
  const int state = BrokerState();
  if (state == BrokerLost) {
    char why[LineChars];
    std::snprintf(why, sizeof why, "Lost the match server at %.60s: %.60s", MatchServerHost(),
                  BrokerWhy());
    EndWith(why);
    return;
  }
  if (state != BrokerUp) return;
  if (!Screen.Subscribed) {
    Screen.Subscribed = BrokerSubscribe(HeadsFilter) == 0 ? 1 : 0;
    if (!Screen.Subscribed) return;
    Screen.Phase = WatchFinding;
    Screen.PhaseSinceMs = NowMilliseconds();
    std::snprintf(Screen.Message, sizeof Screen.Message, "Looking for the match of room %06u",
                  unsigned(Screen.Code));
  }
  for (int i = 0; i < MessagesPerFrameMost && Screen.Phase != WatchEnded; ++i) {
    if (BrokerPoll(&Incoming) != 1) break;
    if (Screen.Phase == WatchFinding)
      TakeHead(Incoming);
    else if (Screen.Phase == WatchShowing)
      TakeStreamMessage(Incoming);
  }
}

void DrawLines() {
  DrawOnlineBackdrop("Watching");
  DrawLabelText(40, 180, LabelSmall, KitWhite, Screen.Message);
  DrawLabelText(40, 220, LabelSmall, KitWhite, "Z: back to the title");
}

// The match's end or a digest unlike the players': one line on standard output for the tests,
// and the status a oneMatch run ends with.
void FinishWatch(int alike) {
  std::printf("kelvaro: watched frames %u, digest %016" PRIx64 "%s\n", unsigned(World.Frame),
              MatchDigest(), alike ? "" : ", out of sync");
  std::fflush(stdout);
  Screen.ExitStatus = alike ? 0 : 1;
  EndWith(alike ? "The match is over" : "Out of sync with the players: watching stops");
}

void ShowMatch() {
  App.ScreenState = ScreenWatch;
  BeginMatchFrame();
  RunWatchFrame(World, Stream);
  DrawLabelTextFormatted(ConnectionLineAt.X, ConnectionLineAt.Y, LabelSmall, KitWhite,
                         "Watching room %06u", unsigned(Screen.Code));
  if (Stream.OutOfSync)
    FinishWatch(0);
  else if (WatchedMatchOver(World, Stream) && Stream.LastStep == MatchStepFinishMenu)
    FinishWatch(1);
}
}  // namespace

void ArmWatching(uint32_t code, int oneMatch) {
  Screen = WatchScreenState{};
  Screen.Phase = WatchStarting;
  Screen.Code = code;
  Screen.OneMatch = oneMatch;
  SetPauseWhenInactive(0);
}

int WatchingRunning() { return Screen.Phase != WatchOff ? 1 : 0; }

int WatchingExitStatus() { return Screen.ExitStatus; }

int RunWatchingFrame() {
  if (Screen.Phase == WatchStarting) {
    if (App.ScreenState == ScreenBoot) {
      RunBootScreen();
      return 0;
    }
    App.ScreenState = ScreenWatch;
    // A watched match is the players': nothing of it is saved here.
    Screen.KeptRecording = MatchRecordingEnabled;
    MatchRecordingEnabled = 0;
    Connect();
  }
  if (Screen.Phase == WatchConnecting || Screen.Phase == WatchFinding ||
      Screen.Phase == WatchShowing)
    ServiceBroker();
  const int64_t now = NowMilliseconds();
  if (Screen.Phase == WatchConnecting && BrokerState() != BrokerUp &&
      now - Screen.PhaseSinceMs > WatchFindMostMs) {
    char why[LineChars];
    std::snprintf(why, sizeof why, "The match server at %.80s does not answer", MatchServerHost());
    EndWith(why);
  }
  if (Screen.Phase == WatchFinding && now - Screen.PhaseSinceMs > WatchFindMostMs) {
    char why[LineChars];
    std::snprintf(why, sizeof why, "No match is being played in room %06u", unsigned(Screen.Code));
    EndWith(why);
  }
  if (Screen.Phase == WatchShowing) {
    if (Stream.KnownUpTo != Screen.KnownSeen) {
      Screen.KnownSeen = Stream.KnownUpTo;
      Screen.KnownSinceMs = now;
    }
    ShowMatch();
    // Everything shown and nothing new for a long while: the host is gone mid-match.
    if (Screen.Phase == WatchShowing && World.Frame >= Stream.KnownUpTo &&
        now - Screen.KnownSinceMs > WatchSilentMostMs)
      EndWith("The match's stream has stopped: its host is gone");
  } else {
    if (Screen.Phase == WatchEnded && Screen.OneMatch) return 1;
    App.ScreenState = ScreenWatch;
    DrawLines();
    if (Screen.Phase == WatchEnded) ++Screen.EndedFrames;
  }
  // Z gives up watching, or leaves the line that ended it.
  const bool over = Screen.Phase == WatchEnded && Screen.EndedFrames >= EndedShownFrames;
  if (DecidePressed() || over) {
    EndWatching();
    LeaveMatchToTitle();
    Input.DecideLatch = 1;
    return 0;
  }
  ReleaseDecideLatch();
  return 0;
}

void EndWatching() {
  if (Screen.Phase == WatchOff) return;
  ClearWatching();
  BrokerClose();
  StopMatchDealClock();
  SetPauseWhenInactive(1);
  Keys = SignKeys{};
  const int status = Screen.ExitStatus;
  if (Screen.Phase != WatchStarting) MatchRecordingEnabled = Screen.KeptRecording;
  Screen = WatchScreenState{};
  Screen.ExitStatus = status;
}
