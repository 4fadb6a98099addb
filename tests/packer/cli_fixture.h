// The velpack command line run in-process in a fresh folder of real files.
#pragma once
#include "tools/velpack/cli/cli.h"
#include "tools/velpack/payload/container_reader.h"
#include "tools/velpack/payload/container_writer.h"
#include "tools/velpack/payload/info_time.h"
#include "tools/velpack/io/files.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// velpack run in-process; terminal: its standard error is a terminal;
// readPiece: the largest piece a payload is read in (0: the usual size).
inline Outcome Velpack(std::vector<std::string> args, bool terminal = false, size_t readPiece = 0) {
    std::ostringstream out;
    std::ostringstream err;
    int status = RunVelpack(args, out, err, terminal, readPiece);
    return {status, out.str(), err.str()};
}

// Inputs that pack must refuse before writing anything.
struct Refusal {
    const char* what;
    std::vector<std::string> files; // relative paths to create
    std::vector<std::string> args;  // PATH arguments (relative)
    std::string message;            // after "velpack: error: " + root; "@" stands for the root
};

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
    // In a fresh folder: pack fails with the message, leaves its output as it
    // was and no temporary file.
    void ExpectRefused(const Refusal& k) {
        SCOPED_TRACE(k.what);
        fs::remove_all(root_);
        fs::create_directories(root_);
        Write("ok.txt", {'o'});
        for (const std::string& f : k.files) {
            Write(f, {'d'});
        }
        Write("out.bin", {'k', 'e', 'e', 'p'});
        std::vector<std::string> args = {"pack", "--payload-only", "-o", Path("out.bin"), Path("ok.txt")};
        for (const std::string& a : k.args) {
            args.push_back(Path(a));
        }
        Outcome run = Velpack(args);
        EXPECT_EQ(run.status, 1);
        std::string expected = k.message;
        size_t at = expected.find('@');
        std::replace(expected.begin(), expected.end(), '/', static_cast<char>(fs::path::preferred_separator));
        if (at != std::string::npos) {
            expected.replace(at, 1, root_.u8string());
        }
        EXPECT_EQ(run.err, "velpack: error: " + root_.u8string() + expected);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Read("out.bin"), Bytes({'k', 'e', 'e', 'p'}));
        size_t count = 0;
        for (const auto& e : fs::directory_iterator(root_)) {
            count += e.path().filename().u8string().find(".tmp") != std::string::npos;
        }
        EXPECT_EQ(count, 0u);
    }
    fs::path root_;
};
