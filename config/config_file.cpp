// The player's config folder and the rules every config file follows: the bounded, forgiving reader
// of "name = value" lines, the set-aside of a file that cannot be used, and the atomic save.
#include "config/config_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kit/files.h"

char ConfigFileText[ConfigMaxBytes + 1];

int ConfigFolder(char* out, int capacity) {
  return XdgFolder("XDG_CONFIG_HOME", ".config", "kelvaro", out, capacity);
}

void ConfigSay(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "kelvaro: %s\n", line);
}

namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}  // namespace

bool ConfigSameWord(const char* word, int length, const char* known) {
  int i = 0;
  for (; i < length; ++i)
    if (known[i] == '\0' || Lower(word[i]) != Lower(known[i])) return false;
  return known[i] == '\0';
}

namespace {
// The offset of the first c in text[0..length), or -1.
int Find(const char* text, int length, char c) {
  for (int i = 0; i < length; ++i)
    if (text[i] == c) return i;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Trims blanks from both ends of text[0..length).
void Trim(const char*& text, int& length) {
  while (length > 0 && IsBlank(text[0])) ++text, --length;
  while (length > 0 && IsBlank(text[length - 1])) --length;
}

// The offset of the first byte no text file holds (NUL and the other control characters but tab,
// line feed and carriage return), or -1. Bytes from 0x80 on may be UTF-8 in a comment.
int FirstBinaryByte(const char* text, int size) {
  for (int i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return i;
  }
  return -1;
}

// The part of a file the readers read: its whole lines within the first ConfigMaxBytes bytes, so
// that a file grown past them still gives the settings it holds. Returns that part's size; a
// longer text is cut after the last line end there, and *firstLinePast receives the number of the
// first line left unread (0 when nothing is cut).
int ReadablePart(const char* text, int size, int* firstLinePast) {
  *firstLinePast = 0;
  if (size <= ConfigMaxBytes) return size;
  int readable = ConfigMaxBytes;
  while (readable > 0 && text[readable - 1] != '\n') --readable;
  *firstLinePast = 1;
  for (int i = 0; i < readable; ++i)
    if (text[i] == '\n') ++*firstLinePast;
  return readable;
}

// Reads the lines of text into values (which hold the defaults on entry) and returns the number of
// faulty lines; each is printed when report is set, and so is one line naming the settings no line
// gave (their count goes to *missing). A setting given twice keeps its default. The lines from
// firstLinePast on (none when 0) lie past the size limit: together they are one fault and one line.
int ReadSettings(const char* text, int size, int firstLinePast, const SettingsFormat& format,
                 const int* defaults, int* values, const char* shown, bool report, int* missing) {
  int faults = 0;
  int givenOn[ConfigSettingsMost] = {};  // the line that first gave each setting, 0 for none
  int lineNumber = 0;
  for (int start = 0; start < size;) {
    int end = start;
    while (end < size && text[end] != '\n') ++end;
    const char* line = text + start;
    int length = end - start;
    start = end + 1;
    ++lineNumber;
    if (length > 0 && line[length - 1] == '\r') --length;
    if (length > ConfigMaxLineLength) {
      ++faults;
      if (report) ConfigSay("%s line %d: longer than %d characters, not read", shown, lineNumber, ConfigMaxLineLength);
      continue;
    }
    const int comment = Find(line, length, '#');
    if (comment >= 0) length = comment;
    Trim(line, length);
    if (length == 0) continue;
    const int equalsAt = Find(line, length, '=');
    if (equalsAt < 0) {
      ++faults;
      // A file of secrets never echoes a line it cannot read: it may be a secret without its name.
      if (report && format.Secret != nullptr)
        ConfigSay("%s line %d: not of the form name = value", shown, lineNumber);
      else if (report)
        ConfigSay("%s line %d: \"%.*s\" is not of the form name = value", shown, lineNumber, length, line);
      continue;
    }
    const char* name = line;
    int nameLength = equalsAt;
    const char* value = line + equalsAt + 1;
    int valueLength = length - nameLength - 1;
    Trim(name, nameLength);
    Trim(value, valueLength);
    int setting = 0;
    while (setting < format.Count && !ConfigSameWord(name, nameLength, format.Names[setting])) ++setting;
    if (setting == format.Count) {
      ++faults;
      if (report) ConfigSay("%s line %d: there is no setting \"%.*s\"", shown, lineNumber, nameLength, name);
      continue;
    }
    const char* settingName = format.Names[setting];
    const char* fallback = format.Shown(setting, defaults[setting]);
    if (givenOn[setting] != 0) {
      ++faults;
      values[setting] = defaults[setting];
      if (report)
        ConfigSay("%s line %d: %s is given again (first on line %d); it keeps its default, %s", shown,
            lineNumber, settingName, givenOn[setting], fallback);
      continue;
    }
    givenOn[setting] = lineNumber;
    const int read = format.ValueOf(setting, value, valueLength);
    if (read < 0) {
      ++faults;
      if (report && format.Secret != nullptr && format.Secret(setting))
        ConfigSay("%s line %d: %s: %s; it keeps its default, %s", shown, lineNumber, settingName,
                  format.BadValue(setting), fallback);
      else if (report)
        ConfigSay("%s line %d: %s = %.*s: %s; it keeps its default, %s", shown, lineNumber,
                  settingName, valueLength, value, format.BadValue(setting), fallback);
      continue;
    }
    values[setting] = read;
  }
  if (firstLinePast > 0) {
    ++faults;
    if (report)
      ConfigSay("%s lines %d on: past the first %d bytes of the file, not read", shown, firstLinePast,
          ConfigMaxBytes);
  }
  char names[256] = "";
  int missingCount = 0;
  for (int setting = 0; setting < format.Count; ++setting) {
    if (givenOn[setting] != 0) continue;
    const size_t used = std::strlen(names);
    std::snprintf(names + used, sizeof names - used, "%s%s", missingCount > 0 ? ", " : "",
                  format.Names[setting]);
    ++missingCount;
  }
  *missing = missingCount;
  if (format.MissingIsFine) *missing = 0;
  if (!report || format.MissingIsFine) return faults;
  if (missingCount == format.Count)
    ConfigSay("%s: holds no settings; the defaults are used", shown);
  else if (missingCount > 0)
    ConfigSay("%s: no line gives %s; %s the default", shown, names, missingCount > 1 ? "they keep" : "it keeps");
  return faults;
}


// The check every file gets before its lines are read: its bytes within the size limit are text.
// Returns true when the text may be read, else sets why.
bool TextIsReadable(const char* text, int size, char* why, int whyCapacity) {
  const int binary = FirstBinaryByte(text, size < ConfigMaxBytes ? size : ConfigMaxBytes);
  if (binary >= 0) {
    SetWhy(why, whyCapacity, "it is not a text file (byte %d is 0x%02x)", binary,
           static_cast<unsigned char>(text[binary]));
    return false;
  }
  return true;
}
}  // namespace

int ReadConfigText(const char* text, int size, const SettingsFormat& format, const int* defaults,
                   int* values, const char* shownName,
                   int (*extraFaults)(int* values, bool report, const char* shownName), char* why,
                   int whyCapacity) {
  std::memcpy(values, defaults, sizeof(int) * size_t(format.Count));
  if (!TextIsReadable(text, size, why, whyCapacity)) return ConfigUnusable;
  int firstLinePast = 0;
  size = ReadablePart(text, size, &firstLinePast);
  // A quiet read first: a file with too many faults is set aside whole, without a line for each.
  int missing = 0;
  int faults = ReadSettings(text, size, firstLinePast, format, defaults, values, shownName, false,
                            &missing);
  if (extraFaults) faults += extraFaults(values, false, shownName);
  if (faults > ConfigMaxFaults) {
    std::memcpy(values, defaults, sizeof(int) * size_t(format.Count));
    SetWhy(why, whyCapacity, "%d lines cannot be used (more than %d)", faults, ConfigMaxFaults);
    return ConfigUnusable;
  }
  std::memcpy(values, defaults, sizeof(int) * size_t(format.Count));
  ReadSettings(text, size, firstLinePast, format, defaults, values, shownName, true, &missing);
  if (extraFaults) extraFaults(values, true, shownName);
  return faults > 0 || missing > 0 ? ConfigInPart : ConfigWhole;
}

bool ConfigAppend(char* out, int capacity, int* used, const char* format, ...) {
  if (*used >= capacity) return false;
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(out + *used, size_t(capacity - *used), format, args);
  va_end(args);
  if (length < 0 || length >= capacity - *used) return false;
  *used += length;
  return true;
}

void LoadConfigFile(const char* folder, const ConfigFileKind& kind) {
  char path[ConfigPathCapacity];
  const int length = std::snprintf(path, sizeof path, "%s/%s", folder, kind.Name);
  if (length < 0 || length >= int(sizeof path)) return;
  char why[ConfigPathCapacity + 256] = "";
  int size = 0;
  // One byte past the limit tells the reader that the file goes on beyond what it reads.
  const int found = ReadSmallFile(path, ConfigFileText, ConfigMaxBytes + 1, &size, why, int(sizeof why));
  if (found == SmallFileMissing) {
    kind.Save();
    return;
  }
  if (found == SmallFileFailed) {
    ConfigSay("%s; %s", why, kind.DefaultsUsed);
    return;
  }
  if (kind.Read(ConfigFileText, size, path, why, int(sizeof why)) != ConfigUnusable) return;
  char kept[ConfigPathCapacity + 16];
  char notKept[ConfigPathCapacity + 256];
  if (SetFileAside(path, ConfigBadFilesKept, kept, int(sizeof kept), notKept, int(sizeof notKept)) != 0) {
    // The file stays where it is, unread: it is not written over at start-up.
    ConfigSay("%s: %s, and it cannot be set aside (%s); %s", path, why, notKept, kind.DefaultsUsed);
    return;
  }
  const char* keptName = std::strrchr(kept, '/');
  ConfigSay("%s: %s; kept as %s, %s", path, why, keptName ? keptName + 1 : kept, kind.DefaultsUsed);
  kind.Save();
}

int SaveConfigText(const char* name, int size, int ownerOnly, int* failedBefore) {
  char folder[ConfigPathCapacity - 32];
  char why[ConfigPathCapacity + 256];
  if (size < 0) {
    SetWhy(why, int(sizeof why), "the settings do not fit in %d bytes", ConfigMaxBytes);
  } else if (ConfigFolder(folder, int(sizeof folder)) != 0) {
    SetWhy(why, int(sizeof why), "neither XDG_CONFIG_HOME nor HOME names a folder");
  } else if (WriteFileAtomically(folder, name, ConfigFileText, size, why, int(sizeof why),
                                 ownerOnly) == 0) {
    return 0;
  }
  if (!*failedBefore)
    ConfigSay("cannot save the settings (%s): %s; the game plays on without saving them", name, why);
  *failedBefore = 1;
  return -1;
}
