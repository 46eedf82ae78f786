/*
 * guilogon - the GUI's logons to servers (see guilogon.h): the logon map, the logon dialog
 * with its masked password field, the request to the server's auditor and its reply, the
 * saved logon and log off.
 *
 * A record is named by its index in the list of logon screens, in the request's context
 * and in the callbacks of its dialog, so that a reply for a record that is gone finds
 * nothing. The record leaves the list when its logon completes or is abandoned.
 */
#include "guilogon.h"
#include "guidevmgmt.h"
#include "guilogscreen.h"
#include "guimain.h"
#include "guimedmgmt.h"
#include "guirepjob.h"
#include "guirephist.h"
#include "guirepman.h"
#include "guirepcomp.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/keysym.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "auditor/audlogon.h"
#include "core/cfg.h"
#include "core/cfglocal.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "gui/guicfg.h"
#include "gui/guipit.h"
#include "guiaccess.h"
#include "guiuserprops.h"
#include "guibackup.h"
#include "guirestore.h"
#include "guinotify.h"
#include "guiclients.h"
#include "guidomain.h"
#include "guistatus.h"
#include "guireply.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"
#include "guiclock.h"
#include "leastforms.h"
#include "logonlayout.h"
#include "mainlayout.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plgloop.h"

// Logs the GUI on to servers, answering a caller at once from a map of earlier logons or later
// through a dialog record. GuiLogonToServerExt makes that choice, OpenDialog builds the record,
// and SendLogon turns its account and password into an asynchronous request.
// GuiLogonProcessResults takes the answer; on success LoggedOn puts the cookie in the map, and the
// logon ends there or in the reply to ForcePitUpdate. GuiUnbusyLogonParent then destroys the
// record and calls the completion. Widget callbacks and requests carry a record's index or integer
// object, not its pointer, because the dialog can go while either is still pending.
HV_TRACE_MODULE("GUILOGON")

extern "C" void GuiLogonProcessResults(GuiAsyncReturnO* reply);

namespace {

const char kGuiCfg[] = "gui.cfg";
const char kSecretCfg[] = "logon.cfg"; /* below the home's gui directory, mode 0600 */
const char kSecretDir[] = "gui";
const char kLogon[] = "Logon";
// Index into gMainWindowWidgets, so it has to follow the slot order of the main window's layout.
const int kMainLogonLabel = 63; /* MN_logonNameLabel */

/* The LGN_ slots. */
constexpr int kShell = 0, kForm = 1, kUserLabel = 4, kUserField = 5, kPassLabel = 6, kPassField = 7;
// All of these index the widget array that create_LGN_logonShell returns. A change in the order of
// that layout must be repeated here, or callbacks and values land on the wrong widgets.
constexpr int kOk = 10, kCancel = 11, kQuit = 12, kServerLabel = 13, kServerName = 14, kToggle = 15;

// The open logon records by index. Valid indices start at 1, since OpenDialog takes 0 or less from
// the list as a failure to add.
IndexedListO* gScreens = nullptr;
// Goes up once a record is in gScreens and down when DestroyRecord takes it out; OpenDialog
// compares it with the capacity before it builds anything.
int32_t gInUse = 0;
// One entry per completed logon, created on first use. GuiLogOff releases the whole list, which is
// what makes the next call for a server ask again.
ListO* gMap = nullptr;
// A pool copy owned here. GuiGetLogonUserName hands out this very pointer, so it holds only until
// the next successful logon or log off replaces or frees it.
char* gLastUser = nullptr;
bool gClockOff = false; /* the main window's clock stopped by a log off, until the next logon */

// Where SendLogon takes the credentials from: Ok reads the dialog's fields, Default sends the
// account "default" with an empty password, and Saved uses what OpenDialog has already put in the
// record.
enum class Send { Ok, Default, Saved };

// Null stays null, which callers rely on: Quit tells a missing previous server from an empty one.
// The result belongs to the caller and goes back with MemFree.
char* Copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// The copy is made before the old value is freed, so text may point into the very string that is
// being replaced. A null text leaves the field null.
void Replace(char** field, const char* text) {
    char* copy = Copy(text);
    if (*field != nullptr)
        MemFree(field);
    *field = copy;
}

const char* Str(const char* text) {
    return text != nullptr ? text : "";
}

// Gives null for an index that no longer names a record, so every callback that goes through here
// has to test the result.
GuiLogonScreenT* Record(int32_t index) {
    return static_cast<GuiLogonScreenT*>(GuiIndexedListGetItem(gScreens, index));
}

// The index travels inside the pointer value itself, so there is nothing to free, and a callback
// that fires late looks up a record instead of following a dangling pointer.
XtPointer Tag(int32_t index) {
    return reinterpret_cast<XtPointer>(static_cast<intptr_t>(index));
}

int32_t Untag(XtPointer tag) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(tag));
}

/* ---- The saved logon ---- */

/* SecretFileReady - gui/logon.cfg exists, the caller's own and readable by nobody else */
bool SecretFileReady() {
    char* dir = PathHomeBuild(kSecretDir, nullptr);
    char* path = PathHomeBuild(kSecretDir, kSecretCfg, nullptr);
    bool ready = false;
    if (dir != nullptr && path != nullptr) {
        // The result is ignored because the directory normally exists already; if it could not be
        // made, the open below fails and reports it.
        mkdir(dir, 0700);
        // Without O_TRUNC an existing saved logon keeps its contents. O_NOFOLLOW makes the open
        // fail when the last part of the path is a symbolic link.
        int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The mode given to open counts only when the file is created, so a file that already
            // existed with wider permissions is narrowed here.
            ready = fchmod(fd, 0600) == 0;
            close(fd);
        }
    }
    if (!ready)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to prepare the saved logon file");
    MemFree(&dir);
    MemFree(&path);
    return ready;
}

/* SaveLogon - the saved logon: the flag in gui.cfg, account and stored form in logon.cfg */
void SaveLogon(int32_t use, const char* account, const char* stored) {
    CfgSetBoolean(kGuiCfg, kLogon, "Use Saved Logon", use);
    // The file has to exist with its narrow mode before the configuration calls write the account
    // and password into it.
    if (!SecretFileReady())
        return;
    CfgLocalSetString(kSecretCfg, kLogon, "Saved Account", Str(account), kSecretDir);
    CfgLocalSetString(kSecretCfg, kLogon, "Saved Password", Str(stored), kSecretDir);
}

void ForgetSavedLogon() {
    // Besides switching the flag off, this writes empty strings over the stored account and
    // password, so the old values do not stay behind a cleared flag.
    SaveLogon(0, "", "");
}

/* SavedValue - a key of the saved logon, "" when missing */
char* SavedValue(const char* keyword) {
    // The caller owns the returned string and frees it with MemFree, also when it is the empty
    // default.
    char* value = nullptr;
    CfgLocalGetString(&value, kSecretCfg, kLogon, keyword, kSecretDir, "");
    return value != nullptr ? value : Copy("");
}

/* EncryptedForm - what the logon sends for a typed password */
char* EncryptedForm(const char* password) {
    // A failed encryption gives an empty string instead of null, so callers can store or send the
    // result without a test. The result is the caller's to free.
    char* stored = nullptr;
    if (!SecurityEncryptPassword(&stored, password, password) || stored == nullptr)
        return Copy("");
    return stored;
}

/* ---- The masked password field ---- */

char* FieldText(Widget field) {
    // The typed password hangs on the field widget as its XmNuserData, while the field itself
    // holds stars. The pointer returned is the kept one, not a copy.
    XtPointer kept = nullptr;
    XtVaGetValues(field, XmNuserData, &kept, nullptr);
    return static_cast<char*>(kept);
}

void SetFieldText(Widget field, char* text) {
    // Only the pointer is stored and the former one is not freed. Callers wipe and free the old
    // password around this call, and the field owns the new one from here on.
    XtVaSetValues(field, XmNuserData, static_cast<XtPointer>(text), nullptr);
}

/* ClearPasswordField - the field and the password it holds are emptied */
void ClearPasswordField(Widget field) {
    if (field == nullptr)
        return;
    // Motif runs the modify-verify callback for a programmatic change too, and the callback would
    // take this as an edit of the kept password. It is taken off for the call and put back after,
    // which leaves one registration as before.
    XtRemoveCallback(field, XmNmodifyVerifyCallback, GuiPasswordModifyVerifyCB, nullptr);
    XmTextFieldSetString(field, const_cast<char*>(""));
    XtAddCallback(field, XmNmodifyVerifyCallback, GuiPasswordModifyVerifyCB, nullptr);
    char* kept = FieldText(field);
    if (kept != nullptr) {
        // The characters are overwritten before the memory goes back to the pool, since freeing
        // alone would leave them there.
        memset(kept, 0, strlen(kept));
        MemFree(&kept);
    }
    // The pointer must be cleared after the free; otherwise the next keystroke or
    // PasswordFieldGone would read and free the same memory again.
    SetFieldText(field, nullptr);
}

/* PasswordFieldGone - the kept password goes with its field, wiped */
void PasswordFieldGone(Widget field, XtPointer, XtPointer) {
    // Runs as the field's destroy callback, so it covers every way a dialog can go, including
    // destruction together with the caller's shell. The user data is not reset because the widget
    // is on its way out.
    char* kept = FieldText(field);
    if (kept != nullptr) {
        memset(kept, 0, strlen(kept));
        MemFree(&kept);
    }
}

/* ---- The logon map ---- */

LogonMapEntryO* FindEntry(const char* server) {
    // Walks the map from its oldest entry and returns the first that FindLogonCookie accepts for
    // the server. The entry still belongs to the map, so callers copy what they keep. A map not
    // yet made counts as empty.
    for (ListNodeO* node = gMap != nullptr ? gMap->first : nullptr; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, LOGON_MAP_ENTRY_MAGIC) &&
            FindLogonCookie(const_cast<char*>(server), node->item))
            return static_cast<LogonMapEntryO*>(node->item);
    return nullptr;
}

// Legacy servers are entered with a null cookie, so an entry alone does not prove that there is a
// cookie. If the list or the entry cannot be created, the logon simply goes unrecorded.
void AddEntry(const char* server, const char* user, void* cookie) {
    if (gMap == nullptr)
        gMap = ListNewFromPool(LOGON_MAP_ENTRY_MAGIC, MemGetDefaultPoolId());
    LogonMapEntryO* entry = nullptr;
    if (gMap == nullptr || !ObjCreate(&entry, LogonMapEntryO, LOGON_MAP_ENTRY_MAGIC, LOGON_MAP_ENTRY_FORMAT,
                                      MemGetDefaultPoolId()))
        return;
    entry->server = Copy(Str(server));
    entry->user = Copy(Str(user));
    if (cookie != nullptr) {
        // The cookie belongs to the reply it came in, so the entry needs a reference of its own to
        // outlast that reply.
        ObjIncRefCount(cookie);
        entry->cookie = cookie;
    }
    ListAddLastItem(gMap, entry);
    // Drops the creator's reference; the list's own keeps the entry alive.
    ObjRelease(&entry);
}

/* ---- Records ---- */

void DialogGone(Widget, XtPointer client, XtPointer);

/* DestroyRecord - the record leaves the list and goes with its dialog */
void DestroyRecord(GuiLogonScreenT* rec) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Clearing logon screen");
    // Leaving the list comes first, so a callback set off by the steps below finds no record for
    // this index. The count falls only if the list really held the record.
    if (GuiIndexedListTakeItem(gScreens, rec->index) != nullptr)
        gInUse--;
    // Wiped before the loop below frees it. For a saved logon this is the stored form, otherwise
    // the typed password.
    if (rec->password != nullptr)
        memset(rec->password, 0, strlen(rec->password));
    for (char** field : {&rec->server, &rec->account, &rec->password, &rec->previous})
        if (*field != nullptr)
            MemFree(field);
    if (rec->servers != nullptr)
        ObjRelease(&rec->servers);
    // Drops the record's reference only. A request still under way holds another, and RecordOf
    // uses that object to see that its record has gone.
    if (rec->context != nullptr)
        ObjRelease(&rec->context);
    if (rec->widgets != nullptr) {
        if (rec->widgets[kShell] != nullptr) {
            // Xt can put off the destruction when it is asked for inside a callback. DialogGone
            // would then run after this record is freed, at a time when the index may name a later
            // one.
            XtRemoveCallback(rec->widgets[kShell], XmNdestroyCallback, DialogGone, Tag(rec->index));
            XtDestroyWidget(rec->widgets[kShell]);
        }
        // Comes after the shell is destroyed because the shell is read from this array.
        free_LGN_logonShell(rec->widgets);
    }
    MemFree(&rec);
}

/* DialogGone - a dialog destroyed with its caller's shell abandons its logon. Its widgets,
   the caller's combo and busy word are going or gone, so nothing of them is touched again
   and the completion is not called; the record leaves the list. */
void DialogGone(Widget, XtPointer client, XtPointer) {
    GuiLogonScreenT* rec = Record(Untag(client));
    if (rec == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon screen %d went with its caller", static_cast<int>(rec->index));
    // The array is released and set to null here so that DestroyRecord skips its widget part; the
    // shell is already being destroyed and must not be destroyed a second time.
    free_LGN_logonShell(rec->widgets);
    rec->widgets = nullptr;
    rec->combo = nullptr;
    DestroyRecord(rec);
}

/* RecordOf - the record a request's context names, null when that record has gone (its
   index may since name a later one) */
GuiLogonScreenT* RecordOf(void* context) {
    if (!ObjCheckType(context, OBJ_INTEGER_MAGIC))
        return nullptr;
    // Index and object must both match. Say record 3 closes and a new dialog gets index 3: a late
    // reply to the old one carries its own integer object, also holding 3, and the pointer
    // comparison rejects it. The request's reference keeps that old object alive, so its address
    // cannot be reused in the meantime.
    GuiLogonScreenT* rec = Record(ObjGetInteger(context));
    return rec != nullptr && rec->context == context ? rec : nullptr;
}

/* RequestContext - a new reference to the record's context, for one request */
void* RequestContext(GuiLogonScreenT* rec) {
    // The request releases its context with itself, so it needs a reference separate from the
    // record's. Every request made for a record takes its context from here.
    if (rec->context != nullptr)
        ObjIncRefCount(rec->context);
    return rec->context;
}

int32_t ListCount(ListO* list) {
    int32_t count = 0;
    // Counts only the string items, the same test that ListTexts applies, so the count and the
    // texts agree.
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, OBJ_STRING_MAGIC))
            count++;
    return count;
}

// Copies the texts, so the result stays good after the list is released. A null list gives an
// empty vector.
std::vector<std::string> ListTexts(ListO* list) {
    std::vector<std::string> texts;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, OBJ_STRING_MAGIC))
            texts.emplace_back(Str(static_cast<ObjStringO*>(node->item)->text));
    return texts;
}

void Quit(GuiLogonScreenT* rec);
void SendLogon(GuiLogonScreenT* rec, Send how);
void ShowDialog(GuiLogonScreenT* rec);

void OkCB(Widget, XtPointer client, XtPointer) {
    if (GuiLogonScreenT* rec = Record(Untag(client)))
        SendLogon(rec, Send::Ok);
}

void DefaultCB(Widget, XtPointer client, XtPointer) {
    if (GuiLogonScreenT* rec = Record(Untag(client)))
        SendLogon(rec, Send::Default);
}

void QuitCB(Widget, XtPointer client, XtPointer) {
    if (GuiLogonScreenT* rec = Record(Untag(client)))
        Quit(rec);
}

/* ServerChosen - the dialog's own combo names the server to log on to */
void ServerChosen(GuiComboT*, int32_t, const char* text, void* data) {
    // Keeps the record's server in step with the combo. SendLogon reads the combo once more before
    // it sends.
    if (GuiLogonScreenT* rec = Record(Untag(data)); rec != nullptr && text != nullptr)
        Replace(&rec->server, text);
}

/* AddCallbacks - the dialog's buttons, keys, window manager close and masking */
void AddCallbacks(GuiLogonScreenT* rec) {
    Widget* w = rec->widgets;
    XtPointer tag = Tag(rec->index);
    XtAddCallback(w[kOk], XmNactivateCallback, OkCB, tag);
    // Return in either text field does the same as the OK button.
    XtAddCallback(w[kUserField], XmNactivateCallback, OkCB, tag);
    XtAddCallback(w[kPassField], XmNactivateCallback, OkCB, tag);
    // The Cancel slot does not close the dialog: it logs on as "default", as Escape does. Leaving
    // without a logon is the Quit button's part.
    XtAddCallback(w[kCancel], XmNactivateCallback, DefaultCB, tag);
    XtAddCallback(w[kQuit], XmNactivateCallback, QuitCB, tag);

    static XtActionsRec actions[] = {{const_cast<char*>("EscKeyEH"), EscKeyEH}};
    XtAppAddActions(XtWidgetToApplicationContext(w[kShell]), actions, XtNumber(actions));
    // The index is written into the translation as the action's argument. Record 3 gives
    // "<Key>Escape: EscKeyEH(3)", and EscKeyEH parses the 3 back to find its record.
    std::string table = "<Key>Escape: EscKeyEH(" + std::to_string(rec->index) + ")";
    XtOverrideTranslations(w[kPassField], XtParseTranslationTable(table.c_str()));

    // By default a close from the window manager would destroy the shell itself. With that
    // switched off, the protocol callback below sends the close through QuitCB, so the caller is
    // unbusied and the record released in order.
    XtVaSetValues(w[kShell], XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom deleteWindow = XmInternAtom(XtDisplay(w[kShell]), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(w[kShell], deleteWindow, QuitCB, tag);

    XtAddCallback(w[kPassField], XmNmodifyVerifyCallback, GuiPasswordModifyVerifyCB, nullptr);
    XtAddCallback(w[kPassField], XmNdestroyCallback, PasswordFieldGone, nullptr);

    // The three labels get the width of the widest, so that what stands beside them lines up.
    // Widths of 60, 72 and 95 all become 95, whatever the language of the texts.
    Dimension widest = 0;
    for (int slot : {kUserLabel, kPassLabel, kServerLabel}) {
        Dimension width = 0;
        XtVaGetValues(w[slot], XmNwidth, &width, nullptr);
        widest = std::max(widest, width);
    }
    for (int slot : {kUserLabel, kPassLabel, kServerLabel})
        XtVaSetValues(w[slot], XmNwidth, widest, nullptr);
    ClearPasswordField(w[kPassField]);
}

/* OpenDialog - a record and its dialog; shown, or the saved logon sent at once */
void OpenDialog(Widget shell, int32_t* busy, void* data, const char* server, const char* account,
                const char* previous, GuiComboT* combo, GuiLogonCompletionT completion, ListO* servers,
                int32_t promptAlways) {
    // Tested before anything is built, so this refusal has nothing to undo.
    if (gInUse >= GUI_LOGON_SCREEN_CAPACITY) {
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, shell,
                            LocaleGetStaticString("Too many logon screens open", 4015), busy);
        return;
    }
    auto* rec =
        static_cast<GuiLogonScreenT*>(MemAllocateFromPool(sizeof(GuiLogonScreenT), MemGetDefaultPoolId()));
    if (rec == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Memory allocation failed in LogonScreenMgmnt");
        return;
    }
    // The zeros matter: later code reads a null pointer or a 0 flag as "not set", for example
    // ownCombo, shown and savedLogon.
    memset(rec, 0, sizeof *rec);
    rec->widgets = create_LGN_logonShell(shell);
    if (rec->widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create logon screen widgets");
        MemFree(&rec);
        return;
    }
    rec->index = GuiIndexedListAddItem(gScreens, rec);
    if (rec->index <= 0) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to add screen to indexed list");
        // The destroy callback is not installed yet, so destroying the shell here cannot reach
        // DialogGone, and the pieces are released by hand.
        XtDestroyWidget(rec->widgets[kShell]);
        free_LGN_logonShell(rec->widgets);
        MemFree(&rec);
        return;
    }
    gInUse++;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Creating logon screen");
    // This object is the record's identity towards its requests; RecordOf compares its address as
    // well as its value.
    rec->context = ObjIntegerNew(rec->index);
    XtAddCallback(rec->widgets[kShell], XmNdestroyCallback, DialogGone, Tag(rec->index));
    XtVaSetValues(rec->widgets[kForm], XmNinitialFocus, rec->widgets[kPassField], nullptr);
    AddCallbacks(rec);
    rec->callerShell = shell;
    rec->data = data;
    rec->callerBusy = busy;
    rec->completion = completion;
    rec->server = Copy(Str(server));
    rec->account = Copy(Str(account));
    rec->password = Copy("");
    // A null previous must stay null. Together with a null busy word it marks a main window logon,
    // and Quit then ends the program.
    rec->previous = Copy(previous);
    rec->combo = combo;
    if (servers != nullptr && ObjCheckType(servers, LIST_MAGIC)) {
        // The caller releases its list once the call returns, while the record needs it for the
        // combo and for counting servers later.
        ObjIncRefCount(servers);
        rec->servers = servers;
        rec->hasServers = ListCount(servers) > 0 ? 1 : 0;
    }
    // A saved logon is used only for the first configured server, when the caller passed a server
    // list and did not demand a prompt. An ordinary screen's combo passes no list and so comes to
    // the dialog.
    if (IsDefaultServer(rec->server) == 1 && rec->hasServers && promptAlways == 0) {
        int32_t use = 0;
        CfgGetBoolean(&use, kGuiCfg, kLogon, "Use Saved Logon", 0);
        rec->savedLogon = use == 1 ? 1 : 0;
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Using saved logon = '%s'", rec->savedLogon ? "TRUE" : "FALSE");
        if (rec->savedLogon) {
            char* savedAccount = SavedValue("Saved Account");
            char* savedPassword = SavedValue("Saved Password");
            Replace(&rec->account, savedAccount);
            Replace(&rec->password, savedPassword);
            MemFree(&savedAccount);
            MemFree(&savedPassword);
            // The dialog exists but is not popped up, so shown stays 0. It appears if the server
            // refuses the saved logon, or if its proxy fails while there is more than one server
            // to choose from.
            SendLogon(rec, Send::Saved);
            return;
        }
    }
    ShowDialog(rec);
}

/* ShowDialog - the dialog pops up over its caller, which it busies */
void ShowDialog(GuiLogonScreenT* rec) {
    Widget* w = rec->widgets;
    if (rec->hasServers) {
        // The combo is built once per record; a later ShowDialog for the same record reuses it.
        if (!rec->ownCombo) {
            XtUnmanageChild(w[kServerName]);
            Widget form = XtVaCreateManagedWidget(
                "comboFootPrint", xmFormWidgetClass, w[kForm], XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET,
                XmNleftWidget, w[kUserField], XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 15,
                XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, w[kServerLabel],
                XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, w[kServerLabel],
                XmNresizePolicy, XmRESIZE_GROW, nullptr);
            // From here on the record's combo is the dialog's own, and ownCombo keeps Quit from
            // putting a previous server back into it.
            rec->combo = GuiCreateComboAndWidgets(form, w[kForm], "");
            // The footprint is only as tall as "Welcome to :"; the field's own margins would clip its text.
            if (Widget field = XtNameToWidget(form, "comboText"); field != nullptr)
                XtVaSetValues(field, XmNmarginHeight, 0, XmNhighlightThickness, 1, nullptr);
            rec->ownCombo = 1;
            std::vector<std::string> names = ListTexts(rec->servers);
            std::vector<const char*> texts;
            for (const std::string& name : names)
                texts.push_back(name.c_str());
            GuiReplaceComboList(rec->combo, texts.data(), static_cast<int32_t>(texts.size()), 0);
            // The server asked for may be missing from the list; then the combo's default
            // selection stands.
            if (!GuiComboSelectItem(rec->combo, rec->server))
                GuiComboSelectDefault(rec->combo);
            // Registered after the first selection, so setting up the list cannot call
            // ServerChosen.
            GuiAddComboCallback(rec->combo, ServerChosen, Tag(rec->index));
        }
    } else {
        // Without a server list there is no choice and no offer to save, since OpenDialog would
        // not look for a saved logon on that path.
        XtUnmanageChild(w[kToggle]);
        XmString name = XmStringCreateLocalized(const_cast<char*>(Str(rec->server)));
        XtVaSetValues(w[kServerName], XmNlabelString, name, nullptr);
        XmStringFree(name);
    }
    // These start at zero, so without a caller shell the dialog opens at 40,40. A caller at 100,50
    // puts it at 140,90.
    Position x = 0, y = 0;
    if (rec->callerShell != nullptr)
        XtVaGetValues(rec->callerShell, XmNx, &x, XmNy, &y, nullptr);
    XtVaSetValues(w[kShell], XmNx, static_cast<Position>(x + 40), XmNy, static_cast<Position>(y + 40),
                  nullptr);
    // The caller stays busy until Quit or GuiUnbusyLogonParent frees it; DestroyRecord does not,
    // so a new way out of the dialog has to do it itself.
    GuiBusyWindow(rec->callerShell, rec->callerBusy);
    XtPopup(w[kShell], XtGrabExclusive);
    rec->shown = 1;
    ClearPasswordField(w[kPassField]);
    // The user field is filled in from the most recent account that SendLogon stored, or with the
    // localized word for "default" when the record holds the legacy user.
    char* account = nullptr;
    if (rec->account != nullptr && strcmp(rec->account, GUI_LOGON_LEGACY_USER) == 0)
        account = Copy(LocaleGetStaticString("default", 4018));
    else
        CfgGetString(&account, kGuiCfg, kLogon, "Most recent account", "default");
    XmTextFieldSetString(w[kUserField], const_cast<char*>(Str(account)));
    // All of the text is selected so that typing replaces the suggestion.
    XmTextFieldSetSelection(w[kUserField], 0, XmTextFieldGetLastPosition(w[kUserField]), CurrentTime);
    if (account != nullptr)
        MemFree(&account);
}

/* SendLogon - the logon request to the server's auditor, with the account and password */
void SendLogon(GuiLogonScreenT* rec, Send how) {
    Widget* w = rec->widgets;
    if (how == Send::Default) {
        Replace(&rec->account, "default");
        Replace(&rec->password, "");
    } else if (how == Send::Ok && !rec->savedLogon) {
        char* account = XmTextFieldGetString(w[kUserField]);
        Replace(&rec->account, Str(account));
        // Three allocators meet in this method: text from Motif goes back with XtFree, the combo's
        // selection with free, and pool copies with MemFree. They must not be mixed.
        XtFree(account);
        Replace(&rec->password, Str(FieldText(w[kPassField])));
        CfgSetString(kGuiCfg, kLogon, "Most recent account", rec->account);
        // The logon is saved as it is sent, before the server has judged it, and in its encrypted
        // form.
        if (XmToggleButtonGetState(w[kToggle])) {
            char* stored = EncryptedForm(rec->password);
            SaveLogon(1, rec->account, stored);
            MemFree(&stored);
        }
    }
    // The combo has the last word on the server, whether it is the dialog's own or the calling
    // screen's.
    if (rec->combo != nullptr) {
        if (char* chosen = GuiGetComboSelection(rec->combo)) {
            Replace(&rec->server, chosen);
            free(chosen);
        }
    }
    GuiAsyncRequestO* request = nullptr;
    AudLogonRequestO* body = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    if (!ObjCreate(&body, AudLogonRequestO, AUD_LOGON_REQUEST_MAGIC, AUD_LOGON_REQUEST_FORMAT,
                   MemGetDefaultPoolId())) {
        // The request is not handed on yet, so it must be released here.
        ObjRelease(&request);
        return;
    }
    body->account = Copy(Str(rec->account));
    // An empty password goes out as an empty string and is not encrypted. A saved one is already
    // in its stored form, and encrypting it again would change it; only a typed one is encrypted
    // here.
    if (rec->password == nullptr || rec->password[0] == '\0')
        body->password = Copy("");
    else if (rec->savedLogon)
        body->password = Copy(rec->password);
    else
        body->password = EncryptedForm(rec->password);
    request->callback = GuiLogonProcessResults;
    request->context = RequestContext(rec);
    GuiCreatePluginAddress(&request->address, rec->server, rec->server, "Auditor", PROC_INTERFACE_BROWSE,
                           nullptr);
    request->type = AUD_LOGON_REQUEST_MSG;
    // The request takes over the body, so the one release at the end covers both.
    request->body = body;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "logging onto server %s as %s \n", Str(rec->server),
                Str(rec->account));
    int32_t job = 0;
    // The dialog is busied only if the request was accepted, since only then does a reply come to
    // unbusy it in GuiLogonProcessResults.
    if (GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(w[kShell], &rec->busy);
    ObjRelease(&request);
}

/* Quit - the dialog is abandoned: the caller's combo goes back, or the start-up ends. Only
   the main window's logons (start-up and log off) come without a busy word; a screen that
   had no server yet has no previous one either, and its dialog's Quit only closes it. */
void Quit(GuiLogonScreenT* rec) {
    // Puts the calling screen's combo back on the server it showed before; the dialog's own combo
    // goes with the dialog and needs no such step.
    if (rec->combo != nullptr && rec->previous != nullptr && !rec->ownCombo)
        GuiComboSelectItem(rec->combo, rec->previous);
    GuiUnbusyWindow(rec->callerShell, rec->callerBusy);
    // Both must be null. A screen's logon has a busy word and a start-up or log off logon has
    // none, so quitting a screen's dialog cannot end the GUI.
    if (rec->previous == nullptr && rec->callerBusy == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Exiting, got quit in start up logon screen");
        exit(0);
    }
    DestroyRecord(rec);
}

/* ServerToFront - the server becomes the first of gui.cfg [Servers] "Names" */
void ServerToFront(const char* server) {
    ListO* names = nullptr;
    CfgGetValueList(&names, kGuiCfg, "Servers", "Names");
    // The texts are copied out, so the list can be released before the new order is built.
    std::vector<std::string> order = ListTexts(names);
    if (names != nullptr)
        ObjRelease(&names);
    for (auto it = order.begin(); it != order.end(); ++it)
        if (StrCompareNoCase(it->c_str(), server) == 0) {
            order.erase(it);
            break;
        }
    // This order has effects elsewhere: IsDefaultServer compares with the first server, and
    // GuiLogOff logs on to the first name again.
    order.insert(order.begin(), server);
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (list == nullptr)
        return;
    for (const std::string& name : order) {
        ObjStringO* entry = ObjStringNew(name.c_str());
        ListAddLastItem(list, entry);
        ObjRelease(&entry);
    }
    CfgSetValueList(kGuiCfg, "Servers", "names", list);
    ObjRelease(&list);
}

/* ForcePitUpdate - the server's core plug-in validates the cached table; the logon ends in
   its reply */
void ForcePitUpdate(const char* server, const char* machine, GuiLogonScreenT* rec) {
    GuiAsyncRequestO* request = nullptr;
    CorePlgValidatePitO* body = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    if (ObjCreate(&body, CorePlgValidatePitO, CORE_PLG_VALIDATE_PIT_MAGIC, CORE_PLG_VALIDATE_PIT_FORMAT,
                  MemGetDefaultPoolId()))
        request->body = body;
    // The logon is not over when this returns. The record stays until GuiUnbusyLogonParentCallback
    // gets the reply and finds it through the context.
    request->callback = GuiUnbusyLogonParentCallback;
    request->context = RequestContext(rec);
    GuiCreatePluginAddress(&request->address, server, machine, "Core Plugin", PROC_INTERFACE_BROWSE, nullptr);
    request->type = CORE_PLG_VALIDATE_PIT_MSG;
    int32_t job = 0;
    GuiGetInfo(&job, request);
    ObjRelease(&request);
}

/* LoggedOn - a logon that succeeded; false when the record is gone already */
bool LoggedOn(GuiLogonScreenT* rec, GuiAsyncRequestO* request, void* cookie) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Have logon cookie for user");
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Successfully logged on");
    ClearPasswordField(rec->widgets[kPassField]);
    // The request's address names the server that was really asked, while ServerChosen can have
    // replaced the record's server since.
    const char* server = request->address != nullptr ? request->address->server : rec->server;
    auto* sent = ObjCheckType(request->body, AUD_LOGON_REQUEST_MAGIC)
                     ? static_cast<AudLogonRequestO*>(request->body)
                     : nullptr;
    // The account comes from the request body for the same reason: it is the one the server has
    // accepted.
    const char* account = sent != nullptr ? sent->account : rec->account;
    AddEntry(server, account, cookie);
    Replace(&gLastUser, Str(account));
    // No busy word means a logon of the main window, so only these change its user label and bring
    // back the clock that GuiLogOff stopped.
    if (rec->callerBusy == nullptr) {
        if (gMainWindowWidgets[kMainLogonLabel] != nullptr)
            GuiSetLogonLabel(gMainWindowWidgets[kMainLogonLabel], gLastUser);
        if (gClockOff) {
            GuiMainWindowShowClock(1);
            gClockOff = false;
        }
        GuiStartClock();
    }
    if (rec->hasServers)
        ServerToFront(Str(server));
    int32_t version = 0;
    // A nonzero version means that a table is already cached for this machine, so the logon can
    // end at once. Otherwise the server is asked first, and the logon ends with its reply.
    if (PitGetVersion(&version, SysLocalMachineName()) == 1 && version != 0) {
        // Must come before the next call, which destroys both the shell and the record that holds
        // this busy word.
        GuiUnbusyWindow(rec->widgets[kShell], &rec->busy);
        GuiUnbusyLogonParent(rec->index);
        return false;
    }
    ForcePitUpdate(Str(server), SysLocalMachineName(), rec);
    return true;
}

/* LogonFailed - a refused logon: the dialog stays, or a failed saved logon is forgotten; either
   way the user is told, since an emptied password field alone reads as nothing having happened */
void LogonFailed(GuiLogonScreenT* rec) {
    ClearPasswordField(rec->widgets[kPassField]);
    if (rec->savedLogon) {
        // Cleared before the dialog shows; with the flag still set, OK would send the refused
        // saved password again instead of the typed one.
        rec->savedLogon = 0;
        ForgetSavedLogon();
        ShowDialog(rec);
    }
    GuiDisplayDialogBox(GUI_DIALOG_FAILURE, rec->widgets[kShell],
                        "Logon refused: the user name or password is not valid", &rec->busy);
}

void ExitCB(void*) {
    exit(0);
}

} // namespace

extern "C" {

/* GuiLogonProcessResults - the reply to a logon request */
void GuiLogonProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr || reply->request == nullptr)
        return;
    GuiAsyncRequestO* request = reply->request;
    // The number serves the trace lines only, with -1 for a context that is not an integer. The
    // record itself is looked up through RecordOf, which also checks the object.
    int32_t index = ObjCheckType(request->context, OBJ_INTEGER_MAGIC) ? ObjGetInteger(request->context) : -1;
    GuiLogonScreenT* rec = RecordOf(request->context);
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a %s message in logon screen, screenNumber %d",
                MsgNameWithBuffer(reply->type, name, sizeof name), static_cast<int>(index));
    // The dialog was closed, or went with its caller, while the request was under way; the reply
    // is dropped and no logon is recorded.
    if (rec == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "pScreen at %d is NULL", static_cast<int>(index));
        return;
    }
    Widget shell = rec->widgets[kShell];
    if (reply->type == PLUGIN_PROXY_FAILED_MSG) {
        auto* failed = ObjCheckType(reply->body, GUI_PROXY_FAILED_MAGIC)
                           ? static_cast<GuiProxyFailedO*>(reply->body)
                           : nullptr;
        bool handled = false;
        if (failed != nullptr && !failed->cancel) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got proxy failed msg");
            ClearPasswordField(rec->widgets[kPassField]);
            // With a single server there is nothing else to choose, so the failure of a saved
            // logon is shown over the caller, and OK on that message ends the GUI.
            if (rec->savedLogon && ListCount(rec->servers) == 1) {
                ModuleTrace(1, 0, TRACE_LIBNORMAL,
                            "Proxy unwilling to start with only one server - will display error and quit");
                std::string text = std::string(LocaleGetStaticString("Proxy on server '", 4016)) +
                                   (failed->server != nullptr ? failed->server : "(null)") +
                                   LocaleGetStaticString("' wont start", 4017);
                if (failed->reason != nullptr && failed->reason[0] != '\0')
                    text += std::string(" : ") + failed->reason;
                XtSetSensitive(rec->callerShell, False);
                GuiDisplayDialogBoxWithOkCB(GUI_DIALOG_FAILURE, rec->callerShell, text.c_str(),
                                            rec->callerBusy, ExitCB, nullptr);
                // The error is already on show, so the general handling below must not report it
                // again.
                handled = true;
            } else if (rec->savedLogon) {
                // The user gets the dialog to type a new logon or pick another server. As in
                // LogonFailed, the flag has to fall before the dialog shows.
                rec->savedLogon = 0;
                ForgetSavedLogon();
                ShowDialog(rec);
            }
        }
        // A cancelled failure, and one that only reopened the dialog, still go to the general
        // handler.
        if (!handled)
            GuiHandlePluginReply(reply, shell, &rec->busy);
    } else if (reply->type == AUD_LOGON_RESPONSE_MSG) {
        if (ObjCheckType(reply->body, AUD_LOGON_RESPONSE_MAGIC)) {
            auto* response = static_cast<AudLogonResponseO*>(reply->body);
            if (response->success != 1) {
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon response = FALSE");
                LogonFailed(rec);
            } else if (response->result == nullptr) {
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "Received no logon cookie for user");
                LogonFailed(rec);
            } else if (!LoggedOn(rec, request, response->result)) {
                // LoggedOn has already destroyed the record and its shell, so the unbusy at the
                // end must not be reached.
                return; /* the logon has ended and its record is gone */
            }
        }
    } else {
        GuiHandlePluginReply(reply, shell, &rec->busy);
    }
    GuiUnbusyWindow(shell, &rec->busy);
}

/* GuiInitLogonMgmnt - the list of logon screens, made once */
int32_t GuiInitLogonMgmnt(void) {
    // Calling this again is harmless and returns 1, so start-up and GuiLogonToServerExt can both
    // call it.
    if (gScreens != nullptr)
        return 1;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Initialising logon screen list");
    gScreens = GuiIndexedListCreate();
    if (gScreens == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create screen list in GuiInitLogonMgmnt");
        return 0;
    }
    GuiIndexedListSetCapacity(gScreens, GUI_LOGON_SCREEN_CAPACITY);
    return 1;
}

/* GuiLogonToServer - a logon to a server from a screen's combo */
char* GuiLogonToServer(Widget shell, int32_t* busy, void* data, const char* server, const char* account,
                       const char* previous, GuiComboT* combo, GuiLogonCompletionT completion) {
    return GuiLogonToServerExt(shell, busy, data, server, account, previous, combo, completion, nullptr, 0);
}

/* GuiLogonToServerExt - the user of the server's logon at once, or null while the dialog asks */
char* GuiLogonToServerExt(Widget shell, int32_t* busy, void* data, const char* server, const char* account,
                          const char* previous, GuiComboT* combo, GuiLogonCompletionT completion,
                          ListO* servers, int32_t promptAlways) {
    // A null result has two meanings: a logon that could not be started, or a dialog or saved
    // logon under way that reports through the completion. A name that is returned is a pool copy
    // for the caller to free, and the completion is not called then.
    if (server == nullptr)
        return nullptr;
    if (gScreens == nullptr && !GuiInitLogonMgmnt())
        return nullptr;
    if (gMap == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "creating new logon map");
        gMap = ListNewFromPool(LOGON_MAP_ENTRY_MAGIC, MemGetDefaultPoolId());
    }
    LogonMapEntryO* entry = FindEntry(server);
    // A promptAlways of 1 passes over an existing entry, so the user is asked even though a logon
    // is on record.
    if (entry != nullptr && promptAlways != 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Have existing logon cookie for server '%s'", server);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logged in as %s.", Str(entry->user));
        return Copy(Str(entry->user));
    }
    if (IsServerLegacy(server) != 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "%s is not a legacy server and we have no cookie", server);
        OpenDialog(shell, busy, data, server, account, previous, combo, completion, servers, promptAlways);
        return nullptr;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "connecting to a legacy server");
    // A legacy server gets no dialog and no request. It is entered under the fixed legacy user
    // without a cookie, and the caller has its answer at once.
    AddEntry(server, GUI_LOGON_LEGACY_USER, nullptr);
    return Copy(GUI_LOGON_LEGACY_USER);
}

/* GuiGetLogonUserName - the account of the latest logon, not a copy */
const char* GuiGetLogonUserName(void) {
    return gLastUser;
}

/* GuiSetLogonLabel - a label shows "Logon : " and the user */
void GuiSetLogonLabel(Widget label, const char* user) {
    if (label == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "setting logon field to %s", Str(user));
    // Taken out of the layout while its text changes and put back after, so the parent lays it out
    // for the new length.
    XtUnmanageChild(label);
    XmString head = XmStringCreateLocalized(const_cast<char*>(LocaleGetStaticString("Logon : ", 4019)));
    XmString tail = XmStringCreateLocalized(const_cast<char*>(Str(user)));
    XmString text = XmStringConcat(head, tail);
    XtVaSetValues(label, XmNlabelString, text, nullptr);
    // The label keeps its own copy of the string, and the concatenation is a third string beside
    // its two parts, so all three are freed here.
    XmStringFree(head);
    XmStringFree(tail);
    XmStringFree(text);
    XtManageChild(label);
}

/* IsDefaultServer - 1 when the server is, with case, the first of the server list */
int32_t IsDefaultServer(const char* server) {
    if (server == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "IsDefaultServer passed invalid server string");
        return 0;
    }
    char** names = nullptr;
    int32_t count = 0;
    if (!GuiGetServerList(&names, &count) || count < 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get server list");
        GuiFreeServerList(names, count);
        return 0;
    }
    // An exact comparison: with "Alpha" first in the list, "alpha" gives 0, although ServerToFront
    // would treat the two as the same server.
    int32_t result = names[0] != nullptr && strcmp(names[0], server) == 0 ? 1 : 0;
    GuiFreeServerList(names, count);
    return result;
}

/* GuiLogOff - every logon is forgotten and the first server's dialog asks again */
void GuiLogOff(Widget mainShell) {
    // Copied now because gLastUser is freed below, while the name is still needed as the account
    // for the new logon.
    std::string user = Str(gLastUser);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Doing a log off");
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Closing all subscreens");
    GuiCloseAllUserAccessScreens();
    GuiCloseAllUserPropertiesScreens();
    GuiCloseAllBackupScreens();
    GuiCloseAllRestoreScreens();
    GuiCloseAllNotificationScreens();
    GuiCloseAllJobMgmntScreens();
    GuiCloseAllPolicyMgmntScreens();
    GuiCloseAllClientMgmntScreens();
    GuiCloseAllServerMgmntScreens();
    GuiCloseAllStatusScreens();
    GuiCloseAllLogScreens();
    GuiCloseAllDevMgmntScreens();
    GuiCloseAllMediaMgmntScreens();
    GuiCloseAllReportJobEditorScreens();
    GuiCloseAllReportsMgmntScreens();
    GuiCloseAllReportEditorScreens();
    GuiCloseAllHistoricReportsScreens();
    ListO* servers = nullptr;
    CfgGetValueList(&servers, kGuiCfg, "Servers", "Names");
    std::vector<std::string> names = ListTexts(servers);
    // Has to come before the new logon: the first server with a server list and no forced prompt
    // is just the case in which OpenDialog would send the saved logon and undo the log off.
    ForgetSavedLogon();
    std::string first = names.empty() ? "" : names.front();
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Re-logging on to %s", first.c_str());
    GuiDropAllConnections();
    // With the map still in place, GuiLogonToServerExt would find the old entry and return its
    // user without asking.
    if (gMap != nullptr)
        ObjRelease(&gMap);
    if (gLastUser != nullptr)
        MemFree(&gLastUser);
    if (gMainWindowWidgets[kMainLogonLabel] != nullptr)
        GuiSetLogonLabel(gMainWindowWidgets[kMainLogonLabel], "");
    /* until the next logon the main window's clock reads "??????" */
    if (!gClockOff) {
        GuiMainWindowShowClock(0);
        gClockOff = true;
    }
    // With no server configured there is nobody to ask, and the GUI stays logged off.
    if (!first.empty()) {
        char* now = GuiLogonToServerExt(mainShell, nullptr, nullptr, first.c_str(), user.c_str(), nullptr,
                                        nullptr, nullptr, servers, 0);
        // A name comes back at once only for a legacy server here, as the map was just emptied. In
        // the ordinary case the dialog is open and this is null.
        if (now != nullptr)
            MemFree(&now);
    }
    if (servers != nullptr)
        ObjRelease(&servers);
}

/* GuiUnbusyLogonParent - a logon ends: the dialog goes, the caller is freed and called back */
void GuiUnbusyLogonParent(int32_t index) {
    GuiLogonScreenT* rec = Record(index);
    if (rec == nullptr)
        return;
    // A saved logon that succeeded did not pop its dialog up, so there is nothing to take down.
    if (rec->shown)
        XtPopdown(rec->widgets[kShell]);
    rec->shown = 0;
    if (rec->callerBusy != nullptr) {
        GuiUnbusyWindow(rec->callerShell, rec->callerBusy);
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unbusying main window after logon");
        // ShowDialog busied the main window without a busy word, so a local one set to 1 stands
        // for it in the call that frees the window.
        int32_t one = 1;
        GuiUnbusyWindow(rec->callerShell, &one);
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "calling back to parent");
    // Everything the completion needs is copied out first, because the record and its strings are
    // gone by the time it runs.
    GuiLogonCompletionT completion = rec->completion;
    void* data = rec->data;
    std::string account = Str(rec->account), server = Str(rec->server);
    DestroyRecord(rec);
    // Called last, with the dialog and its index already released, so the completion may start
    // another logon. The two strings last only for the call, and a completion that keeps them must
    // copy them.
    if (completion != nullptr)
        completion(account.c_str(), server.c_str(), data);
}

/* GuiUnbusyLogonParentCallback - the reply of the table update that ends a logon */
void GuiUnbusyLogonParentCallback(GuiAsyncReturnO* reply) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "GuiUnbusyLogonParentCallback");
    if (reply == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Invalid return object in GuiUnbusyLogonParent");
        return;
    }
    GuiAsyncRequestO* request = reply->request;
    if (!ObjCheckType(request, GUI_ASYNC_REQUEST_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to get original async request onject");
        return;
    }
    /* A table validation that stood in for the update carries the update as its context. */
    void* context = request->context;
    // One level is unwrapped: if the context is itself a request, that request's context names the
    // record.
    if (ObjCheckType(context, GUI_ASYNC_REQUEST_MAGIC))
        context = static_cast<GuiAsyncRequestO*>(context)->context;
    if (!ObjCheckType(context, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got unexpected user data");
        return;
    }
    GuiLogonScreenT* rec = RecordOf(context);
    if (rec == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "pScreen at %d is NULL", static_cast<int>(ObjGetInteger(context)));
        return;
    }
    // Any reply other than a failed job ends the logon; the content of the validation is not
    // looked at here.
    if (reply->type != PLUGIN_JOB_FAILED_MSG) {
        GuiUnbusyLogonParent(rec->index);
        return;
    }
    long reason =
        ObjCheckType(reply->body, GUI_JOB_FAILED_MAGIC) ? static_cast<GuiJobFailedO*>(reply->body)->code : 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "logon reason %ld", reason);
    // The dialog is released first because the password question that follows uses the same shell
    // and busy word. The record stays, so the logon is still pending.
    GuiUnbusyWindow(rec->widgets[kShell], &rec->busy);
    ProcAddressO* process =
        request->address != nullptr ? static_cast<ProcAddressO*>(request->address->plugin) : nullptr;
    GuiAskServerPassword(0, process != nullptr ? process->machineName : rec->server, request,
                         rec->widgets[kShell], &rec->busy);
}

/* EscKeyEH - Escape in the password field logs on as "default" */
void EscKeyEH(Widget, XEvent* event, String* params, Cardinal* count) {
    if (count == nullptr || *count != 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "wrong number of args");
        return;
    }
    if (event == nullptr || event->type != KeyPress) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Passed wrong event type");
        return;
    }
    // The action checks the key itself, so another translation bound to it would not log anybody
    // on.
    if (event->xkey.keycode != XKeysymToKeycode(event->xkey.display, XK_Escape)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "logging in only works with the escape or return key");
        return;
    }
    char* end = nullptr;
    long index = strtol(params[0], &end, 10);
    // The whole argument has to be a number: an empty one fails the first test and "3x" the
    // second.
    if (end == params[0] || *end != '\0') {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unable to get screen number in login box");
        return;
    }
    if (index < 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Invalid screen number %ld", index);
        return;
    }
    GuiLogonScreenT* rec = Record(static_cast<int32_t>(index));
    if (rec == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get screen escaping in login box");
        return;
    }
    SendLogon(rec, Send::Default);
}

/* GuiPasswordModifyVerifyCB - typing appends to the kept password and shows stars; a
   deletion cuts the password from its start */
void GuiPasswordModifyVerifyCB(Widget w, XtPointer, XtPointer call) {
    auto* cb = static_cast<XmTextVerifyCallbackStruct*>(call);
    if (cb == nullptr)
        return;
    char* kept = FieldText(w);
    size_t length = kept != nullptr ? strlen(kept) : 0;
    // Three cases meet in this callback: inserted text is added to the kept password, a deletion
    // cuts it, and a missing call structure does nothing.
    if (cb->text != nullptr && cb->text->ptr != nullptr && cb->text->length > 0) {
        // The callback's text is not zero-terminated, so its length is used.
        std::string text = std::string(kept != nullptr ? kept : "") +
                           std::string(cb->text->ptr, static_cast<size_t>(cb->text->length));
        // Changing the text in place makes Motif insert stars. With "ab" kept, typing "c" leaves
        // "abc" on the widget and "***" in the field.
        for (int i = 0; i < cb->text->length; i++)
            cb->text->ptr[i] = '*';
        char* copy = Copy(text.c_str());
        // This working copy of the clear text is overwritten before the string goes out of scope.
        std::fill(text.begin(), text.end(), '\0');
        if (kept != nullptr) {
            memset(kept, 0, length);
            MemFree(&kept);
        }
        SetFieldText(w, copy);
        return;
    }
    // The deletion is stretched to the end, so stars and password keep the same length. With
    // "secret" and the third character deleted, startPos is 2, endPos becomes 6, and "se" is left
    // behind two stars.
    cb->endPos = static_cast<XmTextPosition>(length);
    if (kept != nullptr) {
        size_t start = cb->startPos > 0 ? static_cast<size_t>(cb->startPos) : 0;
        // Zeroing from the start position wipes the removed characters and ends the string there
        // in one step. A start at or past the end changes nothing.
        if (start < length)
            memset(kept + start, 0, length - start);
    }
}

/* GuiForgetServerLogons - the logons of a server whose proxy failed are forgotten */
void GuiForgetServerLogons(const char* server) {
    if (gMap == nullptr || server == nullptr)
        return;
    ListNodeO* node = gMap->first;
    while (node != nullptr) {
        // Read before the removal, because the node may no longer be usable after it. The walk
        // goes on after a match, so all entries for the server go.
        ListNodeO* next = node->next;
        if (ObjCheckType(node->item, LOGON_MAP_ENTRY_MAGIC) &&
            FindLogonCookie(const_cast<char*>(server), node->item))
            ListRemoveItem(node);
        node = next;
    }
}

/* GuiAbandonLogonsOf - the logons a screen's shell opened end as their Quit would, the
   screen's combo back and the shell no longer busy */
void GuiAbandonLogonsOf(Widget callerShell) {
    if (gScreens == nullptr || callerShell == nullptr)
        return;
    // Taken once before the loop, because Quit removes records while it runs; an index without a
    // record gives null and is passed over.
    int32_t count = GuiIndexedListGetCount(gScreens);
    for (int32_t index = 1; index <= count; index++) {
        GuiLogonScreenT* rec = Record(index);
        // Records without a busy word are the main window's own logons. They are left alone, which
        // also means that Quit cannot reach its exit from here.
        if (rec != nullptr && rec->callerShell == callerShell && rec->callerBusy != nullptr)
            Quit(rec);
    }
}

/* GuiGetLogonMap - the logon map, or null */
ListO* GuiGetLogonMap(void) {
    // The map itself and not a copy: GuiLogOff releases it, so callers should fetch it each time
    // and not keep the pointer.
    return gMap;
}

} // extern "C"
