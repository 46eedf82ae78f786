/*
 * NAME
 *      repformat - report formats: field markers, the single-line test, record byte
 *      counts and generated formats
 *
 * DESCRIPTION
 *      The byte count is an upper bound used to size an output buffer, so it is worked out
 *      in 64 bits and refused (0) when it would not fit 32: widths come from report texts.
 */
#include "reports/repformat.h"

#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"

HV_TRACE_MODULE("RPTFORMAT")

namespace {

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

} // namespace

extern "C" {

/* RepGetNextFormatField - the position after the next "%" that starts no "%%" or "%\c" */
const char* RepGetNextFormatField(const char* position) {
    if (position == nullptr)
        return nullptr;
    for (const char* at = strchr(position, '%'); at != nullptr; at = strchr(at, '%')) {
        if (at[1] == '%')
            at += 2;
        else if (at[1] == '\\')
            at += at[2] != '\0' ? 3 : 2;
        else
            return at + 1;
    }
    return nullptr;
}

/* RepFormatIsSingleLine - one output record of the format is one line */
int32_t RepFormatIsSingleLine(const char* format, ListO* fields) {
    if (ObjCheckType(fields, LIST_MAGIC))
        for (ListNodeO* node = fields->first; node != nullptr; node = node->next)
            if (ObjCheckType(node->item, REP_FIELD_MAGIC) &&
                static_cast<RepFieldO*>(node->item)->mustStartLine)
                return 0;
    if (format == nullptr)
        return 1;
    int32_t breaks = 0;
    const char* at = format;
    while (*at != '\0') {
        if (at[0] == '%' && at[1] == '%') {
            at += 2;
        } else if (at[0] == '%' && at[1] == '\\' && at[2] == 'n') {
            breaks++;
            at += 3;
            if (*at == '\0')
                return breaks == 1 ? 1 : 0;
        } else if (isBreak(at[0])) {
            breaks++;
            at += isBreak(at[1]) ? 2 : 1;
            if (*at == '\0')
                return breaks == 1 ? 1 : 0;
        } else {
            at++;
        }
        if (breaks > 0 && *at != '\0')
            return 0;
    }
    return breaks == 0 ? 1 : 0;
}

/* RepCountOutputRecordBytes - the bytes one output record of the format needs */
int32_t RepCountOutputRecordBytes(const char* format, ListO* fields) {
    int64_t count = format != nullptr ? int64_t(strlen(format)) : 0;
    if (ObjCheckType(fields, LIST_MAGIC))
        for (ListNodeO* node = fields->first; node != nullptr; node = node->next) {
            if (!ObjCheckType(node->item, REP_FIELD_MAGIC))
                continue;
            const auto* field = static_cast<const RepFieldO*>(node->item);
            count += int64_t(field->widthInUse) - (int64_t(field->nameLength) + 1) +
                     (field->mustStartLine ? 1 : 0);
        }
    if (count < 0 || count > INT32_MAX)
        count = 0;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Chars in format = '%ld'", long(count));
    return int32_t(count);
}

/* RepGenFormatString - start, then before "%NAME" after for every field, then end */
int32_t RepGenFormatString(char** format, const char* start, const char* end, const char* before,
                           const char* after, ListO* fields) {
    if (format == nullptr || start == nullptr || end == nullptr || after == nullptr) {
        ModuleTrace(2, 1, TRACE_NORMAL, "RepGenFormatString - bad params");
        return 0;
    }
    *format = nullptr;
    std::string built(start);
    if (ObjCheckType(fields, LIST_MAGIC))
        for (ListNodeO* node = fields->first; node != nullptr; node = node->next) {
            if (!ObjCheckType(node->item, REP_FIELD_MAGIC))
                continue;
            std::string name(static_cast<RepFieldO*>(node->item)->name != nullptr
                                 ? static_cast<RepFieldO*>(node->item)->name
                                 : "");
            for (char& c : name)
                if (c >= 'a' && c <= 'z')
                    c = char(c - 'a' + 'A');
            built.append(before != nullptr ? before : "").append("%").append(name).append(after);
        }
    built.append(end);
    *format = StrDuplicateIntoPool(built.c_str(), MemGetDefaultPoolId());
    return *format != nullptr ? 1 : 0;
}

} // extern "C"
