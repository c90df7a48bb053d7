// Test support: the replay files the game saved in the test process's own data folder.
#pragma once
#include <string>
#include <vector>

// The paths of the replay files saved so far (none when the folder does not exist).
std::vector<std::string> SavedReplays();

// Removes the replay folder and everything in it, so a test sees only its own matches.
void ForgetSavedReplays();
