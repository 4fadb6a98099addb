// Writing a container record by record: the same bytes as in memory,
// entries read while packing, and a failed read or write that stops it.
#include "tools/velpack/payload/container_writer.h"
#include "tools/velpack/payload/container_reader.h"
#include "tools/velpack/io/files.h"
#include "tools/velpack/payload/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

using namespace velpack;

namespace {

// A quick level: what is tested here is the order and the bytes around the streams.
PackOptions Quick(int threads, bool store = false) {
    PackOptions options;
    options.level = 2;
    options.threads = threads;
    options.store = store;
    return options;
}

std::vector<PackEntry> Entries() {
    std::vector<PackEntry> entries;
    for (int i = 0; i < 12; ++i) {
        PackEntry e;
        e.name = "file" + std::to_string(i) + ".txt";
        e.source = "src/" + e.name;
        e.fileTime = 0x01D0000000000000ull + static_cast<uint64_t>(i);
        // Sizes out of order, so that workers finish records ahead of their turn.
        size_t size = static_cast<size_t>((i * 7919) % 13) * 3000;
        for (size_t k = 0; k < size; ++k) {
            e.data.push_back(static_cast<uint8_t>(k % 7 == 0 ? k * i : 'a' + k % 5));
        }
        e.size = e.data.size();
        entries.push_back(e);
    }
    return entries;
}

// Reads the data from the entries' copies, the way the packer reads files;
// the entries themselves carry none.
struct Source {
    std::vector<PackEntry> full = Entries();
    std::vector<PackEntry> listed;
    std::atomic<int> loads{0};
    int failAt = -1;

    Source() {
        listed = full;
        for (PackEntry& e : listed) {
            Bytes().swap(e.data);
        }
    }
    ContainerIo Io(Bytes* out, size_t writeLimit = SIZE_MAX) {
        ContainerIo io;
        io.load = [this](size_t i, Bytes* data, std::string* error) {
            ++loads;
            if (static_cast<int>(i) == failAt) {
                *error = full[i].source + ": cannot read";
                return false;
            }
            *data = full[i].data;
            return true;
        };
        io.write = [out, writeLimit](const uint8_t* bytes, size_t size, std::string* error) {
            if (out->size() + size > writeLimit) {
                *error = "out: disk full";
                return false;
            }
            out->insert(out->end(), bytes, bytes + size);
            return true;
        };
        return io;
    }
};

TEST(WriteContainer, SameBytesAsInMemoryWhateverTheThreads) {
    Source source;
    Bytes expected;
    std::string error;
    ASSERT_TRUE(BuildContainer(source.full, Quick(1), &expected, &error)) << error;
    for (int threads : {1, 2, 5}) {
        for (bool store : {false, true}) {
            Source s;
            PackOptions options = Quick(threads, store);
            Bytes out;
            uint64_t written = 0;
            ASSERT_TRUE(WriteContainer(s.listed, options, s.Io(&out), &written, &error)) << error;
            EXPECT_EQ(written, out.size());
            EXPECT_EQ(s.loads, 12);
            if (!store) {
                EXPECT_EQ(out, expected) << threads;
            }
        }
    }
}

// A failure stops the packing with its message; what was written is a part
// that ends before the entry that failed (a file replaced at the end only
// is never left with it).
TEST(WriteContainer, FailedReadOrWriteStopsWithItsMessage) {
    Bytes whole;
    std::string error;
    Source reference;
    ASSERT_TRUE(BuildContainer(reference.full, Quick(1), &whole, &error));
    for (int threads : {1, 2}) {
        Source s;
        s.failAt = 5;
        PackOptions options = Quick(threads);
        Bytes out;
        uint64_t written = 0;
        EXPECT_FALSE(WriteContainer(s.listed, options, s.Io(&out), &written, &error));
        EXPECT_EQ(error, "src/file5.txt: cannot read");
        ASSERT_LT(out.size(), whole.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.begin()));

        Source t;
        Bytes cut;
        error.clear();
        EXPECT_FALSE(WriteContainer(t.listed, options, t.Io(&cut, whole.size() / 2), &written, &error));
        EXPECT_EQ(error, "out: disk full");
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    }
}

// Memory running out in a worker stops the packing with the file's name
// instead of ending the program.
TEST(WriteContainer, MemoryRunningOutInAWorkerIsAFailure) {
    Source s;
    Bytes out;
    ContainerIo io = s.Io(&out);
    io.load = [&](size_t i, Bytes* data, std::string*) {
        if (i == 3) {
            throw std::bad_alloc();
        }
        *data = s.full[i].data;
        return true;
    };
    uint64_t written = 0;
    std::string error;
    EXPECT_FALSE(WriteContainer(s.listed, Quick(2), io, &written, &error));
    EXPECT_EQ(error, "src/file3.txt: not enough memory to pack it");
}

// While the entry being written takes long, the other workers go on only
// as far as the data allowed ahead of it.
TEST(WriteContainer, AnEntryThatTakesLongHoldsTheRestBack) {
    const size_t size = kAheadBytesPerThread / 4; // two threads: 8 entries allowed
    std::vector<PackEntry> listed(24);
    for (size_t i = 0; i < listed.size(); ++i) {
        listed[i].name = "e" + std::to_string(i);
        listed[i].source = listed[i].name;
        listed[i].size = size;
    }
    std::mutex mutex;
    std::condition_variable loaded;
    size_t others = 0;   // entries loaded while the first one was held up
    size_t furthest = 0; // the last of them
    ContainerIo io;
    io.load = [&](size_t i, Bytes* data, std::string*) {
        std::unique_lock<std::mutex> lock(mutex);
        if (i == 0) {
            loaded.wait_for(lock, std::chrono::seconds(20), [&]() { return others >= 7; });
            // Time for the other worker to go further, if it could.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            lock.lock();
            EXPECT_EQ(others, 7u);
            EXPECT_EQ(furthest, 7u);
            others = listed.size(); // the rest is no longer counted
        } else if (others < listed.size()) {
            ++others;
            furthest = std::max(furthest, i);
            loaded.notify_all();
        }
        data->assign(size, static_cast<uint8_t>(i));
        return true;
    };
    uint64_t written = 0;
    io.write = [&](const uint8_t*, size_t bytes, std::string*) {
        written += bytes;
        return true;
    };
    PackOptions options = Quick(2, true);
    uint64_t counted = 0;
    std::string error;
    ASSERT_TRUE(WriteContainer(listed, options, io, &counted, &error)) << error;
    EXPECT_EQ(written, counted);
    EXPECT_GT(written, listed.size() * size);
}

// The writing thread takes the records in runs (up to a count or an amount
// of data, a large entry alone) and gathers small ones into few writes:
// whatever the runs and the workers, every record comes back in its place,
// the checkwords of large entries, patched last, are right, and the bytes
// are the same (the blocks of a large entry are parsed on every worker).
TEST(WriteContainer, ManyEntriesComeBackInOrderWhateverTheThreads) {
    // Empty, tiny, small, a third of a run's data, and above the blocks'
    // threshold, in an order that mixes them.
    const size_t sizes[] = {3000, 0, 350000, 10, 500000, 3000, 700, 120000};
    std::vector<PackEntry> entries;
    for (size_t i = 0; i < 80; ++i) {
        PackEntry e;
        e.name = "e" + std::to_string(i);
        e.source = e.name;
        const size_t size = sizes[(i * 3) % (sizeof sizes / sizeof sizes[0])];
        for (size_t k = 0; k < size; ++k) {
            e.data.push_back(static_cast<uint8_t>(k % 11 == 0 ? k * 7 + i : 'a' + (k + i) % 3));
        }
        e.size = e.data.size();
        entries.push_back(std::move(e));
    }
    Bytes first;
    for (int threads : {1, 2, 4, 8}) {
        PackOptions options = Quick(threads);
        options.blocksFrom = 400000;
        options.blockBytes = 16384;
        Bytes out;
        size_t writes = 0;
        ContainerIo io;
        io.write = [&](const uint8_t* bytes, size_t size, std::string*) {
            ++writes;
            out.insert(out.end(), bytes, bytes + size);
            return true;
        };
        io.patch = [&](uint64_t at, const uint8_t* bytes, size_t size, std::string*) {
            if (at + size > out.size()) {
                ADD_FAILURE() << "patched before it was written";
                return false;
            }
            std::copy(bytes, bytes + size, out.begin() + static_cast<std::ptrdiff_t>(at));
            return true;
        };
        uint64_t written = 0;
        std::string error;
        ASSERT_TRUE(WriteContainer(entries, options, io, &written, &error)) << error;
        EXPECT_EQ(written, out.size());
        EXPECT_LT(writes, entries.size());
        ContainerWalk walk(out.data(), out.size());
        RecordView record;
        size_t count = 0;
        std::string problem;
        while (walk.Next(&record, &problem) == WalkResult::kEntry) {
            ASSERT_LT(count, entries.size());
            SCOPED_TRACE(testing::Message() << threads << " threads, entry " << count);
            EXPECT_EQ(RecordName(record), entries[count].name);
            EXPECT_EQ(record.checkword, RecordCheckword(out.data() + record.offset, record.size));
            Bytes data;
            ASSERT_TRUE(DecodeRecord(record, &data, &problem)) << problem;
            EXPECT_TRUE(data == entries[count].data);
            ++count;
        }
        EXPECT_EQ(count, entries.size()) << problem;
        if (first.empty()) {
            first = out;
        }
        EXPECT_TRUE(out == first) << threads;
    }
}

// The packer reads every file into the same block again.
TEST(ReadFileBytes, AReusedBlockHoldsExactlyTheFile) {
    namespace fs = std::filesystem;
    fs::path folder =
        fs::temp_directory_path() / ("vel_reread_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder);
    Bytes block;
    std::string error;
    for (size_t size : {70000, 10, 0, 300000, 5}) {
        const std::string path = (folder / std::to_string(size)).string();
        std::string bytes(size, '\0');
        for (size_t k = 0; k < size; ++k) {
            bytes[k] = static_cast<char>(k * 131 + size);
        }
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_TRUE(ReadFileBytes(path, &block, &error)) << error;
        EXPECT_EQ(std::string(block.begin(), block.end()), bytes) << size;
    }
    fs::remove_all(folder);
}

// A file is taken as it was listed: one that changes before its bytes are
// all read is refused, never packed at a size or time it did not have.
TEST(ReadEntryData, AFileChangedSinceListedIsRefused) {
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() /
                      ("vel_changed_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder);
    const std::string path = (folder / "data.bin").string();
    const uint64_t listedTime = 0x01D5000000000000ull;
    const Bytes original(50000, 'o');
    struct Change {
        const char* what;
        std::function<void()> change;
    };
    std::string error;
    const Change changes[] = {
        {"none", [] {}},
        {"cut short", [&] { fs::resize_file(path, 1000); }},
        {"grown", [&] { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }},
        {"rewritten at the same size",
         [&] {
             const uint64_t later = listedTime + 10000000u;
             ASSERT_TRUE(WriteFileWithTime(path, Bytes(original.size(), 'n'), &later, &error));
         }},
        {"touched",
         [&] {
             const uint64_t later = listedTime + 1;
             ASSERT_TRUE(WriteFileWithTime(path, original, &later, &error));
         }},
    };
    for (const Change& k : changes) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(WriteFileWithTime(path, original, &listedTime, &error)) << error;
        std::vector<PackEntry> entries;
        std::vector<std::string> errors;
        CollectEntries({path}, &entries, &errors);
        ASSERT_EQ(entries.size(), 1u);
        k.change();
        Bytes data;
        const bool read = ReadEntryData(entries[0], &data, &error);
        if (std::string(k.what) == "none") {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(data, original);
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, path + ": changed while being read");
        }
    }
    fs::remove_all(folder);
}

TEST(ReplacingFile, ReplacesOnlyOnCommit) {
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() /
                      ("vel_replacing_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string target = (folder / "out.bin").string();
    std::ofstream(target) << "old";
    std::string error;
    const uint8_t part[] = {'n', 'e', 'w'};
    {
        ReplacingFile file;
        ASSERT_TRUE(file.Open(target, &error)) << error;
        ASSERT_TRUE(file.Write(part, 3, &error)) << error;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    } // dropped without Commit
    Bytes now;
    ASSERT_TRUE(ReadFileBytes(target, &now, &error));
    EXPECT_EQ(std::string(now.begin(), now.end()), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    {
        ReplacingFile file;
        ASSERT_TRUE(file.Open(target, &error) && file.Write(part, 3, &error) && file.Write(part, 1, &error) &&
                    file.Commit(&error))
            << error;
    }
    ASSERT_TRUE(ReadFileBytes(target, &now, &error));
    EXPECT_EQ(std::string(now.begin(), now.end()), "newn");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

} // namespace
