// A scratch folder for DOS file tests: drive C: is root/c, and root/outside
// stands beside it for what must never be reached. The machine is fresh.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace platform {

class DosFolders : public ::testing::Test {
protected:
    std::filesystem::path root;
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / ("dostest" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "c");
        std::filesystem::create_directories(root / "outside");
        machine_start();
        std::string err;
        ASSERT_TRUE(dos_map_drive('c', (root / "c").string(), &err)) << err;
    }
    void TearDown() override {
        dos_reset();
        std::filesystem::remove_all(root);
    }
    static void put(const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string get(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

}  // namespace platform
