/*
 * NAME
 *      plgdevices - device templates: finding them, choosing a device's template by vendor
 *      and product, and loading a template with everything it inherits
 *
 * SYNOPSIS
 *      const char* DevicesTypeString(int32_t type);
 *      int32_t DevicesGetTemplates(ListO** out, int32_t type);
 *      int32_t DevicesGetMatchAlt(GuiTemplateItemO** match, GuiTemplateItemO** dflt,
 *                                 GuiTemplateItemO** selected, ListO* templates, const char* vendor,
 *                                 const char* product, const char* altVendor, const char* altProduct,
 *                                 const char* selectedPath);
 *      int32_t DevicesGetMatch(GuiTemplateItemO** match, GuiTemplateItemO** dflt,
 *                              GuiTemplateItemO** selected, ListO* templates, const char* vendor,
 *                              const char* product, const char* selectedPath);
 *      int32_t DevicesGetAltVendor(char** out, void* device);
 *      int32_t DevicesGetAltProduct(char** out, void* device);
 *      int32_t DeviceGetFullTemplate(ListO** out, ListO* path);
 *      int32_t DeviceReloadFullTemplate(ListO* stanzas);
 *      int32_t DeviceUpdateFullTemplate(ListO* stanzas);
 *
 * DESCRIPTION
 *      A template is a stanza file "*.tpl" (any case) anywhere under devices/ in the home
 *      directory, with a "Device" stanza ("Type", "Vendor", "Product", "Default"), a
 *      "Templates" stanza naming its masters (each key but "Master" a path as a value list
 *      of components under the home) and the global template devices/globals.tpl. The scan
 *      takes the entries of each directory in name order, entering a subdirectory where it
 *      is met, so ties between equally good templates always fall the same way.
 *
 *      Matching is exact (case matters); a product pattern matches as a prefix and only a
 *      strictly longer pattern replaces the best so far, so of equally long patterns the
 *      first in scan order wins. The device descriptor is the device manager's record whose
 *      first field is the device's stanza list.
 *
 *      Master paths are followed only when every component is a leaf name.
 *
 *      KIND                FORMAT      BODY
 *      GUI_TEMPLATE_ITEM   o;s;z;b;    GuiTemplateItemO
 *
 * DIAGNOSTICS
 *      Traced under "DEVICES". Files that cannot be loaded are skipped.
 */
#ifndef HV_PLUGIN_PLGDEVICES_H
#define HV_PLUGIN_PLGDEVICES_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiTemplateItemO {
    ListO* path;   /* o: LIST of OBJ_STRING: "devices", subdirectories, the file name */
    char* type;    /* s: device type name */
    StnzT* device; /* z: copy of the template's "Device" stanza */
    int32_t flag;  /* b: false */
} GuiTemplateItemO;

const char* DevicesTypeString(int32_t type);
int32_t DevicesGetTemplates(ListO** out, int32_t type);
int32_t DevicesGetMatchAlt(GuiTemplateItemO** match, GuiTemplateItemO** dflt, GuiTemplateItemO** selected,
                           ListO* templates, const char* vendor, const char* product, const char* altVendor,
                           const char* altProduct, const char* selectedPath);
int32_t DevicesGetMatch(GuiTemplateItemO** match, GuiTemplateItemO** dflt, GuiTemplateItemO** selected,
                        ListO* templates, const char* vendor, const char* product, const char* selectedPath);
int32_t DevicesGetAltVendor(char** out, void* device);
int32_t DevicesGetAltProduct(char** out, void* device);
int32_t DeviceGetFullTemplate(ListO** out, ListO* path);
int32_t DeviceReloadFullTemplate(ListO* stanzas);
int32_t DeviceUpdateFullTemplate(ListO* stanzas);

#ifdef __cplusplus
}
#endif

#endif
