/*
 * NAME
 *      medprops - the properties of one medium: label, group, offsite location, tape format
 *      and the read-only and unusable marks, shown and changed by the operator
 *
 * SYNOPSIS
 *      void    MedMethodPropertiesByDevice(MsgMessageO* message, MedMgrDoActionO* action);  17
 *      void    MedMethodPropertiesByMedia(MsgMessageO* message, MedMgrDoActionO* action);   18
 *      int32_t MedMethodSendPropertiesScreen(const char** text, MsgMessageO* message,
 *                  const UniqueT* mid, const char* barcode, int32_t writeProtected,
 *                  int32_t mustExist, int32_t noLabel, int32_t nodeCheck, TreeNodeO* media);
 *      int32_t MedMethodPropertiesCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMethodUpdatePropertiesScreen(PluginScreenCallbackO* returned,
 *                                              MedMgrCallbackO* record);
 *      int32_t MedMethodApplyMediaProperties(const char** text, const char* group,
 *                  const char* label, const char* offsite, const char* format,
 *                  int32_t readOnly, int32_t unusable, int32_t online,
 *                  MedMgrPropertiesO* properties, void* notify);
 *      int32_t MedMethodSetOffsiteByBarcode(const char** text, const char* barcode,
 *                                           const char* offsite);
 *      int32_t MedMethodListPosition(int32_t* position, ListO* list, const char* text);
 *
 * DESCRIPTION
 *      Offsite location and the marks are written into the Media record; a new label or
 *      group must be written on the medium, so OK queues a Label request under the label
 *      lock (-5) for a medium in the device tree and refuses one that is not.
 *
 *      The screen's no-label flag is not trusted on the way back: before it queues a label
 *      the apply step asks again whether the user holds LABEL_MEDIA, may use the medium's
 *      group, and whether the medium holds segments, so that an answer made up by hand
 *      cannot relabel what the screen disabled.
 *
 *      KIND                   FORMAT
 *      MEDMGR_PROPERTIES      u;s;s;s;s;b;b;b;o;o;o;o;b;b;o;
 *      MEDMGR_LABEL_REQUEST   o;o;o;   label, media node, notify origin or null
 */
#ifndef HV_MEDIAMANAGER_MEDPROPS_H
#define HV_MEDIAMANAGER_MEDPROPS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"
#include "core/unique.h"
#include "medmethod.h"
#include "medmgr.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDMGR_PROPERTIES "u;s;s;s;s;b;b;b;o;o;o;o;b;b;o;" */
typedef struct MedMgrPropertiesO {
    UniqueT mediaId;        /* u */
    char* label;            /* s: "<None>" when none */
    char* group;            /* s */
    char* offsite;          /* s */
    char* format;           /* s: "Default", "CPIO" or "MTF" */
    int32_t readOnly;       /* b */
    int32_t unusable;       /* b */
    int32_t writeProtected; /* b */
    ListO* labels;          /* o: OBJ_STRING choices */
    ListO* groups;          /* o */
    ListO* offsites;        /* o */
    ListO* formats;         /* o */
    int32_t noLabel;        /* b: label, group and format may not change */
    int32_t nodeCheck;      /* b: the callback checks the node is still in the tree */
    void* media;            /* o: TREENODE reference, or null */
} MedMgrPropertiesO;

/* MEDMGR_LABEL_REQUEST "o;o;o;" */
typedef struct MedMgrLabelRequestO {
    void* label;  /* o: MEDMGR_LABEL */
    void* media;  /* o: TREENODE reference */
    void* notify; /* o: MEDMGR_NOTIFY_ORIGIN or null */
} MedMgrLabelRequestO;

void MedMethodPropertiesByDevice(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodPropertiesByMedia(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodSendPropertiesScreen(const char** text, MsgMessageO* message, const UniqueT* mid,
                                      const char* barcode, int32_t writeProtected, int32_t mustExist,
                                      int32_t noLabel, int32_t nodeCheck, TreeNodeO* media);
int32_t MedMethodPropertiesCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodUpdatePropertiesScreen(PluginScreenCallbackO* returned, MedMgrCallbackO* record);
int32_t MedMethodApplyMediaProperties(const char** text, const char* group, const char* label,
                                      const char* offsite, const char* format, int32_t readOnly,
                                      int32_t unusable, int32_t online, MedMgrPropertiesO* properties,
                                      void* notify);
int32_t MedMethodSetOffsiteByBarcode(const char** text, const char* barcode, const char* offsite);
int32_t MedMethodListPosition(int32_t* position, ListO* list, const char* text);

#ifdef __cplusplus
}
#endif

#endif
