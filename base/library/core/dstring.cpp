/*
 * NAME
 *      dstring - dynamic strings (kind OBJ_DSTRING)
 *
 * DESCRIPTION
 *      The buffer (the d field: capacity and text) always holds a NUL-terminated text
 *      within the bytes used, which count the NUL. Growth doubles the needed size, so that
 *      appending n bytes one at a time costs amortised constant time per byte. The template
 *      is made on first use; everything comes from the default pool.
 *
 * DIAGNOSTICS
 *      Operations on something that is not an OBJ_DSTRING do nothing and return null (0).
 *      A text that would outgrow a 32-bit size is refused.
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "core/dstring.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DSTRING")

namespace {

/* Largest buffer; keeps every doubling inside a 32-bit size. */
constexpr int64_t kMaxCapacity = INT32_MAX / 2;

bool isDString(const ObjDStringO* dstring) {
    return dstring != nullptr && ObjHeaderOf(dstring)->magic == OBJ_DSTRING_MAGIC;
}

char* text(ObjDStringO* dstring) {
    return static_cast<char*>(dstring->buffer.data);
}

/* replaceBuffer - move the text to a new buffer of the given capacity */
bool replaceBuffer(ObjDStringO* dstring, int64_t capacity) {
    if (capacity > kMaxCapacity)
        return false;
    auto* grown = static_cast<char*>(MemAllocateFromPool(capacity, MemGetDefaultPoolId()));
    if (grown == nullptr)
        return false;
    if (dstring->buffer.data != nullptr && dstring->used > 0)
        memcpy(grown, dstring->buffer.data, size_t(dstring->used));
    MemFree(&dstring->buffer.data);
    dstring->buffer.data = grown;
    dstring->buffer.size = int32_t(capacity);
    return true;
}

ObjDStringO* create(const char* initial, int64_t minimum) {
    const char* source = initial != nullptr ? initial : "";
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Creating new dstring '%s'", source);
    int64_t size = int64_t(strlen(source)) + 1;
    int64_t capacity = std::max<int64_t>(2 * size, minimum);
    if (capacity > kMaxCapacity)
        return nullptr;
    auto* dstring = static_cast<ObjDStringO*>(ObjNewInternal(
        int32_t(sizeof(ObjDStringO)), OBJ_DSTRING_MAGIC, OBJ_DSTRING_FORMAT, nullptr, MemGetDefaultPoolId()));
    if (dstring == nullptr)
        return nullptr;
    if (!replaceBuffer(dstring, capacity)) {
        ObjRelease(&dstring);
        return nullptr;
    }
    memcpy(dstring->buffer.data, source, size_t(size));
    dstring->used = int32_t(size);
    return dstring;
}

} // namespace

extern "C" {

ObjDStringO* ObjDStringNew(const char* initial) {
    return create(initial, 0);
}

ObjDStringO* ObjDStringNewSized(const char* initial, int32_t minimumCapacity) {
    return create(initial, minimumCapacity);
}

/* DStringAppendSized - append n bytes in place of the NUL */
char* DStringAppendSized(ObjDStringO* dstring, const char* bytes, int32_t n) {
    if (!isDString(dstring))
        return nullptr;
    if (n < 1 || bytes == nullptr)
        return text(dstring);
    int64_t needed = int64_t(dstring->used) + n;
    if (needed > dstring->buffer.size && !replaceBuffer(dstring, 2 * needed))
        return text(dstring);
    memcpy(text(dstring) + dstring->used - 1, bytes, size_t(n));
    dstring->used = int32_t(needed);
    text(dstring)[needed - 1] = '\0';
    return text(dstring);
}

/* DStringSetSized - replace the contents with n bytes */
char* DStringSetSized(ObjDStringO* dstring, const char* bytes, int32_t n) {
    if (!isDString(dstring))
        return nullptr;
    if (bytes == nullptr || n < 1) {
        text(dstring)[0] = '\0';
        dstring->used = 1;
        return text(dstring);
    }
    if (n >= dstring->buffer.size) {
        dstring->used = 0; /* nothing of the old text is kept */
        if (!replaceBuffer(dstring, 2 * int64_t(n) + 2)) {
            text(dstring)[0] = '\0';
            dstring->used = 1;
            return text(dstring);
        }
    }
    memmove(text(dstring), bytes, size_t(n));
    text(dstring)[n] = '\0';
    dstring->used = n + 1;
    return text(dstring);
}

/* DStringAppendCharNTimes - append a character n times; a double-byte character (its high
 * byte a lead byte) takes two bytes, high byte first */
char* DStringAppendCharNTimes(ObjDStringO* dstring, int32_t character, int32_t n) {
    if (!isDString(dstring))
        return nullptr;
    if (n < 1)
        return text(dstring);
    int32_t high = (character >> 8) & 0xff;
    int32_t width = high != 0 && StrIsDBCSLeadByte(high) ? 2 : 1;
    int64_t needed = int64_t(width) * n;
    if (dstring->buffer.size - dstring->used < needed &&
        !replaceBuffer(dstring, 2 * (dstring->used + needed)))
        return text(dstring);
    char* p = text(dstring) + dstring->used - 1;
    for (int32_t i = 0; i < n; i++) {
        if (width == 2)
            *p++ = char(high);
        *p++ = char(character & 0xff);
    }
    *p = '\0';
    dstring->used += int32_t(needed);
    return text(dstring);
}

char* DStringAppendInteger(ObjDStringO* dstring, int32_t value) {
    char digits[24];
    int n = snprintf(digits, sizeof digits, "%ld", long(value));
    return DStringAppendSized(dstring, digits, n);
}

char* DStringAppendInt64(ObjDStringO* dstring, int64_t value) {
    char digits[24];
    int n = snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    return DStringAppendSized(dstring, digits, n);
}

int32_t DStringBytesUsed(const ObjDStringO* dstring) {
    return isDString(dstring) ? dstring->used : 0;
}

/* DStringLastChar - the last character, double-byte when the byte before it leads */
int32_t DStringLastChar(const ObjDStringO* dstring) {
    if (!isDString(dstring) || dstring->used <= 1)
        return 0;
    auto* t = static_cast<const unsigned char*>(dstring->buffer.data);
    int32_t length = dstring->used - 1;
    if (length >= 2 && StrIsDBCSLeadByte(t[length - 2]))
        return (int32_t(t[length - 2]) << 8) | t[length - 1];
    return t[length - 1];
}

int32_t DStringDeleteLastChar(ObjDStringO* dstring) {
    if (!isDString(dstring) || dstring->used <= 1)
        return 0;
    auto* t = static_cast<unsigned char*>(dstring->buffer.data);
    int32_t length = dstring->used - 1;
    int32_t width = length >= 2 && StrIsDBCSLeadByte(t[length - 2]) ? 2 : 1;
    dstring->used -= width;
    t[dstring->used - 1] = '\0';
    return 0;
}

/* DStringSurrenderString - hand the buffer to the caller and release the dstring */
int32_t DStringSurrenderString(ObjDStringO** variable, char** out) {
    if (variable == nullptr || out == nullptr || !isDString(*variable))
        return 0;
    ObjDStringO* dstring = *variable;
    *out = text(dstring);
    dstring->buffer.data = nullptr;
    dstring->buffer.size = 0;
    dstring->used = 0;
    ObjRelease(variable);
    return 1;
}

} // extern "C"
