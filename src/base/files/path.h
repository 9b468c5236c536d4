// Splitting file names into folder, name and extension. Every routine works in
// place or into a caller's buffer of at least the source's length plus one;
// "\", "/" and (for the folder routines) ":" separate components.
#pragma once

// "\" or "/": data paths use either.
inline bool PATH_isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Ends the string at the last "." of its last component; a name without one
// (or a "." only in a folder name) is left alone.
void PATH_stripExtension(char* path);

// Copies the last component (the text after the last "\", "/" or ":") into
// destination; a source without separators is copied whole, a source ending
// in a separator gives an empty name, and an empty source leaves destination
// untouched.
void PATH_stripDirectory(const char* source, char* destination);

// Copies the folder part: a trailing separator is dropped first, then the text
// is cut before the last "\" or "/", or after the last ":" (a device keeps its
// colon). A name without separators gives "."; an empty source gives "".
void PATH_getDirectory(const char* source, char* destination);

// The last "." of the last component, or null when it has none.
char* PATH_findExtension(char* path);
const char* PATH_findExtension(const char* path);
