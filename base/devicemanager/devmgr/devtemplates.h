/*
 * NAME
 *      devtemplates - the device template lists of the process, one per interface type
 *
 * SYNOPSIS
 *      ListO* DevTemplatesGetList(int32_t type);
 *
 * DESCRIPTION
 *      Each interface type's template list is fetched from the plug-in library once and then
 *      kept for the life of the process, in the order the types were first asked for. The
 *      caller does not own the list. A type whose list could not be had is asked for again
 *      on its next call.
 */
#ifndef HV_DEVICEMANAGER_DEVTEMPLATES_H
#define HV_DEVICEMANAGER_DEVTEMPLATES_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DEVMGR_TYPED_TEMPLATE "i;o;": an interface type and its template list. */
typedef struct DevMgrTypedTemplateO {
    int32_t lType;     /* i */
    ListO* oTemplates; /* o */
} DevMgrTypedTemplateO;

/* The template list of the type, or none when it cannot be had. */
ListO* DevTemplatesGetList(int32_t type);

#ifdef __cplusplus
}
#endif

#endif
