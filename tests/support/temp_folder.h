// A fresh host folder for one test, removed with everything in it afterwards;
// and running a command line with its status and its output.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace test_support {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temp folder";
        path_ = std::filesystem::canonical(pattern);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Runs a shell command line with stdout and stderr going to `log`; the exit
// status (128 + the signal for a killed process) and, in *output, what it wrote.
inline int runCommand(const std::string& commandLine, const std::filesystem::path& log, std::string* output) {
    std::string command = commandLine;
    command += " >'" + log.string() + "' 2>&1";
    const int raw = std::system(command.c_str());
    std::ifstream in(log, std::ios::binary);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// The same with stdout and stderr kept apart, in `folder`/stdout.txt and
// `folder`/stderr.txt.
inline int runCommandApart(const std::string& commandLine, const std::filesystem::path& folder, std::string* out,
                           std::string* errors) {
    const std::filesystem::path outPath = folder / "stdout.txt";
    const std::filesystem::path errorPath = folder / "stderr.txt";
    const std::string command = commandLine + " >'" + outPath.string() + "' 2>'" + errorPath.string() + "'";
    const int raw = std::system(command.c_str());
    for (auto [path, text] : {std::pair{outPath, out}, std::pair{errorPath, errors}}) {
        std::ifstream in(path, std::ios::binary);
        text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace test_support
