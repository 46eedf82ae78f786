/*
 * NAME
 *      scsicmdset - ready-made SCSI commands and device identification
 *
 * DESCRIPTION
 *      Every command clears the handle's block, fills it and calls ScsiCmd (traced). Outputs
 *      are written only when the command ends GOOD.
 *
 * INQUIRY PAGES (0x80 unit serial number, 0x83 device identification; 252 bytes asked)
 *      OFFSET  SIZE  DESCRIPTION
 *      1       1     page code
 *      3       1     page length n (bounded here by 248 and by the bytes received)
 *      4       n     0x80: the serial number text; 0x83: descriptors of
 *                    0 code set (bits 0-3), 1 identifier type (bits 0-3), 3 length m, 4 m bytes
 *
 * LOG PAGE
 *      0 page code (bits 0-5), 2-3 page length; then parameters: 0-1 code, 3 length m, 4 m
 *      bytes of big-endian value.
 */
#include "scsi/scsicmdset.h"

#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"
#include "scsi/scsicdb.h"
#include "scsiint.h"

HV_TRACE_MODULE("SCSI")

namespace {

constexpr int32_t kPageSize = 252;

using hvscsi::Prepare;
using hvscsi::SetData;

void dataIn(ScsiCmdO* c, void* buffer, int32_t length) {
    memset(buffer, 0, size_t(length));
    SetData(c, buffer, length, SCSI_DIR_IN);
}

void dataOut(ScsiCmdO* c, void* buffer, int32_t length) {
    SetData(c, buffer, length, SCSI_DIR_OUT);
}

bool usable(ScsiFdO* handle) {
    return handle != nullptr && ObjCheckType(handle, SCSI_FD_MAGIC) && handle->command != nullptr;
}

char* trimmed(const uint8_t* bytes, int32_t n) {
    while (n > 0 && bytes[n - 1] == ' ')
        --n;
    return StrDuplicateIntoPool(std::string(reinterpret_cast<const char*>(bytes), size_t(n)).c_str(),
                                MemGetDefaultPoolId());
}

void replace(char** field, char* text) {
    if (*field != nullptr)
        MemFree(field);
    *field = text;
}

const char* yesNo(bool v) {
    return v ? "TRUE" : "FALSE";
}

/* pageInquiry - an EVPD INQUIRY of one page into the work buffer; the bytes received */
int32_t pageInquiry(ScsiFdO* handle, uint8_t page, uint8_t* buffer, int32_t length, uint8_t* work,
                    int32_t* received) {
    if (buffer != nullptr && length > 0)
        memset(buffer, 0, size_t(length));
    ScsiCmdO* c = Prepare(handle, 6, SCSI_INQUIRY_TIMEOUT);
    c->cdb[0] = 0x12;
    c->cdb[1] = 0x01;
    c->cdb[2] = page;
    c->cdb[4] = kPageSize;
    dataIn(c, work, kPageSize);
    int32_t result = ScsiCmd(handle, 0);
    /* A device may send less than it was asked for: the page is believed only that far. */
    *received = kPageSize - gScsiLastResidual;
    return result;
}

/* pageLength - the page length byte, believed only as far as the page holds */
int32_t pageLength(const uint8_t* work, int32_t received) {
    int32_t n = work[3];
    if (n > received - 4)
        n = received - 4;
    return n < 0 ? 0 : n;
}

void addStanzaFirst(ListO* list, StnzT* stanza) {
    ObjStanzaO* item = ObjStanzaNew(stanza);
    if (item == nullptr) {
        StnzRelease(&stanza);
        return;
    }
    ListAddFirstItem(list, item);
    ObjRelease(&item);
}

std::string hexText(const uint8_t* bytes, int32_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int32_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

void serialNumberStanza(ScsiFdO* handle, uint8_t* buffer, int32_t length, ListO* list, uint8_t* work) {
    int32_t received = 0;
    if (pageInquiry(handle, 0x80, buffer, length, work, &received) != 0 || work[1] != 0x80)
        return;
    int32_t n = pageLength(work, received);
    if (n > 246)
        n = 246;
    char* serial = trimmed(work + 4, n);
    StnzT* stanza = nullptr;
    if (serial != nullptr && StnzCreate(&stanza, "Device", "Serial Number", 4) == 1) {
        StnzSetKeywordFromString(&stanza, "Tab Name", "Configuration", 0);
        StnzSetKeywordFromString(&stanza, "Type", "String", 0);
        StnzSetKeywordFromString(&stanza, "Label", "Device Serial Number", 0);
        StnzSetKeywordFromString(&stanza, "Value", serial, 0);
        addStanzaFirst(list, stanza);
    }
    if (serial != nullptr)
        MemFree(&serial);
}

void identificationStanza(ScsiFdO* handle, uint8_t* buffer, int32_t length, ListO* list, uint8_t* work) {
    int32_t received = 0;
    if (pageInquiry(handle, 0x83, buffer, length, work, &received) != 0) {
        ModuleTrace(40, 0, TRACE_LIBNORMAL,
                    "Inquiry for device serial number can fail - this is not an error");
        return;
    }
    if (work[1] != 0x83)
        return;
    StnzT* stanza = nullptr;
    if (StnzCreate(&stanza, "Device", "Identification", 4) != 1)
        return;
    int32_t left = pageLength(work, received);
    ModuleTrace(41, 0, TRACE_LIBNORMAL, "Page 0x83 %ld Bytes", long(work[3]));
    int32_t at = 4;
    while (left >= 4) {
        const uint8_t* d = work + at;
        int32_t codeSet = d[0] & 0x0F, type = d[1] & 0x0F, n = d[3];
        ModuleTrace(42, 0, TRACE_LIBNORMAL, "Type %ld CodeSet %ld Length %ld Page Left %ld", long(type),
                    long(codeSet), long(n), long(left));
        /* A descriptor that runs past the page (or the bytes received) ends the walk. */
        if (4 + n > left)
            break;
        if (type == 1 && codeSet == 2)
            StnzSetKeywordFromString(&stanza, "String",
                                     std::string(reinterpret_cast<const char*>(d + 4), size_t(n)).c_str(), 0);
        else if (type == 2 && codeSet == 1)
            StnzSetKeywordFromString(&stanza, "EUI-64", hexText(d + 4, n).c_str(), 0);
        else if (type == 3 && codeSet == 1)
            StnzSetKeywordFromString(&stanza, "FC-PH", hexText(d + 4, n).c_str(), 0);
        at += 4 + n;
        left -= 4 + n;
    }
    if (stanza->keyCount > 0)
        addStanzaFirst(list, stanza);
    else
        StnzRelease(&stanza);
}

int32_t modeSense(ScsiFdO* handle, uint8_t* data, int32_t length, uint8_t page) {
    ScsiCmdO* c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x1A;
    c->cdb[2] = page;
    c->cdb[4] = uint8_t(length);
    dataIn(c, data, length);
    return ScsiCmd(handle, 0);
}

template <typename T>
int32_t decodeLogSense(const uint8_t* data, int32_t length, int32_t code, T* value, bool wide) {
    if (data == nullptr || length <= 3)
        return -1;
    int32_t pageLengthField = (int32_t(data[2]) << 8) | data[3];
    ModuleTrace(60, 0, TRACE_LIBVERBOSE, "DECODE LOG SENSE Page =%x Size =%ld", unsigned(data[0] & 0x3F),
                long(pageLengthField));
    int32_t remain = pageLengthField;
    if (length - 4 < pageLengthField) {
        ModuleTrace(61, 0, TRACE_LIBVERBOSE, "Log page need to read %ld more bytes",
                    long(pageLengthField - (length - 4)));
        remain = length - 4;
    }
    const uint8_t* p = data + 4;
    bool found = false;
    while (!found && remain > 4) {
        int32_t paramCode = (int32_t(p[0]) << 8) | p[1];
        int32_t n = p[3];
        p += 4;
        remain -= 4;
        if (n > remain)
            continue;
        uint64_t v = 0;
        for (int32_t i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        p += n;
        remain -= n;
        if (wide)
            ModuleTrace(62, 0, TRACE_LIBVERBOSE, "DECODE Code %lx = %lld", (unsigned long)paramCode,
                        (long long)v);
        else
            ModuleTrace(63, 0, TRACE_LIBVERBOSE, "DECODE Code %lx = %ld", (unsigned long)paramCode,
                        long(int32_t(uint32_t(v))));
        if (paramCode == code) {
            *value = wide ? T(v) : T(int32_t(uint32_t(v)));
            found = true;
            if (wide)
                ModuleTrace(64, 0, TRACE_LIBVERBOSE, "DECODE FOUND Code %lx = %lld", (unsigned long)paramCode,
                            (long long)v);
            else
                ModuleTrace(65, 0, TRACE_LIBVERBOSE, "DECODE FOUND Code %lx = %ld", (unsigned long)paramCode,
                            long(int32_t(uint32_t(v))));
        }
    }
    if (!found) {
        ModuleTrace(66, 0, TRACE_LIBVERBOSE, "DECODE CANNOT FIND Code %lx", (unsigned long)code);
        return -1;
    }
    return 0;
}

} // namespace

extern "C" {

int32_t ScsiInquiry(ScsiFdO* handle, uint8_t* buffer, int32_t length) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    return ScsiInquiryWithIdentification(handle, buffer, length, handle->options);
}

int32_t ScsiInquiryWithIdentification(ScsiFdO* handle, uint8_t* buffer, int32_t length, ListO* list) {
    if (!usable(handle) || buffer == nullptr || length < 1 || length > 255)
        return SCSI_RESULT_NO_TRANSPORT;
    ScsiCmdO* c = Prepare(handle, 6, SCSI_INQUIRY_TIMEOUT);
    c->cdb[0] = 0x12;
    c->cdb[4] = uint8_t(length);
    dataIn(c, buffer, length);
    int32_t result = ScsiCmd(handle, 0);
    if (result != 0)
        return result;
    /* The standard data is read within the caller's buffer only. */
    uint8_t d[36] = {};
    memcpy(d, buffer, size_t(length < 36 ? length : 36));
    replace(&handle->vendor, trimmed(d + 8, 8));
    replace(&handle->product, trimmed(d + 16, 16));
    replace(&handle->revision, trimmed(d + 32, 4));
    handle->deviceType = d[0] & 0x1F;
    handle->qualifier = d[0] >> 5;
    handle->removable = (d[1] & 0x80) ? 1 : 0;
    bool modern = (d[2] & 7) > 1 || (d[3] & 0x0F) > 1;
    handle->synchronous = modern && (d[7] & 0x10) ? 1 : 0;
    handle->wide = modern && (d[7] & 0x20) ? 1 : 0;
    handle->synchronousInUse = handle->synchronous;
    handle->wideInUse = handle->wide;
    ModuleTrace(30, 0, TRACE_LIBNORMAL, "Fill Inquiry response (BEGIN)");
    ModuleTrace(31, 0, TRACE_LIBNORMAL, "Vendor: %s", handle->vendor);
    ModuleTrace(32, 0, TRACE_LIBNORMAL, "Product: %s", handle->product);
    ModuleTrace(33, 0, TRACE_LIBNORMAL, "Revision: %s", handle->revision);
    ModuleTrace(34, 0, TRACE_LIBNORMAL, "Type = 0x%lx Qualifier = 0x%lx Sync =%s Removable =%s",
                (unsigned long)handle->deviceType, (unsigned long)handle->qualifier,
                yesNo(handle->synchronous), yesNo(handle->removable));
    ModuleTrace(35, 0, TRACE_LIBNORMAL, "Fill Inquiry response (END)");
    if (list == nullptr || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    uint8_t work[kPageSize];
    serialNumberStanza(handle, buffer, length, list, work);
    ModuleTrace(36, 0, TRACE_LIBNORMAL, "Device Type is 0x%x", unsigned(handle->deviceType));
    int32_t type = handle->deviceType & 0xFF;
    if (type != 1 && type != 8) {
        ModuleTrace(37, 0, TRACE_LIBNORMAL, "Secondary inquiry not attempted for the device");
        return 0;
    }
    identificationStanza(handle, buffer, length, list, work);
    return 0;
}

int32_t ScsiReady(ScsiFdO* handle) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    ScsiCmdO* c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x00;
    return ScsiCmd(handle, 0);
}

int32_t ScsiLoad(ScsiFdO* handle, int32_t flags) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
    c->cdb[0] = 0x1B;
    c->cdb[4] = uint8_t(flags & 3);
    return ScsiCmd(handle, 0);
}

int32_t ScsiRewind(ScsiFdO* handle) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
    c->cdb[0] = 0x01;
    return ScsiCmd(handle, 0);
}

int32_t ScsiPositionMedia(ScsiFdO* handle, int32_t code, int32_t count) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    ScsiCmdO* c = Prepare(handle, 6, handle->longTimeout);
    c->cdb[0] = 0x11;
    c->cdb[1] = uint8_t(code & 7);
    hvscsi::PutBe24(c->cdb + 2, count);
    return ScsiCmd(handle, 0);
}

int32_t ScsiWriteFilemarks(ScsiFdO* handle, int32_t flags, int32_t count) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
    c->cdb[0] = 0x10;
    c->cdb[1] = uint8_t(flags & 3);
    hvscsi::PutBe24(c->cdb + 2, count);
    return ScsiCmd(handle, 0);
}

int32_t ScsiPreventMediaRemoval(ScsiFdO* handle, int32_t prevent) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
    c->cdb[0] = 0x1E;
    c->cdb[4] = prevent != 0 ? 1 : 0;
    return ScsiCmd(handle, 0);
}

int32_t ScsiRequestSense(ScsiFdO* handle, uint8_t* buffer, int32_t length) {
    if (length >= 256 || length < 0)
        return -1;
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    ScsiCmdO* c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x03;
    c->cdb[4] = uint8_t(length);
    dataIn(c, buffer, length);
    return ScsiCmd(handle, 0);
}

int32_t ScsiSetTapeBlockSize(ScsiFdO* handle, int32_t size) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    uint8_t data[12] = {0x00, 0x00, 0x10, 0x08};
    hvscsi::PutBe24(data + 9, size);
    ScsiCmdO* c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x15;
    c->cdb[4] = 12;
    dataOut(c, data, sizeof data);
    return ScsiCmd(handle, 0);
}

int32_t ScsiGetTapeBlockSize(ScsiFdO* handle, int32_t* size) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    uint8_t d[12];
    int32_t result = modeSense(handle, d, sizeof d, 0);
    if (result == 0 && size != nullptr)
        *size = (int32_t(d[9]) << 16) | (int32_t(d[10]) << 8) | d[11];
    return result;
}

int32_t ScsiTapeIsWriteProtected(ScsiFdO* handle, int32_t* flag) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    uint8_t d[12];
    int32_t result = modeSense(handle, d, sizeof d, 0);
    if (result == 0 && flag != nullptr)
        *flag = (d[2] & 0x80) ? 1 : 0;
    return result;
}

int32_t ScsiGetTapeDensity(ScsiFdO* handle, int32_t* code) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    uint8_t d[12];
    int32_t result = modeSense(handle, d, sizeof d, 0);
    if (result == 0 && code != nullptr)
        *code = d[4];
    return result;
}

int32_t ScsiGetTapeMediaType(ScsiFdO* handle, int32_t* type) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    uint8_t d[12];
    int32_t result = modeSense(handle, d, sizeof d, 0);
    if (result == 0 && type != nullptr)
        *type = d[1];
    return result;
}

int32_t ScsiGetTapeCompression(ScsiFdO* handle, int32_t* capable, int32_t* on) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    uint8_t d[28];
    int32_t result = modeSense(handle, d, sizeof d, 0x0F);
    if (result == 0) {
        if (capable != nullptr)
            *capable = (d[14] & 0x40) ? 1 : 0;
        if (on != nullptr)
            *on = (d[14] & 0x80) ? 1 : 0;
    }
    return result;
}

int32_t ScsiSetTapeCompression(ScsiFdO* handle, int32_t on) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    return hvscsi::SetTapeCompression(handle, on, [](ScsiFdO* h) { return ScsiCmd(h, 0); });
}

int32_t ScsiLogSense(ScsiFdO* handle, int32_t page, uint8_t* buffer, int32_t length) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    ScsiCmdO* c = Prepare(handle, 10, handle->shortTimeout);
    c->cdb[0] = 0x4D;
    c->cdb[2] = uint8_t(0x40 + (page & 0x3F));
    c->cdb[7] = uint8_t(length >> 8);
    c->cdb[8] = uint8_t(length);
    dataIn(c, buffer, length);
    return ScsiCmd(handle, 0);
}

int32_t ScsiResetLogPages(ScsiFdO* handle) {
    if (!usable(handle))
        return SCSI_RESULT_NO_TRANSPORT;
    ScsiCmdO* c = Prepare(handle, 10, handle->shortTimeout);
    c->cdb[0] = 0x4C;
    c->cdb[1] = 0x02;
    return ScsiCmd(handle, 0);
}

int32_t ScsiGetLogEntry(ScsiFdO* handle, int32_t page, int32_t code, int32_t* value) {
    std::string work(4096, '\0');
    auto* data = reinterpret_cast<uint8_t*>(work.data());
    if (ScsiLogSense(handle, page, data, 4096) != 0) {
        ModuleTrace(70, 0, TRACE_LIBNORMAL, "GETLOGENTRY NO LOG PAGE %lx", (unsigned long)page);
        return -1;
    }
    int32_t v = 0;
    if (ScsiDecodeLogSense(data, 4096, code, &v) != 0) {
        ModuleTrace(71, 0, TRACE_LIBNORMAL, "GETLOGENTRY NO CODE %lx IN LOG PAGE %lx", (unsigned long)code,
                    (unsigned long)page);
        return -1;
    }
    ModuleTrace(72, 0, TRACE_LIBNORMAL, "GETLOGENTRY GOT CODE %lx = %ld IN LOG PAGE %lx", (unsigned long)code,
                long(v), (unsigned long)page);
    if (value != nullptr)
        *value = v;
    return 0;
}

int32_t ScsiDecodeLogSense(const uint8_t* data, int32_t length, int32_t code, int32_t* value) {
    int32_t v = 0;
    int32_t result = decodeLogSense(data, length, code, &v, false);
    if (result == 0 && value != nullptr)
        *value = v;
    return result;
}

int32_t ScsiDecodeLogSenseInt64(const uint8_t* data, int32_t length, int32_t code, int64_t* value) {
    int64_t v = 0;
    int32_t result = decodeLogSense(data, length, code, &v, true);
    if (result == 0 && value != nullptr)
        *value = v;
    return result;
}

} // extern "C"

namespace hvscsi {

int32_t SetTapeCompression(ScsiFdO* handle, int32_t on, int32_t (*send)(ScsiFdO*)) {
    uint8_t d[28];
    ScsiCmdO* c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x1A;
    c->cdb[2] = 0x0F;
    c->cdb[4] = sizeof d;
    dataIn(c, d, sizeof d);
    int32_t result = send(handle);
    if (result != 0)
        return result;
    bool want = on != 0;
    ModuleTrace(50, 0, TRACE_LIBNORMAL, "On = %s, capabilites = %x", yesNo(want), unsigned(d[14]));
    if (want == ((d[14] & 0x80) != 0)) {
        ModuleTrace(51, 0, TRACE_LIBNORMAL, "Compression already correct On = %s", yesNo(want));
        return 0;
    }
    if (want && !(d[14] & 0x40))
        return 0;
    ModuleTrace(52, 0, TRACE_LIBNORMAL, "Setting compression On = %s", yesNo(want));
    d[0] = 0;
    d[4] = 0x7F;
    d[14] = want ? uint8_t(d[14] | 0x80) : uint8_t(d[14] & ~0x80);
    c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x15;
    c->cdb[1] = 0x10;
    c->cdb[4] = sizeof d;
    dataOut(c, d, sizeof d);
    return send(handle);
}

} // namespace hvscsi
