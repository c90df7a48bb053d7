// A whole number given on the command line, read strictly.
#pragma once

// Reads text as a decimal number within least..most, nothing before or after it. Returns 0 and
// sets value, or -1 (value untouched) for no text, other characters or a number out of range.
// Callers: the command-line readers of --cpu-versus and of online sessions.
int ReadNumberWord(const char* text, long least, long most, long* value);
