/*
 * NAME
 *      latemodule - finishes the installs whose files were in use, then starts the system
 *
 * SYNOPSIS
 *      latemodule
 *
 * DESCRIPTION
 *      The process manager runs this program, before anything else, when latent.cfg exists
 *      in the latent directory under the home, and then ends. Each stanza of latent.cfg is one
 *      deferred file: its title the new file's name in the latent directory, "Target" the
 *      path it replaces (relative to the home), "Package" the package identifier and "Date"
 *      the install's date stamp. A stanza with a key missing, an empty Target or a Date that
 *      is not a number is skipped. For the others the file now in place goes to the
 *      replaced-files area of the package and date, and the new file takes its place; a
 *      library (".so") is also linked from /usr/lib/<name> to lib/<name> of the home that
 *      /etc/.hv6_home names.
 *
 *      A stanza whose new file is no longer in the latent directory was put in place by an
 *      earlier run and counts as done: the file in place is then left where it is.
 *
 *      When every stanza was handled latent.cfg is deleted and the process manager is run
 *      again. When a file could not be put in place (or the file in place could not be kept
 *      in the replaced-files area first, so that replacing it would lose it), latent.cfg
 *      stays and the system is not started: the next start tries again.
 *
 *      Safe form: only an absent entry or a symbolic link at /usr/lib/<name> is replaced by
 *      the link; a regular file or a directory there belongs to the system and is left as it
 *      is (traced), and the stanza still counts as done.
 *
 * DIAGNOSTICS
 *      No operator text and no trace file of its own; traced under "LATENT". The status is
 *      always 0.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/context.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/service.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plginstall.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("LATENT")

namespace {

constexpr char kLibraryDir[] = "/usr/lib";
constexpr char kHomeFile[] = "/etc/.hv6_home";

struct Deferred {
    std::string name;   /* the new file, in the latent directory */
    std::string target; /* relative to the home */
    std::string package;
    int32_t date = 0;
};

std::string keyText(const StnzT* stanza, const char* keyword, bool* present) {
    hv::PoolString value;
    StnzKeyT* key = nullptr;
    *present = StnzGetKey(&key, stanza, keyword) == 1 && key != nullptr;
    if (*present)
        StnzGetString(stanza, keyword, "", &value.p);
    return value.p != nullptr ? value.p : "";
}

/* readStanza - the stanza as a deferred file; false when it is to be skipped */
bool readStanza(const StnzT* stanza, Deferred* out) {
    bool hasTarget = false, hasPackage = false, hasDate = false;
    out->name = stanza->title != nullptr ? stanza->title : "";
    out->target = keyText(stanza, "Target", &hasTarget);
    out->package = keyText(stanza, "Package", &hasPackage);
    std::string date = keyText(stanza, "Date", &hasDate);
    if (!hasTarget || !hasPackage || !hasDate || out->target.empty() ||
        !StrToInteger(date.c_str(), &out->date)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Skipping latent entry '%s'", out->name.c_str());
        return false;
    }
    return true;
}

/* configuredHome - the first line of /etc/.hv6_home, without its line end */
std::string configuredHome() {
    std::string text;
    FILE* stream = fopen(kHomeFile, "r");
    if (stream == nullptr)
        return text;
    for (int c; (c = fgetc(stream)) != EOF && c != '\n';)
        text += char(c);
    fclose(stream);
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

bool isLibrary(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot != std::string::npos && strcasecmp(name.c_str() + dot, ".so") == 0;
}

/* linkLibrary - /usr/lib/<name> made a link to the home's lib/<name>, unless the system
 * holds a file of its own there */
void linkLibrary(const std::string& name) {
    std::string home = configuredHome();
    if (home.empty()) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "No home directory in %s: no link for '%s'", kHomeFile, name.c_str());
        return;
    }
    std::string link = std::string(kLibraryDir) + "/" + name;
    std::string target = home + "/lib/" + name;
    struct stat status;
    if (lstat(link.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
        ModuleTrace(4, 0, TRACE_ALWAYS, "'%s' is not a link: left as it is", link.c_str());
        return;
    }
    /* The new link is made beside the old one and renamed over it, so the name never lacks
     * one; the rename replaces a link, never what it points to. */
    std::string fresh = std::string(kLibraryDir) + "/." + name + ".latent";
    unlink(fresh.c_str());
    if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
        ModuleTrace(5, errno, TRACE_ALWAYS, "Failed to link '%s' to '%s': %s", link.c_str(), target.c_str(),
                    strerror(errno));
        unlink(fresh.c_str());
        return;
    }
    ModuleTrace(6, 0, TRACE_NORMAL, "Linked '%s' to '%s'", link.c_str(), target.c_str());
}

/* install - the deferred file put in place; false when latent.cfg must stay */
bool install(const Deferred& file, const std::string& latentDir, const std::string& home) {
    std::string source = latentDir + "/" + file.name;
    if (!FileExists(source.c_str())) {
        /* Put in place by an earlier run that could not finish: moving the file now in place
         * aside would leave the target empty. */
        ModuleTrace(13, 0, TRACE_NORMAL, "No latent file '%s': nothing to install", source.c_str());
        return true;
    }
    hv::ScopedObject<ListO> components;
    if (!ConvertPathToComponentList(components.out(), file.target.c_str()) ||
        !PlgInstallMoveToReplaceArea(components.p, file.date, file.package.c_str())) {
        /* The file in place has no copy in the replaced-files area: it stays, and so does the
         * new one, for the next start. */
        ModuleTrace(7, 1, TRACE_ALWAYS, "Failed to move '%s' to the replaced files area",
                    file.target.c_str());
        return !FileExists(source.c_str());
    }
    std::string destination = home + "/" + file.target;
    if (!FileRenameAndMove(source.c_str(), destination.c_str())) {
        ModuleTrace(8, errno, TRACE_ALWAYS, "Failed to move '%s' to '%s'", source.c_str(),
                    destination.c_str());
        return !FileExists(source.c_str());
    }
    ModuleTrace(9, 0, TRACE_NORMAL, "Installed '%s'", destination.c_str());
    if (isLibrary(file.name))
        linkLibrary(file.name);
    return true;
}

} // namespace

int main() {
    if (!ContextInitialize())
        return 0;
    ModuleTrace(1, 0, TRACE_ALWAYS, "Latent Install");
    std::string home = hv::HomeDir();
    hv::PoolString latentDir(PathHomeBuild("latent", static_cast<const char*>(nullptr)));
    hv::PoolString latentFile(PathHomeBuild("latent", "latent.cfg", static_cast<const char*>(nullptr)));
    hv::ScopedObject<ListO> stanzas;
    if (home.empty() || latentDir.p == nullptr || latentFile.p == nullptr ||
        !StnzLoadStanzaListFromFile(stanzas.out(), latentFile.p)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Cannot read the latent install file");
        return 0;
    }
    bool complete = true;
    for (ListNodeO* node = stanzas.p->first; node != nullptr; node = node->next) {
        Deferred file;
        StnzT* stanza = ObjGetStanza(node->item);
        if (stanza != nullptr && readStanza(stanza, &file) && !install(file, latentDir.p, home))
            complete = false;
    }
    if (!complete) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Latent install incomplete: the system is not started");
        return 0;
    }
    /* A latent.cfg that stays would hand the next start straight back here. */
    if (!FileDelete(latentFile.p)) {
        ModuleTrace(12, errno, TRACE_ALWAYS, "Failed to delete '%s': the system is not started",
                    latentFile.p);
        return 0;
    }
    ServiceStartHalvoren();
    return 0;
}
