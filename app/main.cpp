// Kelvaro's executable: runs the game, or shows or checks a replay, as the command line asks.
#include <cstdio>
#include <cstring>

#include "app/computer_matches.h"
#include "app/frame_loop.h"
#include "app/online_options.h"
#include "app/replay.h"
#include "config/online_config.h"
#include "config/player_config.h"

namespace {
constexpr const char* Version = KELVARO_VERSION;  // the project version, from the build

// The limits and defaults named in this text are written out by hand, so a change to a port, a
// strength range or the number of replays kept has to be made here as well.
constexpr const char* Usage =
    "Usage: kelvaro [--fullscreen | --windowed] [OPTION]\n"
    "Two-player versus falling-block game. With no option the game starts.\n"
    "\n"
    "  --fullscreen         this time fill the screen (F11 or Alt+Enter switch while\n"
    "                       playing; that choice is kept for the next start)\n"
    "  --windowed           this time play in a window\n"
    "  --replay FILE        show the recorded match in FILE (hold Right: four times faster)\n"
    "  --check-replay FILE  re-play FILE without a window or sound and check its digests;\n"
    "                       prints \"frames <N> digest <hex>\"; exit 0 when it matches,\n"
    "                       1 when it goes another way, 2 when the file cannot be used\n"
    "  --stats FILE         re-play FILE without a window or sound and print the match's\n"
    "                       statistics, one \"name value\" pair a line; exit 2 when the\n"
    "                       file cannot be used\n"
    "  --cpu-versus A B --matches N [--seed S] [--attacks-off]\n"
    "                       play N matches of the computer at strength A against\n"
    "                       strength B (1 to 5) without a window or sound; prints a\n"
    "                       line per match and the total \"A <wins> B <wins>\"\n"
    "                       (seed 1 unless given: the same seed deals the same pieces)\n"
    "  --host [PORT]        wait for one player to join over the network (port 7770\n"
    "                       unless given; it must be open to the other computer)\n"
    "  --join ADDRESS[:PORT]\n"
    "                       play against the game waiting at ADDRESS (a name, an\n"
    "                       IPv4 address, or an IPv6 one as [ADDRESS]:PORT; both\n"
    "                       copies must be the same version)\n"
    "  --server HOST[:PORT] this time use the match server at HOST (port 1883 unless\n"
    "                       given) instead of online.conf's; may come before any of\n"
    "                       the options below, or alone for the menus\n"
    "  --host-room          open a room on the match server and wait; prints\n"
    "                       \"kelvaro: room CODE\" once it is open\n"
    "  --join-code CODE     join the room of that six-digit code on the match server\n"
    "      --input-delay N  online: frames (0 to 6) before a key acts; unless given,\n"
    "                       half the measured round trip, 2 to 6\n"
    "      --online-cpu S   online: the computer at strength S plays this side\n"
    "      --start-level N  --host, --host-room: the setup opens at start level N\n"
    "                       (0 to 99, by 5)\n"
    "      --one-match      online: end the game after the first match, with status 0\n"
    "                       when both sides saw the same match to its finish\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Every match is saved as a replay under $XDG_DATA_HOME/kelvaro/replays\n"
    "(~/.local/share/kelvaro/replays by default); the newest 100 are kept.\n"
    "The keys chosen on the Controls screen and the window's mode are kept in\n"
    "controls.conf and display.conf under $XDG_CONFIG_HOME/kelvaro (~/.config/kelvaro).\n"
    "The match server is set there in online.conf: server = HOST[:PORT], and the\n"
    "relay's turn_user and turn_password (the file is its owner's alone).\n"
    "Online runs through a room print \"kelvaro: connected direct|relayed (LOCAL to\n"
    "REMOTE), ping N ms\" once the link is up.\n";

// Returns the exit status 2 for a command line that cannot be used, so main can report and leave
// in one statement.
int Refuse(const char* what, const char* option) {
  std::fprintf(stderr, "kelvaro: %s '%s' (try kelvaro --help)\n", what, option);
  return 2;
}
}  // namespace

// Words are taken from the front in a fixed order: the window mode, then the server, then one main
// option. Each prefix is dropped by moving argc and argv on, so argv[1] is the next unread word at
// every stage and argv[0] may no longer be the program's name. A prefix given later in the line is
// not recognised as one.
int main(int argc, char** argv) {
  // The window's mode for this run comes first, before any other option, and is never saved.
  if (argc > 1 && (std::strcmp(argv[1], "--fullscreen") == 0 || std::strcmp(argv[1], "--windowed") == 0)) {
    PlayerConfig.CommandLine = std::strcmp(argv[1], "--fullscreen") == 0 ? 1 : 0;
    // For "kelvaro --windowed --stats FILE" argc goes from 4 to 3 and argv[1] becomes "--stats",
    // so the tests below need not know that a prefix was there.
    --argc;
    ++argv;
  }
  // The match server for this run, before the option that may use it.
  if (argc > 2 && std::strcmp(argv[1], "--server") == 0) {
    // A server that cannot be used is refused here with status 2, before a window opens or a
    // session starts.
    if (SetServerForThisRun(argv[2]) != 0) return Refuse("--server takes HOST[:PORT] or [IPv6]:PORT, got", argv[2]);
    // Both the option and its value are dropped: "kelvaro --server HOST --host-room" goes from
    // argc 4 to 2, with "--host-room" as argv[1].
    argc -= 2;
    argv += 2;
  } else if (argc == 2 && std::strcmp(argv[1], "--server") == 0) {
    // Reached when --server is the last word. Without this case it would fall through to the end
    // and be reported as an unknown option.
    return Refuse("a server is needed after", argv[1]);
  }
  // Nothing is left to do but play. A window mode or a server given alone also arrives here, with
  // its setting already stored for the run.
  if (argc <= 1) return RunKelvaro();
  const char* option = argv[1];
  if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
    std::fputs(Usage, stdout);
    // The help is printed even when another word follows; the extra word then only adds the
    // complaint and turns the status into 2.
    return argc == 2 ? 0 : Refuse("unexpected argument", argv[2]);
  }
  if (std::strcmp(option, "--version") == 0) {
    std::printf("kelvaro %s\n", Version);
    return argc == 2 ? 0 : Refuse("unexpected argument", argv[2]);
  }
  if (std::strcmp(option, "--cpu-versus") == 0) {
    ComputerMatchesRequest request;
    // The reader expects strength A as its first word, so the option's own name is skipped. The
    // session reader below is handed the option too, because it takes the role from it.
    if (ReadComputerMatchesRequest(argc - 2, argv + 2, request) != 0) return 2;
    return RunComputerMatches(request);
  }
  if (std::strcmp(option, "--host") == 0 || std::strcmp(option, "--join") == 0 ||
      std::strcmp(option, "--host-room") == 0 || std::strcmp(option, "--join-code") == 0) {
    SessionRequest request;
    if (ReadSessionRequest(argc - 1, argv + 1, request) != 0) return 2;
    // The session has to be running before the game starts: the frame loop asks on every frame
    // whether one is, and if so hands it the screens and the players' commands. RunKelvaro does
    // not reset the program state, so the session started here is still there at its first frame.
    StartSession(request, Version);
    const int result = RunKelvaro();
    // RunKelvaro gives -1 when the window or its drawing target cannot be set up, which becomes
    // status 1 here and stays apart from the 2 of a bad command line.
    if (result != 0) return 1;
    // The session's own status counts only with --one-match. Any other online run that ends
    // normally reports 0, however the session went.
    return request.OneMatch ? Session.ExitStatus : 0;
  }
  // The three replay options share the same checks on the number of words. Past those checks
  // exactly one of the flags is true and argv[2] is the only word left, the file's path.
  const bool check = std::strcmp(option, "--check-replay") == 0;
  const bool show = std::strcmp(option, "--replay") == 0;
  const bool stats = std::strcmp(option, "--stats") == 0;
  if (!check && !show && !stats) return Refuse("unknown option", option);
  if (argc < 3) return Refuse("a replay file is needed after", option);
  if (argc > 3) return Refuse("unexpected argument", argv[3]);
  if (stats) return PrintReplayStatistics(argv[2]);
  // CheckReplay's result is the exit status as it stands: 0 for a match, 1 for a replay that goes
  // another way, 2 for a file that cannot be used.
  return check ? CheckReplay(argv[2]) : ShowReplay(argv[2]);
}
