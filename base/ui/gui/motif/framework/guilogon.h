/*
 * NAME
 *      guilogon - the GUI's logons to servers: the logon map, the logon dialog, saved logons
 *                 and log off
 *
 * SYNOPSIS
 *      int32_t GuiInitLogonMgmnt(void);
 *      char*   GuiLogonToServer(Widget shell, int32_t* busy, void* data, const char* server,
 *                               const char* account, const char* previous, GuiComboT* combo,
 *                               GuiLogonCompletionT completion);
 *      char*   GuiLogonToServerExt(... the eight above ..., ListO* servers, int32_t promptAlways);
 *      const char* GuiGetLogonUserName(void);
 *      void    GuiSetLogonLabel(Widget label, const char* user);
 *      int32_t IsDefaultServer(const char* server);
 *      void    GuiLogOff(Widget mainShell);
 *      void    GuiUnbusyLogonParent(int32_t index);
 *      void    GuiUnbusyLogonParentCallback(GuiAsyncReturnO* reply);
 *      void    GuiForgetServerLogons(const char* server);
 *      void    GuiAbandonLogonsOf(Widget callerShell);
 *
 * DESCRIPTION
 *      The GUI keeps one logon a server (the logon map, in memory only, names compared
 *      without case). GuiLogonToServerExt answers at once with a new pool string, the user
 *      of the existing logon or "LEGACY" for a legacy server (the caller completes and frees
 *      it; the completion routine is not called); otherwise it opens the logon dialog and
 *      answers null, and the completion routine runs when the logon succeeds. Prompt-always
 *      1 ignores an existing logon and the saved logon.
 *
 *      At most 15 logon dialogs are in use at once; a record leaves the list when its logon
 *      completes or is abandoned, so any number of logons may follow one another in a run.
 *      A dialog destroyed with its caller's shell abandons its logon: the record goes, the
 *      completion routine is not called, and a reply still on its way finds nothing. A
 *      screen that closes abandons its logons with GuiAbandonLogonsOf, as their Quit would.
 *      Quit ends the process only for the main window's logons (start-up and log off).
 *      The password field keeps the typed text in its XmNuserData and shows "*" for each
 *      character: typing always appends, and a deletion removes everything from its start.
 *
 *      The logon request (AUD_LOGON_REQUEST_MSG to the server's "Auditor") carries the
 *      password's encrypted form (SecurityEncryptPassword keyed with the password itself).
 *      A user who sets "Use this logon from now on" has gui.cfg [Logon] "Use Saved Logon"
 *      set and the account and the encrypted form kept as "Saved Account" and "Saved
 *      Password" in gui/logon.cfg of the home (mode 0600; the form is as good as the
 *      password), never in the shared gui.cfg; "Most recent account" stays in gui.cfg.
 *
 * DIAGNOSTICS
 *      Traced under "GUILOGON". A wrong account or password leaves the dialog up with an
 *      empty password field and no box; a failed saved logon is forgotten and the dialog
 *      shown instead.
 */
#ifndef HV_GUI_MOTIF_GUILOGON_H
#define HV_GUI_MOTIF_GUILOGON_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#define GUI_LOGON_SCREEN_CAPACITY 15
#define GUI_LOGON_LEGACY_USER "LEGACY"

#ifdef __cplusplus
extern "C" {
#endif

/* The completion of a logon that needed the dialog: (user, server, the caller's data). */
typedef void (*GuiLogonCompletionT)(const char* user, const char* server, void* data);

/* LOGON_MAP_ENTRY "s;s;o;" */
typedef struct LogonMapEntryO {
    char* server; /* s */
    char* user;   /* s: "LEGACY" for a legacy server */
    void* cookie; /* o: the auditor's logon cookie, null for a legacy server */
} LogonMapEntryO;

/* One logon in progress. */
typedef struct GuiLogonScreenT {
    Widget callerShell;             /* busied while the dialog is up, and placed against */
    void* data;                     /* handed back to the completion routine */
    int32_t* callerBusy;            /* null for the main window (start-up and log off) */
    GuiLogonCompletionT completion; /* may be null */
    int32_t index;                  /* in the list of logon screens; the request's context */
    int32_t shown;                  /* the dialog is popped up */
    Widget* widgets;                /* the LGN_ record */
    char* server;                   /* pool copy */
    char* account;                  /* pool copy: the caller's, then the one sent */
    char* password;                 /* pool copy: typed text, or the saved encrypted form */
    char* previous;                 /* pool copy, null at start-up and log off */
    GuiComboT* combo;               /* the caller's combo, or the dialog's own */
    ListO* servers;                 /* LIST of OBJ_STRING, one reference, or null */
    int32_t hasServers;             /* the server list holds at least one name */
    int32_t savedLogon;             /* the saved logon is being tried */
    int32_t busy;                   /* the dialog's own busy word */
    int32_t ownCombo;               /* the combo is the dialog's own */
    void* context;                  /* OBJ_INTEGER of the index, one reference: carried by
                                       every request of this logon, so that a reply for an
                                       earlier record of the index is told apart */
} GuiLogonScreenT;

int32_t GuiInitLogonMgmnt(void);
char* GuiLogonToServer(Widget shell, int32_t* busy, void* data, const char* server, const char* account,
                       const char* previous, GuiComboT* combo, GuiLogonCompletionT completion);
char* GuiLogonToServerExt(Widget shell, int32_t* busy, void* data, const char* server, const char* account,
                          const char* previous, GuiComboT* combo, GuiLogonCompletionT completion,
                          ListO* servers, int32_t promptAlways);
const char* GuiGetLogonUserName(void);
void GuiSetLogonLabel(Widget label, const char* user);
int32_t IsDefaultServer(const char* server);
void GuiLogOff(Widget mainShell);
void GuiUnbusyLogonParent(int32_t index);
void GuiUnbusyLogonParentCallback(GuiAsyncReturnO* reply);
void EscKeyEH(Widget w, XEvent* event, String* params, Cardinal* count);
void GuiPasswordModifyVerifyCB(Widget w, XtPointer client, XtPointer call);

/* The logons of a server whose proxy failed are forgotten. */
void GuiForgetServerLogons(const char* server);
/* The logons a screen's shell opened end as their Quit would (the screen closes). */
void GuiAbandonLogonsOf(Widget callerShell);
/* The logon map (LIST of LOGON_MAP_ENTRY), or null before the first logon. */
ListO* GuiGetLogonMap(void);

#ifdef __cplusplus
}
#endif

#endif
