/*
 * splash - the OEM splash reply's bitmap written to a private file (see splash.h).
 */
#include "splash.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "messages/coreplg.h"

extern "C" {

/* GuiSplashFromReply - the reply's bitmap in a new 0600 file */
int32_t GuiSplashFromReply(void* body, char** path, int32_t* linger) {
    *path = nullptr;
    if (!ObjCheckType(body, CORE_OEM_SPLASH_INFO_MAGIC))
        return 0;
    auto* info = static_cast<CoreOemSplashInfoO*>(body);
    // The kind of loaded is checked before its value is read, so a missing or wrong field also
    // answers -1.
    if (!ObjCheckType(info->loaded, OBJ_BOOLEAN_MAGIC) || !static_cast<ObjBooleanO*>(info->loaded)->value ||
        !ObjCheckType(info->image, OBJ_DATA_FIELD_MAGIC))
        return -1;
    auto* image = static_cast<ObjDataFieldO*>(info->image);
    const char* directory = getenv("TMPDIR");
    // mkstemp replaces the six X's in place, so this must be a writable string; afterwards it
    // holds the real file name.
    std::string name =
        std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") + "/hvsplashXXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0)
        return -2;
    const char* bytes = static_cast<const char*>(image->data);
    // A size of 0 or less, or null data, skips the loop and leaves an empty file, which still
    // answers 1.
    size_t left = image->size > 0 && image->data != nullptr ? static_cast<size_t>(image->size) : 0;
    bool ok = true;
    while (ok && left > 0) {
        ssize_t n = write(fd, bytes, left);
        // An interrupted write stored nothing, so it is repeated with bytes and left unchanged.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else {
            bytes += n;
            left -= static_cast<size_t>(n);
        }
    }
    // Some file systems report a write error only at close.
    if (close(fd) != 0)
        ok = false;
    if (ok)
        *path = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    // A failed copy of the name also removes the file, since the caller would have no path to
    // remove it by.
    if (!ok || *path == nullptr) {
        unlink(name.c_str());
        return -2;
    }
    *linger = info->linger;
    return 1;
}

} // extern "C"
