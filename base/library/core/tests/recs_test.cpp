// Record files: the byte layout, write/read/seek rules, memory-write files and the sorts.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/recs.h"
#include "core/trace.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

/* A record of length 4 + data.size(), as the caller hands it over. */
std::vector<char> record(const std::string& data) {
    std::vector<char> r(4 + data.size());
    uint32_t length = uint32_t(r.size());
    for (int i = 0; i < 4; ++i)
        r[size_t(i)] = char(length >> (8 * i));
    memcpy(r.data() + 4, data.data(), data.size());
    return r;
}

std::string dataOf(const void* rec) {
    const auto* b = static_cast<const unsigned char*>(rec);
    uint32_t length = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    return std::string(reinterpret_cast<const char*>(b) + 4, length - 4);
}

/* Every record of a file opened for reading, in order. */
std::vector<std::string> readAll(RecsO* file) {
    std::vector<std::string> out;
    void* rec = nullptr;
    while (RecsRead(&rec, file) == RECS_OK)
        out.push_back(dataOf(rec));
    return out;
}

std::vector<std::string> readPath(const std::string& path, int32_t maximum = 1 << 20) {
    RecsO* file = nullptr;
    EXPECT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_READ, 0, maximum), RECS_OK);
    std::vector<std::string> out = file != nullptr ? readAll(file) : std::vector<std::string>{};
    EXPECT_EQ(RecsClose(&file), 1);
    return out;
}

/* Keys are NUL-terminated texts at the start of the data: byte order, as LC_ALL=C sort. */
int32_t compareKeys(void* cookie, const void* a, const void* b) {
    ++*static_cast<long*>(cookie);
    return strcmp(static_cast<const char*>(a) + 4, static_cast<const char*>(b) + 4);
}

int32_t collectTrace(const TraceEntryT* entry, int32_t, void* arg) {
    static_cast<std::vector<std::string>*>(arg)->push_back(reinterpret_cast<const char*>(entry) +
                                                           TRACE_ENTRY_HEAD);
    return 1;
}

/* The sort's split and merge lines in the process's trace buffer, oldest first. */
std::vector<std::string> sortPlan() {
    std::vector<std::string> texts, plan;
    TraceWalkBuffer(gtHvContext.tracing.buffer, collectTrace, &texts);
    for (const auto& text : texts) {
        if (text.rfind("File split into", 0) == 0) {
            plan.push_back(text);
        } else if (text.rfind("RecsMerge(", 0) == 0) {
            // The last three numbers: first segment, how many, output segment.
            std::string numbers =
                text.substr(text.rfind(", ", text.rfind(", ", text.rfind(", ") - 1) - 1) + 2);
            plan.push_back("merge " + numbers);
        }
    }
    if (!plan.empty() && plan.front().rfind("merge", 0) == 0)
        std::reverse(plan.begin(), plan.end()); // the walk runs newest first
    return plan;
}

std::string keyOf(const std::string& data) {
    return std::string(data.c_str());
}

class Recs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        tmp = home.file("tmp");
        fs::create_directories(tmp);
        path = home.file("data.rec");
    }
    void writeFile(const std::vector<std::string>& items, int32_t buffer = 64, int32_t maximum = 1 << 20) {
        RecsO* file = nullptr;
        ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_WRITE, buffer, maximum), RECS_OK);
        for (const auto& item : items)
            ASSERT_EQ(RecsWrite(file, record(item).data()), RECS_OK);
        ASSERT_EQ(RecsClose(&file), 1);
    }
    bool mergeFilesLeft() const {
        for (const auto& entry : fs::directory_iterator(tmp))
            if (entry.path().filename().string().find("merge") != std::string::npos)
                return true;
        return false;
    }
    hvtest::TempHome home;
    std::string tmp;
    std::string path;
};

} // namespace

TEST_F(Recs, RecordsArePaddedToEightAndEndWithAZeroWord) {
    // Lengths 4, 9 and 16: 8 + 16 + 16 bytes of records, then the 4-byte end mark.
    writeFile({"", "abcde", std::string(12, 'x')});
    std::string bytes = hvtest::ReadFile(path);
    std::string expected = std::string("\x04\0\0\0", 4) + std::string(4, '\0') +
                           std::string("\x09\0\0\0", 4) + "abcde" + std::string(7, '\0') +
                           std::string("\x10\0\0\0", 4) + std::string(12, 'x') + std::string(4, '\0');
    EXPECT_EQ(bytes, expected);

    RecsO* file = nullptr;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_READ, 0, 1 << 20), RECS_OK);
    EXPECT_EQ(readAll(file), (std::vector<std::string>{"", "abcde", std::string(12, 'x')}));
    void* rec = nullptr;
    EXPECT_EQ(RecsRead(&rec, file), RECS_END_OF_FILE);
    EXPECT_EQ(RecsRead(&rec, file), RECS_END_OF_FILE);
    EXPECT_EQ(RecsPosition(file), 40);
    EXPECT_EQ(RecsClose(&file), 1);
}

TEST_F(Recs, ReadsThroughASmallBufferAcrossRefillsAndSeeks) {
    std::vector<std::string> items;
    for (int i = 0; i < 200; ++i)
        items.push_back(std::string(size_t(i % 23), char('a' + i % 26)) + std::to_string(i));
    writeFile(items, 48);
    RecsO* file = nullptr;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_READ, 0, 64), RECS_OK);
    EXPECT_FALSE(file->allInMemory);
    std::vector<int32_t> positions;
    std::vector<std::string> got;
    void* rec = nullptr;
    for (;;) {
        positions.push_back(RecsPosition(file));
        if (RecsRead(&rec, file) != RECS_OK)
            break;
        got.push_back(dataOf(rec));
    }
    EXPECT_EQ(got, items);
    // Back to a record far behind the buffer, then one inside it.
    for (int index : {3, 150, 151, 0, 199}) {
        ASSERT_EQ(RecsSeek(file, positions[size_t(index)]), RECS_OK) << index;
        ASSERT_EQ(RecsRead(&rec, file), RECS_OK) << index;
        EXPECT_EQ(dataOf(rec), items[size_t(index)]);
    }
    ASSERT_EQ(RecsRewind(file), RECS_OK);
    EXPECT_EQ(readAll(file), items);
    EXPECT_EQ(RecsClose(&file), 1);
}

TEST_F(Recs, WriteRefusesBadRecordsWithoutWritingThem) {
    RecsO* file = nullptr;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_WRITE, 16, 16), RECS_OK);
    std::vector<char> three = record("");
    three[0] = 3;
    EXPECT_EQ(RecsWrite(file, three.data()), RECS_INVALID_LENGTH);
    EXPECT_EQ(RecsWrite(file, nullptr), RECS_INVALID_ARGUMENT);
    EXPECT_EQ(RecsWrite(file, record(std::string(30, 'y')).data()), RECS_TOO_LONG); // longer than the buffer
    EXPECT_EQ(RecsWrite(file, record("ok").data()), RECS_OK);                       // none of these failed it
    int32_t count = 0;
    EXPECT_EQ(RecsEntryCount(&count, file), RECS_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(RecsRewind(file), RECS_WRONG_MODE);
    EXPECT_EQ(RecsClose(&file), 1);
    EXPECT_EQ(readPath(path), std::vector<std::string>{"ok"});
    EXPECT_EQ(RecsOpen(&file, path.c_str(), 5, 16, 16), RECS_INVALID_ARGUMENT);
    EXPECT_EQ(RecsOpen(&file, home.file("no/such/dir/f").c_str(), RECS_MODE_WRITE, 16, 16), RECS_OPEN_FAILED);
    EXPECT_EQ(RecsOpen(&file, home.file("missing").c_str(), RECS_MODE_READ, 16, 16), RECS_OPEN_FAILED);
    EXPECT_EQ(file, nullptr);
}

TEST_F(Recs, EntryCountHoldsUntilTheFileIsSoughtBack) {
    RecsO* file = nullptr;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_WRITE, 64, 64), RECS_OK);
    for (const char* item : {"one", "two", "three"})
        ASSERT_EQ(RecsWrite(file, record(item).data()), RECS_OK);
    int32_t count = 0;
    EXPECT_EQ(RecsEntryCount(&count, file), RECS_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(RecsSeek(file, 100), RECS_SEEK_FAILED); // never forwards
    EXPECT_EQ(RecsSeek(file, 8), RECS_OK);
    EXPECT_EQ(RecsEntryCount(&count, file), RECS_WRONG_MODE);
    ASSERT_EQ(RecsWrite(file, record("again").data()), RECS_OK); // overwrites from 8
    EXPECT_EQ(RecsClose(&file), 1);
    EXPECT_EQ(readPath(path), (std::vector<std::string>{"one", "again"}));
}

TEST_F(Recs, MemoryWriteFileIsCreatedOnlyAtCloseOrWhenItSpills) {
    RecsO* file = nullptr;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_MEMORY_WRITE, 64, 64), RECS_OK);
    ASSERT_EQ(RecsWrite(file, record("a").data()), RECS_OK);
    ASSERT_EQ(RecsWrite(file, record("b").data()), RECS_OK);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(RecsClose(&file), 1);
    EXPECT_EQ(readPath(path), (std::vector<std::string>{"a", "b"}));
    fs::remove(path);

    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_MEMORY_WRITE, 64, 64), RECS_OK);
    ASSERT_EQ(RecsWrite(file, record("gone").data()), RECS_OK);
    EXPECT_EQ(RecsDeleteOnRelease(file, 1), 1);
    EXPECT_EQ(RecsClose(&file), 1);
    EXPECT_FALSE(fs::exists(path));

    // Grows from 8 bytes up to its maximum, then spills; rewind turns it into a read file.
    std::vector<std::string> items;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_MEMORY_WRITE, 8, 256), RECS_OK);
    for (int i = 0; i < 40; ++i) {
        items.push_back("item" + std::to_string(i));
        ASSERT_EQ(RecsWrite(file, record(items.back()).data()), RECS_OK);
    }
    EXPECT_EQ(file->buffer.size, 256);
    EXPECT_TRUE(fs::exists(path));
    ASSERT_EQ(RecsRewind(file), RECS_OK);
    EXPECT_EQ(file->mode, RECS_MODE_READ);
    EXPECT_EQ(readAll(file), items);
    EXPECT_EQ(RecsClose(&file), 1);
    EXPECT_EQ(readPath(path), items);
}

TEST_F(Recs, RewoundMemoryFileSortsInMemoryAndFlushWritesAWholeFile) {
    RecsO* file = nullptr;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_MEMORY_WRITE, 256, 256), RECS_OK);
    for (const char* item : {"pear", "apple", "fig"})
        ASSERT_EQ(RecsWrite(file, record(item).data()), RECS_OK);
    ASSERT_EQ(RecsRewind(file), RECS_OK);
    EXPECT_TRUE(file->allInMemory);
    long calls = 0;
    ASSERT_EQ(RecsSort(file, compareKeys, &calls), RECS_OK);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(readAll(file), (std::vector<std::string>{"apple", "fig", "pear"}));
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(RecsFlush(file), RECS_OK);
    EXPECT_EQ(RecsClose(&file), 1);
    // The flushed file carries its end mark, so a reader with a small buffer ends cleanly.
    EXPECT_EQ(readPath(path, 16), (std::vector<std::string>{"apple", "fig", "pear"}));
}

TEST_F(Recs, SortThatFitsTheBufferLeavesTheDiskFileUntilFlush) {
    writeFile({"delta", "alpha", "charlie", "bravo"});
    std::string before = hvtest::ReadFile(path);
    RecsO* file = nullptr;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_READ, 0, 4096), RECS_OK);
    long calls = 0;
    ASSERT_EQ(RecsSort(file, compareKeys, &calls), RECS_OK);
    EXPECT_EQ(readAll(file), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
    EXPECT_EQ(hvtest::ReadFile(path), before);
    ASSERT_EQ(RecsFlush(file), RECS_OK);
    EXPECT_EQ(RecsClose(&file), 1);
    EXPECT_EQ(hvtest::ReadFile(path).size(), before.size());
    EXPECT_EQ(readPath(path), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
    EXPECT_EQ(RecsSort(file, compareKeys, &calls), RECS_INVALID_ARGUMENT);
}

TEST_F(Recs, DamagedFilesFailTheReader) {
    writeFile({std::string(100, 'z')});
    RecsO* file = nullptr;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_READ, 0, 64), RECS_OK);
    void* rec = nullptr;
    EXPECT_EQ(RecsRead(&rec, file), RECS_TOO_LONG); // longer than the 64-byte buffer
    EXPECT_TRUE(file->failed);
    EXPECT_EQ(RecsRead(&rec, file), RECS_FAILED_STATE);
    EXPECT_EQ(RecsRewind(file), RECS_FAILED_STATE);
    EXPECT_EQ(RecsClose(&file), 0);

    struct Case {
        std::string bytes;
        int32_t code;
    };
    const Case cases[] = {
        {std::string("\xf0\xff\xff\xff", 4) + std::string(8, '\0'), RECS_INVALID_LENGTH}, // negative
        {std::string("\x02\0\0\0", 4) + std::string(8, '\0'), RECS_INVALID_LENGTH},       // 1 to 3
        {std::string("\x08\0\0\0xxxx\0\0", 10), RECS_SHORT_LENGTH_WORD},                  // torn end mark
        {std::string("\x20\0\0\0xxxx", 8), RECS_TOO_LONG},                                // torn record
    };
    for (const auto& c : cases) {
        hvtest::WriteFile(path, c.bytes);
        for (int32_t maximum : {8, 1 << 20}) { // through the disk and all in memory
            ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_READ, 0, maximum), RECS_OK);
            int32_t code = RECS_OK;
            while ((code = RecsRead(&rec, file)) == RECS_OK) {
            }
            EXPECT_EQ(code, c.code) << maximum << " " << c.code;
            EXPECT_EQ(RecsClose(&file), 0);
        }
    }
}

TEST_F(Recs, MergeSortOfManyBufferFullsMatchesCSortAndCleansUp) {
    // 25 buffer-fulls of 4096 bytes, 128 records of 32 bytes each; short keys over a small
    // alphabet give duplicates and keys that are prefixes of others.
    const int32_t kBuffer = 4096, kRecord = 32, kCount = 25 * (kBuffer / kRecord);
    const std::string alphabet = "aAbZ09 ~.";
    std::mt19937 random(8118);
    std::vector<std::string> keys;
    RecsO* file = nullptr;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_WRITE, kBuffer, kBuffer), RECS_OK);
    for (int32_t i = 0; i < kCount; ++i) {
        std::string key;
        for (size_t n = 1 + random() % 12; n > 0; --n)
            key += alphabet[random() % alphabet.size()];
        keys.push_back(key);
        std::string data = key;
        data.resize(size_t(kRecord - 4), '\0');
        ASSERT_EQ(RecsWrite(file, record(data).data()), RECS_OK);
    }
    ASSERT_EQ(RecsClose(&file), 1);
    ASSERT_EQ(fs::file_size(path), uintmax_t(kCount) * kRecord + 4);

    std::string lines;
    for (const auto& key : keys)
        lines += key + "\n";
    hvtest::WriteFile(home.file("keys.txt"), lines);
    auto sorted = hvtest::RunProgram("/bin/sh", {"-c", "LC_ALL=C sort \"$0\"", home.file("keys.txt")});
    ASSERT_EQ(sorted.status, 0) << sorted.err;

    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_READ, 0, kBuffer), RECS_OK);
    ASSERT_FALSE(file->allInMemory);
    long calls = 0;
    TraceSetLevelInternal(TRACE_LIBNORMAL);
    ASSERT_EQ(RecsSort(file, compareKeys, &calls), RECS_OK);
    TraceSetLevelInternal(TRACE_NORMAL);
    // Segments 0-24; 0-9 into 25, 10-19 into 26, then the seven 20-26 into 27.
    EXPECT_EQ(sortPlan(), (std::vector<std::string>{"File split into 25 sorted segments", "merge 0, 10, 25)",
                                                    "merge 10, 10, 26)", "merge 20, 7, 27)"}));
    std::string ours;
    for (const auto& data : readAll(file))
        ours += keyOf(data) + "\n";
    EXPECT_EQ(RecsClose(&file), 1);
    EXPECT_EQ(ours, sorted.out);
    EXPECT_FALSE(mergeFilesLeft());

    // The sorted file on disk is a complete record file of the same size.
    EXPECT_EQ(fs::file_size(path), uintmax_t(kCount) * kRecord + 4);
    std::string again;
    for (const auto& data : readPath(path))
        again += keyOf(data) + "\n";
    EXPECT_EQ(again, sorted.out);
}

TEST_F(Recs, SpilledMemoryFileSortsThroughMergeFiles) {
    RecsO* file = nullptr;
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_MEMORY_WRITE, 64, 64), RECS_OK);
    std::vector<std::string> keys;
    std::mt19937 random(31);
    for (int i = 0; i < 300; ++i) {
        keys.push_back(std::to_string(random() % 1000));
        ASSERT_EQ(RecsWrite(file, record(keys.back()).data()), RECS_OK);
    }
    long calls = 0;
    ASSERT_EQ(RecsSort(file, compareKeys, &calls), RECS_OK);
    std::vector<std::string> got;
    for (const auto& data : readAll(file))
        got.push_back(keyOf(data));
    EXPECT_EQ(RecsClose(&file), 1);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(got, keys);
    EXPECT_FALSE(mergeFilesLeft());

    // A plain write file cannot go back to its start, so it cannot be sorted.
    ASSERT_EQ(RecsOpen(&file, path.c_str(), RECS_MODE_WRITE, 64, 64), RECS_OK);
    EXPECT_EQ(RecsSort(file, compareKeys, &calls), RECS_WRONG_MODE);
    EXPECT_EQ(RecsSort(file, nullptr, &calls), RECS_INVALID_ARGUMENT);
    EXPECT_EQ(RecsClose(&file), 1);
}
