/*
 * NAME
 *      strwrap - value lists to and from text, sorted insertion, elapsed-time text
 *
 * SYNOPSIS
 *      int32_t StrFromStrList(char** out, ListO* list);
 *      int32_t StrFromStrListWithDelimiter(char** out, ListO* list, const char* delimiter);
 *      int32_t StrFromValueList(char** out, ListO* list);
 *      int32_t StrFromIpList(char** out, ListO* list);
 *      int32_t StrValueListFromString(ListO** out, const char* text);
 *      int32_t StrInsertInList(ListO* list, const char* text);
 *      char*   StrFromInt64Time(int64_t milliseconds);
 *
 * DESCRIPTION
 *      The joiners accept the items of one kind (OBJ_STRING with a text, or OBJ_INTEGER),
 *      skip the others, and give 0 with the out-argument untouched when no item was
 *      accepted. The splitter cuts at every comma and trims white space (tab, line feed,
 *      form feed, carriage return, blank) around each value; an empty value becomes an
 *      OBJ_STRING without text. Results come from the default pool, looked up once.
 *
 * DIAGNOSTICS
 *      Bad arguments to the string and number joiners and to StrInsertInList are traced at
 *      level ALWAYS; the address joiner fails silently.
 */
#include <stdio.h>

#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/strwrap.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("STRWRAP")

namespace {

constexpr const char* kDefaultDelimiter = ", ";

MemPoolId gPool = nullptr;

MemPoolId Pool() {
    if (gPool == nullptr) {
        gPool = MemGetDefaultPoolId();
    }
    return gPool;
}

int32_t IsKind(const void* object, uint32_t kind) {
    uint32_t magic = 0;
    return object != nullptr && ObjGetMagic(object, &magic) && magic == kind;
}

/* Join - the accepted items' texts with the delimiter; 0 when nothing was accepted. */
template <typename Accept> int32_t Join(char** out, ListO* list, const char* delimiter, Accept accept) {
    std::string joined;
    int32_t accepted = 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        std::string text;
        if (!accept(node->item, text)) {
            continue;
        }
        if (accepted++ > 0) {
            joined += delimiter;
        }
        joined += text;
    }
    if (accepted == 0) {
        return 0;
    }
    char* result = StrDuplicateIntoPool(joined.c_str(), Pool());
    if (result == nullptr) {
        return 0;
    }
    *out = result;
    return 1;
}

bool AcceptString(void* item, std::string& text) {
    if (!IsKind(item, OBJ_STRING_MAGIC) || ObjGetString(item) == nullptr) {
        return false;
    }
    text = ObjGetString(item);
    return true;
}

bool AcceptNumber(void* item, std::string& text) {
    if (!IsKind(item, OBJ_INTEGER_MAGIC)) {
        return false;
    }
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%ld", (long)ObjGetInteger(item));
    text = buffer;
    return true;
}

bool AcceptAddress(void* item, std::string& text) {
    if (!IsKind(item, OBJ_INTEGER_MAGIC)) {
        return false;
    }
    char* dotted = nullptr;
    if (!StrFromIpAddr(&dotted, (uint32_t)ObjGetInteger(item))) {
        return false;
    }
    text = dotted;
    MemFree(&dotted);
    return true;
}

int32_t IsValueSpace(int32_t character) {
    return character == 9 || character == 10 || character == 12 || character == 13 || character == 32;
}

/* AppendValue - a new OBJ_STRING of the text's range, null text for an empty range */
int32_t AppendValue(ListO* list, const char* start, const char* end) {
    std::string value;
    if (end != nullptr && end > start) {
        value.assign(start, end);
    }
    ObjStringO* item = ObjStringNew(value.empty() ? nullptr : value.c_str());
    if (item == nullptr) {
        return 0;
    }
    if (!ListPushLastItem(list, &item)) {
        ObjRelease(&item);
        return 0;
    }
    return 1;
}

} // namespace

/* StrFromStrList - the texts of the list's strings joined with ", " */
extern "C" int32_t StrFromStrList(char** out, ListO* list) {
    if (out == nullptr || !ListVerify(list)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Invalid argument to StrFromStrList");
        return 0;
    }
    return Join(out, list, kDefaultDelimiter, AcceptString);
}

/* StrFromStrListWithDelimiter - the texts of the list's strings joined with the delimiter */
extern "C" int32_t StrFromStrListWithDelimiter(char** out, ListO* list, const char* delimiter) {
    if (out == nullptr || delimiter == nullptr || !ListVerify(list)) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Invalid argument to StrFromStrListWithDelimiter");
        return 0;
    }
    return Join(out, list, delimiter, AcceptString);
}

/* StrFromValueList - the list's integers as "%ld" joined with ", " */
extern "C" int32_t StrFromValueList(char** out, ListO* list) {
    if (out == nullptr || !ListVerify(list)) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "Invalid argument to StrFromValueList");
        return 0;
    }
    return Join(out, list, kDefaultDelimiter, AcceptNumber);
}

/* StrFromIpList - the list's integers as dotted addresses joined with ", " */
extern "C" int32_t StrFromIpList(char** out, ListO* list) {
    if (out == nullptr || !ListVerify(list)) {
        return 0;
    }
    return Join(out, list, kDefaultDelimiter, AcceptAddress);
}

/* StrValueListFromString - a new list of OBJ_STRING items from a comma-separated text */
extern "C" int32_t StrValueListFromString(ListO** out, const char* text) {
    if (out == nullptr) {
        return 0;
    }
    ListO* list = ListNewFromPool(0, Pool());
    if (list == nullptr) {
        return 0;
    }
    if (text != nullptr) {
        const char* start = text;
        const char* end = nullptr; /* after the value's last non-white character */
        int32_t leading = 1;
        const char* p = text;
        for (;;) {
            int32_t character = StrGetChar(&p);
            if (character == ',' || character == 0) {
                int32_t empty = end == nullptr;
                if (character == ',' || !(empty && list->count == 0)) {
                    if (!AppendValue(list, start, end)) {
                        ObjRelease(&list);
                        return 0;
                    }
                }
                if (character == 0) {
                    break;
                }
                start = p;
                end = nullptr;
                leading = 1;
            } else if (IsValueSpace(character)) {
                if (leading) {
                    start = p;
                }
            } else {
                end = p;
                leading = 0;
            }
        }
    }
    *out = list;
    return 1;
}

/* StrInsertInList - inserts a new OBJ_STRING before the first item that sorts after it */
extern "C" int32_t StrInsertInList(ListO* list, const char* text) {
    if (!ObjCheckType(list, LIST_MAGIC) || text == nullptr) {
        ModuleTrace(4, 0, TRACE_ALWAYS, "StrInsertInList(%p,'%s') - bad params", (void*)list,
                    text ? text : "(null)");
        return 0;
    }
    ObjStringO* item = ObjStringNew(text);
    if (item == nullptr) {
        return 0;
    }
    ListNodeO* node = list->first;
    while (node != nullptr && StrCompareNoCase(text, ObjGetString(node->item)) >= 0) {
        node = node->next;
    }
    int32_t result = node != nullptr ? ListInsertBefore(node, item) : ListAddLastItem(list, item);
    ObjRelease(&item);
    return result ? 1 : 0;
}

/* StrFromInt64Time - "hh:mm:ss" of a count of milliseconds */
extern "C" char* StrFromInt64Time(int64_t milliseconds) {
    int64_t seconds = milliseconds / 1000;
    char buffer[48];
    snprintf(buffer, sizeof buffer, "%2.2ld:%2.2ld:%2.2ld", (long)(seconds / 3600),
             (long)((seconds / 60) % 60), (long)(seconds % 60));
    return StrDuplicateIntoPool(buffer, Pool());
}
