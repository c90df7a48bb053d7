// The command line of an online session.
#include "app/online_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/number_word.h"
#include "config/online_config.h"
#include "cpu/strength.h"
#include "net/rollback.h"
#include "net/rooms.h"
#include "rules/options.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
// A number within least..most into an int.
int ReadNumber(const char* text, long least, long most, int* value) {
  // The number is read into a local first, so a refused word leaves the caller's field, and any
  // default in it, as it was.
  long read = 0;
  if (ReadNumberWord(text, least, most, &read) != 0) return -1;
  *value = int(read);
  return 0;
}

// "name", "name:port", "a.b.c.d:port" or "[v6]:port"; a text with more than one ':' and no
// brackets is kept whole (an IPv6 address on the default port).
int ReadAddress(const char* text, SessionRequest& request) {
  // This one check covers every copy below: each stores the text or a part of it, so a text
  // shorter than the array always leaves room for the closing zero.
  const size_t length = std::strlen(text);
  if (length == 0 || length >= sizeof request.Address) return -1;
  if (text[0] == '[') {
    const char* close = std::strchr(text, ']');
    if (close == nullptr || close == text + 1) return -1;
    // After the bracket comes either the end of the text or ':' and a port. "[::1]:80" gives the
    // address "::1" and port 80, "[::1]" leaves the port alone, and "[::1]x" and "[::1]:" are both
    // refused.
    if (close[1] != '\0' && (close[1] != ':' || ReadNumber(close + 2, 1, 65535, &request.Port) != 0))
      return -1;
    std::memcpy(request.Address, text + 1, size_t(close - text - 1));
    request.Address[close - text - 1] = '\0';
    return 0;
  }
  const char* colon = std::strchr(text, ':');
  // With no colon there is no port to split off, and with two or more the colons belong to the
  // address, so "::1" is kept whole. The length plus one copies the closing zero too.
  if (colon == nullptr || std::strchr(colon + 1, ':') != nullptr) {
    std::memcpy(request.Address, text, length + 1);
    return 0;
  }
  // Exactly one colon is left here. An empty name, as in ":80", and an empty port, as in "name:",
  // are both refused.
  if (colon == text || ReadNumber(colon + 1, 1, 65535, &request.Port) != 0) return -1;
  std::memcpy(request.Address, text, size_t(colon - text));
  request.Address[colon - text] = '\0';
  return 0;
}

// A missing word arrives as null and is shown as an empty text, since printing null with %s is
// undefined.
int Refuse(const char* what, const char* word) {
  std::fprintf(stderr, "kelvaro: %s, got '%s' (try kelvaro --help)\n", what, word ? word : "");
  return -1;
}
}  // namespace

// Needs at least one word, as words[0] is read without a check. The role is settled first because
// the option loop depends on it, and any first word other than the three compared is read as
// --join.
int ReadSessionRequest(int count, char** words, SessionRequest& request) {
  int i = 1;
  if (std::strcmp(words[0], "--host") == 0) {
    request.Role = SessionHost;
    // The port is optional, so a word that starts with '-' is left for the option loop: "--host
    // --one-match" keeps the default port.
    if (i < count && words[i][0] != '-') {
      if (ReadNumber(words[i], 1, 65535, &request.Port) != 0)
        return Refuse("--host takes a port from 1 to 65535", words[i]);
      ++i;
    }
  } else if (std::strcmp(words[0], "--host-room") == 0) {
    request.Role = SessionHost;
    request.RoomsMode = RoomsHost;
  } else if (std::strcmp(words[0], "--join-code") == 0) {
    request.Role = SessionGuest;
    request.RoomsMode = RoomsJoinCode;
    long code = 0;
    // The length is checked on the text because the number loses its leading zeros: "000123" is
    // accepted and becomes 123, while "123" is refused.
    if (i >= count || std::strlen(words[i]) != 6 || ReadNumberWord(words[i], 0, RoomCodeMost, &code) != 0)
      return Refuse("--join-code takes the room's code, six digits", i < count ? words[i] : nullptr);
    request.RoomCode = uint32_t(code);
    ++i;
  } else {
    request.Role = SessionGuest;
    if (i >= count || ReadAddress(words[i], request) != 0)
      return Refuse("--join needs an address, a name or a.b.c.d, with :PORT if not 7770",
                    i < count ? words[i] : nullptr);
    ++i;
  }
  for (; i < count; ++i) {
    const char* word = words[i];
    const char* next = i + 1 < count ? words[i + 1] : nullptr;
    if (std::strcmp(word, "--input-delay") == 0) {
      if (ReadNumber(next, 0, InputDelayMost, &request.InputDelay) != 0)
        return Refuse("--input-delay takes frames from 0 to 6", next);
      ++i;
    } else if (std::strcmp(word, "--online-cpu") == 0) {
      if (ReadNumber(next, StrengthLeast, StrengthMost, &request.LocalComputer) != 0)
        return Refuse("--online-cpu takes a strength from 1 to 5", next);
      ++i;
    } else if (std::strcmp(word, "--start-level") == 0 && request.Role == SessionHost) {
      // The number is read before its remainder is tested, so the test sees the new value: in
      // steps of 5, 25 passes and 27 is refused. On a joining side the role condition fails and
      // the option ends up as an unexpected argument.
      if (ReadNumber(next, 0, StartLevelMax, &request.StartLevel) != 0 ||
          request.StartLevel % StartLevelStep != 0)
        return Refuse("--start-level takes a level from 0 to 99 in steps of 5", next);
      ++i;
    } else if (std::strcmp(word, "--one-match") == 0) {
      request.OneMatch = 1;
    } else {
      return Refuse("unexpected argument", word);
    }
  }
  return 0;
}

void StartSessionFromMenu() {
  SessionRequest request;
  const int chosen = OnlineMenu.Chosen;
  request.Role = chosen == OnlineMenuHost || chosen == OnlineMenuHostRoom ? SessionHost : SessionGuest;
  if (chosen == OnlineMenuHostRoom) request.RoomsMode = RoomsHost;
  if (chosen == OnlineMenuFind) request.RoomsMode = RoomsFind;
  if (chosen == OnlineMenuJoinCode) {
    request.RoomsMode = RoomsJoinCode;
    // Each digit moves the earlier ones up a decimal place, so the digits 4, 2, 7 build 4, 42 and
    // then 427.
    for (const char* digit = OnlineMenu.Code; *digit != '\0'; ++digit)
      request.RoomCode = request.RoomCode * 10 + uint32_t(*digit - '0');
  }
  request.Port = OnlineMenuPort();
  std::snprintf(request.Address, sizeof request.Address, "%s", OnlineMenu.Address);
  // The frame loop calls this whenever a choice is set, so the choice is cleared to keep it from
  // starting a second session later.
  OnlineMenu.Chosen = 0;
  StartSession(request, KELVARO_VERSION);
}
