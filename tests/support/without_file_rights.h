// A player's rights over files for the calling thread: root's overrides of file modes
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are taken out of the thread's effective set while the
// object lives and put back after, so that a file of mode 000 is one the code under test cannot
// read, as for an ordinary player. Capabilities are the thread's own: other threads keep theirs.
// A test asks `works()` first and skips, naming why, where the rights stay (a kernel or a
// sandbox that refuses the change).
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_support {

class WithoutFileRights {
public:
    WithoutFileRights() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0) {
            why_ = "the thread's capabilities cannot be read";
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        if (syscall(SYS_capset, &header_, lowered) != 0) {
            why_ = "the thread's capabilities cannot be lowered";
            return;
        }
        changed_ = true;
        // The proof: a file of mode 000 made here must refuse this thread.
        char probe[] = "/tmp/vantrel-rights-XXXXXX";
        const int made = mkstemp(probe);
        if (made < 0) {
            why_ = "no probe file can be made";
            return;
        }
        close(made);
        chmod(probe, 0);
        const int opened = open(probe, O_RDONLY | O_CLOEXEC);
        if (opened >= 0) {
            close(opened);
            why_ = "a file of mode 000 still opens for this user (the rights to override modes stay)";
        }
        unlink(probe);
    }
    ~WithoutFileRights() {
        if (changed_) syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileRights(const WithoutFileRights&) = delete;
    WithoutFileRights& operator=(const WithoutFileRights&) = delete;

    // True when a file of mode 000 cannot be read now; else why() says why not.
    bool works() const { return why_.empty(); }
    const std::string& why() const { return why_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
    std::string why_;
};

}  // namespace test_support
