/*
 * Reads a whole regular file into a byte vector or a string through one shared template. The path
 * is opened first and checked through the descriptor, so the checks and the read concern the same
 * file.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tools {

namespace {

bool refuse(std::string* error, const std::string& path, const char* what) {
    if (error) *error = path + ": " + what;
    return false;
}

bool cannotRead(std::string* error, const std::string& path, int code) {
    return refuse(error, path, ("cannot read: " + std::string(std::strerror(code))).c_str());
}

template <typename Buffer>
bool readAll(const std::string& path, Buffer* out, std::string* error) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer: the refusal below would never come.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return cannotRead(error, path, errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // close may change errno, so the code is saved first.
        const int code = errno;
        close(fd);
        return cannotRead(error, path, code);
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return refuse(error, path, "is a folder, not a file");
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return refuse(error, path, "is not a regular file");
    }
    // Non-blocking mode was needed only for the open; it is taken off again before reading.
    const int status = fcntl(fd, F_GETFL);
    if (status != -1) (void)fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    out->clear();
    // The size is fixed here: bytes appended to the file later are not read.
    out->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out->size()) {
        const ssize_t got = read(fd, out->data() + done, out->size() - done);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 means the file ended before the size found above, and errno says nothing
        // then, so it gets its own message. On either failure the buffer keeps its full size and
        // holds no complete file.
        if (got <= 0) {
            const int code = got < 0 ? errno : 0;
            close(fd);
            return code != 0 ? cannotRead(error, path, code) : refuse(error, path, "the file shrank while it was read");
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    return true;
}

}  // namespace

bool readInputFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    return readAll(path, bytes, error);
}

bool readInputText(const std::string& path, std::string* text, std::string* error) {
    return readAll(path, text, error);
}

}  // namespace tools
