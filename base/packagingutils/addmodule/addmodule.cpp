/*
 * NAME
 *      addmodule - installs one distribution file on this machine, from the shell
 *
 * SYNOPSIS
 *      addmodule <module object>
 *
 * DESCRIPTION
 *      The file holds one serialised module, or a module of the older shape followed by its
 *      extension list, which is converted into the extended shape. A package that may only
 *      be installed on a server is refused on a client before anything is written, without
 *      a word. The install itself is the plug-in library's (PlgAddModule); it needs no
 *      daemon, and the program carries the core runtime and the installer inside, so that
 *      it runs while the system is stopped or half-updated.
 *
 * DIAGNOSTICS
 *      Status 0 when the package was installed, 255 otherwise. Errors go to standard error,
 *      the success lines to standard output. Traced under "INSTAL" to addmodule.log.
 */
#include <stdio.h>
#include <sys/stat.h>

#include "core/cfg.h"
#include "core/context.h"
#include "core/filesys.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/tracefile.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plginstall.h"
#include "plugin/plgpackage.h"

HV_TRACE_MODULE("INSTAL")

namespace {

constexpr int kFailed = 255;

/* moreBytesFollow - whether the stream has bytes after its position */
bool moreBytesFollow(FILE* stream) {
    struct stat status;
    long position = ftell(stream);
    return fstat(fileno(stream), &status) == 0 && position >= 0 && position < status.st_size;
}

/* readDistribution - the file's module in the extended shape; 0 with the failure texts */
int readDistribution(hv::ScopedObject<DistributionModuleExO>* out, const char* path) {
    FILE* stream = nullptr;
    if (!FileSysFOpen(&stream, path, FILE_MODE_READ | FILE_MODE_BINARY)) {
        fprintf(stderr, "Failed to open distribution file\n");
        fprintf(stderr, "Failed to reconstruct distribution object from '%s'\n", path);
        return 0;
    }
    hv::ScopedObject<void> first;
    hv::ScopedObject<void> second;
    bool read = ObjReconstructFromFP(first.out(), stream) == 1;
    if (read && moreBytesFollow(stream))
        read = ObjReconstructFromFP(second.out(), stream) == 1;
    FileSysFClose(&stream);
    bool ok = false;
    if (read && PlgInstallHasShape(first.p, DISTRIBUTION_MODULE_EX_MAGIC, DISTRIBUTION_MODULE_EX_FORMAT)) {
        out->p = static_cast<DistributionModuleExO*>(first.take());
        ok = true;
    } else if (read) {
        ListO* extensions = ObjCheckType(second.p, LIST_MAGIC) ? static_cast<ListO*>(second.p) : nullptr;
        ok = PlgInstallConvertDist(out->out(), static_cast<DistributionModuleO*>(first.p), extensions) == 1;
    }
    if (!ok) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "No distribution object in '%s'", path);
        fprintf(stderr, "Failed to reconstruct distribution object from '%s'\n", path);
    }
    return ok ? 1 : 0;
}

/* serverOnlyOnClient - a package for servers alone, and this machine is not one */
bool serverOnlyOnClient(DistributionModuleExO* module) {
    auto* server = static_cast<PlgInstallValueO*>(
        PlgInstallExtension(module->extensions, INSTALL_ON_SERVER_MAGIC, INSTALL_ON_SERVER_FORMAT));
    if (server == nullptr || server->value != 1)
        return false;
    int32_t isServer = 0;
    CfgGetBoolean(&isServer, "configure.cfg", "Details", "Server", 0);
    return !isServer;
}

/* titleOf - the package's title as the texts name it */
const char* titleOf(DistributionModuleExO* module) {
    DistributionInfoO* details = module->details;
    if (!PlgInstallHasShape(details, 0, DISTRIBUTION_INFO_FORMAT) || details->name == nullptr)
        return "(null)";
    return details->name;
}

/* install - the install and its report */
int install(DistributionModuleExO* module) {
    char* error = nullptr;
    int32_t restartNeeded = 0;
    const char* title = titleOf(module);
    int status = 0;
    if (PlgAddModule(module, &error, &restartNeeded) == 1) {
        printf("Successfully installed '%s'\n", title);
        if (restartNeeded)
            printf("You will need to restart Halvoren before using the installed items\n");
    } else {
        fprintf(stderr, "Failed to install '%s'\n", title);
        fprintf(stderr, "%s\n", error != nullptr ? error : "(null)");
        status = kFailed;
    }
    MemFree(&error);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (!ContextInitialize())
        return kFailed;
    TraceToFile("addmodule.log");
    ModuleTrace(1, 0, TRACE_ALWAYS, "Install plugin begin");
    if (argc != 2)
        fprintf(stderr, "Usage: addmodule <module object>\n");
    if (argc < 2)
        return kFailed;
    hv::ScopedObject<DistributionModuleExO> module;
    if (!readDistribution(&module, argv[1]))
        return kFailed;
    if (serverOnlyOnClient(module.p)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "'%s' may only be installed on a server", titleOf(module.p));
        return kFailed;
    }
    int status = install(module.p);
    fflush(stdout);
    return status;
}
