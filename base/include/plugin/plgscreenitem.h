/*
 * NAME
 *      plgscreenitem - the 27 screen item types, their type parts and their creators
 *
 * SYNOPSIS
 *      int32_t PlgCreateLabel(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text);
 *      int32_t PlgCreateComboBox(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t selected,
 *                                int32_t editable, int32_t width);
 *      int32_t PlgCreateComboItem(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text);
 *      int32_t PlgCreateWizzyList(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t n, ...);
 *      int32_t PlgAddComboItemList(PlgScreenO* screen, int32_t comboId, ListO* list);
 *      ... one creator per type, below.
 *
 * DESCRIPTION
 *      Every creator takes the screen, the caller's id variable (absent, -1 for a new id, or
 *      the id to use) and the parent id (0 for root level), places a new SCREEN_ITEM under
 *      the parent, gives it its id and its type part (texts copied; a null text stays null)
 *      and returns 1; 0 when the parent is not found or an object cannot be made, and the
 *      id variable is then left as it was. Entries are children of their holder: combo
 *      entries of the combo box, list entries of the list box, radio buttons of the radio
 *      group, rows of the multi-column list, tab pages of the tab manager.
 *
 *      A combo entry whose number among the combo box's children equals the box's selected
 *      number becomes the box's selected text. A multi-column list's id is the screen's
 *      item counter (without the base) when no id variable is given.
 *
 *      Password texts (types 23, 24 and 27) are never traced; "(hidden)" stands in for them.
 *
 *      CODE ITEM                        KIND                      FORMAT
 *      1    group box                   GROUP_BOX                 s;
 *      2    tab manager                 none
 *      3    tab page                    TAB_PAGE                  s;
 *      4    combo box                   COMBO_BOX                 i;s;b;i;
 *      5    combo entry                 COMBO_ITEM                s;
 *      6    list box                    LIST_BOX                  b;
 *      7    list entry                  LIST_ITEM                 s;b;
 *      8    tree holder                 TREE_HOLDER               i;o;o;
 *      9    selection item              SELECTION_ITEM            s;b;
 *      10   radio group                 none
 *      11   radio button                RADIO_BUTTON              s;b;
 *      12   push button                 PUSH_BUTTON               s;
 *      13   edit box                    EDIT_BOX                  i;i;i;s;
 *      14   numeric input               NUMERIC_INPUT_WITH_RANGE  i;i;i;i;
 *      15   multi-column list           WIZZY_LIST                o;
 *      16   multi-column row            WIZZY_ROW                 o;b;
 *      17   progress bar                PROGRESS_BAR              i;s;s;
 *      18   bitmap                      BITMAP                    i;
 *      19   label                       LABEL                     s;
 *      20   row/column layout           ROW_COL                   i;i;
 *      21   date input                  DATE_INPUT                i;
 *      22   time input                  TIME_INPUT                i;
 *      23   new password                CHANGE_PWD                s;s;
 *      24   password box                GET_PASSWORD_BOX          i;s;s;
 *      25   stacked tab manager         none
 *      26   extended list box           LIST_BOX_EXT              b;i;i;
 *      27   encrypted-string entry      ENC_STRING                b;s;s;
 */
#ifndef HV_PLUGIN_PLGSCREENITEM_H
#define HV_PLUGIN_PLGSCREENITEM_H

#include <stdint.h>

#include "core/list.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

enum PlgScreenItemTypeE {
    PLG_ITEM_GROUP_BOX = 1,
    PLG_ITEM_TAB_MGR = 2,
    PLG_ITEM_TAB_PAGE = 3,
    PLG_ITEM_COMBO_BOX = 4,
    PLG_ITEM_COMBO_ITEM = 5,
    PLG_ITEM_LIST_BOX = 6,
    PLG_ITEM_LIST_ITEM = 7,
    PLG_ITEM_TREE_HOLDER = 8,
    PLG_ITEM_SELECTION = 9,
    PLG_ITEM_RADIO_MGR = 10,
    PLG_ITEM_RADIO_BUTTON = 11,
    PLG_ITEM_PUSH_BUTTON = 12,
    PLG_ITEM_EDIT_BOX = 13,
    PLG_ITEM_NUM_INPUT = 14,
    PLG_ITEM_WIZZY_LIST = 15,
    PLG_ITEM_WIZZY_ROW = 16,
    PLG_ITEM_PROGRESS_BAR = 17,
    PLG_ITEM_BITMAP = 18,
    PLG_ITEM_LABEL = 19,
    PLG_ITEM_ROW_COL = 20,
    PLG_ITEM_DATE_INPUT = 21,
    PLG_ITEM_TIME_INPUT = 22,
    PLG_ITEM_CHANGE_PWD = 23,
    PLG_ITEM_GET_PASSWORD = 24,
    PLG_ITEM_STACKED_TAB_MGR = 25,
    PLG_ITEM_LIST_BOX_EXT = 26,
    PLG_ITEM_ENC_STRING = 27
};

/* GROUP_BOX "s;" */
typedef struct GroupBoxO {
    char* label; /* s */
} GroupBoxO;

/* TAB_PAGE "s;" */
typedef struct TabPageO {
    char* label; /* s */
} TabPageO;

/* COMBO_BOX "i;s;b;i;" */
typedef struct ComboBoxO {
    int32_t selected; /* i: entry number, 1 = first, 0 = none */
    char* text;       /* s: selected entry text */
    int32_t editable; /* b */
    int32_t width;    /* i */
} ComboBoxO;

/* COMBO_ITEM "s;" */
typedef struct ComboItemO {
    char* text; /* s */
} ComboItemO;

/* LIST_BOX "b;" */
typedef struct ListBoxO {
    int32_t multiple; /* b: multiple selection */
} ListBoxO;

/* LIST_ITEM "s;b;" */
typedef struct ListItemO {
    char* text;       /* s */
    int32_t selected; /* b */
} ListItemO;

/* TREE_HOLDER "i;o;o;" */
typedef struct TreeHolderO {
    int32_t number; /* i */
    void* tree;     /* o */
    void* second;   /* o: null */
} TreeHolderO;

/* SELECTION_ITEM "s;b;" */
typedef struct SelectionItemO {
    char* text;       /* s */
    int32_t selected; /* b */
} SelectionItemO;

/* RADIO_BUTTON "s;b;" */
typedef struct RadioButtonO {
    char* text;       /* s */
    int32_t selected; /* b */
} RadioButtonO;

/* PUSH_BUTTON "s;" */
typedef struct PushButtonO {
    char* label; /* s */
} PushButtonO;

/* EDIT_BOX "i;i;i;s;" */
typedef struct EditBoxO {
    int32_t maxLength; /* i */
    int32_t width;     /* i */
    int32_t height;    /* i: lines */
    char* text;        /* s */
} EditBoxO;

/* NUMERIC_INPUT_WITH_RANGE "i;i;i;i;" */
typedef struct NumericInputWithRangeO {
    int32_t value;   /* i */
    int32_t maximum; /* i */
    int32_t minimum; /* i */
    int32_t width;   /* i */
} NumericInputWithRangeO;

/* WIZZY_LIST "o;" */
typedef struct WizzyListO {
    ListO* headings; /* o: LIST of OBJ_STRING */
} WizzyListO;

/* WIZZY_ROW "o;b;" */
typedef struct WizzyRowO {
    ListO* values;    /* o: LIST of OBJ_STRING */
    int32_t selected; /* b */
} WizzyRowO;

/* PROGRESS_BAR "i;s;s;" */
typedef struct ProgressBarO {
    int32_t percent; /* i */
    char* first;     /* s: null */
    char* second;    /* s: null */
} ProgressBarO;

/* BITMAP "i;" */
typedef struct BitmapO {
    int32_t number; /* i */
} BitmapO;

/* LABEL "s;" */
typedef struct LabelO {
    char* text; /* s */
} LabelO;

/* ROW_COL "i;i;" */
typedef struct RowColO {
    int32_t first;  /* i */
    int32_t second; /* i */
} RowColO;

/* DATE_INPUT "i;" */
typedef struct DateInputO {
    int32_t time; /* i */
} DateInputO;

/* TIME_INPUT "i;" */
typedef struct TimeInputO {
    int32_t time; /* i */
} TimeInputO;

/* CHANGE_PWD "s;s;" */
typedef struct ChangePwdO {
    char* password;     /* s: filled by the GUI */
    char* confirmation; /* s */
} ChangePwdO;

/* GET_PASSWORD_BOX "i;s;s;" */
typedef struct GetPasswordBoxO {
    int32_t maxLength; /* i */
    char* key;         /* s: key text of the stored form */
    char* stored;      /* s: the typed password in stored form */
} GetPasswordBoxO;

/* LIST_BOX_EXT "b;i;i;" */
typedef struct ListBoxExtO {
    int32_t multiple; /* b */
    int32_t first;    /* i: size value */
    int32_t second;   /* i: size value */
} ListBoxExtO;

/* ENC_STRING "b;s;s;" */
typedef struct EncStringO {
    int32_t flag;       /* b */
    char* text;         /* s */
    char* confirmation; /* s */
} EncStringO;

int32_t PlgCreateGroupBox(PlgScreenO* screen, int32_t* id, int32_t parent, const char* label);
int32_t PlgCreateTabMgr(PlgScreenO* screen, int32_t* id, int32_t parent);
int32_t PlgCreateTabPage(PlgScreenO* screen, int32_t* id, int32_t parent, const char* label);
int32_t PlgCreateComboBox(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t selected, int32_t editable,
                          int32_t width);
int32_t PlgCreateComboItem(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text);
int32_t PlgCreateListBox(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t multiple);
int32_t PlgCreateListItem(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text,
                          int32_t selected);
int32_t PlgCreateTreeHolderItem(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t number, void* tree);
int32_t PlgCreateSelectionItem(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text,
                               int32_t selected);
int32_t PlgCreateRadioMgr(PlgScreenO* screen, int32_t* id, int32_t parent);
int32_t PlgCreateRadioButton(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text,
                             int32_t selected);
int32_t PlgCreatePushButton(PlgScreenO* screen, int32_t* id, int32_t parent, const char* label);
int32_t PlgCreateEditBox(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t maxLength, int32_t width,
                         int32_t height, const char* text);
int32_t PlgCreateNumInputWithRange(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t value,
                                   int32_t maximum, int32_t minimum, int32_t width);
int32_t PlgCreateWizzyList(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t n, ...);
int32_t PlgCreateWizzyRow(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t selected, int32_t n, ...);
int32_t PlgCreateProgressBar(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t percent);
int32_t PlgCreateBitmap(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t number);
int32_t PlgCreateLabel(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text);
int32_t PlgCreateIntegerLabel(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t number);
int32_t PlgCreateRowColMgr(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t first, int32_t second);
int32_t PlgCreateDateInput(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t time);
int32_t PlgCreateTimeInput(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t time);
int32_t PlgCreateChangePwd(PlgScreenO* screen, int32_t* id, int32_t parent);
int32_t PlgCreateGetPasswordBox(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t maxLength,
                                const char* key);
int32_t PlgCreateStackedTabMgr(PlgScreenO* screen, int32_t* id, int32_t parent);
int32_t PlgCreateListBoxExtended(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t multiple,
                                 int32_t first, int32_t second);
int32_t PlgCreateEncStringBox(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text);

int32_t PlgAddComboItemList(PlgScreenO* screen, int32_t comboId, ListO* list);
int32_t PlgAddListItemList(PlgScreenO* screen, int32_t listId, ListO* list);

/* Whether the item type holds a password text (23, 24, 27), which is never traced. */
int32_t PlgScreenItemTypeIsSecret(int32_t type);

#ifdef __cplusplus
}
#endif

#endif
