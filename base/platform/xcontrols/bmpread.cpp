/*
 * bmpread - decoding of uncompressed Windows bitmaps, and GuiReadBmpFile over it.
 *
 * The pictures come from servers, so nothing in the header is believed before it is checked
 * against the length of what was read and the size of the screen. All fields little-endian.
 *
 *      OFFSET  SIZE  DESCRIPTION
 *      0       2     "BM"
 *      2       4     file size (not relied on)
 *      10      4     offset of the pixel rows
 *      14      4     info header size: 40, 52, 56, 108 or 124
 *      18      4     width, above 0
 *      22      4     height: above 0 rows from the bottom, below 0 from the top
 *      26      2     planes, 1
 *      28      2     bits a pixel: 1, 4, 8, 24 or 32
 *      30      4     compression: 0 (none); 3 (bit fields) only at 32 bits as plain BGRX
 *      46      4     palette entries used, 0 meaning 2^bits
 *      14+hdr  4*n   palette: blue, green, red, 0; it ends at or before the pixel offset
 *      offset  ...   rows of ((width*bits+31)/32)*4 bytes
 */
#include "bmpread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xutil.h>

#include "xcontrols/xcontrols.h"

namespace xctl {

namespace {

uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

/* Largest file read: a full screen at 32 bits is far below it. */
constexpr size_t kMaxFile = 64u << 20;

Widget gTop = nullptr;

} // namespace

/* ParseBmp - decodes a bitmap whose every size has been checked against the bytes present */
bool ParseBmp(const uint8_t* data, size_t length, uint32_t maxWidth, uint32_t maxHeight, BmpImage& image) {
    image = BmpImage{};
    if (data == nullptr || length < 14 + 40 || data[0] != 'B' || data[1] != 'M')
        return false;
    uint64_t offset = Le32(data + 10);
    uint32_t header = Le32(data + 14);
    if (header != 40 && header != 52 && header != 56 && header != 108 && header != 124)
        return false;
    if (14 + static_cast<uint64_t>(header) > length)
        return false;
    int32_t width = static_cast<int32_t>(Le32(data + 18));
    int32_t height = static_cast<int32_t>(Le32(data + 22));
    uint16_t planes = Le16(data + 26);
    uint16_t bits = Le16(data + 28);
    uint32_t compression = Le32(data + 30);
    uint32_t used = Le32(data + 46);
    bool topDown = height < 0;
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1)
        return false;
    uint32_t rows = static_cast<uint32_t>(topDown ? -height : height);
    if (static_cast<uint32_t>(width) > maxWidth || rows > maxHeight)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return false;
    if (compression != 0 && !(compression == 3 && bits == 32))
        return false;

    std::vector<uint32_t> palette;
    if (bits <= 8) {
        uint32_t most = 1u << bits;
        uint32_t entries = used == 0 ? most : used;
        if (entries > most)
            return false;
        uint64_t start = 14 + static_cast<uint64_t>(header);
        uint64_t end = start + 4ull * entries;
        if (end > offset || end > length)
            return false;
        for (uint32_t i = 0; i < entries; i++) {
            const uint8_t* p = data + start + 4 * i;
            palette.push_back(static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
        }
    } else if (offset < 14 + static_cast<uint64_t>(header)) {
        return false;
    }
    uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    if (offset > length || stride * rows > length - offset)
        return false;

    image.width = static_cast<uint32_t>(width);
    image.height = rows;
    image.pixels.resize(static_cast<size_t>(width) * rows);
    for (uint32_t row = 0; row < rows; row++) {
        const uint8_t* line = data + offset + stride * (topDown ? row : rows - 1 - row);
        uint32_t* out = image.pixels.data() + static_cast<size_t>(row) * width;
        for (int32_t x = 0; x < width; x++) {
            if (bits >= 24) {
                const uint8_t* p = line + static_cast<size_t>(x) * (bits / 8);
                out[x] = static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
                continue;
            }
            uint32_t bit = static_cast<uint32_t>(x) * bits;
            uint32_t index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            if (index >= palette.size()) {
                image = BmpImage{};
                return false;
            }
            out[x] = palette[index];
        }
    }
    return true;
}

/* ReadWholeFile - a file's bytes, refusing what is not a plain file of a sane size */
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxFile;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
    }
    close(fd);
    return ok;
}

} // namespace xctl

/* GuiInitLoadBmps - names the widget whose screen the pictures are made for */
extern "C" void GuiInitLoadBmps(Widget top) {
    xctl::gTop = top;
}

/* GuiReadBmpFile - makes a pixmap of a bitmap file: 1 when it was read, else 0 and no pixmap */
extern "C" int32_t GuiReadBmpFile(Pixmap* out, const char* path) {
    if (out == nullptr || path == nullptr || xctl::gTop == nullptr)
        return 0;
    Display* display = XtDisplay(xctl::gTop);
    Screen* screen = XtScreen(xctl::gTop);
    std::vector<uint8_t> bytes;
    xctl::BmpImage image;
    if (!xctl::ReadWholeFile(path, bytes) ||
        !xctl::ParseBmp(bytes.data(), bytes.size(), static_cast<uint32_t>(WidthOfScreen(screen)),
                        static_cast<uint32_t>(HeightOfScreen(screen)), image))
        return 0;

    int depth = DefaultDepthOfScreen(screen);
    Visual* visual = DefaultVisualOfScreen(screen);
    XImage* ximage =
        XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, image.width, image.height, 32, 0);
    if (ximage == nullptr)
        return 0;
    ximage->data = static_cast<char*>(malloc(static_cast<size_t>(ximage->bytes_per_line) * image.height));
    if (ximage->data == nullptr) {
        XDestroyImage(ximage);
        return 0;
    }
    Colormap colormap = DefaultColormapOfScreen(screen);
    bool trueColour = visual->c_class == TrueColor;
    for (uint32_t y = 0; y < image.height; y++) {
        for (uint32_t x = 0; x < image.width; x++) {
            uint32_t rgb = image.pixels[static_cast<size_t>(y) * image.width + x];
            unsigned long pixel;
            if (trueColour) {
                auto scale = [](uint32_t value, unsigned long mask) {
                    int shift = 0;
                    while (mask != 0 && (mask & 1) == 0) {
                        mask >>= 1;
                        shift++;
                    }
                    unsigned long top = mask;
                    return ((value * top + 127) / 255) << shift;
                };
                pixel = scale(rgb >> 16 & 0xff, visual->red_mask) |
                        scale(rgb >> 8 & 0xff, visual->green_mask) | scale(rgb & 0xff, visual->blue_mask);
            } else {
                XColor colour{};
                colour.red = static_cast<unsigned short>((rgb >> 16 & 0xff) * 257);
                colour.green = static_cast<unsigned short>((rgb >> 8 & 0xff) * 257);
                colour.blue = static_cast<unsigned short>((rgb & 0xff) * 257);
                pixel = XAllocColor(display, colormap, &colour) ? colour.pixel : BlackPixelOfScreen(screen);
            }
            XPutPixel(ximage, static_cast<int>(x), static_cast<int>(y), pixel);
        }
    }
    Pixmap pixmap = XCreatePixmap(display, RootWindowOfScreen(screen), image.width, image.height, depth);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, ximage, 0, 0, 0, 0, image.width, image.height);
    XFreeGC(display, gc);
    XDestroyImage(ximage);
    *out = pixmap;
    return 1;
}
