// The real game started where no display answers ends at once saying so, instead of running on
// unseen (holding the one-copy lock); unseen video drivers serve only when asked for by name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temporary_folder.h"

namespace {
// A hang guard only: the game ends within a second when it works; a game that runs on unseen is
// stopped here instead of holding the suite.
constexpr int kGiveUpSeconds = 60;

struct ProgramRun {
  bool Ended = false;  // by itself, within the guard
  int Status = -1;     // exit status when it ended
  std::string Errors;  // its standard error
};

// Runs the program (with one argument, or none when null) with DISPLAY as given (null: unset), no
// Wayland display, the video driver as given (null: unset), and its lock file in runtime (a folder
// of this test alone).
ProgramRun RunProgram(const char* program, const char* argument, const char* display,
                      const char* videoDriver, const std::string& runtime) {
  std::string errorsPath = runtime + "/stderr.txt";
  // Under the leak checker, what SDL's driver probing leaves in system libraries (D-Bus, EGL) would
  // set the exit status; the kit's own start and end are leak-checked in process.
  std::string sanitizerOptions = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  sanitizerOptions += sanitizerOptions.empty() ? "detect_leaks=0" : ":detect_leaks=0";
  pid_t child = fork();
  if (child == 0) {
    if (display)
      setenv("DISPLAY", display, 1);
    else
      unsetenv("DISPLAY");
    if (videoDriver)
      setenv("SDL_VIDEODRIVER", videoDriver, 1);
    else
      unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
    int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errors >= 0) dup2(errors, 2);
    int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
      dup2(nothing, 0);
      dup2(nothing, 1);
    }
    execl(program, program, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  for (int tenth = 0; tenth < kGiveUpSeconds * 10; ++tenth) {
    if (waitpid(child, &status, WNOHANG) == child) {
      run.Ended = true;
      break;
    }
    usleep(100000);
  }
  if (!run.Ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  if (run.Ended && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  std::ifstream in(errorsPath);
  std::stringstream all;
  all << in.rdbuf();
  run.Errors = all.str();
  return run;
}

// A display number with no X server: no socket and no server lock for it.
std::string DisplayWithNoServer() {
  for (int n = 87; n < 400; ++n) {
    std::string number = std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
        !std::filesystem::exists("/tmp/.X" + number + "-lock"))
      return ":" + number;
  }
  return ":87";
}

bool HasLineStartingWith(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

class NoDisplayTest : public ::testing::Test {
 protected:
  const TemporaryFolder Folder{"kelvaro-no-display"};
  const std::string& Runtime = Folder.Path();
};
}  // namespace

TEST_F(NoDisplayTest, TheGameEndsAtOnceSayingThereIsNoDisplay) {
  const std::string deadDisplay = DisplayWithNoServer();
  struct Case {
    const char* Name;
    const char* Display;
  } cases[] = {
      {"DISPLAY not set", nullptr},
      {"DISPLAY naming a display with no server", deadDisplay.c_str()},
  };
  for (const Case& c : cases) {
    // Twice: the first start must leave nothing running and no lock held.
    for (int start = 1; start <= 2; ++start) {
      ProgramRun run = RunProgram(KELVARO_GAME, nullptr, c.Display, nullptr, Runtime);
      ASSERT_TRUE(run.Ended) << c.Name << ", start " << start << ": the game ran on unseen";
      EXPECT_EQ(run.Status, 255) << c.Name << ", start " << start << ": the entry point's -1";
      EXPECT_TRUE(HasLineStartingWith(run.Errors, "kelvaro: no display: "))
          << c.Name << ", start " << start << ", standard error:\n" << run.Errors;
      EXPECT_EQ(run.Errors.find("another copy"), std::string::npos)
          << c.Name << ", start " << start << ", standard error:\n" << run.Errors;
    }
  }
}

TEST_F(NoDisplayTest, AnUnseenVideoDriverServesWhenAskedForByName) {
  for (const char* driver : {"offscreen", "dummy"}) {
    ProgramRun run = RunProgram(KELVARO_SECOND_COPY, "KelvaroNoDisplayTest", nullptr, driver, Runtime);
    ASSERT_TRUE(run.Ended) << driver;
    EXPECT_EQ(run.Status, 0) << driver << ": the kit started; standard error:\n" << run.Errors;
  }
}
