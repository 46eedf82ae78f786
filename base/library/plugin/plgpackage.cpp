/*
 * NAME
 *      plgpackage - a distribution package's objects: conversion, expansion, temporary
 *      copies, the bit-width test, and the safe forms of every path and file write
 *
 * DESCRIPTION
 *      Packages come from outside the system, so nothing in one is trusted: every object is
 *      read only after its field format was checked against the structure it is read as; a
 *      squeezed file expands through the bounded expander into exactly its expanded size;
 *      a path is joined only from leaf names. Shared files are rewritten through the file
 *      stream's safe rewrite (".lck" lock, ".new" file flushed to disk, rename).
 *
 * DIAGNOSTICS
 *      Traced under "INSTAL"; every function returns 0 on failure and never ends the process.
 */
#include "plugin/plgpackage.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "core/file.h"
#include "core/filestream.h"
#include "core/filesys.h"
#include "core/filetmp.h"
#include "core/homepath.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/path.h"
#include "core/procbase.h"
#include "core/squeeze.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgpath.h"

// Turns a package file into one extended module object, expands the files it carries and checks
// the names and paths it brings. PlgInstallReadPackageFile is the way in: an extended module is
// handed on as it stands, while a plain one goes with its optional extension list through
// PlgInstallConvertDist. PlgInstallHasShape is the shared gate in front of the casts to package
// structures. File contents are expanded inside their own object by PlgInstallUncompressFile, and
// PlgInstallGetDistFiletoTemp then copies them to a temporary file. PlgInstallSafeWriteObject
// serialises into memory first and leaves the disk work to PlgInstallSafeWriteBytes. Nothing is
// remembered here between calls.
HV_TRACE_MODULE("INSTAL")

namespace {

using hv::PoolString;
using hv::ScopedObject;

/* The largest expanded size a package file may claim: more is refused, not allocated. */
constexpr int32_t kMaxExpandedSize = 1 << 30;
/* What one stored byte can rebuild at most: a squeezed item of three bytes rebuilds at most
 * 257 (its flag word only lowers the figure). A file whose expanded size is beyond that
 * cannot be what its bytes hold, and is refused before anything is allocated for it. */
constexpr int64_t kMostExpansion = 86;

// Compares the text of the two field formats, so a cast that follows it meets the field layout it
// expects. An object without a template or format, or a null expected format, counts as different.
bool sameFormat(const void* object, const char* format) {
    ObjTemplateT* objTemplate = ObjGetTemplateFromObject(object);
    const char* own = objTemplate != nullptr ? ObjGetFormat(objTemplate) : nullptr;
    return own != nullptr && format != nullptr && strcmp(own, format) == 0;
}

/* unique temporary path, its directory made when missing */
char* uniqueTempPath() {
    // The directory has to exist before a unique name can be created in it. The path returned
    // belongs to the caller, who frees it.
    PoolString directory(FileTmpBuildPath(nullptr));
    if (directory.p != nullptr && !FileIsDir(directory.p))
        PathCreateDirectory(directory.p);
    char* path = nullptr;
    // The owner number must be positive, so a process id of 0 or below is replaced by 1.
    int32_t owner = ProcGetId() > 0 ? ProcGetId() : 1;
    if (!FileTmpCreateUniquePath(&path, owner))
        return nullptr;
    return path;
}

} // namespace

extern "C" {

// A magic of 0 skips the type test and lets the format alone decide, as the callers that pass a
// DistributionFileO do. The general object check comes first, because the later tests read the
// object's own description.
int32_t PlgInstallHasShape(const void* object, uint32_t magic, const char* format) {
    if (object == nullptr || !ObjCheck(object))
        return 0;
    if (magic != 0 && !ObjCheckType(object, magic))
        return 0;
    return sameFormat(object, format) ? 1 : 0;
}

// Builds the extended form around the same child objects; nothing below the top level is copied.
// The extension list may be null and then stays null in the result. On failure *out is not
// written, so a caller that tests it must clear it beforehand.
int32_t PlgInstallConvertDist(DistributionModuleExO** out, DistributionModuleO* module, ListO* extensions) {
    if (out == nullptr || !PlgInstallHasShape(module, DISTRIBUTION_MODULE_MAGIC, DISTRIBUTION_MODULE_FORMAT))
        return 0;
    DistributionModuleExO* ex = nullptr;
    if (!ObjCreate(&ex, DistributionModuleExO, DISTRIBUTION_MODULE_EX_MAGIC, DISTRIBUTION_MODULE_EX_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    // Both modules point at the same children afterwards, so each child that is present gains one
    // reference. Without it, releasing the plain module would take the children away from the
    // extended one.
    auto share = [](auto* object) {
        if (object != nullptr)
            ObjIncRefCount(object);
        return object;
    };
    ex->details = share(module->details);
    ex->table = share(module->table);
    ex->plugins = share(module->plugins);
    ex->files = share(module->files);
    ex->configFiles = share(module->configFiles);
    ex->unused = share(module->unused);
    ex->postInstall = share(module->postInstall);
    ex->extensions = share(extensions);
    *out = ex;
    return 1;
}

// Replaces the squeezed data inside the file object, so a second call finds size and expandedSize
// equal and returns 1 without work. A failure leaves the object's data and size as they were.
int32_t PlgInstallUncompressFile(DistributionFileO* file) {
    if (!PlgInstallHasShape(file, 0, DISTRIBUTION_FILE_FORMAT))
        return 0;
    if (file->expandedSize <= file->data.size) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "PlgInstallUncompressFile: File not compressed");
        return 1;
    }
    // The product is formed in 64 bits so that a large stored size cannot overflow. With 100
    // stored bytes the limit is 8600: a claim of 8600 goes on, 8601 is refused. With no stored
    // bytes the limit is 0, so every claim that gets here is refused.
    if (file->expandedSize > kMaxExpandedSize || file->data.data == nullptr ||
        file->expandedSize > int64_t(file->data.size) * kMostExpansion) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "PlgInstallUncompressFile: expanded size %ld refused",
                    long(file->expandedSize));
        return 0;
    }
    ScopedObject<SqueezeO> squeeze;
    if (!SqueezeCreate(squeeze.out())) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "PlgInstallUncompressFile: Compression API error");
        return 0;
    }
    void* expanded = MemTryAllocateFromPool(file->expandedSize, MemGetDefaultPoolId());
    if (expanded == nullptr)
        return 0;
    // Only the exact expanded size is accepted; a short result would leave the tail of the new
    // buffer unset.
    if (SqueezeExpandBufferBounded(squeeze.p, expanded, file->expandedSize, file->data.data,
                                   file->data.size) != file->expandedSize) {
        MemFree(&expanded);
        ModuleTrace(4, 1, TRACE_ALWAYS, "PlgInstallUncompressFile: Compression API error");
        return 0;
    }
    ModuleTrace(5, 0, TRACE_LIBVERBOSE,
                "PlgInstallUncompressFile: Uncompressed install file from %ld bytes to %ld bytes",
                long(file->data.size), long(file->expandedSize));
    // The squeezed buffer is freed only now, after the expansion has read it and succeeded.
    // Pointer and size must change together, since later readers rely on the pair.
    MemFree(&file->data.data);
    file->data.data = expanded;
    file->data.size = file->expandedSize;
    return 1;
}

// Expands the file in place, then writes it to a new temporary file. On success the caller owns
// the path string and has to delete the file; on failure *out is null.
int32_t PlgInstallGetDistFiletoTemp(char** out, DistributionFileO* file) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!PlgInstallUncompressFile(file)) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "Fatal De-compression API error");
        return 0;
    }
    PoolString path(uniqueTempPath());
    if (path.p == nullptr)
        return 0;
    FILE* stream = nullptr;
    if (!FileSysFOpen(&stream, path.p, FILE_MODE_WRITE | FILE_MODE_BINARY)) {
        ModuleTrace(7, 1, TRACE_ALWAYS, "Failed to create temporary stanza file '%s'", path.p);
        return 0;
    }
    // An empty file skips the write call and counts as written, leaving a temporary file of zero
    // bytes.
    bool written = file->data.size == 0 || FileSysFWrite(stream, file->data.data, file->data.size) == 1;
    // The close can report an error that the write did not, since buffered bytes may reach the
    // disk only here. It therefore runs before the result is judged, and before the file is
    // deleted.
    if (!FileSysFClose(&stream))
        written = false;
    if (!written) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Failed to write to temp file '%s'", path.p);
        FileDelete(path.p);
        return 0;
    }
    *out = path.take();
    return 1;
}

// Measures a freshly created header object rather than adding up field sizes, so the figure
// follows the format string.
int32_t PlgInstallFileHdrSize(int32_t* out) {
    if (out == nullptr)
        return 0;
    ScopedObject<DistributionPartHdrO> header;
    if (!ObjCreate(header.out(), DistributionPartHdrO, DISTRIBUTION_PART_HDR_MAGIC,
                   DISTRIBUTION_PART_HDR_FORMAT, MemGetDefaultPoolId()))
        return 0;
    *out = ObjSerializedSize(header.p);
    return 1;
}

// Accepts 0, 32 and 64 on every machine; PLG_INSTALL_MACHINE_BITS is only traced, not compared. A
// value such as 16 gives 0.
int32_t PlgInstallImagesWithBitCount(int32_t bits) {
    int32_t result = bits == 0 || bits == 32 || bits == 64 ? 1 : 0;
    if (!result)
        ModuleTrace(9, 0, TRACE_NORMAL, "Requst to install %ld bit process!", long(bits));
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "%s=PlgInstallImagesWithBitCount(%ld) - %ld",
                result ? "TRUE" : "FALSE", long(bits), long(PLG_INSTALL_MACHINE_BITS));
    return result;
}

// Applicable is the default: a file of another shape, without a component list, without an
// extension list in that list's cookie, or without a bit-width entry gives 1. Only an entry whose
// value PlgInstallImagesWithBitCount rejects gives 0.
int32_t PlgInstallFileIsApplicable(DistributionFileO* file) {
    if (!PlgInstallHasShape(file, 0, DISTRIBUTION_FILE_FORMAT) || !ObjCheckType(file->components, LIST_MAGIC))
        return 1;
    auto* cookie = static_cast<ListO*>(file->components->cookie);
    if (!ObjCheckType(cookie, LIST_MAGIC))
        return 1;
    auto* bits = static_cast<PlgInstallValueO*>(
        PlgInstallExtension(cookie, PLG_INSTALL_BINARY_BITS_MAGIC, PLG_INSTALL_BINARY_BITS_FORMAT));
    return bits == nullptr ? 1 : PlgInstallImagesWithBitCount(bits->value);
}

int32_t PlgInstallReadPackageFile(DistributionModuleExO** out, const char* path) {
    if (out == nullptr || path == nullptr)
        return 0;
    *out = nullptr;
    FILE* stream = nullptr;
    if (!FileSysFOpen(&stream, path, FILE_MODE_READ | FILE_MODE_BINARY))
        return 0;
    ScopedObject<void> first;
    ScopedObject<void> second;
    bool ok = ObjReconstructFromFP(first.out(), stream) == 1;
    if (ok) {
        struct stat status;
        long position = ftell(stream);
        // The second object is optional, so it is read only while bytes remain. In a file of 500
        // bytes whose first object ends at 500 there is none. The result of this read is not
        // tested: without a valid list the module simply has no extensions.
        if (fstat(fileno(stream), &status) == 0 && position >= 0 && position < status.st_size)
            ObjReconstructFromFP(second.out(), stream);
    }
    FileSysFClose(&stream);
    if (!ok)
        return 0;
    if (PlgInstallHasShape(first.p, DISTRIBUTION_MODULE_EX_MAGIC, DISTRIBUTION_MODULE_EX_FORMAT)) {
        *out = static_cast<DistributionModuleExO*>(first.take());
        return 1;
    }
    ListO* extensions = ObjCheckType(second.p, LIST_MAGIC) ? static_cast<ListO*>(second.p) : nullptr;
    // The cast is made before the type is known, but PlgInstallConvertDist checks the shape before
    // it touches a field and returns 0 for any other object.
    return PlgInstallConvertDist(out, static_cast<DistributionModuleO*>(first.p), extensions);
}

int32_t PlgInstallLeafNameIsSafe(const char* name) {
    return hv::IsLeafName(name) ? 1 : 0;
}

// Cuts the path at each slash and tests every piece as a leaf name. For "lib/x/y" the pieces start
// at 0, 4 and 6. A leading, doubled or trailing slash yields an empty piece, which goes through
// the same test.
int32_t PlgInstallRelativePathIsSafe(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return 0;
    std::string text(path);
    size_t start = 0;
    for (;;) {
        size_t slash = text.find('/', start);
        std::string leaf = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!PlgInstallLeafNameIsSafe(leaf.c_str()))
            return 0;
        if (slash == std::string::npos)
            return PathIsInsideHome(path); /* plain names may still cross a link that leads out */
        start = slash + 1;
    }
}

// Joins the names with single slashes, so "lib" and "a.so" become "lib/a.so". One bad component
// refuses the whole list, and *out is written only after the joined path has passed the home
// directory test. The caller owns the string.
int32_t PlgInstallComponentListToSafePath(char** out, ListO* components) {
    if (out == nullptr || !ObjCheckType(components, LIST_MAGIC) || components->count < 1)
        return 0;
    std::string path;
    for (ListNodeO* node = components->first; node != nullptr; node = node->next) {
        auto* component = static_cast<PathComponentO*>(node->item);
        if (!PlgInstallHasShape(component, PATH_COMPONENT_MAGIC, PATH_COMPONENT_FORMAT) ||
            !PlgInstallLeafNameIsSafe(component->name)) {
            ModuleTrace(11, 1, TRACE_ALWAYS, "Unsafe component '%s' in a package path",
                        component != nullptr && ObjCheck(component) ? hv::orNull(component->name) : "(bad)");
            return 0;
        }
        if (!path.empty())
            path += "/";
        path += component->name;
    }
    if (!PathIsInsideHome(path.c_str())) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Package path '%s' leads outside the home directory", path.c_str());
        return 0;
    }
    *out = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

int32_t PlgInstallSafeWriteBytes(const char* path, const void* bytes, int32_t size) {
    if (path == nullptr || size < 0)
        return 0;
    // Has to be asked before the open, which would create the file and make the answer useless for
    // the clean-up below.
    bool existed = FileExists(path) == 1;
    ScopedObject<FileStreamO> stream;
    if (!FileStreamOpen(stream.out(), path, FILE_MODE_UPDATE | FILE_MODE_BINARY))
        return 0;
    int32_t committed = 0;
    if (FileStreamStartRewrite(stream.p)) {
        // Only a successful FileStreamCloseOutput makes the new contents count; a failed write
        // cancels the rewrite instead. A size of 0 skips the write and commits an empty file.
        if (size == 0 || FileStreamWrite(stream.p, bytes, size))
            committed = FileStreamCloseOutput(stream.p);
        else
            FileStreamCancelRewrite(stream.p);
    }
    /* The update open creates a missing file: a failed first write leaves none behind. */
    if (!committed && !existed)
        FileDelete(path);
    FileStreamO* open = stream.take();
    FileStreamClose(&open);
    return committed;
}

int32_t PlgInstallSafeWriteObject(const char* path, void* object) {
    int32_t size = ObjSerializedSize(object);
    if (size <= 0)
        return 0;
    void* buffer = MemTryAllocateFromPool(size, MemGetDefaultPoolId());
    if (buffer == nullptr)
        return 0;
    // Goes in as the room in the buffer and is read back as the length to write, so it is checked
    // against the allocation before any byte is taken from it.
    int32_t used = size;
    int32_t ok = ObjSerializeToMemory(object, buffer, &used) == 1 && used <= size
                     ? PlgInstallSafeWriteBytes(path, buffer, used)
                     : 0;
    MemFree(&buffer);
    return ok;
}

// The object stays in the local holder until its shape is confirmed, so the caller sees either a
// checked object, which it then owns, or null.
int32_t PlgInstallReadObjectFile(void** out, const char* path, uint32_t magic, const char* format) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ScopedObject<void> object;
    if (path == nullptr || !ObjReconstructFromFile(object.out(), path))
        return 0;
    if (!PlgInstallHasShape(object.p, magic, format)) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "'%s' does not hold the expected object", path);
        return 0;
    }
    *out = object.take();
    return 1;
}

// The first entry with the wanted magic decides: if its format differs the search ends with null,
// and later entries of that magic are not tried. No reference is added, so the result lives only
// as long as the list holds it.
void* PlgInstallExtension(ListO* extensions, uint32_t magic, const char* format) {
    if (!ObjCheckType(extensions, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* node = extensions->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, magic))
            return PlgInstallHasShape(node->item, magic, format) ? node->item : nullptr;
    return nullptr;
}

} // extern "C"
