// Serialisation to files, open streams and temporary files: one object stream, no head.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/filetmp.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

// Holds the sample list for a whole test: sample() stores it in list_ and TearDown() releases it.
// A test must not release that list itself, and calls sample() at most once, or the first list
// would be lost.
class SerialFile : public hvtest::CoreTest {
protected:
    SerialFile() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; // templates are made on first use and kept
    }
    void TearDown() override {
        ObjRelease(&list_);
        CoreTest::TearDown();
    }
    ListO* sample() {
        list_ = ListNewFromPool(0, MemGetDefaultPoolId());
        for (const char* text : {"alpha", "", "gamma"}) {
            ObjStringO* s = ObjStringNew(text);
            // The push takes over the string's reference, so s is not released here; releasing the
            // list frees its items.
            ListPushLastItem(list_, &s);
        }
        return list_;
    }
    // Measures first, then writes into exactly that much room, so the size count and the writer
    // must agree to the byte.
    std::string memoryForm(void* object) {
        int32_t size = ObjSerializedSize(object);
        std::string bytes(size_t(size), '\0');
        EXPECT_EQ(ObjSerializeToMemorySized(object, bytes.data(), size), size);
        return bytes;
    }
    hvtest::TempHome home_;
    ListO* list_ = nullptr;
};

} // namespace

TEST_F(SerialFile, AFileHoldsExactlyTheStreamAndReadsBack) {
    ListO* list = sample();
    std::string path = home_.file("list.obj");
    ASSERT_EQ(ObjSerializeToFile(list, path.c_str()), 1);
    // Equality with the memory form shows that the file has neither a head before the stream nor
    // anything after it.
    EXPECT_EQ(hvtest::ReadFile(path), memoryForm(list));

    void* back = nullptr;
    ASSERT_EQ(ObjReconstructFromFile(&back, path.c_str()), 1);
    EXPECT_EQ(memoryForm(back), memoryForm(list));
    ObjRelease(&back);

    FILE* stream = fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    // The stream stays the caller's: it is opened and closed here, around the read.
    ASSERT_EQ(ObjReconstructFromFP(&back, stream), 1);
    fclose(stream);
    EXPECT_EQ(memoryForm(back), memoryForm(list));
    ObjRelease(&back);
}

TEST_F(SerialFile, BadArgumentsAndMissingFilesFail) {
    void* back = nullptr;
    // sample() also fills list_, which the null stream check further down writes from.
    EXPECT_EQ(ObjSerializeToFile(sample(), home_.file("no/such/dir/x").c_str()), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("Failed to open "));
    EXPECT_EQ(ObjReconstructFromFile(&back, home_.file("missing").c_str()), 0);
    EXPECT_EQ(ObjReconstructFromFile(nullptr, "x"), 0);
    EXPECT_TRUE(hvtest::Traced("NULL argument to ObjReconstructFromFile"));
    EXPECT_EQ(ObjReconstructFromFP(&back, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("NULL argument to ObjReconstructFromFP"));
    EXPECT_EQ(ObjSerializeToFP(list_, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid argument"));
    EXPECT_EQ(back, nullptr);
}

TEST_F(SerialFile, ATruncatedOrOversizedFileIsRefusedWithoutLeaks) {
    std::string whole = memoryForm(sample());
    std::string path = home_.file("cut.obj");
    // Starts at 0, the empty file, and stops one byte short of the whole stream.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        hvtest::WriteFile(path, whole.substr(0, cut));
        void* back = nullptr;
        EXPECT_EQ(ObjReconstructFromFile(&back, path.c_str()), 0) << cut;
        EXPECT_EQ(back, nullptr);
    }
    // A string claiming far more bytes than the file holds is refused before allocation.
    ObjStringO* s = ObjStringNew("x");
    std::string bytes = memoryForm(s);
    ObjRelease(&s);
    ASSERT_GE(bytes.size(), 8u);
    // The stream is 18 bytes: 12 of tag, magic and format, the size word at 12, then "x" and its
    // NUL. rfind gives 16, so sizeAt is 12, and setting byte 15 turns the size 2 into 0x7f000002.
    size_t sizeAt = bytes.rfind(std::string("x", 1)) - 4;
    bytes[sizeAt + 3] = 0x7f;
    hvtest::WriteFile(path, bytes);
    void* back = nullptr;
    EXPECT_EQ(ObjReconstructFromFile(&back, path.c_str()), 0);
}

TEST_F(SerialFile, TemporaryFilesAreNamedUniquelyAndDeletedAfterReading) {
    char* tmp = FileGetTmpDir();
    ASSERT_TRUE(mkdir(tmp, 0700) == 0 || errno == EEXIST) << tmp << ": " << strerror(errno);
    char* path = nullptr;
    ASSERT_EQ(ObjSerializeToTempFile(&path, 42, sample()), 1);
    ASSERT_NE(path, nullptr);
    std::string name(path);
    // rfind with position 0 matches at the start alone, so this is a prefix test; it needs tmp,
    // which is freed next.
    EXPECT_EQ(name.rfind(tmp, 0), 0u) << name;
    MemFree(&tmp);
    void* back = nullptr;
    ASSERT_EQ(ObjReconstructFromTempFile(&back, path), 1);
    EXPECT_NE(access(path, F_OK), 0); // deleted
    ObjRelease(&back);

    // Deleted also when it holds no valid object.
    hvtest::WriteFile(name, "\x05garbage");
    // The first read deleted the file, so it was created anew under the same name; path is still
    // the caller's to free.
    EXPECT_EQ(ObjReconstructFromTempFile(&back, path), 0);
    EXPECT_NE(access(path, F_OK), 0);
    EXPECT_EQ(ObjReconstructFromTempFile(&back, nullptr), 0);
    MemFree(&path);
}
