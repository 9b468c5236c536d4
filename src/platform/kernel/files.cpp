// Open files: CreateFileA and the operations on an open file's handle.
#include "platform/kernel/files.h"

#include "platform/kernel/file_faults.h"
#include "platform/kernel/file_to_read.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/path_resolver.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

namespace {

struct FileFault {
    std::atomic<int> times{0};
    std::atomic<DWORD> error{NO_ERROR};
};
FileFault g_fileFaults[PLATFORM_FILE_CALL_COUNT];

// The error a test queued for this call, or NO_ERROR.
DWORD takeFileFault(PLATFORM_FileCall call) {
    FileFault& fault = g_fileFaults[call];
    int times = fault.times.load(std::memory_order_acquire);
    while (times > 0) {
        if (fault.times.compare_exchange_weak(times, times - 1, std::memory_order_acq_rel)) return fault.error.load();
    }
    return NO_ERROR;
}

class FileObject final : public KernelObject {
public:
    FileObject(int descriptor, bool read, bool write, bool directory)
        : KernelObject(KernelObjectKind::File),
          fd(descriptor),
          canRead(read),
          canWrite(write),
          isDirectory(directory) {}
    ~FileObject() override {
        if (fd >= 0) close(fd);
        if (!deleteOnClose.empty()) unlink(deleteOnClose.c_str());
    }

    bool release() override {
        if (fd < 0) return true;
        const DWORD fault = canWrite ? takeFileFault(PLATFORM_FILE_CLOSE) : NO_ERROR;
        // EINTR still closes the descriptor on Linux; the data is not known to be lost.
        bool closed = close(fd) == 0 || errno == EINTR;
        const DWORD error = closed ? NO_ERROR : PLATFORM_errorFromErrno(errno);
        fd = -1;
        if (!deleteOnClose.empty()) unlink(deleteOnClose.c_str());
        deleteOnClose.clear();
        if (fault != NO_ERROR) {
            SetLastError(fault);
            return false;
        }
        if (!closed) SetLastError(error);
        return closed;
    }

    int fd;
    const bool canRead;
    const bool canWrite;
    const bool isDirectory;
    PlatformString deleteOnClose;
};

constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;

HANDLE failHandle(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

std::shared_ptr<FileObject> openFile(HANDLE file) {
    return HANDLETABLE_getAs<FileObject>(file, KernelObjectKind::File);
}

// The new position for a move, or -1 with the error set.
int64_t seekTarget(const FileObject& file, int64_t distance, DWORD moveMethod) {
    int64_t base = 0;
    if (moveMethod == FILE_CURRENT) {
        base = lseek(file.fd, 0, SEEK_CUR);
    } else if (moveMethod == FILE_END) {
        struct stat st;
        base = fstat(file.fd, &st) == 0 ? st.st_size : -1;
    } else if (moveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (base < 0) {
        SetLastError(PLATFORM_errorFromErrno(errno));
        return -1;
    }
    if ((distance < 0 && base + distance < 0) || (distance > 0 && base > INT64_MAX - distance)) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return -1;
    }
    return base + distance;
}

constexpr int kNotARegularFile = -2;

// The end of a draft's name whose writer holds no lock on it.
constexpr const char* kUnlockedDraftEnd = "-unlocked";

// The paths said so far. Never destroyed: a file may be opened while the process exits.
struct SaidPaths {
    std::mutex lock;
    PlatformVector<PlatformString> paths;
};
SaidPaths& saidPaths() {
    static SaidPaths* s_said = new (std::malloc(sizeof(SaidPaths))) SaidPaths();
    return *s_said;
}

// Whether the path is new to the list; then it is on it.
bool firstSaying(const PlatformString& hostPath) {
    constexpr size_t kMostRemembered = 64;
    SaidPaths& said = saidPaths();
    std::lock_guard<std::mutex> hold(said.lock);
    if (std::find(said.paths.begin(), said.paths.end(), hostPath) != said.paths.end()) return false;
    if (said.paths.size() < kMostRemembered) said.paths.push_back(hostPath);
    return true;
}

// Said once for each path: the readers that find no file there take their defaults, or say only
// that they found nothing, and a FIFO, a folder or a link to nothing in a file's place would go
// unnoticed.
void sayCannotBe(const PlatformString& hostPath, bool writing, const char* reason) {
    if (!firstSaying(hostPath)) return;
    std::fprintf(stderr, "files: %s cannot be %s: %s\n", hostPath.c_str(), writing ? "written" : "read", reason);
}

void sayNotARegularFile(const PlatformString& hostPath, bool writing) {
    sayCannotBe(hostPath, writing, PLATFORM_hostFileProblem(ENOTSUP));
}

// Every open of a file that is there: its kind is read from the open descriptor, so no name
// swapped in after the look at the path gets past it. Without O_NONBLOCK the open of a FIFO
// waits for its other end, and the run would hang without a word; a device would be read as an
// empty or endless file. The descriptor, -1 with errno, or kNotARegularFile.
int openRegularFile(const char* hostPath, int flags) {
    const int fd = open(hostPath, flags | O_CLOEXEC | O_NONBLOCK);
    // A FIFO that nobody reads refuses a writer at once.
    if (fd < 0) return errno == ENXIO ? kNotARegularFile : -1;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return kNotARegularFile;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status != -1) (void)fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE) {
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) {
        return failHandle(ERROR_INVALID_PARAMETER);
    }
    const bool wantRead = (desiredAccess & kReadAccess) != 0;
    const bool wantWrite = (desiredAccess & kWriteAccess) != 0;
    const bool truncate = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    if (creationDisposition == TRUNCATE_EXISTING && !wantWrite) return failHandle(ERROR_INVALID_PARAMETER);

    bool mustExist = creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING;
    ResolvedPath path;
    DWORD error =
        PLATFORM_resolvePath(fileName, mustExist ? PathLeafMode::MustExist : PathLeafMode::MayBeMissing, &path);
    if (error != ERROR_SUCCESS) return failHandle(error);

    int fd;
    bool directory = false;
    if (path.exists) {
        if (creationDisposition == CREATE_NEW) return failHandle(ERROR_FILE_EXISTS);
        if (path.isDirectory) {
            if ((flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0 || wantWrite || truncate) {
                return failHandle(ERROR_ACCESS_DENIED);
            }
            fd = open(path.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            directory = true;
        } else {
            if (path.isReadOnly && (wantWrite || truncate)) return failHandle(ERROR_ACCESS_DENIED);
            fd = openRegularFile(path.host.c_str(),
                                 (wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY) | (truncate ? O_TRUNC : 0));
            if (fd == kNotARegularFile) {
                sayNotARegularFile(path.host, wantWrite || truncate);
                return failHandle(ERROR_ACCESS_DENIED);
            }
        }
    } else {
        if (const DWORD fault = takeFileFault(PLATFORM_FILE_CREATE); fault != NO_ERROR) return failHandle(fault);
        int flags = O_CLOEXEC | O_CREAT | O_EXCL | (wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY);
        mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        fd = open(path.host.c_str(), flags, mode);
        if (fd < 0 && errno == EEXIST) return failHandle(ERROR_FILE_EXISTS);
    }
    if (fd < 0) return failHandle(PLATFORM_errorFromErrno(errno));

    auto object = PLATFORM_makeShared<FileObject>(fd, wantRead, wantWrite, directory);
    if ((flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0 && !directory) object->deleteOnClose = path.host;
    HANDLE handle = HANDLETABLE_add(object);
    if (!handle) return INVALID_HANDLE_VALUE;
    if (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS) {
        SetLastError(path.exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    if (bytesRead) *bytesRead = 0;
    std::shared_ptr<FileObject> object = openFile(file);
    if (!object) return FALSE;
    if (overlapped || (!buffer && bytesToRead > 0)) return PLATFORM_failWith(ERROR_INVALID_PARAMETER);
    if (object->isDirectory || !object->canRead) return PLATFORM_failWith(ERROR_ACCESS_DENIED);
    DWORD total = 0;
    while (total < bytesToRead) {
        ssize_t got = read(object->fd, static_cast<char*>(buffer) + total, bytesToRead - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (bytesRead) *bytesRead = total;
            return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
        }
        if (got == 0) break;
        total += static_cast<DWORD>(got);
    }
    if (bytesRead) *bytesRead = total;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    std::shared_ptr<FileObject> object = openFile(file);
    if (!object) return FALSE;
    if (overlapped || (!buffer && bytesToWrite > 0)) return PLATFORM_failWith(ERROR_INVALID_PARAMETER);
    if (object->isDirectory || !object->canWrite) return PLATFORM_failWith(ERROR_ACCESS_DENIED);
    size_t total = 0;
    const int failure = PLATFORM_writeWhole(object->fd, buffer, bytesToWrite, &total);
    if (bytesWritten) *bytesWritten = static_cast<DWORD>(total);
    return failure == 0 ? TRUE : PLATFORM_failWith(PLATFORM_errorFromErrno(failure));
}

int PLATFORM_writeWhole(int fd, const void* data, size_t size, size_t* written) {
    size_t total = 0;
    int failure = 0;
    while (total < size) {
        const ssize_t put = ::write(fd, static_cast<const char*>(data) + total, size - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            failure = put == 0 ? ENOSPC : errno;
            break;
        }
        total += static_cast<size_t>(put);
    }
    if (written) *written = total;
    return failure;
}

namespace {

// A link is followed: the file it names is the one replaced, and the link stays a link.
int hostFileTarget(const char* hostPath, std::string* target) {
    struct stat status {};
    *target = hostPath;
    if (lstat(hostPath, &status) == 0 && S_ISLNK(status.st_mode)) {
        char* real = realpath(hostPath, nullptr);
        if (real == nullptr) return errno;
        *target = real;
        std::free(real);
    }
    if (stat(target->c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return EISDIR;
        // A device or a FIFO is no file to replace: a write to it cannot be taken back, and a
        // FIFO nobody reads would hold the run at its end.
        if (!S_ISREG(status.st_mode)) return ENOTSUP;
        return 0;
    }
    return errno == ENOENT ? 0 : errno;
}

// A decimal number as std::to_string writes it: digits only, no sign, blank or leading zero.
bool isWrittenNumber(std::string_view text) {
    if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1)) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a draft's writer still holds it. Every writer holds an exclusive lock on its open draft
// until the draft has its name or is removed; the kernel drops the lock when the writer ends, in
// whatever pid namespace it ran, and a shared folder's server keeps it for a writer on another
// machine. A draft whose lock cannot be asked about is taken for a live one; one that no writer
// holds is removed.
void removeUnheldDraft(const std::string& path) {
    // Only a regular file is opened to be asked: the open of a device node may act on the device.
    struct stat standing {};
    if (lstat(path.c_str(), &standing) != 0 || !S_ISREG(standing.st_mode)) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {};
    bool held = fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0;
    // The name must still stand for the file locked: a writer may have given it its own name.
    struct stat named {};
    if (!held && (lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev))
        held = true;
    // Removed while locked: a writer that takes the lock after this finds its draft gone.
    if (!held) ::unlink(path.c_str());
    ::close(fd);
}

// The drafts of this target that a run killed during its save left: "<name>.new-PID-N", as this
// layer writes them, a regular file whose writer holds no lock on it and whose process number no
// process here has. A draft of a run still going (two games on one user folder, one of them in
// a container) is its own writer's to finish or remove, and stays.
void removeDraftsOfEndedRuns(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".new-";
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        const size_t dash = rest.find('-');
        if (dash == std::string_view::npos) continue;
        const std::string_view pidText = rest.substr(0, dash);
        if (!isWrittenNumber(pidText) || !isWrittenNumber(rest.substr(dash + 1))) continue;
        const unsigned long pid = std::strtoul(std::string(pidText).c_str(), nullptr, 10);
        if (pid == 0 || pid > 0x7FFFFFFFul) continue;
        if (static_cast<pid_t>(pid) == self || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        removeUnheldDraft(folder + "/" + std::string(name));
    }
    closedir(listing);
}

// Whether the writer's lock on its draft keeps others off it: taken, and refused to a second open
// of the same file (a file system whose locks do nothing grants both).
bool lockDraft(int fd, const std::string& path) {
    int locked = 0;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) return false;
    const int other = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (other < 0) return true;
    const bool excluded = flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(other);
    return excluded;
}

// A new file beside the target, under a name no other writer takes, locked for as long as it is
// a draft: the target itself is touched only by the rename of a whole file. The mode is the old
// file's, or a new file's under the umask.
int openBeside(const std::string& target, std::string* beside) {
    static std::atomic<unsigned> s_next{0};
    struct stat old {};
    const bool replacing = stat(target.c_str(), &old) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *beside = target + ".new-" + std::to_string(getpid()) + "-" + std::to_string(s_next++);
        const int fd = ::open(beside->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) return -errno;
            continue;
        }
        // Until the lock is taken another game could take the new draft for an ended run's and
        // remove it: one removed meanwhile has no link left, and another name is tried.
        const bool locked = lockDraft(fd, *beside);
        struct stat made {};
        if (fstat(fd, &made) == 0 && made.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        // A draft no lock holds (a file system or a sandbox without locks) is moved to a name the
        // clearing never takes: another game, whose process numbers do not show this one, would
        // remove it while it is written. Moved from under this writer meanwhile, another is made.
        if (!locked) {
            const std::string unlocked = *beside + kUnlockedDraftEnd;
            int moved = renameat2(AT_FDCWD, beside->c_str(), AT_FDCWD, unlocked.c_str(), RENAME_NOREPLACE);
            if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) &&
                (moved = ::link(beside->c_str(), unlocked.c_str())) == 0)
                ::unlink(beside->c_str());
            if (moved != 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(beside->c_str());
                if (error == ENOENT || error == EEXIST) continue;
                return -error;
            }
            *beside = unlocked;
        }
        if (replacing) (void)fchmod(fd, old.st_mode & 07777);
        return fd;
    }
    return -EEXIST;
}

}  // namespace

int PLATFORM_checkHostFileTarget(const char* hostPath) {
    if (hostPath == nullptr) return EINVAL;
    std::string target;
    if (const int problem = hostFileTarget(hostPath, &target); problem != 0) return problem;
    struct stat status {};
    if (stat(target.c_str(), &status) == 0 && access(target.c_str(), W_OK) != 0) return errno;
    std::string beside;
    const int fd = openBeside(target, &beside);
    if (fd < 0) return -fd;
    ::close(fd);
    ::unlink(beside.c_str());
    return 0;
}

namespace {

// The real path a writer of this host path would write: the file's own through its links, or,
// where nothing stands yet, its folder's real path and its name. "" when its folder is not there.
std::string writtenHostPath(const char* hostPath) {
    if (char* real = realpath(hostPath, nullptr); real != nullptr) {
        std::string path = real;
        std::free(real);
        return path;
    }
    const std::string path = hostPath;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string written = real;
    std::free(real);
    if (written != "/") written += '/';
    written += slash == std::string::npos ? path : path.substr(slash + 1);
    return written;
}

}  // namespace

bool PLATFORM_sameHostFile(const char* a, const char* b) {
    if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0') return false;
    struct stat first {};
    struct stat second {};
    if (stat(a, &first) == 0 && stat(b, &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    const std::string left = writtenHostPath(a);
    return !left.empty() && left == writtenHostPath(b);
}

bool PLATFORM_hostFileInside(const char* hostPath, const char* folder) {
    if (hostPath == nullptr || folder == nullptr || *hostPath == '\0' || *folder == '\0') return false;
    const std::string written = writtenHostPath(hostPath);
    char* real = realpath(folder, nullptr);
    if (real == nullptr || written.empty()) {
        std::free(real);
        return false;
    }
    std::string inside = real;
    std::free(real);
    if (inside != "/") inside += '/';
    return written.starts_with(inside);
}

const char* PLATFORM_hostFileProblem(int problem) {
    if (problem == EISDIR) return "it is a folder";
    if (problem == ENOTSUP) return "it is not a regular file";
    return std::strerror(problem);
}

const char* PLATFORM_hostReadProblem(const char* hostPath, int openErrno) {
    struct stat status {};
    if (hostPath != nullptr && lstat(hostPath, &status) == 0 && S_ISLNK(status.st_mode)) {
        if (openErrno == ENOENT) return "it is a link that leads nowhere";
        if (openErrno == ELOOP) return "it is a link that leads round in a loop";
    }
    if (hostPath != nullptr && openErrno != EACCES && stat(hostPath, &status) == 0) {
        if (S_ISDIR(status.st_mode)) return PLATFORM_hostFileProblem(EISDIR);
        if (!S_ISREG(status.st_mode)) return PLATFORM_hostFileProblem(ENOTSUP);
    }
    return std::strerror(openErrno);
}

std::string PLATFORM_fileReadProblem(const char* path) {
    ResolvedPath resolved;
    const DWORD error = PLATFORM_resolvePath(path, PathLeafMode::MayBeMissing, &resolved);
    // A folder on the way that is missing leaves nothing at the name either.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "";
    struct stat status {};
    // A link the resolver refuses, with its own reason: one out of the game's folders is no
    // missing file, nor a want of rights.
    if (error != ERROR_SUCCESS && resolved.refusedLink != 0) {
        if (resolved.refusedLink == EXDEV) return "it is a link out of the game's folders";
        return PLATFORM_hostReadProblem(resolved.host.c_str(), resolved.refusedLink);
    }
    // The resolver refuses a link whose target it cannot follow; a host path says why.
    if (error != ERROR_SUCCESS && path != nullptr && lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return PLATFORM_hostReadProblem(path, errno);
        ::close(fd);
    }
    if (error != ERROR_SUCCESS) return std::strerror(PLATFORM_errnoFromError(error));
    if (lstat(resolved.host.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "" : std::strerror(errno);
    const int fd = ::open(resolved.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return PLATFORM_hostReadProblem(resolved.host.c_str(), errno);
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const bool folder = !regular && S_ISDIR(status.st_mode);
    ::close(fd);
    if (regular) return "";
    return PLATFORM_hostFileProblem(folder ? EISDIR : ENOTSUP);
}

int PLATFORM_beginHostFile(const char* hostPath, PLATFORM_HostFileDraft* draft) {
    *draft = PLATFORM_HostFileDraft{};
    if (hostPath == nullptr) return EINVAL;
    if (const int problem = hostFileTarget(hostPath, &draft->target); problem != 0) return problem;
    if (const DWORD fault = takeFileFault(PLATFORM_FILE_CREATE); fault != NO_ERROR)
        return PLATFORM_errnoFromError(fault);
    removeDraftsOfEndedRuns(draft->target);
    const int fd = openBeside(draft->target, &draft->beside);
    if (fd < 0) {
        draft->beside.clear();
        return -fd;
    }
    draft->fd = fd;
    return 0;
}

void PLATFORM_writeHostFile(PLATFORM_HostFileDraft* draft, const void* data, size_t size) {
    if (draft->fd < 0 || draft->failure != 0 || size == 0) return;
    draft->failure = PLATFORM_writeWhole(draft->fd, data, size, nullptr);
}

namespace {

// Gives a new name to a whole file, unless something stands there: 0, EEXIST, or the errno.
int takeFreeName(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // A file system that cannot rename so: a second link is made only where no name stands.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

int finishDraft(PLATFORM_HostFileDraft* draft, bool onlyIfFree) {
    if (draft->fd < 0) return draft->failure != 0 ? draft->failure : EBADF;
    int failure = draft->failure;
    // On the disk before it takes the name: a crash after the rename must not leave an empty file.
    if (failure == 0) {
        if (const DWORD fault = takeFileFault(PLATFORM_FILE_FLUSH); fault != NO_ERROR)
            failure = PLATFORM_errnoFromError(fault);
        else if (fsync(draft->fd) != 0 && errno != EINVAL)
            failure = errno;
    }
    // The close reports what a network or delayed-allocation file system kept back. A second
    // descriptor keeps the draft's lock until it has its name or is removed.
    const int lockKeeper = fcntl(draft->fd, F_DUPFD_CLOEXEC, 0);
    const DWORD closeFault = takeFileFault(PLATFORM_FILE_CLOSE);
    if (::close(draft->fd) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
    draft->fd = -1;
    if (closeFault != NO_ERROR && failure == 0) failure = PLATFORM_errnoFromError(closeFault);
    // A log written through a whole run: what stands at the path now is looked at again, so that
    // a device or a FIFO put there meanwhile is not renamed away.
    if (failure == 0 && !onlyIfFree) {
        std::string target;
        failure = hostFileTarget(draft->target.c_str(), &target);
    }
    if (failure == 0 && onlyIfFree) failure = takeFreeName(draft->beside, draft->target);
    if (failure == 0 && !onlyIfFree && ::rename(draft->beside.c_str(), draft->target.c_str()) != 0) failure = errno;
    // Only the file this draft made is removed: whatever stood at the target stays as it was.
    if (failure != 0) ::unlink(draft->beside.c_str());
    if (lockKeeper >= 0) ::close(lockKeeper);
    draft->beside.clear();
    draft->failure = failure;
    if (failure != 0) return failure;
    // The new name itself outlasts a crash.
    const size_t slash = draft->target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : draft->target.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)fsync(folderFd);
        ::close(folderFd);
    }
    return 0;
}

}  // namespace

int PLATFORM_finishHostFile(PLATFORM_HostFileDraft* draft) {
    return finishDraft(draft, false);
}

int PLATFORM_finishNewHostFile(PLATFORM_HostFileDraft* draft) {
    return finishDraft(draft, true);
}

int PLATFORM_beginFile(const char* path, PLATFORM_HostFileDraft* draft) {
    *draft = PLATFORM_HostFileDraft{};
    ResolvedPath resolved;
    const DWORD error = PLATFORM_resolvePath(path, PathLeafMode::MayBeMissing, &resolved);
    if (error != ERROR_SUCCESS) return PLATFORM_errnoFromError(error);
    return PLATFORM_beginHostFile(resolved.host.c_str(), draft);
}

int PLATFORM_saveHostFile(const char* hostPath, const PLATFORM_FilePiece* pieces, size_t count) {
    PLATFORM_HostFileDraft draft;
    if (const int problem = PLATFORM_beginHostFile(hostPath, &draft); problem != 0) return problem;
    for (size_t i = 0; i < count; ++i) PLATFORM_writeHostFile(&draft, pieces[i].data, pieces[i].size);
    return PLATFORM_finishHostFile(&draft);
}

int PLATFORM_saveFile(const char* path, const PLATFORM_FilePiece* pieces, size_t count) {
    ResolvedPath resolved;
    const DWORD error = PLATFORM_resolvePath(path, PathLeafMode::MayBeMissing, &resolved);
    if (error != ERROR_SUCCESS) return PLATFORM_errnoFromError(error);
    return PLATFORM_saveHostFile(resolved.host.c_str(), pieces, count);
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    std::shared_ptr<FileObject> object = openFile(file);
    if (!object) return INVALID_SET_FILE_POINTER;
    int64_t move = distanceHigh
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
    int64_t target = seekTarget(*object, move, moveMethod);
    if (target < 0) return INVALID_SET_FILE_POINTER;
    if (!distanceHigh && target > 0xFFFFFFFEll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(object->fd, target, SEEK_SET) < 0) {
        SetLastError(PLATFORM_errorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(target >> 32);
    DWORD low = static_cast<DWORD>(target & 0xFFFFFFFFu);
    // The low half may legitimately equal INVALID_SET_FILE_POINTER; callers then read the error.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
    return low;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod) {
    std::shared_ptr<FileObject> object = openFile(file);
    if (!object) return FALSE;
    int64_t target = seekTarget(*object, distance.QuadPart, moveMethod);
    if (target < 0) return FALSE;
    if (lseek(object->fd, target, SEEK_SET) < 0) return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
    if (newPosition) newPosition->QuadPart = target;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
    DWORD low = static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
    if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
    return low;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
    std::shared_ptr<FileObject> object = openFile(file);
    if (!object) return FALSE;
    if (!fileSize) return PLATFORM_failWith(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (fstat(object->fd, &st) != 0) return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
    fileSize->QuadPart = object->isDirectory ? 0 : st.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    std::shared_ptr<FileObject> object = openFile(file);
    if (!object) return FALSE;
    if (object->isDirectory || !object->canWrite) return PLATFORM_failWith(ERROR_ACCESS_DENIED);
    off_t position = lseek(object->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(object->fd, position) != 0) return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    std::shared_ptr<FileObject> object = openFile(file);
    if (!object) return FALSE;
    if (!object->canWrite) return PLATFORM_failWith(ERROR_ACCESS_DENIED);
    if (const DWORD fault = takeFileFault(PLATFORM_FILE_FLUSH); fault != NO_ERROR) return PLATFORM_failWith(fault);
    if (fsync(object->fd) != 0) return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
    return TRUE;
}

PLATFORM_FileToRead PLATFORM_lookAtFileToRead(const char* path) {
    ResolvedPath resolved;
    const DWORD error = PLATFORM_resolvePath(path, PathLeafMode::MustExist, &resolved);
    if (error != ERROR_SUCCESS) {
        if (resolved.refusedLink == 0) return PLATFORM_FILE_TO_READ_MISSING;
        const char* reason = resolved.refusedLink == ENOENT  ? "it is a link to nothing"
                             : resolved.refusedLink == ELOOP ? "it is a link loop"
                             : resolved.refusedLink == EXDEV ? "it is a link out of the game's folders"
                                                             : std::strerror(resolved.refusedLink);
        sayCannotBe(resolved.host, false, reason);
        // A link out of the folders is refused by design, as no file: the game runs without it,
        // as it always has, and is told why.
        return resolved.refusedLink == EXDEV ? PLATFORM_FILE_TO_READ_MISSING : PLATFORM_FILE_TO_READ_UNREADABLE;
    }
    if (resolved.isDirectory) {
        sayCannotBe(resolved.host, false, PLATFORM_hostFileProblem(EISDIR));
        return PLATFORM_FILE_TO_READ_FOLDER;
    }
    // A device is never opened to be looked at: its open may act (a tape rewinds).
    struct stat status {};
    if (stat(resolved.host.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        sayCannotBe(resolved.host, false, PLATFORM_hostFileProblem(ENOTSUP));
        return PLATFORM_FILE_TO_READ_UNREADABLE;
    }
    // The rights from an open that never waits: a file the user may not read is no file to read,
    // whoever else could.
    const int fd = openRegularFile(resolved.host.c_str(), O_RDONLY);
    if (fd >= 0) {
        close(fd);
        return PLATFORM_FILE_TO_READ_READABLE;
    }
    if (fd != kNotARegularFile && errno == ENOENT) return PLATFORM_FILE_TO_READ_MISSING;
    sayCannotBe(resolved.host, false,
                fd == kNotARegularFile ? PLATFORM_hostFileProblem(ENOTSUP) : std::strerror(errno));
    return PLATFORM_FILE_TO_READ_UNREADABLE;
}

void PLATFORM_callerSaysWhyNot(const char* path) {
    ResolvedPath resolved;
    if (path == nullptr) return;
    PLATFORM_resolvePath(path, PathLeafMode::MayBeMissing, &resolved);
    if (!resolved.host.empty()) firstSaying(resolved.host);
}

void PLATFORM_failFileCall(PLATFORM_FileCall call, DWORD error, int times) {
    if (call < 0 || call >= PLATFORM_FILE_CALL_COUNT) return;
    g_fileFaults[call].error.store(error);
    g_fileFaults[call].times.store(times > 0 ? times : 0, std::memory_order_release);
}

void PLATFORM_clearFileFaults() {
    for (FileFault& fault : g_fileFaults) fault.times.store(0, std::memory_order_release);
}
