// Every file a level run opens from the data tree, put out of reach as a folder, a link to nothing
// or a link loop in a copy of the tree, is named once by the run with its path and reason, and no
// other file is blamed for it. The files are those the run itself opens, seen through inotify on
// the copy, so that a file the game starts to read is tried without a list kept by hand.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

enum class UnreadableKind { Folder, LinkToNothing, LinkLoop };
constexpr UnreadableKind kUnreadableKinds[] = {UnreadableKind::Folder, UnreadableKind::LinkToNothing,
                                               UnreadableKind::LinkLoop};

const char* reasonOf(UnreadableKind kind) {
    switch (kind) {
        case UnreadableKind::Folder: return "it is a folder";
        case UnreadableKind::LinkToNothing: return "it is a link to nothing";
        case UnreadableKind::LinkLoop: return "it is a link loop";
    }
    return "";
}

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The files opened under a folder while it watches, as paths relative to it.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& root) : root_(root), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0) return;
        watch(root);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_directory() && !entry.is_symlink()) watch(entry.path());
        }
        reader_ = std::thread([this] {
            while (!stop_.load()) drain(100);
            drain(0);
        });
    }
    ~OpenWatch() { finish(); }

    bool works() const { return fd_ >= 0; }
    bool overflowed() const { return overflowed_; }

    std::set<std::string> finish() {
        if (reader_.joinable()) {
            stop_.store(true);
            reader_.join();
        }
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return opened_;
    }

private:
    void watch(const fs::path& folder) {
        const int wd = inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
        if (wd >= 0) folders_[wd] = fs::relative(folder, root_).string();
    }

    void drain(int waitMilliseconds) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, waitMilliseconds) <= 0) return;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) overflowed_ = true;
                if ((event->mask & IN_ISDIR) != 0 || event->len == 0) continue;
                const auto folder = folders_.find(event->wd);
                if (folder == folders_.end()) continue;
                const fs::path file =
                    folder->second == "." ? fs::path(event->name) : folder->second / fs::path(event->name);
                opened_.insert(file.string());
            }
        }
    }

    fs::path root_;
    int fd_;
    std::map<int, std::string> folders_;
    std::set<std::string> opened_;
    bool overflowed_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// The runs are shared out over the shards, which ctest runs side by side. By default each file
// is tried as one kind, the kinds taken in turn down the list, so that every file and every kind
// is tried; VANTREL_EVERY_UNREADABLE_KIND=1 tries every file as every kind. A sanitized build
// runs each third row of that.
constexpr int kShards = 24;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kRowStride = 3;
#else
constexpr size_t kRowStride = 1;
#endif

class UnreadableTreeFile : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_directory(VANTREL_SAMPLE_TREE)) << VANTREL_SAMPLE_TREE << " was not built";
        fs::copy(VANTREL_SAMPLE_TREE, base_ / "copy", fs::copy_options::recursive);
        fs::create_directories(base_ / "user");
    }

    int runGame(std::string* output) const {
        fs::remove_all(base_ / "user");
        fs::create_directories(base_ / "user");
        std::ostringstream command;
        command << "cd '" << base_.string() << "' && env VANTREL_BACKEND=headless VANTREL_RASTER_THREADS=1 "
                << "VANTREL_DATA_DIR='" << (base_ / "no-such-tree").string() << "' VANTREL_USER_DIR='"
                << (base_ / "user").string() << "' timeout -s KILL 300 '" << VANTREL_GAME
                << "' data=copy level=places/sample/s01 frames=50 width=400,height=300";
        return test_support::runCommand(command.str(), base_ / "run.log", output);
    }

    test_support::TempFolder temp_;
    const fs::path& base_ = temp_.path();
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_P(UnreadableTreeFile, IsNamedOnceWithItsReasonAndNoOtherFileIsBlamed) {
    OpenWatch watch(base_ / "copy");
    ASSERT_TRUE(watch.works()) << "inotify cannot watch the copy";
    std::string plain;
    ASSERT_EQ(runGame(&plain), 0) << plain;
    const std::set<std::string> openedSet = watch.finish();
    ASSERT_FALSE(watch.overflowed()) << "more opens than inotify's queue holds";
    const std::vector<std::string> opened(openedSet.begin(), openedSet.end());
    // The level's own files, the global ones and the archives at least.
    ASSERT_GE(opened.size(), 20u);
    for (const char* must :
         {"KVT.MFS", "settings.ini", "places/sample/s01/setup.ini", "places/sample/s01/entities.ini"}) {
        EXPECT_TRUE(openedSet.count(must)) << must;
    }
    const std::vector<std::string> plainLines = linesOf(plain);
    const std::set<std::string> plainSet(plainLines.begin(), plainLines.end());
    const bool everyKind = std::getenv("VANTREL_EVERY_UNREADABLE_KIND") != nullptr &&
                           std::string(std::getenv("VANTREL_EVERY_UNREADABLE_KIND")) == "1";

    size_t row = 0;
    for (size_t i = 0; i < opened.size(); ++i) {
        for (size_t k = 0; k < std::size(kUnreadableKinds); ++k) {
            if (!everyKind && k != i % std::size(kUnreadableKinds)) continue;
            const size_t thisRow = row++;
            if (thisRow % kRowStride != 0 || static_cast<int>((thisRow / kRowStride) % kShards) != GetParam()) continue;
            const std::string& name = opened[i];
            const UnreadableKind kind = kUnreadableKinds[k];
            SCOPED_TRACE(name + ": " + reasonOf(kind));
            const fs::path file = base_ / "copy" / name;
            const fs::path aside = base_ / "aside";
            fs::rename(file, aside);
            if (kind == UnreadableKind::Folder) fs::create_directory(file);
            if (kind == UnreadableKind::LinkToNothing) fs::create_symlink(file.filename().string() + ".gone", file);
            if (kind == UnreadableKind::LinkLoop) fs::create_symlink(file.filename(), file);

            std::string output;
            const int status = runGame(&output);
            EXPECT_NE(status, 128 + 9) << "the run was killed after five minutes\n" << output;
            EXPECT_LT(status, 128) << output;
            const std::string said = "files: " + file.string() + " cannot be read: " + reasonOf(kind) + "\n";
            const size_t first = output.find(said);
            EXPECT_NE(first, std::string::npos) << output;
            EXPECT_EQ(first, output.rfind(said)) << "named once\n" << output;
            // An archive or the settings cannot be done without: the run stops there, naming it.
            if (name.ends_with(".MFS") && name.find('/') == std::string::npos) {
                EXPECT_EQ(status, 1) << output;
                EXPECT_NE(output.find(name + ": the archive cannot be read"), std::string::npos) << output;
            }
            if (name == "settings.ini") {
                EXPECT_EQ(status, 1) << output;
                EXPECT_NE(output.find("settings.ini: the file cannot be read"), std::string::npos) << output;
            }
            // Nor the level's own set-up file: run on, the level would have no sections and no
            // furniture. A folder there is no set-up file at all: the level is not in the tree.
            if (name == "places/sample/s01/setup.ini") {
                EXPECT_EQ(status, 1) << output;
                EXPECT_NE(
                    output.find(kind == UnreadableKind::Folder ? "level 'places/sample/s01' is not in the data tree"
                                                               : "setup.ini: the level's set-up file cannot be read"),
                    std::string::npos)
                    << output;
            }
            // A line the plain run has not may cite another file the run opens as the place of a
            // reference to this one (entities.ini's line of a model this file held), but never
            // blames another for what it lacks: a line that names another file, and not this
            // one, says of it nothing that is said of a file that is missing or cannot be read.
            const std::string own = lowerCased(fs::path(name).filename().string());
            const auto namesWhole = [](const std::string& low, const std::string& word) {
                const auto nameChar = [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                };
                for (size_t at = low.find(word); at != std::string::npos; at = low.find(word, at + 1)) {
                    if ((at == 0 || !nameChar(low[at - 1])) &&
                        (at + word.size() == low.size() || !nameChar(low[at + word.size()])))
                        return true;
                }
                return false;
            };
            for (const std::string& line : linesOf(output)) {
                if (plainSet.count(line) != 0) continue;
                const std::string low = lowerCased(line);
                if (low.find(lowerCased(name)) != std::string::npos || namesWhole(low, own)) continue;
                bool blames = false;
                for (const char* words :
                     {"cannot be read", "not found", "missing", "cannot be opened", "cannot be loaded"})
                    blames = blames || low.find(words) != std::string::npos;
                if (!blames) continue;
                for (const std::string& other : opened) {
                    const std::string otherName = lowerCased(fs::path(other).filename().string());
                    // A name without an extension ("setup") is a word of many lines.
                    const bool named = low.find(lowerCased(other)) != std::string::npos ||
                                       (otherName.find('.') != std::string::npos && namesWhole(low, otherName));
                    EXPECT_FALSE(named) << "blames " << other << ": " << line;
                }
            }
            fs::remove(file);
            fs::rename(aside, file);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, UnreadableTreeFile, ::testing::Range(0, kShards));

}  // namespace
