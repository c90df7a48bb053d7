// Kit: keyboard and joypad state, with the kit's key codes.
#pragma once

// Key codes of the kit (the classic PC keyboard scan codes; extended keys at 0x80 + code).
inline constexpr int KeyEscape = 1;
inline constexpr int KeyW = 17;
inline constexpr int KeyA = 30;
inline constexpr int KeyS = 31;
inline constexpr int KeyD = 32;
inline constexpr int KeyZ = 44;
inline constexpr int KeyUp = 200;
inline constexpr int KeyLeft = 203;
inline constexpr int KeyRight = 205;
inline constexpr int KeyDown = 208;

// Joypad bits of ReadPad; button n (from 1) reads as 1 << (n + 3).
inline constexpr int PadDown = 1;
inline constexpr int PadLeft = 2;
inline constexpr int PadRight = 4;
inline constexpr int PadUp = 8;

// Fills all 256 bytes of keys: byte k is 1 while key k is down, else 0. A key pressed and
// released since the last PumpMessages still reads as down once. Returns 0, -1 before KitStart.
int ReadAllKeys(unsigned char keys[256]);

// 1 while the key is down (as for ReadAllKeys), else 0; codes outside 0..255 give 0.
int IsKeyDown(int key);

// The bits of joypad 1 or 2 (the first and second connected pad); 0 when that pad is not there.
// The keyboard never counts here. A pad known as a standard controller (by the backend's
// mappings, the player's own among them) reads its d-pad, first hat and left stick as the
// directions, its south face button as up (the game turns with it) and its east one as down; any
// other pad reads its first hat and first two axes. Either way button n sets bit n + 3.
// Caller: the match input, once a frame.
int ReadPad(int pad);
