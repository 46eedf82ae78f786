/*
 * NAME
 *      guiextfind - a record's extension of one kind, typed, for the screens that read them
 *
 * SYNOPSIS
 *      T* GuiFindExtension<T>(ListO* list, uint32_t magic)
 *
 * DESCRIPTION
 *      The list's extension item of the kind, or null when the list holds none. No reference
 *      is given: the list keeps the item, so it lives as long as the list does.
 */
#ifndef HV_GUI_MOTIF_GUIEXTFIND_H
#define HV_GUI_MOTIF_GUIEXTFIND_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"

/* GuiFindExtension - the list's item of the kind, no reference given, or null */
template <typename T> T* GuiFindExtension(ListO* list, uint32_t magic) {
    void* item = nullptr;
    if (ListGetExtensionItem(&item, list, magic) != 1 || item == nullptr)
        return nullptr;
    T* found = static_cast<T*>(item);
    ObjRelease(&item); /* the list holds it */
    return found;
}

#endif
