// Lines of text files: the line reads (StrFileReadLine, and the whole-line read the stanza
// files use) must give exactly what a read one character at a time (StrFileReadChar) gives:
// carriage returns dropped, a lead byte taking the next byte as its trail even when that is
// a line feed or a carriage return, a lead byte at the very end dropped, and the stream left
// at the same offset after every line. Checked on chosen edge cases and on random files,
// with and without double-byte lead bytes.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/filestream.h"
#include "core/filesys.h"
#include "core/strbase.h"
#include "core/strfile.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

constexpr int32_t kTextRead = FILE_MODE_TEXT | FILE_MODE_READ;

/* What a reader of whole lines sees: each line and the offset after it. */
struct Lines {
    std::vector<std::string> text;
    std::vector<int32_t> offsets;
    bool operator==(const Lines& other) const { return text == other.text && offsets == other.offsets; }
};

std::string shown(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

::testing::AssertionResult sameLines(const Lines& got, const Lines& expected) {
    if (got == expected)
        return ::testing::AssertionSuccess();
    std::string report;
    for (size_t i = 0; i < std::max(got.text.size(), expected.text.size()); i++) {
        std::string g =
            i < got.text.size() ? shown(got.text[i]) + " @" + std::to_string(got.offsets[i]) : "-";
        std::string e = i < expected.text.size()
                            ? shown(expected.text[i]) + " @" + std::to_string(expected.offsets[i])
                            : "-";
        if (g != e)
            report += "line " + std::to_string(i) + ": got " + g + ", expected " + e + "\n";
    }
    return ::testing::AssertionFailure() << report;
}

class StrFile : public hvtest::CoreTest {
protected:
    StrFile() { traceLevel_ = TRACE_LIBNORMAL; }

    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        /* The first open registers the stream kinds and leaves its open arguments. */
        hvtest::WriteFile(path(), "warm\n");
        FileStreamO* stream = open();
        FileStreamClose(&stream);
        CoreTest::SetUp();
    }
    void TearDown() override {
        gtHvContext.locale.leadByteState = 0;
        CoreTest::TearDown();
    }

    std::string path() const { return home.file("text.txt"); }
    FileStreamO* open() {
        FileStreamO* stream = nullptr;
        EXPECT_EQ(FileStreamOpen(&stream, path().c_str(), kTextRead), 1);
        return stream;
    }
    static int32_t offset(FileStreamO* stream) {
        int32_t at = -1;
        FileStreamGetOffsetLong(&at, stream);
        return at;
    }

    /* The reference: lines built from single characters, as the readers did before. */
    Lines byCharacters(const std::string& content) {
        hvtest::WriteFile(path(), content);
        Lines lines;
        FileStreamO* stream = open();
        for (;;) {
            std::string line;
            bool readAny = false;
            int32_t c = 0;
            while (StrFileReadChar(stream, &c)) {
                readAny = true;
                if (c == '\n')
                    break;
                if (c > 0xff)
                    line += char(c >> 8);
                line += char(c & 0xff);
            }
            if (!readAny)
                break;
            lines.text.push_back(line);
            lines.offsets.push_back(offset(stream));
        }
        FileStreamClose(&stream);
        return lines;
    }

    Lines wholeLines(const std::string& content) {
        hvtest::WriteFile(path(), content);
        Lines lines;
        FileStreamO* stream = open();
        std::string line;
        while (hv::StrFileReadWholeLine(stream, line)) {
            lines.text.push_back(line);
            lines.offsets.push_back(offset(stream));
        }
        FileStreamClose(&stream);
        return lines;
    }

    /* The reference for a buffer of size bytes: whole characters while they fit. */
    Lines cutByCharacters(const std::string& content, int32_t size) {
        Lines whole = byCharacters(content);
        for (std::string& line : whole.text) {
            size_t kept = 0;
            while (kept < line.size()) {
                size_t bytes = kept + 1 < line.size() && StrIsDBCSLeadByte((unsigned char)line[kept]) ? 2 : 1;
                if (kept + bytes > size_t(size - 1))
                    break;
                kept += bytes;
            }
            line.resize(kept);
        }
        return whole;
    }

    Lines bufferedLines(const std::string& content, int32_t size) {
        hvtest::WriteFile(path(), content);
        Lines lines;
        FileStreamO* stream = open();
        std::vector<char> buffer(size_t(size) + 1, '#');
        int32_t stored = 0;
        while ((stored = StrFileReadLine(stream, buffer.data(), size)) >= 0) {
            EXPECT_EQ(buffer[size_t(stored)], '\0');
            EXPECT_LE(stored, size - 1);
            lines.text.emplace_back(buffer.data(), size_t(stored));
            lines.offsets.push_back(offset(stream));
        }
        FileStreamClose(&stream);
        return lines;
    }

    hvtest::TempHome home;
};

TEST_F(StrFile, EdgesOfLinesReadAsCharacterReadsDo) {
    std::vector<std::string> contents = {
        "",
        "\n",
        "plain\nlines\n",
        "no final line feed",
        "cr lf\r\nends\r\n",
        "\r",               // carriage returns only: no line at all
        "last\n\r\r",       // the same after a line
        "in\rside\r\n\r\n", // dropped wherever they stand
        std::string("nul\0byte\n", 9),
        "\x81\n", // lead byte: the line feed is its trail
        "a\x81\nb\nc\n",
        "a\x81\rb\r\n",     // a carriage return as a trail is kept
        "end lead\x81",     // a lead byte at the end has no trail and is dropped
        "\x81\x81\x81\n\n", // a lead byte as a trail
        "\xa4\x61\xa4\n",
        std::string(5000, 'x') + "\n" + std::string(70000, 'y') + "\r\n" + "z",
    };
    /* Lead bytes and carriage returns on every side of where a reader's pieces might end. */
    for (size_t at : {4094, 4095, 4096, 4097, 8191, 8192}) {
        contents.push_back(std::string(at, 'x') + "\x81\nnext\n");
        contents.push_back(std::string(at, 'x') + "\x81\r\nnext\n");
        contents.push_back(std::string(at, 'x') + "\r\x81\x81\n");
    }
    for (int32_t state : {0, 1}) {
        gtHvContext.locale.leadByteState = state;
        for (const std::string& content : contents) {
            SCOPED_TRACE("lead bytes " + std::to_string(state) + ", content " + shown(content.substr(0, 40)));
            Lines expected = byCharacters(content);
            EXPECT_TRUE(sameLines(wholeLines(content), expected));
            for (int32_t size : {1, 2, 3, 6, 256})
                EXPECT_TRUE(sameLines(bufferedLines(content, size), cutByCharacters(content, size)))
                    << "buffer of " << size;
        }
    }
}

TEST_F(StrFile, RandomFilesReadAsCharacterReadsDo) {
    const char alphabet[] = {'a',  'b',  '[',  ']',  '=',    ',',    ' ',
                             '\r', '\n', '\n', '\0', '\x81', '\xa4', '\xff'};
    std::mt19937 random(20261226);
    for (int32_t round = 0; round < 60; round++) {
        int32_t state = round % 2;
        gtHvContext.locale.leadByteState = state;
        std::string content;
        size_t length = random() % (round < 50 ? 300 : 40000);
        for (size_t i = 0; i < length; i++)
            content += alphabet[random() % sizeof alphabet];
        SCOPED_TRACE("round " + std::to_string(round) + ", lead bytes " + std::to_string(state));
        Lines expected = byCharacters(content);
        ASSERT_TRUE(sameLines(wholeLines(content), expected)) << shown(content);
        int32_t size = int32_t(1 + random() % 12);
        ASSERT_TRUE(sameLines(bufferedLines(content, size), cutByCharacters(content, size)))
            << "buffer of " << size << " for " << shown(content);
    }
}

TEST_F(StrFile, ALeadByteAtTheEndIsTraced) {
    gtHvContext.locale.leadByteState = 1;
    EXPECT_EQ(wholeLines("ab\x81").text, std::vector<std::string>{"ab"});
    EXPECT_TRUE(hvtest::TracedContaining("Failed to read byte from stream"));
}

TEST_F(StrFile, LineReadsOfAClosedOrMissingStreamFail) {
    std::string line = "left";
    EXPECT_FALSE(hv::StrFileReadWholeLine(nullptr, line));
    EXPECT_EQ(line, "");
    char buffer[8] = "#######";
    EXPECT_EQ(StrFileReadLine(nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(StrFileReadLine(nullptr, nullptr, 8), -1);
    char piece[16];
    size_t count = 7;
    EXPECT_EQ(FileStreamReadThroughLineFeed(nullptr, piece, sizeof piece, &count), 0);
    EXPECT_EQ(count, 0u);
}

} // namespace
