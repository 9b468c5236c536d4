// Devices, path normalisation and the per-thread current directory.
//
// A name may start with "//" (or two backslashes) and a device: "exec", "host",
// "dvd" and "hd_install" name the start directory (the current directory when
// the file layer started), "hd_temp" the folder "TEMP\" in the platform's temp
// folder and "hd_memcard" the folder "SAVEGAMES\" in the user's data folder;
// those two folders are made on first use. Every other name is relative to the
// calling thread's current directory, which starts as "//exec".
//
// Normalised paths use "\" after their device or directory prefix, have "." and
// ".." components worked out (".." never climbs into the prefix) and are at most
// FILE_PATH_SIZE - 1 characters; a longer one is refused, never cut.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for one normalised path, terminator included.
constexpr size_t FILE_PATH_SIZE = 260;
// Room for a current directory, terminator included.
constexpr size_t FILE_DIRECTORY_SIZE = 276;

enum FILE_DEVICE_CODE : uint32_t {
    FILE_DEVICE_EXEC = 0,
    FILE_DEVICE_HOST = 1,
    FILE_DEVICE_DVD = 2,
    FILE_DEVICE_HD_INSTALL = 3,
    FILE_DEVICE_HD_TEMP = 4,
    FILE_DEVICE_HD_MEMCARD = 5,
};
constexpr uint32_t FILE_DEVICE_COUNT = 6;
// The default device after a reset.
constexpr uint32_t FILE_DEFAULT_DEVICE = FILE_DEVICE_DVD;

struct FILE_DEVICE {
    uint32_t code;
    const char* name;
};

// Six words; {1, 1, 0, 0, 0, 0} unless the path is on a device with free space
// to report: {3, 0, 1, free bytes (0x7FFFFFFF when more than 32 bits), 1, 9999}.
struct FILE_DEVICE_INFO {
    uint32_t words[6];
};

// The row whose name the text starts with (letter case ignored), first in table
// order; null when none does.
const FILE_DEVICE* FILE_findDevice(const char* text);

// Reads the start directory (once) and resets the default device; called by
// the file layer's start. The forget form is for shutdown.
void FILEDEV_init();
void FILEDEV_forget();

// The start directory with a "\" appended, "" before the layer has started.
const char* FILE_getStartDirectory();

// The folder of a device code (0 stands for the default device), with a
// trailing separator, made when missing. False when it does not fit in size
// bytes or the code is no device; output is then "".
bool FILE_getDeviceFolder(uint32_t code, char* output, size_t size);

// Makes a named device the default one (what "//exec" names) and resets the
// calling thread's current directory to "//exec". 1 done, 0 when the layer has
// not started or the name is no device.
int FILE_setDefaultDevice(const char* deviceName);
uint32_t FILE_getDefaultDevice();

// Normalises path into output (size bytes) against currentDirectory (null or
// "" for none; see the header comment). Returns the output's terminator, or
// null when the result does not fit (output is then "").
char* PATH_normalize(char* output, size_t size, const char* path, const char* currentDirectory);

// The calling thread's current directory (FILE_DIRECTORY_SIZE bytes), always a
// normalised path ending in a separator. It lives in the thread's record, or
// per thread for threads the registry does not know; a directory still
// written as a device ("//exec", as the registry starts threads) is worked out
// on first use.
char* FILE_threadCurrentDirectory();

// Makes path (normalised against the current directory, without macros) the
// calling thread's current directory, with a trailing separator.
// 1 done; 0 when the result does not fit (the directory is then unchanged).
int PATH_setCurrentDirectory(const char* path);

// Copies path without its leading default-device folder (useDeviceFolder
// non-zero) or calling thread's current directory (letter case ignored), or
// the whole path when it starts with neither. False when output is too small.
bool PATH_stripPrefix(int useDeviceFolder, const char* path, char* output, size_t size);

// Fills the device information record for a path (see FILE_DEVICE_INFO).
void FILE_getDeviceInfo(FILE_DEVICE_INFO* info, const char* path);
