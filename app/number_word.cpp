// A whole number given on the command line, read strictly.
#include "app/number_word.h"

#include <cerrno>
#include <cstdlib>

int ReadNumberWord(const char* text, long least, long most, long* value) {
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  errno = 0;
  const long read = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || read < least || read > most) return -1;
  *value = read;
  return 0;
}
