// The table of bindable keys and their short names, by the kit's key codes.
#include "input/key_names.h"

namespace {
// Translates between key codes and short names in both directions, by walking one constant table
// from its start. KeyNameOf compares codes; KeyNamed compares text through SameName, which folds
// letter case with Lower. Both stop at the first match, so a name written to the config file reads
// back as the same key only while codes are unique and names differ by more than letter case.
struct KeyName {
  int Key;
  const char* Name;
};

// Names hold no spaces, '=' or '#', so a config line stays "name = value" with a comment after '#'.
constexpr KeyName KeyNames[] = {
    {0x02, "1"},          {0x03, "2"},           {0x04, "3"},          {0x05, "4"},
    {0x06, "5"},          {0x07, "6"},           {0x08, "7"},          {0x09, "8"},
    {0x0A, "9"},          {0x0B, "0"},           {0x0C, "Minus"},      {0x0D, "Equals"},
    {0x0E, "Backspace"},  {0x0F, "Tab"},         {0x10, "Q"},          {0x11, "W"},
    {0x12, "E"},          {0x13, "R"},           {0x14, "T"},          {0x15, "Y"},
    {0x16, "U"},          {0x17, "I"},           {0x18, "O"},          {0x19, "P"},
    {0x1A, "LeftBracket"}, {0x1B, "RightBracket"}, {0x1C, "Enter"},    {0x1D, "LeftCtrl"},
    {0x1E, "A"},          {0x1F, "S"},           {0x20, "D"},          {0x21, "F"},
    {0x22, "G"},          {0x23, "H"},           {0x24, "J"},          {0x25, "K"},
    {0x26, "L"},          {0x27, "Semicolon"},   {0x28, "Apostrophe"}, {0x29, "Grave"},
    {0x2A, "LeftShift"},  {0x2B, "Backslash"},   {0x2C, "Z"},          {0x2D, "X"},
    {0x2E, "C"},          {0x2F, "V"},           {0x30, "B"},          {0x31, "N"},
    {0x32, "M"},          {0x33, "Comma"},       {0x34, "Period"},     {0x35, "Slash"},
    {0x36, "RightShift"}, {0x37, "Keypad*"},     {0x38, "LeftAlt"},    {0x39, "Space"},
    {0x3A, "CapsLock"},   {0x3B, "F1"},          {0x3C, "F2"},         {0x3D, "F3"},
    {0x3E, "F4"},         {0x3F, "F5"},          {0x40, "F6"},         {0x41, "F7"},
    {0x42, "F8"},         {0x43, "F9"},          {0x44, "F10"},        {0x45, "NumLock"},
    {0x46, "ScrollLock"}, {0x47, "Keypad7"},     {0x48, "Keypad8"},    {0x49, "Keypad9"},
    {0x4A, "Keypad-"},    {0x4B, "Keypad4"},     {0x4C, "Keypad5"},    {0x4D, "Keypad6"},
    {0x4E, "Keypad+"},    {0x4F, "Keypad1"},     {0x50, "Keypad2"},    {0x51, "Keypad3"},
    {0x52, "Keypad0"},    {0x53, "Keypad."},     {0x56, "IsoBackslash"}, {0x58, "F12"},
    {0x8D, "Keypad="},    {0x9C, "KeypadEnter"}, {0x9D, "RightCtrl"},  {0xB3, "Keypad,"},
    {0xB5, "Keypad/"},    {0xB8, "RightAlt"},    {0xC5, "Pause"},      {0xC7, "Home"},
    {0xC8, "Up"},         {0xC9, "PageUp"},      {0xCB, "Left"},       {0xCD, "Right"},
    {0xCF, "End"},        {0xD0, "Down"},        {0xD1, "PageDown"},   {0xD2, "Insert"},
    {0xD3, "Delete"},     {0xDD, "Menu"},
};

// Folds the ASCII letters alone, whatever the locale; other bytes come back unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// name is counted and needs no '\0', while known ends with one.
bool SameName(const char* name, int length, const char* known) {
  int i = 0;
  // The end of known is tested before its character is compared, so a longer name never reads past
  // it: "F10" against "F1" stops at i = 2.
  for (; i < length; ++i)
    if (known[i] == '\0' || Lower(name[i]) != Lower(known[i])) return false;
  // Refuses a mere beginning: "Keypad" agrees with "Keypad4" for six characters, but known[6] is
  // '4'.
  return known[i] == '\0';
}
}  // namespace

// The text returned is a string literal: it lives as long as the program and is not freed.
const char* KeyNameOf(int key) {
  for (const KeyName& entry : KeyNames)
    if (entry.Key == key) return entry.Name;
  return nullptr;
}

int KeyNamed(const char* name, int length) {
  // -1 cannot be mistaken for a key, as the table's codes are all positive.
  if (!name || length <= 0) return -1;
  for (const KeyName& entry : KeyNames)
    if (SameName(name, length, entry.Name)) return entry.Key;
  return -1;
}
