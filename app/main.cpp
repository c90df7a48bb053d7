// Kelvaro's executable: runs the game and returns its result.
#include "app/frame_loop.h"

int main() { return RunKelvaro(); }
