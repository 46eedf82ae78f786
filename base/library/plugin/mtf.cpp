/*
 * NAME
 *      mtf - media format 2: the template packer and unpacker, dates, checksums, the common
 *      and stream headers, the stream ids, TAPE_DATA pieces and the MTF_CONTEXT
 *
 * DESCRIPTION
 *      The byte layouts are tabled in mtf.h. Every reader here is bounded: the unpacker
 *      takes the count of bytes it may read (the public form the 1024-byte logical block
 *      the structure sits in) and refuses a fixed field, or the data of an S, A or I field,
 *      that lies outside them before anything is copied. After any unpack, successful or
 *      not, the value array holds either copies or nulls, so MtfReleaseStructure is always
 *      safe to call.
 *
 * DIAGNOSTICS
 *      Traced under "MTF": bad letters, checksum mismatches and fields outside the bytes
 *      held, each reported by a result of 0.
 */
#include <string.h>
#include <time.h>

#include <algorithm>
#include <type_traits>

#include "core/memory.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"
#include "mtfint.h"
#include "plugin/mtf.h"

HV_TRACE_MODULE("MTF")

namespace hv::mtf {

namespace {

constexpr const char* kBlockTypes[] = {"TAPE", "VOLB", "SSET", "ESET", "EOTM", "DIRB",
                                       "FILE", "CFIL", "ESPB", "SSES", "ESES", "EOBJ"};

/* The template letters: bytes in the structure and value slots (the table in mtf.h). */
struct Letter {
    char letter;
    int32_t bytes, slots;
};
constexpr Letter kLetters[] = {{'b', 1, 1}, {'w', 2, 1}, {'d', 4, 1}, {'L', 8, 2}, {'D', 5, 1},
                               {'S', 4, 2}, {'A', 4, 2}, {'I', 4, 2}, {'X', 2, 1}, {'p', 0, 1}};

const Letter* letterOf(char letter) {
    for (const Letter& l : kLetters)
        if (l.letter == letter)
            return &l;
    return nullptr;
}

/* slotsOf - value slots a letter takes; -1 for a letter the language lacks */
int32_t slotsOf(char letter) {
    const Letter* l = letterOf(letter);
    return l != nullptr ? l->slots : -1;
}

/* bytesOf - fixed bytes a letter takes in the structure */
int32_t bytesOf(char letter) {
    const Letter* l = letterOf(letter);
    return l != nullptr ? l->bytes : 0;
}

void unrecognised(const char* at) {
    ModuleTrace(1, 0, TRACE_ALWAYS, "Unrecognised field in MTF structure format stream: %s", at);
}

/* clearSlots - every slot of the format set to 0, so a release after a failure frees nothing */
void clearSlots(MtfValueT* values, const char* format) {
    size_t s = 0;
    for (const char* f = format; *f != 0; ++f)
        for (int32_t n = slotsOf(*f); n > 0; --n)
            values[s++] = 0;
}

void* copyOut(const uint8_t* from, int64_t size) {
    void* copy = MemAllocateFromPool(size > 0 ? size : 1, MemGetDefaultPoolId());
    if (copy != nullptr && size > 0)
        memcpy(copy, from, size_t(size));
    return copy;
}

int32_t packInto(uint8_t* out, const MtfValueT* values, const char* format, int32_t* variable, int32_t base,
                 int32_t dateMode) {
    int64_t var = (variable != nullptr && *variable != 0) ? *variable : MtfPackLength(format);
    int64_t at = 0;
    size_t s = 0;
    for (const char* f = format; *f != 0; ++f) {
        switch (*f) {
        case ';':
            continue;
        case 'b':
            out[at] = uint8_t(values[s++]);
            break;
        case 'w':
            PutLe16(out + at, uint16_t(values[s++]));
            break;
        case 'd':
            PutLe32(out + at, value(values[s++]));
            break;
        case 'L':
            PutLe32(out + at, value(values[s]));
            PutLe32(out + at + 4, value(values[s + 1]));
            s += 2;
            break;
        case 'D': {
            /* A date slot holds unsigned seconds, so dates up to 2106 keep their year; all
             * bits set is the "no date" value. */
            uint32_t seconds = value(values[s++]);
            packDate(out + at, seconds == 0xFFFFFFFFu ? -1 : int64_t(seconds), dateMode);
            break;
        }
        case 'S': {
            const uint8_t* data = pointer<const uint8_t>(values[s]);
            uint32_t length = value(values[s + 1]);
            s += 2;
            if (data == nullptr) {
                PutLe32(out + at, 0);
                break;
            }
            PutLe16(out + at, uint16_t(length));
            PutLe16(out + at + 2, uint16_t(base + var));
            memcpy(out + var, data, length);
            var += length;
            break;
        }
        case 'A': {
            const MtfValueT* sub = pointer<const MtfValueT>(values[s]);
            const char* subFormat = pointer<const char>(values[s + 1]);
            s += 2;
            if (sub == nullptr || subFormat == nullptr) {
                PutLe32(out + at, 0);
                break;
            }
            PutLe16(out + at, uint16_t(MtfPackLength(subFormat)));
            PutLe16(out + at + 2, uint16_t(base + var));
            int32_t subEnd = 0;
            if (!packInto(out + var, sub, subFormat, &subEnd, int32_t(base + var), dateMode))
                return 0;
            var += subEnd;
            break;
        }
        case 'I': {
            uint32_t length = value(values[s]);
            const uint8_t* data = pointer<const uint8_t>(values[s + 1]);
            s += 2;
            PutLe32(out + at, length);
            if (data != nullptr && length > 0)
                memcpy(out + at + 4, data, length);
            at += length;
            break;
        }
        case 'X':
            PutLe16(out + at, checksum(out, int32_t(at)));
            s++;
            break;
        case 'p':
            s++;
            break;
        default:
            ModuleTrace(2, 0, TRACE_ALWAYS, "Invalid pack structure format character '%c' %d", *f, int(*f));
            return 0;
        }
        at += bytesOf(*f);
    }
    if (variable != nullptr)
        *variable = int32_t(var);
    return 1;
}

} // namespace

uint16_t checksum(const uint8_t* bytes, int32_t count) {
    uint16_t sum = 0;
    for (int32_t i = 0; i + 1 < count; i += 2)
        sum ^= GetLe16(bytes + i);
    return sum;
}

bool checksumMatches(uint16_t stored, uint16_t computed) {
    return stored == computed || uint16_t((stored >> 8) | (stored << 8)) == computed;
}

void packDate(uint8_t* at, int64_t seconds, int32_t dateMode) {
    time_t t = seconds == -1 ? 0 : time_t(seconds);
    struct tm broken {};
    if (dateMode == 1)
        gmtime_r(&t, &broken);
    else
        localtime_r(&t, &broken);
    uint64_t year = uint64_t(broken.tm_year + 1900) & 0x3fff;
    uint64_t month = uint64_t(broken.tm_mon + 2) & 0xf; /* calendar month plus 1 */
    uint64_t day = uint64_t(dateMode == 1 ? broken.tm_mday - 1 : broken.tm_mday) & 0x1f;
    uint64_t v = year << 26 | month << 22 | day << 17 | uint64_t(broken.tm_hour) << 12 |
                 uint64_t(broken.tm_min) << 6 | uint64_t(broken.tm_sec);
    for (int i = 0; i < 5; i++)
        at[i] = uint8_t(v >> (8 * (4 - i)));
}

int64_t unpackDate(const uint8_t* at, int32_t dateMode) {
    uint64_t v = 0;
    for (int i = 0; i < 5; i++)
        v = v << 8 | at[i];
    if (v == 0)
        return 0;
    struct tm broken {};
    broken.tm_year = int(v >> 26) - 1900;
    broken.tm_mon = int((v >> 22) & 0xf) - 2;
    broken.tm_mday = int((v >> 17) & 0x1f) + (dateMode == 1 ? 1 : 0);
    broken.tm_hour = int((v >> 12) & 0x1f);
    broken.tm_min = int((v >> 6) & 0x3f);
    broken.tm_sec = int(v & 0x3f);
    if (dateMode == 1)
        return int64_t(timegm(&broken));
    broken.tm_isdst = -1;
    return int64_t(mktime(&broken));
}

std::vector<uint8_t> toUnicode(const std::string& text) {
    std::vector<uint8_t> units(2 * text.size() + 2);
    int32_t n = StrToUnicode(units.data(), text.c_str(), int32_t(text.size()));
    units.resize(size_t(std::max(n, 0)));
    return units;
}

std::string fromUnicode(const uint8_t* units, int64_t bytes) {
    if (units == nullptr || bytes <= 0)
        return {};
    char* text = nullptr;
    if (StrFromUnicode(&text, units, int32_t(bytes)) < 0 || text == nullptr)
        return {};
    std::string result(text);
    MemFree(&text);
    return result;
}

int32_t unpackBounded(MtfValueT* values, const uint8_t* bytes, int64_t held, const char* format, int32_t base,
                      int32_t dateMode) {
    if (values == nullptr || bytes == nullptr || format == nullptr)
        return 0;
    clearSlots(values, format);
    int32_t result = 1;
    int64_t at = 0;
    size_t s = 0;
    /* within - the data of a variable field lies inside the bytes held */
    auto within = [&](int64_t offset, int64_t size) {
        int64_t from = offset - base;
        return from >= 0 && from + size <= held;
    };
    for (const char* f = format; *f != 0; ++f) {
        if (*f == ';')
            continue;
        if (slotsOf(*f) < 0) {
            unrecognised(f);
            result = 0;
            continue;
        }
        if (at + bytesOf(*f) > held) {
            ModuleTrace(3, 0, TRACE_LIBNORMAL, "MTF structure field at %lld lies outside %lld bytes",
                        static_cast<long long>(at), static_cast<long long>(held));
            MtfReleaseStructure(values, format);
            return 0;
        }
        const uint8_t* p = bytes + at;
        switch (*f) {
        case 'b':
            values[s++] = *p;
            break;
        case 'w':
            values[s++] = GetLe16(p);
            break;
        case 'd':
            values[s++] = GetLe32(p);
            break;
        case 'L':
            values[s++] = GetLe32(p);
            values[s++] = GetLe32(p + 4);
            break;
        case 'D':
            values[s++] = slot(uint32_t(unpackDate(p, dateMode)));
            break;
        case 'S':
        case 'A': {
            int64_t size = GetLe16(p), offset = GetLe16(p + 2);
            if (size != 0) {
                if (!within(offset, size)) {
                    ModuleTrace(4, 0, TRACE_LIBNORMAL,
                                "MTF tape address (%lld, %lld) lies outside %lld bytes from %ld",
                                static_cast<long long>(size), static_cast<long long>(offset),
                                static_cast<long long>(held), static_cast<long>(base));
                    MtfReleaseStructure(values, format);
                    return 0;
                }
                values[s] = slot(copyOut(bytes + (offset - base), size));
                values[s + 1] = *f == 'S' ? MtfValueT(size) : 0;
            }
            s += 2;
            break;
        }
        case 'I': {
            int64_t length = GetLe32(p);
            if (at + 4 + length > held) {
                ModuleTrace(5, 0, TRACE_LIBNORMAL, "MTF inline data of %lld bytes lies outside %lld bytes",
                            static_cast<long long>(length), static_cast<long long>(held));
                MtfReleaseStructure(values, format);
                return 0;
            }
            values[s++] = MtfValueT(length);
            values[s++] = slot(copyOut(p + 4, length));
            at += length;
            break;
        }
        case 'X': {
            uint16_t stored = GetLe16(p), computed = checksum(bytes, int32_t(at));
            if (checksumMatches(stored, computed)) {
                values[s++] = 0;
            } else {
                ModuleTrace(6, 0, TRACE_ALWAYS, "Checksum mis-match (%x,%x)", unsigned(stored),
                            unsigned(computed));
                values[s++] = MtfValueT(-1);
                result = 0;
            }
            break;
        }
        case 'p':
            values[s++] = 0;
            break;
        }
        at += bytesOf(*f);
    }
    return result;
}

int64_t totalLengthBounded(const uint8_t* bytes, int64_t held, const char* format, int32_t base) {
    if (bytes == nullptr || format == nullptr)
        return -1;
    int64_t at = 0, furthest = 0;
    for (const char* f = format; *f != 0; ++f) {
        if (*f == ';' || slotsOf(*f) < 0)
            continue;
        if (at + bytesOf(*f) > held)
            return -1;
        const uint8_t* p = bytes + at;
        if (*f == 'S' || *f == 'A') {
            int64_t size = GetLe16(p), offset = GetLe16(p + 2);
            ModuleTrace(7, 0, TRACE_LIBVERBOSE,
                        *f == 'S' ? "String length %ld, offset %ld (%ld)"
                                  : "Array length %ld, offset %ld (%ld)",
                        static_cast<long>(size), static_cast<long>(offset), static_cast<long>(base));
            if (size != 0 && offset >= base)
                furthest = std::max(furthest, offset + size - base);
        } else if (*f == 'I') {
            int64_t length = GetLe32(p);
            ModuleTrace(8, 0, TRACE_LIBVERBOSE, "Inline length %ld", static_cast<long>(length));
            at += length;
        }
        at += bytesOf(*f);
    }
    return std::max(at, furthest);
}

} // namespace hv::mtf

using namespace hv;
using namespace hv::mtf;

extern "C" {

const MtfStreamIdT MtfStreamIds[] = {
    {0x4e415453u, 1},     /* STAN */
    {0x4145544eu, 2},     /* NTEA */
    {0x4c43414eu, 3},     /* NACL */
    {0x54414441u, 4},     /* ADAT */
    {0x4b4e494cu, 5},     /* LINK */
    {0x5250544eu, 6},     /* NTPR */
    {0x4445544eu, 48815}, /* NTED */
    {0x5052544eu, 8},     /* NTRP */
    {0x494f544eu, 7},     /* NTOI */
    {0x52415053u, 9},     /* SPAR */
    {0, 0},
};

uint32_t MtfId(const char* letters) {
    if (letters == nullptr || strlen(letters) < 4)
        return 0;
    return GetLe32(letters);
}

int32_t MtfPackLength(const char* format) {
    if (format == nullptr)
        return 0;
    int32_t length = 0;
    for (const char* f = format; *f != 0; ++f) {
        if (*f == ';')
            continue;
        if (slotsOf(*f) < 0)
            unrecognised(f);
        length += bytesOf(*f);
    }
    return length;
}

int32_t PackStructure(uint8_t* out, const MtfValueT* values, const char* format, int32_t* variable,
                      int32_t base, int32_t dateMode) {
    if (out == nullptr || values == nullptr || format == nullptr) {
        ModuleTrace(9, 0, TRACE_ALWAYS, "PackStructure: invalid arguments");
        return 0;
    }
    return packInto(out, values, format, variable, base, dateMode);
}

int32_t PackTotalLength(const uint8_t* bytes, const char* format, int32_t base) {
    int64_t total = totalLengthBounded(bytes, std::max(0, MTF_LOGICAL_BLOCK - base), format, base);
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "%ld = PackTotalLength(%p, %s, %ld)", static_cast<long>(total),
                static_cast<const void*>(bytes), format != nullptr ? format : "(null)",
                static_cast<long>(base));
    return int32_t(total);
}

int32_t MtfUnpackStructure(MtfValueT* values, const uint8_t* bytes, const char* format, int32_t base,
                           int32_t dateMode) {
    return unpackBounded(values, bytes, std::max(0, MTF_LOGICAL_BLOCK - base), format, base, dateMode);
}

void MtfReleaseStructure(MtfValueT* values, const char* format) {
    if (values == nullptr || format == nullptr)
        return;
    size_t s = 0;
    for (const char* f = format; *f != 0; ++f) {
        int32_t n = slotsOf(*f);
        if (n < 0)
            continue;
        size_t copy = *f == 'S' || *f == 'A' ? s : *f == 'I' ? s + 1 : SIZE_MAX;
        if (copy != SIZE_MAX && values[copy] != 0) {
            void* p = pointer<void>(values[copy]);
            MemFree(&p);
            values[copy] = 0;
        }
        s += size_t(n);
    }
}

int32_t MtfValidateDblckStructure(const uint8_t* bytes) {
    if (bytes == nullptr) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Error: NULL DBLK buffer");
        return 0;
    }
    bool known = false;
    for (const char* type : kBlockTypes)
        known = known || GetLe32(bytes) == MtfId(type);
    if (!known) {
        ModuleTrace(12, 0, TRACE_LIBNORMAL, "Invalid DBLK signature");
        return 0;
    }
    int32_t at = 0;
    for (const char* f = MTF_DB_HDR_FORMAT; *f != 0; ++f) {
        if (*f == 'I')
            return 0;
        if (*f == 'X') {
            uint16_t stored = GetLe16(bytes + at), computed = checksum(bytes, at);
            if (!checksumMatches(stored, computed)) {
                ModuleTrace(6, 0, TRACE_ALWAYS, "Checksum mis-match (%x,%x)", unsigned(stored),
                            unsigned(computed));
                return 0;
            }
        }
        at += bytesOf(*f);
    }
    return 1;
}

int32_t MtfTypeIs(const uint8_t* bytes, int32_t length, const char* type) {
    return bytes != nullptr && length >= 4 && GetLe32(bytes) == MtfId(type) ? 1 : 0;
}

int32_t MtfBlockNumber(int64_t position, int32_t offset) {
    return int32_t((position + offset) / MTF_LOGICAL_BLOCK);
}

int32_t MtfTapeDataCreate(TapeDataO** out, int32_t length) {
    if (out == nullptr || length < 0 ||
        !ObjCreate(out, TapeDataO, TAPE_DATA_MAGIC, TAPE_DATA_FORMAT, MemGetDefaultPoolId()))
        return 0;
    if (length > 0) {
        (*out)->data.data = MemAllocateFromPool(length, MemGetDefaultPoolId());
        if ((*out)->data.data == nullptr) {
            ObjRelease(out);
            return 0;
        }
        MemZero((*out)->data.data, length);
        (*out)->data.size = length;
    }
    return 1;
}

int32_t MtfDataStreamCreate(MediaFormatDataStreamO** out) {
    if (out == nullptr || !ObjCreate(out, MediaFormatDataStreamO, MEDIA_FORMAT_DATA_STREAM_MAGIC,
                                     MEDIA_FORMAT_DATA_STREAM_FORMAT, MemGetDefaultPoolId()))
        return 0;
    (*out)->desc.data = MemAllocateFromPool(MTF_DESC_SIZE, MemGetDefaultPoolId());
    if ((*out)->desc.data == nullptr) {
        ObjRelease(out);
        return 0;
    }
    MemZero((*out)->desc.data, MTF_DESC_SIZE);
    (*out)->desc.size = MTF_DESC_SIZE;
    return 1;
}

int32_t MtfCreateStreamHeader(TapeDataO** out, MediaFormatDataStreamO* stream, int64_t length) {
    int32_t nameBytes = 0;
    if (ObjCheckType(stream, MEDIA_FORMAT_DATA_STREAM_MAGIC) && stream->nameLength > 0)
        nameBytes = 4 + stream->nameLength;
    if (!MtfTapeDataCreate(out, MTF_STREAM_HDR_SIZE + nameBytes))
        return 0;
    MtfValueT v[MTF_STR_SLOTS] = {};
    v[MTF_STR_ID] = MtfId("STAN");
    v[MTF_STR_LENGTH_LOW] = slot(uint32_t(length));
    v[MTF_STR_LENGTH_HIGH] = slot(uint32_t(uint64_t(length) >> 32));
    PackStructure(static_cast<uint8_t*>((*out)->data.data), v, MTF_STREAM_HDR_FORMAT, nullptr, 0, 1);
    return 1;
}

int32_t MtfCreateStreamTrailer(TapeDataO** out, int64_t written) {
    return MtfTapeDataCreate(out, int32_t((4 - written % 4) % 4));
}

int32_t MtfInitializeContext(MtfContextO** out) {
    if (out == nullptr)
        return 0;
    return ObjCreate(out, MtfContextO, MTF_CONTEXT_MAGIC, MTF_CONTEXT_FORMAT, MemGetDefaultPoolId()) ? 1 : 0;
}

int32_t MtfInitializeContextLegacy(MtfContextO** out) {
    if (!MtfInitializeContext(out))
        return 0;
    (*out)->legacy = 1;
    return 1;
}

int32_t MtfReleaseContext(MtfContextO** context) {
    if (context == nullptr || !ObjCheckType(*context, MTF_CONTEXT_MAGIC))
        return 0;
    return ObjRelease(context);
}

void MtfFileStatusPack(uint8_t* record, const MtfFileStatusT* status) {
    memset(record, 0, MTF_FILE_STATUS_SIZE);
    PutLe64(record + 0, status->device);
    PutLe32(record + 12, uint32_t(status->inode));
    PutLe32(record + 16, status->mode);
    PutLe32(record + 20, status->links);
    PutLe32(record + 24, status->user);
    PutLe32(record + 28, status->group);
    PutLe64(record + 32, status->specialDevice);
    PutLe64(record + 44, uint64_t(status->size));
    PutLe32(record + 52, status->blockSize);
    PutLe64(record + 56, status->blocks);
    PutLe32(record + 64, uint32_t(status->accessTime));
    PutLe32(record + 72, uint32_t(status->modifyTime));
    PutLe32(record + 80, uint32_t(status->changeTime));
    PutLe64(record + 88, status->inode);
}

void MtfFileStatusUnpack(MtfFileStatusT* status, const uint8_t* record) {
    status->device = GetLe64(record + 0);
    status->mode = GetLe32(record + 16);
    status->links = GetLe32(record + 20);
    status->user = GetLe32(record + 24);
    status->group = GetLe32(record + 28);
    status->specialDevice = GetLe64(record + 32);
    status->size = int64_t(GetLe64(record + 44));
    status->blockSize = GetLe32(record + 52);
    status->blocks = GetLe64(record + 56);
    status->accessTime = int32_t(GetLe32(record + 64));
    status->modifyTime = int32_t(GetLe32(record + 72));
    status->changeTime = int32_t(GetLe32(record + 80));
    status->inode = GetLe64(record + 88);
}

} // extern "C"
