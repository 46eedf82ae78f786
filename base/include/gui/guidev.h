/*
 * NAME
 *      guidev - device helpers of the GUI's device screens and automatic device
 *      configuration: templates, node names, drive counts, shared drives, drive bays,
 *      performance options and the skip list
 *
 * SYNOPSIS
 *      int32_t GuiGetDeviceTemplatePathList(ListO** out, GuiTemplateItemO* item);
 *      int32_t GuiGetDeviceLabel(char** out, GuiTemplateItemO* item);
 *      int32_t GuiGetDeviceDetails(char** out, GuiTemplateItemO* item);
 *      int32_t GuiGetDeviceBitmapPath(ListO** out, GuiTemplateItemO* item);
 *      int32_t GuiNodeHasTempate(GuiTreeDataO* data);
 *      int32_t GuiNodeGetTemplateItem(GuiTemplateItemO** out, GuiTreeDataO* data);
 *      int32_t GuiFindDriveNodeWithNoTemplate(void* cookie, void* data);
 *      int32_t GuiSetDeviceTemplate(GuiTreeDataO* data, GuiTemplateItemO* item, ListO* stanzas);
 *      ListO*  GuiGetConfigStanzaList(GuiTreeDataO* data);
 *      int32_t GuiSetNodeName(GuiTreeDataO* data, const char* name);
 *      int32_t GuiGetLibraryDriveCount(int32_t* count, GuiTreeDataO* data);
 *      int32_t GuiWriteBitmapToFile(const char* path, int32_t size, const void* bytes);
 *      int32_t GuiIsDeviceShareable(void);
 *      int32_t GuiIsNodeInOverview(GuiDeviceTreesT* trees, TreeNodeO* node);
 *      int32_t GuiIsNodeInDeviceTrees(GuiDeviceTreesT* trees, TreeNodeO* node);
 *      int32_t GuiAddSharedDevicesToOverviewTree(char** message, TreeO* overview, TreeO* devices);
 *      int32_t GuiAutoConfGetDevice(GuiTreeDataO** device, char** name, ListO** templatePath,
 *                                   ListO* trees, ListO* skip);
 *      int32_t GuiAutoConfBuildDeviceTree(TreeO** out, GuiTreeDataO** device, GuiTreeDataO* data,
 *                                         const char* server, int32_t library);
 *      int32_t GuiAutoConfGetDrives(TreeO* library, ListO* trees, ListO* placed);
 *      int32_t GuiAutoConfGetDriveSerialsFromTree(ListO** out, TreeO* tree);
 *      int32_t GuiAutoConfGetDefaultPerformanceOptions(int32_t* blockSize, int32_t* totalSize,
 *                                                      ListO* config);
 *      int32_t GuiAutoConfSetPerformanceOptions(TreeO* tree, int32_t totalSize, int32_t blockSize);
 *      int32_t GuiAutoConfAddDeviceToSkipList(ListO* skip, const char* name, TreeO* tree,
 *                                             int32_t withDrives);
 *
 * DESCRIPTION
 *      A device node is a GUI_TREE_DATA whose plug-in data (object2) is the device's
 *      DEVMGR_DEVFD; the first field of that record is the device's configuration, a
 *      stanza list read as:
 *
 *      STANZA                         KEY                    USE
 *      [Device:Serial Number]         Value                  serial number
 *      [Device:Auto Scan Template]    Value (list)           template of automatic configuration
 *      [Library:Drive Serial Numbers] Value (list)           drive serials in bay order
 *      [TEMPLATES]                    <template type>        path components of the chosen template
 *      [Templates]                    Master                 path components of the master template
 *      [Node Information]             Name                   node name
 *      [NDMP:Name]                    Value                  NDMP server of an NDMP device
 *      [Device:Performance Options]   Total Buffer Size, Block Size
 *      [Device:Total Buffer Size], [Device:Block Size]  Value, Multiplier (template layout)
 *      any                            Template Type          put there by a template
 *
 *      The reference name of a node is "<server>: <name>". A drive (DRIVE_FD) and a
 *      library (CHG_FD) handle give vendor and product; the library's handle also says
 *      whether its drive count is known. Drive bays are nodes of type 1005171 holding a
 *      MED_DUMMY_DRIVE_BAY with their number.
 *
 *      GuiDeviceTreesT is the GUI's record of its two device trees, its overview tree and
 *      the callback that redraws a node; "disabled" is the node's flag4.
 *
 *      Objects and strings handed out are new references and new pool strings.
 *
 * DIAGNOSTICS
 *      Wrong kinds give the documented failure result. Trace tag GUILIB.
 */
#ifndef HV_GUI_GUIDEV_H
#define HV_GUI_GUIDEV_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "plugin/plgdevices.h"
#include "plugin/plgpath.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The GUI's redraw callback: the node and 1 when it was enabled, 0 when disabled. */
typedef void (*GuiRedrawNodeT)(TreeNodeO* node, int32_t enabled);

typedef struct GuiDeviceTreesT {
    TreeO* first;          /* the first device tree: groups of stand-alone drives, libraries */
    TreeO* second;         /* the second device tree: devices */
    TreeO* overview;       /* the overview tree */
    GuiRedrawNodeT redraw; /* called for every node whose state changed, or null */
} GuiDeviceTreesT;

/* GUI_SKIP_DEVICE, "s;b;": a device that automatic configuration must not offer again. */
typedef struct GuiSkipDeviceO {
    char* text;     /* s: a reference name or a serial number */
    int32_t serial; /* b: 1 the text is a serial number */
} GuiSkipDeviceO;

/* MED_DUMMY_DRIVE_BAY, "i;": the plug-in data of a drive bay node. */
typedef struct GuiDriveBayO {
    int32_t bay; /* i: from 1 */
} GuiDriveBayO;

int32_t GuiGetDeviceTemplatePathList(ListO** out, GuiTemplateItemO* item);
int32_t GuiGetDeviceLabel(char** out, GuiTemplateItemO* item);
int32_t GuiGetDeviceDetails(char** out, GuiTemplateItemO* item);
int32_t GuiGetDeviceBitmapPath(ListO** out, GuiTemplateItemO* item);
int32_t GuiNodeHasTempate(GuiTreeDataO* data);
int32_t GuiNodeGetTemplateItem(GuiTemplateItemO** out, GuiTreeDataO* data);
int32_t GuiFindDriveNodeWithNoTemplate(void* cookie, void* data);
int32_t GuiSetDeviceTemplate(GuiTreeDataO* data, GuiTemplateItemO* item, ListO* stanzas);

ListO* GuiGetConfigStanzaList(GuiTreeDataO* data);
int32_t GuiSetNodeName(GuiTreeDataO* data, const char* name);
int32_t GuiGetLibraryDriveCount(int32_t* count, GuiTreeDataO* data);
int32_t GuiWriteBitmapToFile(const char* path, int32_t size, const void* bytes);
int32_t GuiIsDeviceShareable(void);

int32_t GuiIsNodeInOverview(GuiDeviceTreesT* trees, TreeNodeO* node);
int32_t GuiIsNodeInDeviceTrees(GuiDeviceTreesT* trees, TreeNodeO* node);
int32_t GuiAddSharedDevicesToOverviewTree(char** message, TreeO* overview, TreeO* devices);

int32_t GuiAutoConfGetDevice(GuiTreeDataO** device, char** name, ListO** templatePath, ListO* trees,
                             ListO* skip);
int32_t GuiAutoConfBuildDeviceTree(TreeO** out, GuiTreeDataO** device, GuiTreeDataO* data, const char* server,
                                   int32_t library);
int32_t GuiAutoConfGetDrives(TreeO* library, ListO* trees, ListO* placed);
int32_t GuiAutoConfGetDriveSerialsFromTree(ListO** out, TreeO* tree);
int32_t GuiAutoConfGetDefaultPerformanceOptions(int32_t* blockSize, int32_t* totalSize, ListO* config);
int32_t GuiAutoConfSetPerformanceOptions(TreeO* tree, int32_t totalSize, int32_t blockSize);
int32_t GuiAutoConfAddDeviceToSkipList(ListO* skip, const char* name, TreeO* tree, int32_t withDrives);

#ifdef __cplusplus
}
#endif

#endif
