// The velpack command line run in-process in a fresh folder of real files.
#pragma once
#include "tools/velpack/cli.h"
#include "tools/velpack/container.h"
#include "tools/velpack/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace velpack;
namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// velpack run in-process; terminal: its standard error is a terminal.
inline Outcome Velpack(std::vector<std::string> args, bool terminal = false) {
    std::ostringstream out;
    std::ostringstream err;
    int status = RunVelpack(args, out, err, terminal);
    return {status, out.str(), err.str()};
}

class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("velpack_test_" + std::to_string(rd()));
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string Path(const std::string& relative) const { return (root_ / fs::u8path(relative)).u8string(); }
    void Write(const std::string& relative, const Bytes& data, uint64_t time = 0x01D5000000000000ull) {
        fs::create_directories(fs::u8path(Path(relative)).parent_path());
        std::string error;
        ASSERT_TRUE(WriteFileWithTime(Path(relative), data, &time, &error)) << error;
    }
    Bytes Read(const std::string& relative) const {
        Bytes b;
        std::string error;
        EXPECT_TRUE(ReadFileBytes(Path(relative), &b, &error)) << error;
        return b;
    }
    uint64_t Time(const std::string& relative) const {
        PathInfo info;
        std::string error;
        EXPECT_TRUE(StatPath(Path(relative), &info, &error));
        return info.fileTime;
    }
    bool Exists(const std::string& relative) const { return fs::exists(fs::u8path(Path(relative))); }
    fs::path root_;
};
