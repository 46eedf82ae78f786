/*
 * svdlformat - the virtual disk library's records, field by field, and the size check of a
 * format. The byte layout is written out in svdlformat.h; nothing here copies a struct.
 */
#include "svdlformat.h"

#include <string.h>

#include <algorithm>

#include "hv/bytes.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("RAWLIBFO")

namespace svdl {

namespace {

const uint8_t kHeaderMagic[32] = {'O', 's', 't', 'r', 'a',  'l',  'e',  ' ',  'H',  'a', 'l',
                                  'v', 'o', 'r', 'e', 'n',  ' ',  'R',  'D',  'L',  '>', 'I',
                                  'W', 'S', 'O', 'K', 0x9D, 0xFD, 0x61, 0x84, 0xB4, 0x07};
const uint8_t kDriveMagic[16] = {'R', 'D', 'L', 'D', 'r',  'i',  'v',  'e',
                                 'i', 'l', 'p', 'o', 0x01, 0x93, 0x62, 0xD9};
const uint8_t kMediaMagic[16] = {'R', 'D', 'L', 'M', 'e', 'd',  'i',  'a',
                                 's', 'h', 'e', 'o', 's', 0xCA, 0x00, 0x69};
const uint8_t kFreeMagic[16] = {'R', 'D', 'L', 'F', 'r',  'e',  'e',  'C',
                                'h', 'u', 'n', 'k', 0x05, 0x17, 0xAC, 0xB5};
const uint8_t kUsedMagic[16] = {'R', 'D', 'L', 'U', 's',  'e',  'd',  'C',
                                'h', 'u', 'n', 'k', 0x65, 0xC3, 0x2B, 0x57};

/* A fixed text field: the text cut to leave room for its NUL. */
void putText(uint8_t* at, size_t field, const std::string& text) {
    memcpy(at, text.data(), std::min(text.size(), field - 1));
}

std::string getText(const uint8_t* at, size_t field) {
    const void* nul = memchr(at, 0, field);
    size_t n = nul != nullptr ? size_t(static_cast<const uint8_t*>(nul) - at) : field;
    return std::string(reinterpret_cast<const char*>(at), n);
}

void put64(uint8_t* at, int64_t v) {
    hv::PutLe64(at, uint64_t(v));
}

int64_t get64(const uint8_t* at) {
    return int64_t(hv::GetLe64(at));
}

void putMagic(uint8_t* at, Magic kind) {
    int n = 0;
    const uint8_t* m = MagicBytes(kind, &n);
    memcpy(at, m, size_t(n));
}

} // namespace

const uint8_t* MagicBytes(Magic kind, int* length) {
    *length = kind == Magic::Header ? 32 : 16;
    switch (kind) {
    case Magic::Header:
        return kHeaderMagic;
    case Magic::Drive:
        return kDriveMagic;
    case Magic::Media:
        return kMediaMagic;
    case Magic::Free:
        return kFreeMagic;
    case Magic::Used:
        break;
    }
    return kUsedMagic;
}

bool HasMagic(const uint8_t* at, Magic kind) {
    int n = 0;
    const uint8_t* m = MagicBytes(kind, &n);
    return memcmp(at, m, size_t(n)) == 0;
}

void PutLibHeader(uint8_t* at, const LibHeader& h) {
    putMagic(at, Magic::Header);
    memcpy(at + 32, h.id.bytes, 32);
    putText(at + 64, 16, h.name);
    put64(at + 80, h.blockSize);
    put64(at + 88, h.version);
    put64(at + 96, h.drives);
    put64(at + 104, h.media);
    put64(at + 112, h.driveTable);
    put64(at + 120, h.mediaTable);
    putText(at + 128, 8, h.driveVendor);
    putText(at + 136, 16, h.driveProduct);
    putText(at + 152, 8, h.libVendor);
    putText(at + 160, 16, h.libProduct);
}

bool GetLibHeader(const uint8_t* at, LibHeader& h) {
    if (!HasMagic(at, Magic::Header))
        return false;
    memcpy(h.id.bytes, at + 32, 32);
    h.name = getText(at + 64, 16);
    h.blockSize = get64(at + 80);
    h.version = get64(at + 88);
    h.drives = get64(at + 96);
    h.media = get64(at + 104);
    h.driveTable = get64(at + 112);
    h.mediaTable = get64(at + 120);
    h.driveVendor = getText(at + 128, 8);
    h.driveProduct = getText(at + 136, 16);
    h.libVendor = getText(at + 152, 8);
    h.libProduct = getText(at + 160, 16);
    return true;
}

void PutDriveEntry(uint8_t* at, const DriveEntry& d) {
    putMagic(at, Magic::Drive);
    memcpy(at + 16, d.id.bytes, 32);
    putText(at + 48, 16, d.name);
    put64(at + 64, d.number);
    put64(at + 72, d.loaded);
}

bool GetDriveEntry(const uint8_t* at, DriveEntry& d) {
    if (!HasMagic(at, Magic::Drive))
        return false;
    memcpy(d.id.bytes, at + 16, 32);
    d.name = getText(at + 48, 16);
    d.number = get64(at + 64);
    d.loaded = get64(at + 72);
    return true;
}

void PutMediaEntry(uint8_t* at, const MediaEntry& m) {
    putMagic(at, Magic::Media);
    put64(at + 16, m.version);
    memcpy(at + 24, m.id.bytes, 32);
    putText(at + 56, 64, m.barcode);
    put64(at + 120, m.writeProtected);
    put64(at + 128, m.reservedFlag);
    put64(at + 136, m.dataStart);
    put64(at + 144, m.capacity);
    put64(at + 152, m.freeSpace);
    put64(at + 160, m.segments);
    put64(at + 168, m.usedHead);
    put64(at + 176, m.freeHead);
    memcpy(at + 184, m.stamp.bytes, 32);
}

bool GetMediaEntry(const uint8_t* at, MediaEntry& m) {
    if (!HasMagic(at, Magic::Media))
        return false;
    m.version = get64(at + 16);
    memcpy(m.id.bytes, at + 24, 32);
    m.barcode = getText(at + 56, 64);
    m.writeProtected = get64(at + 120);
    m.reservedFlag = get64(at + 128);
    m.dataStart = get64(at + 136);
    m.capacity = get64(at + 144);
    m.freeSpace = get64(at + 152);
    m.segments = get64(at + 160);
    m.usedHead = get64(at + 168);
    m.freeHead = get64(at + 176);
    memcpy(m.stamp.bytes, at + 184, 32);
    return true;
}

void PutFreeChunk(uint8_t* at, const FreeChunk& c) {
    putMagic(at, Magic::Free);
    put64(at + 16, c.size);
    put64(at + 24, c.next);
}

bool GetFreeChunk(const uint8_t* at, FreeChunk& c) {
    if (!HasMagic(at, Magic::Free))
        return false;
    c.size = get64(at + 16);
    c.next = get64(at + 24);
    return true;
}

void PutUsedChunk(uint8_t* at, const UsedChunk& c) {
    putMagic(at, Magic::Used);
    put64(at + 16, c.segment);
    put64(at + 24, c.size);
    put64(at + 32, c.next);
    put64(at + 40, c.nextSegment);
}

bool GetUsedChunk(const uint8_t* at, UsedChunk& c) {
    if (!HasMagic(at, Magic::Used))
        return false;
    c.segment = get64(at + 16);
    c.size = get64(at + 24);
    c.next = get64(at + 32);
    c.nextSegment = get64(at + 40);
    return true;
}

} // namespace svdl

extern "C" {

int64_t RawLibReservedSize(int64_t deviceSize) {
    return deviceSize < RAWLIB_LARGE_DEVICE ? RAWLIB_SMALL_RESERVE : RAWLIB_LARGE_RESERVE;
}

int32_t RawLibCheckFormatParams(int64_t deviceSize, int32_t blockSize, int64_t reserved, int64_t header,
                                int64_t driveTable, int64_t mediaTable, int32_t drives, int32_t media,
                                int64_t mediaSize, RawLibFormatSizesT* sizes) {
    bool ok = true;
    if (drives <= 0 || media <= 0 || mediaSize <= 0) {
        ModuleTrace(10, 1, TRACE_ALWAYS,
                    "RawLibCheckFormatParams: inappropriate non-positive parameter (drives==%d, media=%d, "
                    "mediasize=%lld)",
                    int(drives), int(media), (long long)mediaSize);
        ok = false;
    }
    if (blockSize <= 0 || blockSize > RAWLIB_ENTRY_READ || (blockSize & (blockSize - 1)) != 0) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "RawLibCheckFormatParams: unusable block size %ld", long(blockSize));
        return 0;
    }
    const int64_t b = blockSize;
    const int64_t minHeader = svdl::Up(RAWLIB_HEADER_BYTES, b);
    const int64_t minDrives = int64_t(drives > 0 ? drives : 0) * svdl::Up(RAWLIB_DRIVE_BYTES, b);
    const int64_t minMedia = int64_t(media > 0 ? media : 0) * svdl::Up(RAWLIB_MEDIA_BYTES, b);
    auto pick = [](int64_t requested, int64_t minimum) { return requested == 0 ? minimum : requested; };
    int64_t h = pick(header, minHeader), d = pick(driveTable, minDrives), m = pick(mediaTable, minMedia);
    if (h < minHeader) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "RawLibCheckFormatParams: lib header size %lld bytes insufficient",
                    (long long)h);
        ok = false;
    }
    if (d < minDrives) {
        ModuleTrace(13, 1, TRACE_ALWAYS,
                    "RawLibCheckFormatParams: drive table size %lld bytes insufficient for %d entries",
                    (long long)d, int(drives));
        ok = false;
    }
    if (m < minMedia) {
        ModuleTrace(14, 1, TRACE_ALWAYS,
                    "RawLibCheckFormatParams: media table size %lld bytes insufficient for %d entries",
                    (long long)m, int(media));
        ok = false;
    }
    /* Requested table sizes keep every region on a block boundary. */
    h = svdl::Up(h, b), d = svdl::Up(d, b), m = svdl::Up(m, b);
    const int64_t s = svdl::Up(mediaSize > 0 ? mediaSize : 0, b);
    const __int128 total = __int128(reserved) * 2 + h + d + m + __int128(media > 0 ? media : 0) * s;
    const int64_t shown = total > INT64_MAX ? INT64_MAX : int64_t(total);
    if (total > deviceSize) {
        ModuleTrace(15, 1, TRACE_ALWAYS,
                    "RawLibCheckFormatParams: total required space %lld bytes more than device size (%lld "
                    "bytes)",
                    (long long)shown, (long long)deviceSize);
        ok = false;
    }
    if (sizes != nullptr)
        *sizes = RawLibFormatSizesT{reserved, h, d, m, s, shown};
    return ok ? 1 : 0;
}

} // extern "C"
