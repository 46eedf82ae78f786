/*
 * NAME
 *      plgscreen - screens for the GUI: the screen object, its item tree, item ids,
 *      positions, actions, user tags and look-ups
 *
 * SYNOPSIS
 *      int32_t PlgCreateScreen(PlgScreenO** out, int32_t kind);
 *      int32_t PlgSetScreenItemRange(PlgScreenO* screen, int32_t base, int32_t highest);
 *      int32_t PlgCreatePosition(PositionO** out, PlgScreenO* screen, int32_t id);
 *      int32_t PlgSetPosition(PositionO* position, int32_t side, int32_t type, int32_t value,
 *                             int32_t target, int32_t offset);
 *      int32_t PlgAddAction(PlgScreenO* screen, int32_t id, int32_t code, int32_t type);
 *      int32_t PlgAddUserTag(PlgScreenO* screen, int32_t id, int32_t tag);
 *      ScreenItemO* PlgGetScreenItem(PlgScreenO* screen, int32_t id);
 *      TreeNodeO* PlgGetScreenTreeNodeFromUserTag(TreeO* tree, int32_t tag);
 *      int32_t GuiScreenItemTranslator(void** variable);
 *      ... and the further calls below.
 *
 * DESCRIPTION
 *      A screen is a tree of typed items that a process sends to the GUI for display; the
 *      GUI answers with PLUGIN_SCREEN_CALLBACK_MSG (1711) carrying the item tree as the user
 *      left it, whose TREE cookie is the screen's user data. The screen owns its tree, each
 *      node one reference to its item, each item one reference to each of its objects.
 *      Texts are copied on every store. Look-ups hand out borrowed pointers;
 *      PlgCreatePosition hands the caller one reference to the new position.
 *
 *      Ids: a new item whose id variable holds -1 gets the item counter plus the id base
 *      (5001, 5002, ... on a fresh screen); past the highest id it gets the highest id
 *      itself; any other value is used as given; without an id variable the item keeps 0.
 *      Every creation uses up one number. Root-level items after the first are placed
 *      directly after the first, so they stand in the reverse order of their creation.
 *      Look-ups walk the tree in pre-order; the first match wins.
 *
 *      KIND                    FORMAT                  FIELDS
 *      PLG_SCREEN              o;s;b;o;i;i;i;i;        tree, title, flag, user data, item
 *                                                      counter, id base, highest id, kind
 *      SCREEN_ITEM             i;i;i;o;o;o;b;b;o;o;    type, id, tag, position, actions,
 *                                                      dependencies, hidden, disabled, type
 *                                                      part, a further object (null)
 *      POSITION                o;o;o;o;                sides 1 left, 2 right, 3 top, 4 bottom
 *      ATTACHMENT_TYPE         i;i;i;i;                type, position, target id, offset
 *      ACTION                  i;i;                    code, action type
 *      DEPENDANCY              s;b;s;
 *      PLUGIN_SCREEN_CALLBACK  b;i;i;o;                closed, item id, value, item tree
 *      GUI_SCREEN_ITEM         p;p;i;i;i;i;b;b;b;i;o;p;p;b;p;   retired; dropped on reading
 *
 * DIAGNOSTICS
 *      Nothing is reported to the operator; failures are traced (PLGLIB) and returned.
 */
#ifndef HV_PLUGIN_PLGSCREEN_H
#define HV_PLUGIN_PLGSCREEN_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Screen kinds. */
#define PLG_SCREEN_DISPLAY 0
#define PLG_SCREEN_UPDATE 1

/* Defaults of a new screen. */
#define PLG_SCREEN_ID_BASE 5000
#define PLG_SCREEN_HIGHEST_ID 39999

/* Sides of a position and attachment types. */
#define PLG_SIDE_LEFT 1
#define PLG_SIDE_RIGHT 2
#define PLG_SIDE_TOP 3
#define PLG_SIDE_BOTTOM 4
#define PLG_ATTACH_PARENT 1
#define PLG_ATTACH_PERCENT 2
#define PLG_ATTACH_ITEM 3

/* Action types the system uses. */
#define PLG_ACTION_CALLBACK 5
#define PLG_ACTION_CLOSE 8

/* PLG_SCREEN "o;s;b;o;i;i;i;i;" */
typedef struct PlgScreenO {
    TreeO* tree;         /* o: the item tree */
    char* title;         /* s: null until set */
    int32_t flag;        /* b: not used here */
    void* userData;      /* o: the owner's object, or null */
    int32_t itemCounter; /* i: 1 at creation, one more per created item */
    int32_t idBase;      /* i: 5000 at creation */
    int32_t highestId;   /* i: 39999 at creation */
    int32_t kind;        /* i: PLG_SCREEN_DISPLAY or PLG_SCREEN_UPDATE */
} PlgScreenO;

/* POSITION "o;o;o;o;" */
typedef struct PositionO {
    void* sides[4]; /* o: ATTACHMENT_TYPE or null, sides 1 to 4 */
} PositionO;

/* SCREEN_ITEM "i;i;i;o;o;o;b;b;o;o;" */
typedef struct ScreenItemO {
    int32_t type;        /* i: 1 to 27 */
    int32_t id;          /* i */
    int32_t userTag;     /* i: 0 for none */
    PositionO* position; /* o: or null */
    ListO* actions;      /* o: LIST of ACTION, or null */
    ListO* dependencies; /* o: LIST of DEPENDANCY, or null */
    int32_t hidden;      /* b */
    int32_t disabled;    /* b */
    void* typePart;      /* o: the type's own object, or null */
    void* further;       /* o: always null here */
} ScreenItemO;

/* ATTACHMENT_TYPE "i;i;i;i;" */
typedef struct AttachmentTypeO {
    int32_t type;     /* i: 1 parent's edge, 2 percent, 3 facing side of an item */
    int32_t position; /* i: percent of the parent's extent */
    int32_t target;   /* i: item id */
    int32_t offset;   /* i */
} AttachmentTypeO;

/* ACTION "i;i;" */
typedef struct ActionO {
    int32_t code; /* i */
    int32_t type; /* i */
} ActionO;

/* DEPENDANCY "s;b;s;" */
typedef struct DependancyO {
    char* first;  /* s */
    int32_t flag; /* b */
    char* second; /* s */
} DependancyO;

/* PLUGIN_SCREEN_CALLBACK "b;i;i;o;" */
typedef struct PluginScreenCallbackO {
    int32_t closed; /* b: the window was closed without an action */
    int32_t id;     /* i: the item whose action fired */
    int32_t value;  /* i: the renderer's own */
    TreeO* tree;    /* o: the item tree as the user left it */
} PluginScreenCallbackO;

int32_t PlgCreateScreen(PlgScreenO** out, int32_t kind);
int32_t PlgSetScreenItemRange(PlgScreenO* screen, int32_t base, int32_t highest);
int32_t PlgSetScreenTitle(PlgScreenO* screen, const char* title);
char* PlgGetScreenTitle(PlgScreenO* screen);
int32_t PlgSetUserData(PlgScreenO* screen, void* object);
void* PlgGetUserData(PlgScreenO* screen);
void* PlgGetScreenTreeUserData(TreeO* tree);

int32_t PlgCreatePosition(PositionO** out, PlgScreenO* screen, int32_t id);
int32_t PlgSetPosition(PositionO* position, int32_t side, int32_t type, int32_t value, int32_t target,
                       int32_t offset);
int32_t PlgAddAction(PlgScreenO* screen, int32_t id, int32_t code, int32_t type);
int32_t PlgAddDependancy(PlgScreenO* screen, int32_t id, const char* first, int32_t flag, const char* second);
int32_t PlgAddUserTag(PlgScreenO* screen, int32_t id, int32_t tag);
int32_t PlgHideScreenItem(PlgScreenO* screen, int32_t id);
int32_t PlgShowScreenItem(PlgScreenO* screen, int32_t id);
int32_t PlgDisableScreenItem(PlgScreenO* screen, int32_t id);

ScreenItemO* PlgGetScreenItem(PlgScreenO* screen, int32_t id);
TreeNodeO* PlgGetScreenNodeFromUserTag(PlgScreenO* screen, int32_t tag);
ScreenItemO* PlgGetScreenItemFromUserTag(PlgScreenO* screen, int32_t tag);
TreeNodeO* PlgGetScreenTreeNodeFromUserTag(TreeO* tree, int32_t tag);
ScreenItemO* PlgGetScreenTreeItemFromUserTag(TreeO* tree, int32_t tag);
TreeNodeO* PlgGetScreenTreeNodeFromId(TreeO* tree, int32_t id);
ScreenItemO* PlgGetScreenTreeItemFromId(TreeO* tree, int32_t id);
int32_t PlgGetScreenItemIdFromUserTag(PluginScreenCallbackO* callback, int32_t tag);
int32_t PlgGetScreenItemIdFromScreenAndUserTag(int32_t* out, PlgScreenO* screen, int32_t tag);

int32_t GuiScreenItemTranslator(void** variable);

/* The two steps of every item creation, in this order. PlgAddToScreenTree gives the node,
 * or null when the parent id is not found (nothing is added then). */
TreeNodeO* PlgAddToScreenTree(TreeO* tree, ScreenItemO* item, int32_t parentId);
void PlgAssignId(ScreenItemO* item, int32_t* id, PlgScreenO* screen);

#ifdef __cplusplus
}
#endif

#endif
