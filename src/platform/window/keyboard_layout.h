// The keyboard layout of the host keyboard as the window messages see it: the
// virtual key of each key index (DIK_ value) and the character a key types on a
// United Kingdom layout. Num Lock counts as on.
#pragma once

// The virtual key of a key index; 0 for an index without one.
int PLATFORM_virtualKeyOfKeyIndex(int keyIndex);

// The character (code page 1252) the key types; 0 for none. Shift and Caps Lock
// choose the upper case of letters (Shift alone the upper row of the others);
// Control with a letter types its control character (1-26) and nothing else.
int PLATFORM_characterOfKeyIndex(int keyIndex, bool shift, bool capsLock, bool control);
