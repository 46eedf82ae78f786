/*
 * NAME
 *      objstream_fuzz - fuzz target of the object stream reader
 *
 * DESCRIPTION
 *      The input is one object stream (objserial.cpp gives the layout). It is rebuilt from
 *      memory with its size as the bound, and, when it is small, from a file holding it. Then:
 *
 *      - a refused stream leaves no object behind (the variable is null, no object is left);
 *      - the memory and the file readers agree on whether the stream is an object;
 *      - what was rebuilt is written again in the normal form, that form is read back, and
 *        the copy writes exactly the same bytes: the reader builds nothing the writer cannot
 *        write, and nothing is lost or changed between the two;
 *      - the reader never takes more than it was given, and releasing the objects returns the
 *        object count to where it was.
 *
 *      Every input runs twice and the object count is compared on the second run only, so
 *      that templates of kinds met for the first time are not taken for leaks.
 */
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/objbase.h"
#include "core/objserial.h"
#include "fuzzsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kFileLimit = 4096; // larger inputs are read from memory only

/* normalForm - the object written in the normal form */
Bytes normalForm(void* object) {
    int32_t size = ObjSerializedSize(object);
    FuzzCheck(size > 0);
    Bytes out(size_t(size), 0xee);
    FuzzCheck(ObjSerializeToMemorySized(object, out.data(), size) == size);
    return out;
}

bool fromFile(const uint8_t* data, size_t size) {
    std::string path = FuzzHome() + "/tmp/stream";
    FuzzCheck(FuzzWrite(path, data, size));
    void* object = nullptr;
    int32_t ok = ObjReconstructFromFile(&object, path.c_str());
    FuzzCheck(ok == 1 || object == nullptr);
    ObjRelease(&object);
    unlink(path.c_str());
    return ok == 1;
}

void once(const uint8_t* data, size_t size) {
    void* object = nullptr;
    int32_t used = ObjReconstructFromMemorySized(&object, data, int32_t(size));
    if (used < 0) {
        FuzzCheck(object == nullptr);
        if (size <= kFileLimit)
            FuzzCheck(!fromFile(data, size));
        return;
    }
    FuzzCheck(size_t(used) <= size);
    if (size <= kFileLimit)
        FuzzCheck(fromFile(data, size_t(used)));
    if (object == nullptr)
        return; // the null reference
    Bytes first = normalForm(object);
    void* copy = nullptr;
    FuzzCheck(ObjReconstructFromMemorySized(&copy, first.data(), int32_t(first.size())) ==
              int32_t(first.size()));
    FuzzCheck(copy != nullptr);
    FuzzCheck(normalForm(copy) == first);
    ObjRelease(&copy);
    ObjRelease(&object);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStart();
    if (size == 0 || size > (1u << 20))
        return 0;
    once(data, size);
    int32_t objects = ObjCount();
    once(data, size);
    FuzzCheck(ObjCount() == objects);
    return 0;
}
