// The folders the program may touch, and nothing outside them:
// - the data tree: the current directory at start, or $VANTREL_DATA_DIR;
// - the user's data folder (saves, the registry, screenshots):
//   $VANTREL_USER_DIR, else $XDG_DATA_HOME/vantrel, else ~/.local/share/vantrel;
// - a temp folder: $TMPDIR/vantrel-<uid> (or /tmp/...), else "temp" in the user's folder.
// Each is read from the environment on first use. The user's (when not given
// by $VANTREL_USER_DIR) and the temp folder are created when missing. A
// relative $VANTREL_DATA_DIR or $VANTREL_USER_DIR is taken from the current
// directory. The setters are for start-up and tests:
// call them before other threads use files. Folders are kept as canonical host
// paths without a trailing separator.
#pragma once

#include "platform/platform_allocator.h"
#include "platform/win_types.h"

// Each setter answers FALSE (and keeps the old folder) when the folder does not
// exist and cannot be made. Setting the data root also makes it the current directory.
BOOL PLATFORM_setDataRoot(const char* hostFolder);
BOOL PLATFORM_setUserDataFolder(const char* hostFolder);
BOOL PLATFORM_setTempFolder(const char* hostFolder);

const char* PLATFORM_getDataRoot();
const char* PLATFORM_getUserDataFolder();
const char* PLATFORM_getTempFolder();

// Checks $VANTREL_DATA_DIR and $VANTREL_USER_DIR, when set, before the folders
// are first used: each must name an existing folder the program may read (and
// for the user's folder, write). Empty when they are good, else the problem,
// naming the variable and the path. A relative path gets a line in *notes
// saying which folder it was taken as.
PlatformString PLATFORM_checkFolderEnvironment(PlatformString* notes);
