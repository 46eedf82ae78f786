/*
 * NAME
 *      audnottree - notification lists to the GUI's notification trees and back
 *
 * SYNOPSIS
 *      void AudNotTreeFromNotList(TreeO** tree, ListO* notifications);
 *      void AudNotTreeToNotList(ListO** notifications, TreeO* tree);
 *
 * DESCRIPTION
 *      A notification tree is a TREE of GUI_TREE_DATA nodes in three levels: event classes
 *      (node type 1051003, data AUD_EVENT_CLASS_NAME {class}), their events (1051005,
 *      AUD_EVENT_NAME {class, event}) and the notification methods of each event (1051006,
 *      stanza "Notification Method" with the key "method", the method's data LIST as the
 *      node's data object). Classes and events are matched without regard to case; a node
 *      whose data object is of another kind never matches. The server name of every node
 *      made here is the local machine's.
 *
 *      A node's data object is its plug-in data (object2), where the auditor's browse puts
 *      it. A method node made here is ticked as the GUI's tick boxes tick a node: its ticked
 *      flag (flag2) is 1 and its tick state (the seventh field) 2. Tree to list walks the
 *      tree in pre-order and makes one AUD_EVENT_NOTIFICATION of every ticked node whose
 *      parent's data is an AUD_EVENT_NAME; a method missing from the stanza reads
 *      "UNKNOWN LAMER".
 *
 *      The place receives a new tree (or list); a failed walk leaves the list place
 *      untouched.
 *
 *      KIND                    FORMAT        FIELDS
 *      AUD_EVENT_CLASS_NAME    s;o;          class, spare
 *      AUD_EVENT_NAME          s;s;o;        class, event, spare
 *      AUD_EVENT_NOTIFICATION  s;s;o;o;o;    event, class, NOT_METHOD_INFO, LIST of method data or null,
 * spare NOT_METHOD_INFO         s;s;s;        method node name, method, comment (null)
 *
 * DIAGNOSTICS
 *      Traced at ALWAYS under "AUDEVENT".
 */
#ifndef HV_AUDITOR_AUDNOTTREE_H
#define HV_AUDITOR_AUDNOTTREE_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUD_NODE_EVENT_CLASS 1051003
#define AUD_NODE_EVENT 1051005
#define AUD_NODE_NOTIFICATION_METHOD 1051006

typedef struct AudEventClassNameO {
    char* eventClass; /* s */
    void* spare;      /* o */
} AudEventClassNameO;

typedef struct AudEventNameO {
    char* eventClass; /* s */
    char* name;       /* s */
    void* spare;      /* o */
} AudEventNameO;

typedef struct AudEventNotificationO {
    char* name;       /* s: event */
    char* eventClass; /* s */
    void* method;     /* o: NOT_METHOD_INFO */
    void* methodData; /* o: LIST, or null */
    void* spare;      /* o */
} AudEventNotificationO;

typedef struct NotMethodInfoO {
    char* name;    /* s: the method node's name */
    char* method;  /* s */
    char* comment; /* s */
} NotMethodInfoO;

void AudNotTreeFromNotList(TreeO** tree, ListO* notifications);
void AudNotTreeToNotList(ListO** notifications, TreeO* tree);

#ifdef __cplusplus
}
#endif

#endif
