// The command line of an online session: --host [PORT], --join ADDRESS[:PORT], --host-room or
// --join-code CODE, and their options.
#pragma once
#include "screens/online.h"

// Reads the words after the program name (words[0] is --host, --join, --host-room or --join-code)
// into request. Returns 0,
// or -1 after one line on standard error naming the word that cannot be used. Caller: main.
int ReadSessionRequest(int count, char** words, SessionRequest& request);

// Starts the session the online menu chose (a room hosted, joined by code or found; host on its
// port, or join its address), with the
// default input delay, and clears the choice. Caller: the frame loop, after the screen that chose.
void StartSessionFromMenu();
