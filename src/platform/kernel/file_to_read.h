// What stands at a name the program gives (resolved as CreateFileA resolves it) for a file it is
// to read. Anything there that no read can take (a folder, a link to nothing, a link loop or one
// out of the allowed folders, a FIFO, a device, a file without the user's rights) is named once
// on stderr with its reason: "files: <host path> cannot be read: <reason>". A device is never
// opened to be looked at, and no look waits.
#pragma once

enum PLATFORM_FileToRead {
    PLATFORM_FILE_TO_READ_MISSING,
    PLATFORM_FILE_TO_READ_READABLE,
    PLATFORM_FILE_TO_READ_FOLDER,
    PLATFORM_FILE_TO_READ_UNREADABLE,
};

PLATFORM_FileToRead PLATFORM_lookAtFileToRead(const char* path);
