/*
 * NAME
 *      cfgpage - configurator pages of the config directory, release and machine facts
 *
 * DESCRIPTION
 *      Collects the page definitions that configuration files declare in their
 *      [Configurator] stanza, and gives the facts about this machine and release that
 *      configurators, reports and the trace banner show: the machine's name, its host
 *      names and addresses, the release name, the product version line and the
 *      operating-system description.
 *
 *      Pages are collected in two steps: a scan of <home>/config keeps the names whose
 *      part from the last "." on is exactly ".cfg" (so "x.cfg.new" and "x.cfg.lck", the
 *      companions of a rewrite, never count), then each file's stanza is read in scan order.
 *
 *      CFG_PAGE      s;i;o;b;  page name, page name id, files (LIST of OBJ_STRING),
 *                              add scrollbars
 *      HOST_DETAILS  o;o;      aliases, addresses of the local host
 */
#include <string.h>
#include <strings.h>
#include <sys/utsname.h>

#include <string>

#include "core/cfgpage.h"

#include "core/file.h"
#include "core/filestream.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/strfile.h"
#include "core/sys.h"
#include "core/dirscan.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CONFIG")

namespace {

const char kPageName[] = "Page Name";
const char kPageNameId[] = "Page Name Id";
const char kAddScrollbars[] = "Add Scrollbars";
const char kEncryptionPage[] = "encryption";

constexpr int32_t kReadMode = 513;      /* read only, text */
constexpr int32_t kReleaseLine = 1024;  /* longest release name kept, with its terminator */
constexpr int32_t kHostNameSize = 4096; /* room for the local host name */
constexpr int32_t kVersionLineSize = 128;

using hv::PoolString;
using Stanza = hv::ScopedStanza;
template <typename T> using Object = hv::ScopedObject<T>;

using hv::orNull;

/* A catalogue text of the current locale, as a std::string. */
std::string catalogue(const char* dflt, int32_t number) {
    const char* text = LocaleGetStaticString(dflt, number);
    return text != nullptr ? text : "";
}

char* poolCopy(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

bool newPage(CfgPageO** out, const char* name, int32_t id, int32_t scrollbars, ObjStringO* file) {
    Object<CfgPageO> page;
    if (!ObjCreate(&page.p, CfgPageO, CFG_PAGE_MAGIC, CFG_PAGE_FORMAT, MemGetDefaultPoolId()))
        return false;
    page.p->pageName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    page.p->pageNameId = id;
    page.p->addScrollbars = scrollbars ? 1 : 0;
    page.p->files = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (page.p->pageName == nullptr || page.p->files == nullptr || !ListAddLastItem(page.p->files, file))
        return false;
    *out = page.p;
    page.p = nullptr;
    return true;
}

} // namespace

extern "C" {

/* ===== Machine facts ===== */

/* CfgGetHalvorenName - the name under which the system knows this machine */
int32_t CfgGetHalvorenName(char** out) {
    const char* name = SysLocalMachineName();
    if (out == nullptr || name == nullptr)
        return 0;
    *out = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

/* CfgGetHostDetails - the local host's names and addresses */
int32_t CfgGetHostDetails(HostDetailsO** out) {
    if (out == nullptr)
        return 0;
    char host[kHostNameSize] = {};
    if (!NetGetLocalHostName(host, kHostNameSize))
        return 0;
    host[kHostNameSize - 1] = '\0';
    Object<HostDetailsO> details;
    if (!ObjCreate(&details.p, HostDetailsO, HOST_DETAILS_MAGIC, HOST_DETAILS_FORMAT,
                   MemGetDefaultPoolId()) ||
        !NetGetHostDetails(&details.p->aliases, &details.p->addresses, host))
        return 0;
    *out = details.p;
    details.p = nullptr;
    return 1;
}

/* ===== Pages ===== */

/* CfgIsConfigFile - scan step: keeps names ending exactly in ".cfg" */
int32_t CfgIsConfigFile(const char* directory, const char* name, void* fileList) {
    (void)directory;
    ListO* files = static_cast<ListO*>(fileList);
    const char* dot = name != nullptr ? strrchr(name, '.') : nullptr;
    if (files != nullptr && dot != nullptr && strcmp(dot, ".cfg") == 0) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Adding '%s' as config file", name);
        ObjStringO* item = ObjStringNew(name);
        if (item != nullptr && !ListPushLastItem(files, &item))
            ObjRelease(&item);
    }
    return 1;
}

/* CfgFindPageName - search step: the page of exactly that name */
int32_t CfgFindPageName(void* pageName, void* page) {
    const char* name = static_cast<const char*>(pageName);
    const CfgPageO* p = static_cast<const CfgPageO*>(page);
    return name != nullptr && p != nullptr && p->pageName != nullptr && strcmp(p->pageName, name) == 0 ? 1
                                                                                                       : 0;
}

/* CfgHasPageDef - walk step: adds the file named by the node to its page */
int32_t CfgHasPageDef(void* pageList, ListNodeO* node) {
    ListO* pages = static_cast<ListO*>(pageList);
    const char* file = node != nullptr ? ObjGetString(node->item) : nullptr;
    if (pages == nullptr || file == nullptr)
        return 1;
    PoolString path{PathHomeBuild("config", file, nullptr)};
    Stanza stanza;
    if (path.p == nullptr || !StnzLoadStanzaFromFile(&stanza.p, path.p, nullptr, CFG_PAGE_STANZA) ||
        stanza.p == nullptr)
        return 1;
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Found page definition!");
    PoolString name;
    int32_t id = 0;
    int32_t scrollbars = 1;
    StnzGetString(stanza.p, kPageName, nullptr, &name.p);
    StnzGetInteger(stanza.p, kPageNameId, 0, &id);
    StnzGetBoolean(stanza.p, kAddScrollbars, 1, &scrollbars);
    if (name.p == nullptr)
        return 1;
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Page name = '%s'", name.p);
    ListNodeO* found = nullptr;
    if (ListSearch(pages, CfgFindPageName, name.p, &found) && found != nullptr) {
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Adding to existing page: '%s'", name.p);
        ListAddLastItem(static_cast<CfgPageO*>(found->item)->files, node->item);
        return 1;
    }
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Creating new page: '%s'", name.p);
    CfgPageO* page = nullptr;
    if (newPage(&page, name.p, id, scrollbars, static_cast<ObjStringO*>(node->item))) {
        if (!ListPushLastItem(pages, &page))
            ObjRelease(&page);
    } else if (page != nullptr) {
        ObjRelease(&page);
    }
    return 1;
}

/* CfgGetPages - the pages declared by the files of the config directory */
int32_t CfgGetPages(ListO** out) {
    if (out == nullptr)
        return 0;
    PoolString directory{PathHomeBuild("config", nullptr)};
    if (directory.p == nullptr)
        return 0;
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Configuration directory '%s'", directory.p);
    Object<ListO> files;
    files.p = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (files.p == nullptr || !DirScan(directory.p, CfgIsConfigFile, files.p))
        return 0;
    Object<ListO> pages;
    pages.p = ListNewFromPool(CFG_PAGE_MAGIC, MemGetDefaultPoolId());
    if (pages.p == nullptr)
        return 0;
    ListWalk(files.p, CfgHasPageDef, pages.p);
    *out = pages.p;
    pages.p = nullptr;
    return 1;
}

/* CfgGetSafeRemotePages - the pages another machine may edit */
int32_t CfgGetSafeRemotePages(ListO** out) {
    ListO* pages = nullptr;
    if (out == nullptr || !CfgGetPages(&pages))
        return 0;
    for (ListNodeO* node = pages->first; node != nullptr;) {
        ListNodeO* next = node->next;
        const CfgPageO* page = static_cast<const CfgPageO*>(node->item);
        if (page != nullptr && page->pageName != nullptr && strcasecmp(page->pageName, kEncryptionPage) == 0)
            ListRemoveItem(node);
        node = next;
    }
    *out = pages;
    return 1;
}

/* ===== Release and versions ===== */

/* CfgGetRelease - the first line of <home>/RELEASEDEF */
int32_t CfgGetRelease(char** out) {
    if (out == nullptr)
        return 0;
    PoolString path{PathHomeBuild(CFG_RELEASE_FILE, nullptr)};
    if (path.p == nullptr || !FileExists(path.p))
        return 0;
    FileStreamO* stream = nullptr;
    if (!FileStreamOpen(&stream, path.p, kReadMode) || stream == nullptr) {
        ModuleTrace(7, 1, TRACE_ALWAYS, "Failed to open release definition file");
        return 0;
    }
    char line[kReleaseLine] = {};
    int32_t read = StrFileReadLine(stream, line, kReleaseLine);
    FileStreamClose(&stream);
    if (read < 0) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Failed to read release name");
        return 0;
    }
    *out = StrDuplicateIntoPool(line, MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

/* CfgGetHalvorenVersion - "Version 8.05 Build 12 Release R1" for this machine */
int32_t CfgGetHalvorenVersion(char** out) {
    if (out == nullptr)
        return 0;
    const char* machine = SysLocalMachineName();
    int32_t build = 0;
    PoolString release;
    if (machine == nullptr || !MachInfoFind(machine) || !MachInfoGetHVPatchLevel(&build, machine) ||
        !CfgGetRelease(&release.p))
        return 0;
    const std::string version = orNull(MachInfoHVVersionString(machine));
    char line[kVersionLineSize] = {};
    snprintf(line, sizeof line, "%s %s %s %ld %s %s", catalogue("Version", 593).c_str(), version.c_str(),
             catalogue("Build", 594).c_str(), long(build), catalogue("Release", 595).c_str(), release.p);
    *out = StrDuplicateIntoPool(line, MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

/* CfgGetSystemVersion - the operating system, its release and version, and the machine */
int32_t CfgGetSystemVersion(char** out) {
    if (out == nullptr)
        return 0;
    struct utsname names {};
    std::string text;
    if (uname(&names) == 0)
        text = std::string(names.sysname) + " " + catalogue("Release", 596) + " " + names.release + " " +
               catalogue("Version", 597) + " " + names.version + " " + catalogue("on a", 598) + " " +
               names.machine;
    else
        text = catalogue("System Info Unavailable", 599);
    *out = poolCopy(text);
    return 1;
}

/* CfgGetSystemVersionInfo - copies of uname's system name, release and version */
int32_t CfgGetSystemVersionInfo(char** name, char** release, char** version) {
    struct utsname names {};
    if (uname(&names) != 0)
        return 0;
    if (name != nullptr)
        *name = StrDuplicateIntoPool(names.sysname, MemGetDefaultPoolId());
    if (release != nullptr)
        *release = StrDuplicateIntoPool(names.release, MemGetDefaultPoolId());
    if (version != nullptr)
        *version = StrDuplicateIntoPool(names.version, MemGetDefaultPoolId());
    return 1;
}

} // extern "C"
