/*
 * NAME
 *      dropmodule - lists and removes the software installed on this machine, from the shell
 *
 * SYNOPSIS
 *      dropmodule -title <title> | -package <package file> | -list | -help
 *
 * DESCRIPTION
 *      The installed software is the plug-in library's register (PlgInstallGetSoftwareList);
 *      a removal is its PlgInstallRemovePlugin. A package file names its software by the
 *      title of its details, the first field of its first field.
 *
 *      A title is matched without regard to case. An installed title equal to the given one
 *      is taken first, wherever it stands in the register; only when there is none does a
 *      given title longer than 7 characters match the first installed title that begins
 *      with it, so "Alpha Tools" never removes "Alpha Tools Pro" listed before it.
 *
 * DIAGNOSTICS
 *      Status 0 when the removal or the listing succeeded, 255 otherwise (also after the
 *      usage). Errors go to standard error. Traced under "UNINST" to dropmodule.log.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "core/context.h"
#include "core/filesys.h"
#include "core/list.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/tracefile.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgpackage.h"
#include "plugin/plgremove.h"

HV_TRACE_MODULE("UNINST")

namespace {

constexpr int kFailed = 255;
/* A given title longer than this may name an installed one by its beginning. */
constexpr size_t kShortestPrefix = 8;

/* usage - the command lines, named after the program as it was called */
int usage(FILE* stream, const char* program) {
    fprintf(stream, "Syntax: %s -title <title>\n", program);
    fprintf(stream, "        %s -package <package>\n", program);
    fprintf(stream, "        %s -list\n", program);
    fprintf(stream, "        %s -help\n", program);
    fprintf(stream, "\t\t<title>   Title of plugin to uninstall.\n");
    fprintf(stream, "\t\t<package> Filename of package to uninstall.\n");
    return kFailed;
}

/* installedSoftware - the register's list when it holds an entry */
bool installedSoftware(hv::ScopedObject<ListO>* list) {
    if (!PlgInstallGetSoftwareList(list->out()) || list->p == nullptr || list->p->count < 1) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "No installed software is listed");
        /* the status alone cannot tell a script an empty register from a broken one */
        fprintf(stderr, "No installed software is listed.\n");
        return false;
    }
    return true;
}

const char* entryTitle(ListNodeO* node) {
    auto* entry = static_cast<InstalledSoftwareExtO*>(node->item);
    return ObjCheckType(entry, INSTALLED_SOFTWARE_EXT_MAGIC) ? entry->name : nullptr;
}

/* findSoftware - the entry of the title: an equal title first, then the prefix rule */
ListNodeO* findSoftware(ListO* list, const char* title) {
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (entryTitle(node) != nullptr && strcasecmp(entryTitle(node), title) == 0)
            return node;
    size_t length = strlen(title);
    if (length < kShortestPrefix)
        return nullptr;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (entryTitle(node) != nullptr && strncasecmp(entryTitle(node), title, length) == 0)
            return node;
    return nullptr;
}

/* removeByTitle - the removal of the installed software of that title */
int removeByTitle(const char* title) {
    hv::ScopedObject<ListO> list;
    if (!installedSoftware(&list))
        return kFailed;
    ListNodeO* node = findSoftware(list.p, title);
    if (node == nullptr) {
        fprintf(stderr, "Software '%s' is not installed - cannot uninstall.\n", title);
        return kFailed;
    }
    ModuleTrace(3, 0, TRACE_ALWAYS, "Uninstalling '%s'", entryTitle(node));
    if (PlgInstallRemovePlugin(node) != 1) {
        fprintf(stderr, "Failed to uninstall software.\n");
        return kFailed;
    }
    printf("Uninstalled software successfully.\n");
    return 0;
}

/* packageTitle - the title in a package file's details, or empty */
std::string packageTitle(const char* path) {
    FILE* stream = nullptr;
    if (!FileSysFOpen(&stream, path, FILE_MODE_READ | FILE_MODE_BINARY))
        return "";
    hv::ScopedObject<void> object;
    bool read = ObjReconstructFromFP(object.out(), stream) == 1;
    FileSysFClose(&stream);
    if (!read || !(PlgInstallHasShape(object.p, 0, DISTRIBUTION_MODULE_FORMAT) ||
                   PlgInstallHasShape(object.p, 0, DISTRIBUTION_MODULE_EX_FORMAT)))
        return "";
    auto* details = static_cast<DistributionModuleO*>(object.p)->details;
    if (!PlgInstallHasShape(details, 0, DISTRIBUTION_INFO_FORMAT) || details->name == nullptr)
        return "";
    return details->name;
}

/* removeByPackage - the removal of the software that the package file names */
int removeByPackage(const char* path) {
    std::string title = packageTitle(path);
    if (title.empty()) {
        fprintf(stderr, "Unable to identify software from package file '%s'.\n", path);
        return kFailed;
    }
    return removeByTitle(title.c_str());
}

/* listSoftware - every installed title, one a line */
int listSoftware() {
    hv::ScopedObject<ListO> list;
    if (!installedSoftware(&list))
        return kFailed;
    for (ListNodeO* node = list.p->first; node != nullptr; node = node->next)
        printf("%s\n", hv::orNull(entryTitle(node)));
    return 0;
}

int run(int argc, char** argv) {
    const char* word = argc > 1 ? argv[1] : "";
    if (argc == 3 && strcmp(word, "-title") == 0)
        return removeByTitle(argv[2]);
    if (argc == 3 && strcmp(word, "-package") == 0)
        return removeByPackage(argv[2]);
    if (argc == 2 && strcmp(word, "-list") == 0)
        return listSoftware();
    if (argc == 2 && strcmp(word, "-help") == 0)
        return usage(stdout, argv[0]);
    fprintf(stderr, "Invalid syntax.\n");
    return usage(stderr, argv[0]);
}

} // namespace

int main(int argc, char** argv) {
    if (!ContextInitialize())
        return kFailed;
    TraceToFile("dropmodule.log");
    ModuleTrace(1, 0, TRACE_ALWAYS, "Uninstall plugin begin");
    int status = run(argc, argv);
    fflush(stdout);
    return status;
}
