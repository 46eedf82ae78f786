/*
 * NAME
 *      guisets - the set service of the job screens: named sets and saved jobs kept by a
 *                server's "Schedule Manager", listed, loaded, saved, modified and deleted
 *                through the Load Set, Save Set, Delete Set and Modify Set dialogs
 *
 * SYNOPSIS
 *      void    GuiSetLoad(GuiSetLoadO* context);
 *      void    GuiSetSaveAs(GuiSetSaveO* context);
 *      void    GuiSetSave(const char* name, GuiSetSaveO* context, int32_t overwrite, int32_t setId);
 *      int32_t GuiSetSaveModified(GuiSetSaveO* context);
 *      void    GuiSetGet(const char* name, GuiSetLoadO* context);
 *      void    GuiSetDelete(GuiSetDeleteO* context);
 *      void    GuiSetModify(GuiSetModifyO* context);
 *      void    GuiSetClearRow(Widget label, Widget modify, Widget del, ListO* covered);
 *      void    GuiJobLoad(GuiJobLoadO* context);
 *      void    GuiJobGet(int32_t jobId, GuiJobLoadO* context);
 *
 * DESCRIPTION
 *      A screen describes one set row (name label, Modify toggle, Delete button, the widgets
 *      the set covers, its shell and busy counter, and its routines) in a context object and
 *      hands it over; the service takes its own reference, so the caller releases its own.
 *      The row's states:
 *
 *          STATE              LABEL               MODIFY              DELETE     COVERED
 *          no set             empty               unticked, greyed    greyed     sensitive
 *          loaded or saved    name, id in data    unticked            sensitive  greyed
 *          being modified     name                ticked, greyed      sensitive  sensitive
 *          copied             empty               unticked, greyed    greyed     sensitive
 *
 *      Every request goes to "Schedule Manager" on the context's server with the context as
 *      its context object and one reply routine; the screen is busied for each request that
 *      was queued and unbusied when its reply has been handled (a list request's count is
 *      kept by its dialog until that closes). Set names compare exactly.
 *
 *      A job's Save and Submit store first, under the name and id its row holds, the set of
 *      every row whose Modify toggle is ticked (GuiSetSaveModified, a modify request sent
 *      before the job's own, which the screen does not wait for); a row in another state is
 *      left alone.
 *
 *      The apply routine of a load gets the set's data (converted for version 0 and checked)
 *      and the context's argument; the job routine gets the job in the screen's form
 *      (BACKUP_ARGS for kind 1, RESTORE_ARGS for kind 2, else null). Both borrow the object.
 *
 * DIAGNOSTICS
 *      Traced under "GUI". Failures are shown in an error box over the context's shell and
 *      leave the row as it was; a request that cannot be queued shows nothing.
 */
#ifndef HV_GUI_MOTIF_GUISETS_H
#define HV_GUI_MOTIF_GUISETS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*GuiSetApplyT)(void* set, void* argument);
typedef void (*GuiSetDoneT)(int32_t success, void* argument);
typedef void (*GuiSetModifiedT)(void* argument);
typedef void (*GuiJobLoadedT)(void* job, void* argument);

/* GUI_SET_LOAD "s;s;p;p;p;p;o;p;p;p;o;" */
typedef struct GuiSetLoadO {
    char* server;       /* s */
    char* table;        /* s: the scheduler's set table */
    Widget label;       /* p: the set name label; its user data is the set id */
    Widget modify;      /* p: the Modify toggle */
    Widget del;         /* p: the Delete button */
    Widget shell;       /* p */
    ListO* covered;     /* o: LIST of GUI_WIDGET */
    int32_t* busy;      /* p */
    GuiSetApplyT apply; /* p: called with the loaded set and argument */
    void* argument;     /* p: the screen's index */
    void* extension;    /* o: for the set list request, or null */
} GuiSetLoadO;

/* GUI_SET_SAVE "s;s;o;p;p;p;p;o;p;p;p;o;" */
typedef struct GuiSetSaveO {
    char* server;      /* s */
    char* table;       /* s */
    void* data;        /* o: the set data to save */
    Widget label;      /* p */
    Widget modify;     /* p */
    Widget del;        /* p */
    Widget shell;      /* p */
    ListO* covered;    /* o */
    int32_t* busy;     /* p */
    GuiSetDoneT saved; /* p: or null */
    void* argument;    /* p */
    ListO* extensions; /* o: attached to the saved set and the list request when not empty */
} GuiSetSaveO;

/* GUI_SET_DELETE "s;s;p;p;p;p;o;p;p;p;" */
typedef struct GuiSetDeleteO {
    char* server;        /* s */
    char* table;         /* s */
    Widget label;        /* p */
    Widget modify;       /* p */
    Widget del;          /* p */
    Widget shell;        /* p */
    ListO* covered;      /* o */
    int32_t* busy;       /* p */
    GuiSetDoneT deleted; /* p: or null */
    void* argument;      /* p */
} GuiSetDeleteO;

/* GUI_SET_MODIFY "p;p;p;p;o;p;p;p;" */
typedef struct GuiSetModifyO {
    Widget label;             /* p */
    Widget modify;            /* p */
    Widget del;               /* p */
    Widget shell;             /* p */
    ListO* covered;           /* o */
    int32_t* busy;            /* p */
    GuiSetModifiedT modified; /* p: or null */
    void* argument;           /* p */
} GuiSetModifyO;

/* GUI_JOB_LOAD "s;i;p;p;p;p;p;" */
typedef struct GuiJobLoadO {
    char* server;         /* s */
    int32_t kind;         /* i: 1 backup, 2 restore */
    Widget title;         /* p: the screen's job title field; its user data is the job id */
    Widget shell;         /* p */
    int32_t* busy;        /* p */
    GuiJobLoadedT loaded; /* p */
    void* argument;       /* p */
} GuiJobLoadO;

/* Creating a context with its strings and list copied; null when memory ran out. */
GuiSetLoadO* GuiSetNewLoad(const char* server, const char* table);
GuiSetSaveO* GuiSetNewSave(const char* server, const char* table);
GuiSetDeleteO* GuiSetNewDelete(const char* server, const char* table);
GuiSetModifyO* GuiSetNewModify(void);
GuiJobLoadO* GuiSetNewJobLoad(const char* server, int32_t kind);

void GuiSetLoad(GuiSetLoadO* context);
void GuiSetSaveAs(GuiSetSaveO* context);
void GuiSetSave(const char* name, GuiSetSaveO* context, int32_t overwrite, int32_t setId);
/* The row's set stored under its own name and id when its Modify toggle is ticked; 1 when a
   request went, else 0. */
int32_t GuiSetSaveModified(GuiSetSaveO* context);
void GuiSetGet(const char* name, GuiSetLoadO* context);
void GuiSetDelete(GuiSetDeleteO* context);
void GuiSetModify(GuiSetModifyO* context);
void GuiSetClearRow(Widget label, Widget modify, Widget del, ListO* covered);
void GuiJobLoad(GuiJobLoadO* context);
void GuiJobGet(int32_t jobId, GuiJobLoadO* context);

/* The id a row's label holds as user data, 0 when none. */
int32_t GuiSetRowId(Widget label);
/* The set name a row's label shows, "" when none; a pool copy the caller frees. */
char* GuiSetRowName(Widget label);
/* A new LIST of GUI_WIDGET holding the widgets given (null ones left out), the widgets a row
   covers; 0 when memory ran out. */
int32_t GuiSetWidgetList(ListO** out, const Widget* widgets, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
