/*
 * NAME
 *      cfgmenu - the configurator's menu: its pages and items, built from the machine's facts,
 *      the service state, the installer's buttons and the option declarations of the config
 *      directory, and the save of the options' values back into their files
 *
 * SYNOPSIS
 *      int32_t TextMenuBuild(ConfigMenuO** out, const TextMenuActionsT* actions);
 *      int32_t TextMenuAddOptionPages(ConfigMenuO* menu);
 *      int32_t TextMenuSetServiceState(ConfigPageO* page, int32_t running, const TextMenuActionsT* actions);
 *      int32_t TextMenuSave(ConfigMenuO* menu, TextMenuProgressT progress, void* cookie);
 *      const char* TextMenuItemLabel(const ConfigItemO* item);
 *      const char* TextMenuComboText(const ConfigItemO* item);
 *
 * DESCRIPTION
 *      TextMenuBuild makes the menu "Halvoren Configurator": the pages Machine (read-only
 *      facts), Services (the state and a stop or start button), Plugins (install and remove
 *      buttons) and then, through TextMenuAddOptionPages, one page per configuration page
 *      (CfgGetPages), in order. A file of a page gives one item per option stanza, in file
 *      order; an option with "Tab Name" goes into the tab item of that name on its page, made
 *      where it is first used. "Type" is compared without regard to case, missing or unknown
 *      meaning STRING; PUSHBUTTON options are not shown. A file that cannot be read adds
 *      nothing to its page.
 *
 *      The push buttons' actions come from the caller's table (null leaves them without).
 *
 *      TextMenuSave walks the option pages and their items, tabs included, in order: each
 *      item's stanza is loaded from its file again, its "Value" replaced by the item's value
 *      (the string, the chosen combo text, the range number, the checkbox boolean) and the
 *      stanza written back through the stanza files' safe rewrite, so a save that stops
 *      part-way leaves every file whole, old or new. A "Value" that already says what the
 *      item holds stays as written (its spelling, and any further values, are kept), and so
 *      does that of a combo none of whose choices matched and none was picked. progress is
 *      called with '.' per item, '*' when its key could not be made; the first item that
 *      cannot be loaded or written stops the save, which then returns 0.
 *
 *      KIND               MAGIC       FORMAT                                   BODY (ours, 64-bit)
 *      CONFIG_MENU        0xccde4101  s;i;o;                                   ConfigMenuO        24
 *      CONFIG_PAGE        0xccde4102  s;i;o;b;                                 ConfigPageO        32
 *      CONFIG_ITEM        0xccde4103  s;s;s;s;i;s;i;i;i;i;i;s;b;b;o;i;o;p;     ConfigItemO       120
 *      CONFIG_COMBO_ITEM  0xccde4104  s;i;                                     ConfigComboItemO   16
 *
 * DIAGNOSTICS
 *      Traced under "TEXTMENU". Results are 1 for success and 0 for failure.
 */
#ifndef HV_CONFIGURATOR_TEXT_CFGMENU_H
#define HV_CONFIGURATOR_TEXT_CFGMENU_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Item types. */
#define CONFIG_ITEM_STRING 0
#define CONFIG_ITEM_COMBO 1
#define CONFIG_ITEM_RANGE 2
#define CONFIG_ITEM_CHECKBOX 3
#define CONFIG_ITEM_PUSHBUTTON 4
#define CONFIG_ITEM_TAB 5

#define CONFIG_RANGE_UPPER_DEFAULT 99999

struct ConfigItemO;

/* A push button's action: the dialogue that runs it and the button. */
typedef void (*TextMenuActionT)(void* dialogue, struct ConfigItemO* item);

typedef struct TextMenuActionsT {
    TextMenuActionT stopServices;
    TextMenuActionT startServices;
    TextMenuActionT installPlugin;
    TextMenuActionT removePlugin;
} TextMenuActionsT;

/* CONFIG_COMBO_ITEM, format "s;i;". */
typedef struct ConfigComboItemO {
    char* text;     /* s: the choice */
    int32_t textId; /* i: its catalogue number (0) */
} ConfigComboItemO;

/* CONFIG_ITEM, format "s;s;s;s;i;s;i;i;i;i;i;s;b;b;o;i;o;p;". */
typedef struct ConfigItemO {
    char* file;             /* s: path of the option's file */
    char* category;         /* s: its stanza's category */
    char* title;            /* s: its stanza's title */
    char* label;            /* s */
    int32_t labelId;        /* i */
    char* help;             /* s */
    int32_t helpId;         /* i */
    int32_t type;           /* i: CONFIG_ITEM_* */
    int32_t rangeValue;     /* i */
    int32_t rangeLower;     /* i */
    int32_t rangeUpper;     /* i: CONFIG_RANGE_UPPER_DEFAULT unless declared */
    char* stringValue;      /* s: a string's value; a combo's "Value" as read */
    int32_t editable;       /* b: a string may be edited */
    int32_t checked;        /* b: a checkbox's value */
    ListO* choices;         /* o: LIST of CONFIG_COMBO_ITEM */
    int32_t choice;         /* i: the chosen combo choice from 1; 0 when none matched */
    ListO* tabItems;        /* o: a tab's LIST of CONFIG_ITEM */
    TextMenuActionT action; /* p: a push button's action (not serialised) */
} ConfigItemO;

/* CONFIG_PAGE, format "s;i;o;b;". */
typedef struct ConfigPageO {
    char* title;      /* s */
    int32_t titleId;  /* i */
    ListO* items;     /* o: LIST of CONFIG_ITEM */
    int32_t declared; /* b: the page comes from option declarations (only such pages are saved) */
} ConfigPageO;

/* CONFIG_MENU, format "s;i;o;". */
typedef struct ConfigMenuO {
    char* title;     /* s: "Halvoren Configurator" */
    int32_t titleId; /* i */
    ListO* pages;    /* o: LIST of CONFIG_PAGE */
} ConfigMenuO;

typedef void (*TextMenuProgressT)(void* cookie, char mark);

int32_t TextMenuBuild(ConfigMenuO** out, const TextMenuActionsT* actions);
/* An empty menu, for TextMenuAddOptionPages alone. */
int32_t TextMenuCreate(ConfigMenuO** out);
int32_t TextMenuAddOptionPages(ConfigMenuO* menu);
/* The Services page's state and button for a running or a stopped machine. */
int32_t TextMenuSetServiceState(ConfigPageO* page, int32_t running, const TextMenuActionsT* actions);
int32_t TextMenuSave(ConfigMenuO* menu, TextMenuProgressT progress, void* cookie);

/* The label and a page's title as shown (the catalogue text of the id, else the text). */
const char* TextMenuItemLabel(const ConfigItemO* item);
const char* TextMenuItemHelp(const ConfigItemO* item);
const char* TextMenuPageTitle(const ConfigPageO* page);
/* The text of the chosen combo choice, or the "Value" as read when none is chosen. */
const char* TextMenuComboText(const ConfigItemO* item);

#ifdef __cplusplus
}
#endif

#endif
