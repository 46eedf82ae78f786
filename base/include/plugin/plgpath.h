/*
 * NAME
 *      plgpath - path components, the backup node of a restore tree and tree-node names
 *
 * SYNOPSIS
 *      int32_t PathComponentCreate(PathComponentO** out, const char* name, int32_t type);
 *      int32_t PathComponentEqual(PathComponentO* a, PathComponentO* b);
 *      int32_t ConvertPathToComponentList(ListO** out, const char* path);
 *      int32_t ConvertComponentListToPath(char** out, ListO* list);
 *      int32_t PlgPathBuild(void);
 *      int32_t PlgFindBackupNode(TreeNodeO** out, TreeO* tree);
 *      int32_t PlgSetTreeNodeNamesFromIndexEntryDetails(void* treeData, const char* name, int32_t kind,
 *                                                       const char* displayName);
 *
 * DESCRIPTION
 *      A path splits at every "/" and "\" into components, empty ones included (a leading
 *      separator gives an empty first one; an empty path one empty component). Components
 *      are kept whole, however long. Joining puts "/" between the names.
 *
 *      The backup node is the first node, along the leftmost chain from the first root
 *      node (each node's first child), whose object's first 32-bit field is 1008001.
 *
 *      KIND            FORMAT                      BODY
 *      PATH_COMPONENT  s;i;i;i;o;                  PathComponentO
 *      GUI_TREE_DATA   v;s;i;b;b;b;i;b;b;o;o;o;    GuiTreeDataO: node type, name and stanza are
 *                                                  the view field's value, text and stanza
 */
#ifndef HV_PLUGIN_PLGPATH_H
#define HV_PLUGIN_PLGPATH_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/tree.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLG_BACKUP_NODE_TYPE 1008001

typedef struct PathComponentO {
    char* name;     /* s: owned */
    int32_t type;   /* i: node type of the tree node it stands for, or 0 */
    int32_t value1; /* i: 0 */
    int32_t value2; /* i: 0 */
    void* object;   /* o: null */
} PathComponentO;

typedef struct GuiTreeDataO {
    ObjViewInfoT view; /* v: node type, name, stanza */
    char* server;      /* s */
    int32_t integer;   /* i */
    int32_t flag1;     /* b */
    int32_t flag2;     /* b */
    int32_t flag3;     /* b */
    int32_t selection; /* i: 1 included */
    int32_t excluded;  /* b: 1 excluded */
    int32_t flag4;     /* b */
    void* object1;     /* o */
    void* object2;     /* o */
    void* rename;      /* o: new name, new location */
} GuiTreeDataO;

int32_t PathComponentCreate(PathComponentO** out, const char* name, int32_t type);
int32_t PathComponentEqual(PathComponentO* a, PathComponentO* b);
int32_t ConvertPathToComponentList(ListO** out, const char* path);
int32_t ConvertComponentListToPath(char** out, ListO* list);
int32_t PlgPathBuild(void);
int32_t PlgFindBackupNode(TreeNodeO** out, TreeO* tree);
int32_t PlgSetTreeNodeNamesFromIndexEntryDetails(void* treeData, const char* name, int32_t kind,
                                                 const char* displayName);

#ifdef __cplusplus
}
#endif

#endif
