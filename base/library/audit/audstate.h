/*
 * audstate - what the units of the auditor client share: the kept auditor address (in the
 * plug-in data area, one reference) and the making of request objects.
 */
#ifndef HV_AUDIT_AUDSTATE_H
#define HV_AUDIT_AUDSTATE_H

#include <stdint.h>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/strbase.h"

namespace aud {

/* The connected auditor (borrowed), or null. */
MsgAddressO* Auditor();
/* Keeps a new reference to the address in place of the old one. */
void KeepAuditor(MsgAddressO* address);

/* A new zero-filled object of the kind, or null. */
template <typename T> T* NewObject(uint32_t magic, const char* format) {
    T* object = nullptr;
    if (!ObjCreate(&object, T, magic, format, MemGetDefaultPoolId()))
        return nullptr;
    return object;
}

/* A pool copy of the text, or null for none. */
inline char* Copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* A new pool string of the locale text, into the caller's place when there is one. */
void GiveText(char** place, int32_t number, const char* dflt);

} // namespace aud

#endif
