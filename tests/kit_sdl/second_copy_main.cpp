// Starts the kit under the caption given as argument and ends it: exit status 0 when it started,
// 1 when it was refused. Run by the one-copy test while its own kit holds the caption.
#include <cstdlib>

#include "kit/window.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  SetWindowCaption(argv[1]);
  if (KitStart() != 0) return 1;
  KitEnd();
  return 0;
}
