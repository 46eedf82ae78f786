/*
 * NAME
 *      pathwrappers - paths joined from key values, string lists and home components
 *
 * DESCRIPTION
 *      Configuration files give some paths as lists of components. These helpers join the
 *      components with "/", either as a relative path or under the home directory. The
 *      length of the result is summed before the one result block is taken, so a path is
 *      built with a single allocation from the default pool.
 *
 *      Items of a string list that are not OBJ_STRING objects are passed over; an absent
 *      value or text counts as an empty component.
 *
 * DIAGNOSTICS
 *      Each builder traces the path it returns at LIBVERBOSE.
 */
#include <stdarg.h>
#include <string.h>

#include <string_view>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PATH")

namespace {

/* One part of a path: the separator written before it (or none) and its text. */
struct Segment {
    bool slash;
    std::string_view text;
};

bool isList(ListO* list) {
    uint32_t magic = 0;
    return list != nullptr && ObjGetMagic(list, &magic) == 1 && magic == LIST_MAGIC;
}

/* join - one pool block holding the parts, each after its separator */
char* join(const std::vector<Segment>& parts) {
    int64_t size = 1;
    for (const Segment& part : parts)
        size += int64_t(part.text.size()) + (part.slash ? 1 : 0);
    char* result = static_cast<char*>(MemAllocateFromPool(size, MemGetDefaultPoolId()));
    if (result == nullptr)
        return nullptr;
    char* at = result;
    for (const Segment& part : parts) {
        if (part.slash)
            *at++ = '/';
        memcpy(at, part.text.data(), part.text.size());
        at += part.text.size();
    }
    *at = '\0';
    return result;
}

/* stringItems - the texts of the list's OBJ_STRING items, in order */
std::vector<std::string_view> stringItems(ListO* list) {
    std::vector<std::string_view> texts;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        uint32_t magic = 0;
        if (ObjGetMagic(node->item, &magic) != 1 || magic != OBJ_STRING_MAGIC)
            continue;
        const char* text = ObjGetString(node->item);
        texts.emplace_back(text != nullptr ? text : "");
    }
    return texts;
}

/* home - the home directory as a new string, or null when none is set */
char* home() {
    char* directory = nullptr;
    if (!PathGetHomeDir(&directory))
        return nullptr;
    return directory;
}

} // namespace

extern "C" {

char* PathRelativeFromKey(const StnzKeyT* key) {
    if (key == nullptr)
        return nullptr;
    std::vector<Segment> parts;
    for (int32_t i = 0; i < key->valueCount; i++)
        parts.push_back({i > 0, key->values[i] != nullptr ? key->values[i] : ""});
    char* path = join(parts);
    ModuleTrace(101, 0, TRACE_LIBVERBOSE, "PathRelativeFromKey returning \"%s\"", hv::orNull(path));
    return path;
}

char* PathRelativeFromValueList(ListO* list) {
    std::vector<Segment> parts;
    if (isList(list)) {
        bool written = false;
        for (std::string_view text : stringItems(list)) {
            /* Leading empty components add nothing, so no "/" goes before the first text. */
            parts.push_back({written, text});
            written = written || !text.empty();
        }
    }
    char* path = join(parts);
    ModuleTrace(102, 0, TRACE_LIBVERBOSE, "PathRelativeFromValueList returning \"%s\"", hv::orNull(path));
    return path;
}

char* PathHomeBuild(const char* component, ...) {
    char* directory = home();
    char* path = nullptr;
    if (directory != nullptr) {
        std::vector<Segment> parts{{false, directory}};
        va_list args;
        va_start(args, component);
        for (const char* c = component; c != nullptr; c = va_arg(args, const char*))
            parts.push_back({c[0] != '/', c});
        va_end(args);
        path = join(parts);
        MemFree(&directory);
    }
    ModuleTrace(103, 0, TRACE_LIBVERBOSE, "PathHomeBuild returning \"%s\"", hv::orNull(path));
    return path;
}

char* PathHomeBuildFromValueList(ListO* list) {
    char* path = nullptr;
    std::vector<std::string_view> texts;
    if (isList(list))
        texts = stringItems(list);
    char* directory = texts.empty() ? nullptr : home();
    if (directory != nullptr) {
        std::vector<Segment> parts{{false, directory}};
        for (std::string_view text : texts)
            parts.push_back({true, text});
        path = join(parts);
        MemFree(&directory);
    }
    ModuleTrace(104, 0, TRACE_LIBVERBOSE, "PathHomeBuildFromValueList returning \"%s\"", hv::orNull(path));
    return path;
}

} // extern "C"
