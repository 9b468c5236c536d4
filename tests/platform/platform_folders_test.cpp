// The folders named by the environment: a missing folder, a file or a folder
// the user cannot use is a problem named with its variable; a relative path is
// taken from the current directory and said so.
#include "platform/kernel/platform_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test starts with neither variable set, whatever the caller's environment names, and the
// caller's values come back afterwards.
class FolderEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (Saved& saved : saved_) {
            const char* value = getenv(saved.name);
            saved.set = value != nullptr;
            // Copied before the unsetenv below, which may invalidate the pointer; the flag beside
            // it keeps unset apart from empty.
            saved.value = value != nullptr ? value : "";
            unsetenv(saved.name);
        }
        fs::create_directories(base_ / "data");
        fs::create_directories(base_ / "user");
        std::ofstream(base_ / "file.txt") << "x";
    }
    void TearDown() override {
        for (const Saved& saved : saved_) {
            // A variable that was unset before is removed again, not left behind as an empty one.
            saved.set ? setenv(saved.name, saved.value.c_str(), 1) : unsetenv(saved.name);
        }
        std::error_code ignored;
        // Runs before temp_ is destroyed, so the locked folder is accessible again by then. In a
        // test that made no such folder the call fails, and the error code argument keeps that
        // from throwing.
        fs::permissions(base_ / "locked", fs::perms::owner_all, ignored);
    }
    struct Saved {
        const char* name;
        bool set = false;
        std::string value;
    };
    Saved saved_[2] = {{"VANTREL_DATA_DIR", false, ""}, {"VANTREL_USER_DIR", false, ""}};
    test_support::TempFolder temp_;
    // Refers into temp_, which must therefore stay declared above it: members are initialised in
    // the order of their declaration.
    const fs::path& base_ = temp_.path();
};

TEST_F(FolderEnvironment, EachVariableMustNameAFolderTheProgramCanUse) {
    fs::create_directories(base_ / "locked");
    fs::permissions(base_ / "locked", fs::perms::none);
    // Permission bits do not stop root, so for root the last row turns into "neither set" and
    // expects no problem.
    const bool superUser = geteuid() == 0;  // reads and writes anything: no unusable folder to test
    struct Case {
        const char* what;
        std::string data, user;
        // Looked for as a part of the message, so a row may give just its end and leave out the
        // variable and path.
        std::string problem;  // "" when good
    };
    const std::string data = (base_ / "data").string(), user = (base_ / "user").string();
    const Case cases[] = {
        {"both good", data, user, ""},
        {"neither set", "", "", ""},
        {"missing data", (base_ / "nothing").string(), user,
         "VANTREL_DATA_DIR=" + (base_ / "nothing").string() + ": no such folder"},
        {"data is a file", (base_ / "file.txt").string(), user,
         "VANTREL_DATA_DIR=" + (base_ / "file.txt").string() + ": a file, not a folder"},
        {"data below a file", (base_ / "file.txt/sub").string(), "", ": no such folder"},
        {"missing user", data, (base_ / "gone").string(),
         "VANTREL_USER_DIR=" + (base_ / "gone").string() + ": no such folder"},
        {"user is a file", "", (base_ / "file.txt").string(),
         "VANTREL_USER_DIR=" + (base_ / "file.txt").string() + ": a file, not a folder"},
        {"unreadable data", superUser ? "" : (base_ / "locked").string(), "",
         superUser ? "" : ": a folder this user cannot read"},
    };
    for (const Case& c : cases) {
        // An empty entry means that the variable is not set at all, not that it is set to "". Both
        // are put in place anew for each row, so nothing carries over from the one before.
        c.data.empty() ? unsetenv("VANTREL_DATA_DIR") : setenv("VANTREL_DATA_DIR", c.data.c_str(), 1);
        c.user.empty() ? unsetenv("VANTREL_USER_DIR") : setenv("VANTREL_USER_DIR", c.user.c_str(), 1);
        PlatformString notes;
        // Copied into a std::string so that it can be searched and printed with the expected text.
        const std::string problem(PLATFORM_checkFolderEnvironment(&notes).c_str());
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "") << c.what;
        } else {
            // On failure the whole message is printed, since the row holds only the part that was
            // looked for.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
        }
    }
}

TEST_F(FolderEnvironment, ARelativePathIsTakenFromTheCurrentDirectoryAndSaidSo) {
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process. It is changed just for the call and put
    // back before the checks, so a failing one cannot leave later tests in the scratch folder.
    fs::current_path(base_);
    setenv("VANTREL_DATA_DIR", "data", 1);
    PlatformString notes;
    const PlatformString problem = PLATFORM_checkFolderEnvironment(&notes);
    fs::current_path(before);
    // A relative path is allowed, so there is no problem to report; the remark goes into the
    // notes, with the absolute folder it came to.
    EXPECT_EQ(std::string(problem.c_str()), "");
    EXPECT_NE(std::string(notes.c_str())
                  .find("VANTREL_DATA_DIR=data: a relative path, taken from the current directory as " +
                        (base_ / "data").string()),
              std::string::npos)
        << notes.c_str();
}

}  // namespace
