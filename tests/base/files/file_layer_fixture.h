// A fresh data tree per test (data/, user/ and temp/ under one host temp
// folder) with the environment open and the file layer started on it; helpers
// to plant files and archives made by the project's MFS writer.
#pragma once

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/files/mfs_archive.h"
#include "base/memory/memory_pool.h"
#include "lib/mfs_writer.h"
#include "platform/scratch_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class FileLayerTest : public ScratchFolders {
protected:
    void SetUp() override {
        ScratchFolders::SetUp();
        FILE_clear();  // whatever an earlier test in this process left started
        ENV_close();
        ENV_reset();
        ENV_open();
        FILE_init();
    }

    void TearDown() override {
        FILE_clear();
        ENV_close();
        ScratchFolders::TearDown();
    }

    // The start directory as the file layer spells it.
    static std::string start() { return FILE_getStartDirectory(); }

    static std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

    // Writes an archive into the data root (host path relative to it).
    void plantArchive(const std::string& relative, const std::vector<tools::MfsFile>& files,
                      tools::MfsOptions options = {}) const {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(tools::buildMfsArchive(files, options, &bytes, &error)) << error;
        writeHostFile(relative, std::string(bytes.begin(), bytes.end()));
    }

    MFS_ARCHIVE* mount(const std::string& relative, const std::vector<tools::MfsFile>& files,
                       tools::MfsOptions options = {}) const {
        plantArchive(relative, files, options);
        return MFS_open(relative.c_str());
    }

    // The whole file through FILE_load, or "<none>".
    static std::string load(const char* name) {
        size_t size = 0;
        void* data = FILE_load(name, 0, &size);
        if (data == nullptr) return "<none>";
        std::string text(static_cast<const char*>(data), size);
        MEM_freeMemory(data);
        return text;
    }
};
