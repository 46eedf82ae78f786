/*
 * NAME
 *      guihelp - the methods help page, the about text and small GUI helpers
 *
 * DESCRIPTION
 *      The help page has one file per GUI process, rewritten on every call; its path is
 *      kept after the first call and the file registered with the process manager then,
 *      so a second call neither builds a new name nor registers it again. The page is
 *      written through a stdio stream and every write is checked: a page cut short by a
 *      full disk is reported as a failure, never handed to the browser as complete.
 */
#include "gui/guihelp.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/cfg.h"
#include "core/cfgpage.h"
#include "core/filetmp.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "gui/guitree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

namespace {

using hv::PoolString;
using hv::ScopedObject;

/* The result for two values that cannot be compared, negated when descending. */
constexpr int32_t kIncomparable = 666;

/* The longest display name the page shows. */
constexpr size_t kNameLimit = 1024;

/* PMGR_REGISTER_FILE, "s;": a file the process manager removes when this process ends. */
struct RegisterFileO {
    char* name; /* s */
};

const char* safe(const char* text) {
    return text != nullptr ? text : "";
}

namespace help {
HV_TRACE_MODULE("GUIHELP")

/* pagePath - the page's path, built and registered on the first call of the process */
const std::string& pagePath() {
    static const std::string path = [] {
        const std::string leaf = "Methods" + std::to_string(long(getpid())) + ".html";
        PoolString built(FileTmpBuildPath(leaf.c_str()));
        std::string full = built.p != nullptr ? built.p : "";
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Tmp file name is %s", full.c_str());
        ScopedObject<RegisterFileO> entry;
        if (!full.empty() && ObjCreate(entry.out(), RegisterFileO, PMGR_REGISTER_FILE_MAGIC,
                                       PMGR_REGISTER_FILE_FORMAT, MemGetDefaultPoolId())) {
            entry.p->name = StrDuplicateIntoPool(full.c_str(), MemGetDefaultPoolId());
            if (MsgProcMgrAddress() == nullptr ||
                MsgSendObject(MsgProcMgrAddress(), PMGR_REGISTER_FILE_MSG, entry.p) != 1)
                ModuleTrace(2, 1, TRACE_NORMAL, "Cannot register file %s with the process manager",
                            full.c_str());
        }
        return full;
    }();
    return path;
}

/* linkTarget - the method's help file under help/plugins, or empty when it names none or is missing */
std::string linkTarget(const PitMethodO* method) {
    if (method->helpFile == nullptr || *method->helpFile == '\0')
        return "";
    PoolString home;
    PoolString built;
    if (PathGetHomeDir(&home.p) == 1 && home.p != nullptr)
        built.p = PathBuild(home.p, "help", "plugins", method->helpFile, nullptr);
    const std::string target = built.p != nullptr ? built.p : "";
    struct stat st {};
    if (target.empty() || stat(target.c_str(), &st) != 0) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Method help file '%s' not found", method->helpFile);
        return "";
    }
    return target;
}

bool put(FILE* file, const std::string& text) {
    return fwrite(text.data(), 1, text.size(), file) == text.size();
}

int32_t page(ListO* methods, char** out) {
    int32_t count = 0;
    ListGetItemCount(methods, &count);
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "GetMethodsHelpPage called with %ld methods", long(count));
    const std::string& path = pagePath();
    FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "w");
    if (file == nullptr) {
        ModuleTrace(5, 1, TRACE_NORMAL, "Failed to open tmp file %s for write", path.c_str());
        return 0;
    }
    bool ok = put(file, "<HTML>\n<BODY>\n<H3>Methods</H3>\n<TABLE CELLSPACING=0 BORDER=0 CELLPADDING=7>\n");
    for (ListNodeO* node = ObjCheckType(methods, LIST_MAGIC) ? methods->first : nullptr;
         ok && node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, PIT_METHOD_MAGIC))
            continue;
        const auto* method = static_cast<PitMethodO*>(node->item);
        if (method->description == nullptr || *method->description == '\0')
            continue;
        ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Add method help for '%s'", safe(method->name));
        const std::string name = std::string(safe(method->name)).substr(0, kNameLimit);
        const std::string target = linkTarget(method);
        std::string row = "<TR VALIGN=\"TOP\"><TD>";
        row += target.empty() ? "<B>" + name + "</B>" : "<a href=\"" + target + "\">" + name + "</a>";
        row.append("</TD><TD>").append(method->description).append("</TD></TR>\n");
        ok = put(file, row);
    }
    ok = ok && put(file, "</TABLE>\n</BODY>\n</HTML>\n");
    ok = fclose(file) == 0 && ok;
    if (!ok) {
        ModuleTrace(7, 1, TRACE_NORMAL, "Failed to write tmp file %s", path.c_str());
        return 0;
    }
    if (out != nullptr)
        *out = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
    return 1;
}
} // namespace help

namespace misc {
HV_TRACE_MODULE("GUIMISC")

/* oemLines - oem.cfg [About] "String1", "String2", ... up to the first one missing */
std::string oemLines() {
    std::string lines;
    for (int32_t n = 1;; n++) {
        const std::string keyword = "String" + std::to_string(n);
        StnzKeyT* key = nullptr;
        if (CfgGetKey("oem.cfg", "About", keyword.c_str(), &key) != 1 || key == nullptr)
            break;
        const char* value = StnzKeyValueCount(key) >= 1 ? StnzKeyValue(key, 1) : "";
        if (!lines.empty())
            lines += "\n";
        lines += safe(value);
        StnzReleaseKey(&key);
    }
    return lines;
}

int32_t invalid(const char* string, const char* characters, int32_t count) {
    if (string == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "The string to check for invalid characters is NULL");
        return 1;
    }
    for (const char* p = string; *p != '\0';) {
        const bool wide = LocaleIsDBCSLeadByte(static_cast<unsigned char>(*p)) == 1 && p[1] != '\0';
        const int32_t character =
            wide ? (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1])
                 : static_cast<unsigned char>(*p);
        for (int32_t i = 0; characters != nullptr && i < count; i++)
            if (character == static_cast<unsigned char>(characters[i])) {
                ModuleTrace(2, 0, TRACE_LIBVERBOSE, "String contains an invalid character '%c'",
                            characters[i]);
                return 0;
            }
        p += wide ? 2 : 1;
    }
    return 1;
}

int32_t sequence(ListO* list, int32_t* next) {
    if (!ObjCheckType(list, LIST_MAGIC) || next == nullptr)
        return 0;
    int32_t number = *next;
    bool all = true;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (ObjCheckType(node->item, GUI_LOGD_MESSAGE_MAGIC)) {
            static_cast<GuiLogdMessageO*>(node->item)->sequence = number++;
            continue;
        }
        if (!ObjCheckType(node->item, LOGD_MESSAGE_MAGIC)) {
            all = false;
            continue;
        }
        ScopedObject<GuiLogdMessageO> entry;
        if (!ObjCreate(entry.out(), GuiLogdMessageO, GUI_LOGD_MESSAGE_MAGIC, GUI_LOGD_MESSAGE_FORMAT,
                       MemGetDefaultPoolId())) {
            all = false;
            continue;
        }
        entry.p->sequence = number++;
        ObjIncRefCount(node->item);
        entry.p->record = static_cast<LogdMessageO*>(node->item);
        /* A list kept for log records alone must now hold the entries that wrap them. */
        if (list->itemKind == LOGD_MESSAGE_MAGIC)
            list->itemKind = 0;
        if (ListNodeReplaceObject(node, entry.p) != 1)
            all = false;
    }
    *next = number;
    return all ? 1 : 0;
}
} // namespace misc

} // namespace

extern "C" {

/* GetMethodsHelpPage - writes the help page of the methods and gives its path */
int32_t GetMethodsHelpPage(ListO* methods, char** path) {
    return help::page(methods, path);
}

/* GuiGetAboutInfo - the version line and the OEM lines of the about box */
int32_t GuiGetAboutInfo(char** text) {
    if (text == nullptr)
        return 1;
    PoolString version;
    std::string about;
    if (CfgGetHalvorenVersion(&version.p) == 1 && version.p != nullptr) {
        about = version.p;
    } else {
        PoolString unknown(LocaleGetString("Unknown Version", 778));
        about = unknown.p != nullptr ? unknown.p : "Unknown Version";
    }
    about += "\n\n";
    const std::string oem = misc::oemLines();
    if (!oem.empty())
        about += oem + "\n\n";
    *text = StrDuplicateIntoPool(about.c_str(), MemGetDefaultPoolId());
    return 1;
}

/* GuiCheckInvalidCharacterString - no character of the string is one of the invalid ones */
int32_t GuiCheckInvalidCharacterString(const char* string, const char* invalid, int32_t count) {
    return misc::invalid(string, invalid, count);
}

/* GuiCompareDataByType - two cells of a column compared by the column's type */
int32_t GuiCompareDataByType(void* a, void* b, int32_t columnType, int32_t ascending) {
    int32_t result = kIncomparable;
    if (columnType == 1 && ObjCheckType(a, OBJ_STRING_MAGIC) && ObjCheckType(b, OBJ_STRING_MAGIC)) {
        result = StrCompareNoCase(safe(ObjGetString(a)), safe(ObjGetString(b)));
    } else if ((columnType == 2 || columnType == 4) && ObjCheckType(a, OBJ_INTEGER_MAGIC) &&
               ObjCheckType(b, OBJ_INTEGER_MAGIC)) {
        /* Compared, not subtracted: the difference of two far-apart values overflows. */
        const int32_t x = ObjGetInteger(a), y = ObjGetInteger(b);
        result = x < y ? -1 : x > y ? 1 : 0;
    }
    return ascending == 0 ? -result : result;
}

/* GuiGetSortCriterion - a new reference to the list's item at a position counted from 1 */
void GuiGetSortCriterion(ListO* list, void** item, int32_t position) {
    if (!ObjCheckType(list, LIST_MAGIC) || item == nullptr)
        return;
    ListGetNthItem(item, list, position);
}

/* GuiSequenceLogEntries - numbers the log window's entries from *next */
int32_t GuiSequenceLogEntries(ListO* list, int32_t* next) {
    return misc::sequence(list, next);
}

} // extern "C"
