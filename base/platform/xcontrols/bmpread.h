/*
 * bmpread - the Windows bitmap reader behind GuiReadBmpFile, apart from X so that its checks
 * are tested on bytes alone.
 */
#ifndef HV_XCONTROLS_BMPREAD_H
#define HV_XCONTROLS_BMPREAD_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xctl {

struct BmpImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels; /* 0xRRGGBB, rows from the top */
};

/* Decodes a whole file's bytes; false (and an empty image) when the file is damaged, of a kind
   not read here, or larger than maxWidth x maxHeight. */
bool ParseBmp(const uint8_t* data, size_t length, uint32_t maxWidth, uint32_t maxHeight, BmpImage& image);

} // namespace xctl

#endif
