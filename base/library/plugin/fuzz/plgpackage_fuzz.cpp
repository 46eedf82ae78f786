/*
 * NAME
 *      plgpackage_fuzz - fuzz target of the plug-in package reader and the checks an install
 *      makes of what it read
 *
 * DESCRIPTION
 *      LLVMFuzzerTestOneInput writes an input as a package file and reads it as the installer
 *      does (PlgInstallReadPackageFile: the serialised module, then its extension list). A
 *      module that was read has its paths checked (PlgInstallCheckModulePaths); when they
 *      pass, every file of it must be a package file whose component list joins to a path
 *      below the home (neither absolute nor through ".."), and its bytes expand (when
 *      squeezed) to no more than they say. Reading past the bytes given and sizes that are
 *      allocated without being there are the sanitizers' to find. A fault ends the process
 *      with abort().
 */
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "fuzzsupport.h"
#include "plugin/plginstall.h"
#include "plugin/plgpackage.h"

namespace {

/* below - whether a joined path stays below the home */
bool below(const char* path) {
    if (path == nullptr || path[0] == '/')
        return false;
    std::string p(path);
    for (size_t at = 0; at <= p.size();) {
        size_t end = p.find('/', at);
        if (end == std::string::npos)
            end = p.size();
        if (p.compare(at, end - at, "..") == 0 && end - at == 2)
            return false;
        at = end + 1;
    }
    return true;
}

void checkFiles(ListO* files) {
    if (!ObjCheckType(files, LIST_MAGIC))
        return;
    for (ListNodeO* node = files->first; node != nullptr; node = node->next) {
        auto* file = static_cast<DistributionFileO*>(node->item);
        FuzzCheck(PlgInstallHasShape(file, 0, DISTRIBUTION_FILE_FORMAT));
        char* path = nullptr;
        if (PlgInstallComponentListToSafePath(&path, file->components) == 1)
            FuzzCheck(below(path));
        MemFree(&path);
        PlgInstallFileIsApplicable(file);
        const int32_t expanded = file->expandedSize;
        const int32_t stored = file->data.size;
        if (PlgInstallUncompressFile(file) == 1 && expanded > stored)
            FuzzCheck(file->data.size == expanded);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzStart() + "/tmp/package.dist";
    if (size > (1u << 20))
        return 0;
    FuzzCheck(FuzzWrite(path, data, size));
    DistributionModuleExO* module = nullptr;
    int32_t r = PlgInstallReadPackageFile(&module, path.c_str());
    FuzzCheck(r == 0 || r == 1);
    FuzzCheck((r == 1) == (module != nullptr));
    if (r == 1 && PlgInstallCheckModulePaths(module) == 1) {
        checkFiles(module->files);
        checkFiles(module->configFiles);
    }
    ObjRelease(&module);
    return 0;
}
