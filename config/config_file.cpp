// The player's config folder, by the XDG base directory rules the kit's file chores follow.
#include "config/config_file.h"

#include "kit/files.h"

int ConfigFolder(char* out, int capacity) {
  return XdgFolder("XDG_CONFIG_HOME", ".config", "kelvaro", out, capacity);
}
