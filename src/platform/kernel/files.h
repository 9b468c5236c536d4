// Files, folders and folder searches. Every name goes through the path
// resolver (path_resolver.h): "\" or "/", any letter case, only inside the
// allowed folders. Share modes are accepted and not enforced. A file is
// read-only when its owner may not write it; writing to it, truncating or
// deleting it is refused with ERROR_ACCESS_DENIED whatever the host user's rights.
#pragma once

#include "platform/win_types.h"

#include <string>

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;

constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

// Asynchronous file operations are not offered: pass null where one is taken.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// INVALID_HANDLE_VALUE on failure. CREATE_ALWAYS and OPEN_ALWAYS set
// ERROR_ALREADY_EXISTS when the file was there (else 0). A folder opens only
// for reading, and only with FILE_FLAG_BACKUP_SEMANTICS. Anything else that is
// not a regular file (a device, a FIFO, a socket) is refused with
// ERROR_ACCESS_DENIED without waiting: no call ever waits for a FIFO's writer.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Reading at the end of the file succeeds with 0 bytes.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);

// Writes the whole buffer to a host file descriptor, going on after interruptions
// and short writes; the bytes written go to *written (may be null). 0, or the
// errno of the failure (ENOSPC when the host took nothing more).
int PLATFORM_writeWhole(int fd, const void* data, size_t size, size_t* written);
// Replaces a host file with the pieces one after another: 0, or the errno of the failure. The
// pieces go to a new file beside it, under a name of its own, which takes the name only once
// written whole: a failed write leaves what stood at the path as it was, and removes only the
// file it made. A folder (EISDIR) or anything but a regular file (ENOTSUP: a device, a FIFO) is
// refused untouched; a link is followed and stays.
struct PLATFORM_FilePiece {
    const void* data;
    size_t size;
};
int PLATFORM_saveHostFile(const char* hostPath, const PLATFORM_FilePiece* pieces, size_t count);
// The same for a path of the program's, found on the disk as CreateFileA finds one (any letter
// case, only inside the allowed folders).
int PLATFORM_saveFile(const char* path, const PLATFORM_FilePiece* pieces, size_t count);
// Whether PLATFORM_saveHostFile could replace the path now: 0, or the errno it would fail with
// before its first byte (the path's kind, the file's rights, a folder that takes no new file).
int PLATFORM_checkHostFileTarget(const char* hostPath);
// A reader that says itself why a file of the game's cannot be read, with what the game does
// then, asks for the open's own line on it to be left out: each reason is said once.
void PLATFORM_callerSaysWhyNot(const char* path);
// Whether two host paths lead to one file: a file standing at both (through links or as two
// names of one file), or, where nothing stands yet, one name in one folder.
bool PLATFORM_sameHostFile(const char* a, const char* b);
// Whether the file a host path leads to (through a link) is in `folder` or below it.
bool PLATFORM_hostFileInside(const char* hostPath, const char* folder);
// Why a host file cannot be written, as the user reads it after the path: "it is a folder",
// "it is not a regular file", or the system's words for the errno.
const char* PLATFORM_hostFileProblem(int problem);
// Why a host file that an open refused with `openErrno` cannot be read, as the user reads it after
// the path: a link that leads nowhere or round in a loop is told from a missing file, and a
// folder or a node as PLATFORM_hostFileProblem tells them.
const char* PLATFORM_hostReadProblem(const char* hostPath, int openErrno);
// Why a file of the program's (found on the disk as CreateFileA finds one) cannot be read, as
// PLATFORM_hostReadProblem says it; "" when it can be read or nothing at all stands at its name.
std::string PLATFORM_fileReadProblem(const char* path);

// A host file written as it goes, for an output that grows through the run: the same new file
// beside the path as PLATFORM_saveHostFile's, which takes the name when finished whole. Until
// then (and after a failure) what stood at the path stays as it was.
struct PLATFORM_HostFileDraft {
    int fd = -1;
    int failure = 0;     // the first errno of its writes
    std::string target;  // the file it replaces (a link's target)
    std::string beside;  // its own name until it is finished
};
// 0 with the draft open, or the errno that refuses the path (as PLATFORM_saveHostFile's).
int PLATFORM_beginHostFile(const char* hostPath, PLATFORM_HostFileDraft* draft);
// A failed write is kept for the finish; later writes do nothing.
void PLATFORM_writeHostFile(PLATFORM_HostFileDraft* draft, const void* data, size_t size);
// Puts the draft on the disk and gives it the path's name: 0, or the errno of its first failure,
// and then the draft's own file is removed.
int PLATFORM_finishHostFile(PLATFORM_HostFileDraft* draft);
// The same, but the draft takes the path's name only if nothing stands there (EEXIST when
// something does): what another writer put at the name meanwhile is never replaced.
int PLATFORM_finishNewHostFile(PLATFORM_HostFileDraft* draft);
// PLATFORM_beginHostFile for a path of the program's, found on the disk as CreateFileA finds one.
int PLATFORM_beginFile(const char* path, PLATFORM_HostFileDraft* draft);
// Draft names: "<path>.new-PID-N". A draft is its writer's while the writer holds a lock on it
// (flock); a save clears only the drafts of its path that no writer holds and whose number no
// process here has: a process number alone tells nothing of a writer in another pid namespace or
// on another machine sharing the folder.
// The low half of the new position. Without distanceHigh the distance is a
// signed 32-bit value and the new position must fit in 32 bits.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);
// Cuts or extends the file at the current position.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);

BOOL DeleteFileA(LPCSTR fileName);
// Fails with ERROR_ALREADY_EXISTS when the new name exists, unless it names the
// same entry (a change of letter case only).
BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);
BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
// FILE_ATTRIBUTE_DIRECTORY for folders; FILE_ATTRIBUTE_READONLY or FILE_ATTRIBUTE_NORMAL for files.
DWORD GetFileAttributesA(LPCSTR fileName);
// Only FILE_ATTRIBUTE_READONLY has an effect, and only on files.
BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes);

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES attributes);
BOOL RemoveDirectoryA(LPCSTR pathName);

// Folder searches: the last component is a pattern with * and ? (letter case
// ignored). The entries "." and ".." are not listed; the others come in
// case-insensitive name order, as found when the search began.
HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData);
BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData);
BOOL FindClose(HANDLE findFile);

// Null names the current directory.
BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);

// The current directory is the layer's own (the host process's is never
// changed); it starts as the data root. Get returns the length written, or
// the size needed (with the terminator) when the buffer is too small.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR pathName);
// The temp folder with a trailing separator; lengths as for GetCurrentDirectoryA.
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);
