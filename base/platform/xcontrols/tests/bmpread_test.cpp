/* The bitmap reader: pictures ImageMagick writes are read pixel for pixel, and damaged or
   oversized headers are refused before any pixel is read. */
#include "bmpread.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "hvtest.h"

namespace {

// Stores v least significant byte first, the order BMP headers use, whatever the host's own order:
// 124 becomes 7c 00 00 00. The four bytes must exist already, as indexing does not grow the
// vector.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

/* A 2x2 8-bit picture with a 2-entry palette: red and blue, rows from the bottom. */
std::vector<uint8_t> Small8() {
    // A 14-byte file header, a 40-byte information header, two palette entries of 4 bytes and two
    // rows, each padded from 2 bytes to 4: 70 bytes. The zero fill also leaves the compression
    // field at 30 as uncompressed.
    std::vector<uint8_t> b(14 + 40 + 8 + 8, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 14 + 40 + 8);
    Put32(b, 14, 40);
    Put32(b, 18, 2);
    Put32(b, 22, 2);
    Put16(b, 26, 1);
    Put16(b, 28, 8);
    // Two palette entries end at 54 + 8 = 62, exactly where the pixel offset points, so a count of
    // 3 already runs into the pixels.
    Put32(b, 46, 2);
    // A palette entry is stored blue, green, red, spare, so red is its third byte.
    b[54 + 2] = 0xff;     /* palette 0: red */
    b[58 + 0] = 0xff;     /* palette 1: blue */
    b[62] = 0, b[63] = 1; /* bottom row: red, blue */
    b[66] = 1, b[67] = 0; /* top row: blue, red */
    return b;
}

bool Parse(const std::vector<uint8_t>& b, xctl::BmpImage& image) {
    // The limits are inclusive: the damage cases below use 1281 and 1025, the first sizes past
    // them.
    return xctl::ParseBmp(b.data(), b.size(), 1280, 1024, image);
}

} // namespace

TEST(BmpRead, ReadsThePalettePicture) {
    xctl::BmpImage image;
    ASSERT_TRUE(Parse(Small8(), image));
    ASSERT_EQ(image.width, 2u);
    ASSERT_EQ(image.height, 2u);
    // The result is top row first as 0xRRGGBB, while the file holds the bottom row first: blue,
    // red, then red, blue.
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0x0000ff, 0xff0000, 0xff0000, 0x0000ff}));
}

TEST(BmpRead, ReadsWhatConvertWrites) {
    hvtest::TempHome home;
    // The BMP3 prefix asks ImageMagick for the version 3 header, plain BMP for its newer, longer
    // one. The bilevel case repaints the red canvas black first, so its expected pixel is 0.
    struct {
        const char* name;
        std::vector<std::string> options;
        const char* format;
        uint32_t pixel;
    } cases[] = {
        {"red24.bmp", {"-type", "truecolor"}, "BMP3:", 0xff0000},
        {"red8.bmp", {"-type", "palette"}, "BMP3:", 0xff0000},
        {"red24v5.bmp", {"-type", "truecolor"}, "BMP:", 0xff0000},
        {"black1.bmp", {"-fill", "black", "-draw", "color 0,0 reset", "-type", "bilevel"}, "BMP3:", 0x000000},
    };
    for (auto& c : cases) {
        std::string out = home.file(c.name);
        std::vector<std::string> args{"convert", "-size", "16x16", "xc:red"};
        // The options follow xc:red because they act on the picture already made.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.format + out);
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", args).status, 0) << c.name;
        std::string bytes = hvtest::ReadFile(out);
        xctl::BmpImage image;
        ASSERT_TRUE(
            xctl::ParseBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1280, 1024, image))
            << c.name;
        EXPECT_EQ(image.width, 16u);
        EXPECT_EQ(image.height, 16u);
        for (uint32_t p : image.pixels)
            ASSERT_EQ(p, c.pixel) << c.name;
    }
}

TEST(BmpRead, RefusesDamagedAndOversizedHeaders) {
    // Each case spoils one thing in a fresh copy of a picture that the first test shows to be
    // readable, so a refusal can only come from that damage. As signed numbers 0xfffffffe is -2
    // and 0x80000000 is the one value whose negation does not fit in 32 bits. Three rows would
    // need 12 bytes where 8 are left.
    struct {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"not BM", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"truncated pixels", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"truncated header", [](std::vector<uint8_t>& b) { b.resize(30); }},
        {"pixel offset past end", [](std::vector<uint8_t>& b) { Put32(b, 10, 0xfffffff0u); }},
        {"header size past end", [](std::vector<uint8_t>& b) { Put32(b, 14, 124); }},
        {"odd header size", [](std::vector<uint8_t>& b) { Put32(b, 14, 41); }},
        {"zero width", [](std::vector<uint8_t>& b) { Put32(b, 18, 0); }},
        {"negative width", [](std::vector<uint8_t>& b) { Put32(b, 18, 0xfffffffeu); }},
        {"zero height", [](std::vector<uint8_t>& b) { Put32(b, 22, 0); }},
        {"wider than the screen", [](std::vector<uint8_t>& b) { Put32(b, 18, 1281); }},
        {"taller than the screen", [](std::vector<uint8_t>& b) { Put32(b, 22, 1025); }},
        {"huge rows overflowing", [](std::vector<uint8_t>& b) { Put32(b, 22, 0x80000000u); }},
        {"rows beyond the data", [](std::vector<uint8_t>& b) { Put32(b, 22, 3); }},
        {"two planes", [](std::vector<uint8_t>& b) { Put16(b, 26, 2); }},
        {"16 bits", [](std::vector<uint8_t>& b) { Put16(b, 28, 16); }},
        {"run-length compressed", [](std::vector<uint8_t>& b) { Put32(b, 30, 1); }},
        {"palette larger than the depth", [](std::vector<uint8_t>& b) { Put32(b, 46, 257); }},
        {"palette over the pixels", [](std::vector<uint8_t>& b) { Put32(b, 46, 3); }},
        {"index past the palette", [](std::vector<uint8_t>& b) { b[62] = 7; }},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> b = Small8();
        c.damage(b);
        xctl::BmpImage image;
        EXPECT_FALSE(Parse(b, image)) << c.what;
        // A refusal must leave no partial picture, even when the fault shows up only among the
        // pixels, as with index 7.
        EXPECT_TRUE(image.pixels.empty()) << c.what;
    }
    /* A screen smaller than the picture refuses it too. */
    std::vector<uint8_t> b = Small8();
    xctl::BmpImage image;
    EXPECT_FALSE(xctl::ParseBmp(b.data(), b.size(), 1, 1, image));
}
