/*
 * guisets - the set service of the job screens (see guisets.h). Each dialog is built from
 * its layout per use and destroyed with its shell when it closes; while it is up a Dialog
 * record (the client data of its callbacks) holds one reference of the context and of the
 * list it shows. Requests carry the context object as their context, so the one reply
 * routine finds what to do by the context's kind and the reply's type.
 */
#include "guisets.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "gui/guicfg.h"
#include "gui/guijob.h"
#include "guibkschedtab.h"
#include "guicoms.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "hv/tracemodule.h"
#include "jobs/jobform.h"
#include "jobs/jobrecord.h"
#include "messages/jobfetch.h"
#include "messages/msgtypes.h"
#include "plugin/plgloop.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedreq.h"
#include "scheduler/schedsets.h"
#include "setdlglayout.h"
#include "xcontrols/xcontrols.h"

HV_TRACE_MODULE("GUI")

namespace {

const char kScheduler[] = "Schedule Manager";
constexpr int32_t kLegacyVersion = 6000000;

/* OVERWRITE_CONTEXT "s;o;o;" */
struct OverwriteContextO {
    char* name;        /* s: the name typed */
    ListO* sets;       /* o: the set list the dialog showed */
    GuiSetSaveO* save; /* o */
};

/* JOB_LOAD_INFO "o;o;" */
struct JobLoadInfoO {
    GuiJobLoadO* load; /* o */
    ListO* jobs;       /* o: the job list the dialog shows */
};

using gsk::Copy;

template <class T> T* NewObject(uint32_t magic, const char* format) {
    T* object = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&object), static_cast<int32_t>(sizeof(T)), magic, format,
                           nullptr, MemGetDefaultPoolId()))
        return nullptr;
    return object;
}

template <class T> T* Kind(void* object, uint32_t magic) {
    return ObjCheckType(object, magic) ? static_cast<T*>(object) : nullptr;
}

const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

void Sensitive(Widget w, bool on) {
    if (w != nullptr)
        XtSetSensitive(w, on ? True : False);
}

void Tick(Widget w, bool on) {
    if (w != nullptr)
        XmToggleButtonSetState(w, on ? True : False, False);
}

void SetLabel(Widget w, const char* text, int32_t id) {
    if (w == nullptr)
        return;
    XmString s = XmStringCreateLocalized(const_cast<char*>(text != nullptr ? text : ""));
    XtVaSetValues(w, XmNlabelString, s, XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(id)),
                  nullptr);
    XmStringFree(s);
}

/* Covered - the covered widgets of a row made sensitive or greyed */
void Covered(ListO* covered, bool on) {
    for (ListNodeO* n = covered != nullptr ? covered->first : nullptr; n != nullptr; n = n->next)
        if (auto* item = Kind<GuiWidgetItemO>(n->item, GUI_WIDGET_MAGIC))
            Sensitive(item->widget, on);
}

/* RowHoldsSet - a loaded or saved set: its name and id, Modify unticked, covered greyed */
void RowHoldsSet(Widget label, Widget modify, Widget del, ListO* covered, const char* name, int32_t id) {
    SetLabel(label, name, id);
    Tick(modify, false);
    Sensitive(modify, true);
    Sensitive(del, true);
    Covered(covered, false);
}

void Unbusy(Widget shell, int32_t* busy) {
    if (shell != nullptr && busy != nullptr && *busy > 0)
        GuiUnbusyWindow(shell, busy);
}

void Busy(Widget shell, int32_t* busy) {
    if (shell != nullptr && busy != nullptr)
        GuiBusyWindow(shell, busy);
}

void ErrorBox(Widget shell, const std::string& text) {
    GuiDisplayDialogBox(1, shell, text.c_str(), nullptr);
}

void Reply(GuiAsyncReturnO* reply);

/* Send - one request to the context's scheduler; the shell is busied when it was queued */
bool Send(const char* server, int32_t type, void* body, void* context, Widget shell, int32_t* busy) {
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Set service sends %s to %s",
                MsgNameWithBuffer(type, name, sizeof name), server != nullptr ? server : "(null)");
    GuiAsyncRequestO* request =
        gsk::NewRequest(Reply, context, server, server, kScheduler, PROC_INTERFACE_BROWSE, type, body);
    int32_t job = 0;
    bool queued = request != nullptr && GuiGetInfo(&job, request) == 1;
    ObjRelease(&request);
    if (queued)
        Busy(shell, busy);
    return queued;
}

/* One dialog on show: its record, its context and the list it shows, one reference each. */
struct Dialog {
    Widget* record = nullptr;
    void* context = nullptr;
    ListO* list = nullptr;
    Widget shell = nullptr; /* the context's shell, whose busy count the dialog holds */
    int32_t* busy = nullptr;
    bool jobs = false; /* the list holds JOB_RECORDs */
};

void ReleaseDialog(Dialog* d) {
    if (d->record != nullptr && d->record[0] != nullptr)
        XtDestroyWidget(d->record[0]);
    d->record = nullptr;
    ObjRelease(&d->context);
    ObjRelease(&d->list);
    delete d;
}

/* CloseDialog - the dialog destroyed and the busy count it held returned */
void CloseDialog(Dialog* d) {
    Widget shell = d->shell;
    int32_t* busy = d->busy;
    ReleaseDialog(d);
    Unbusy(shell, busy);
}

void HookClose(Widget dialogShell, XtCallbackProc close, Dialog* d) {
    XtVaSetValues(dialogShell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    gsk::HookWindowClose(dialogShell, close, d);
}

void Show(Widget* record) {
    XtManageChild(record[1]);
}

/* FillList - one item a record: a set's name, or a job's "title - Id id"; the first selected */
void FillList(Widget list, ListO* records) {
    XmListDeleteAllItems(list);
    for (ListNodeO* n = records != nullptr ? records->first : nullptr; n != nullptr; n = n->next) {
        std::string text;
        if (auto* set = Kind<JobGuiSetRecordO>(n->item, JOB_GUI_SET_RECORD_MAGIC)) {
            text = set->name != nullptr ? set->name : "";
        } else if (auto* job = Kind<JobRecordO>(n->item, JOB_RECORD_MAGIC)) {
            char line[512];
            snprintf(line, sizeof line, "%s - %s %ld", job->title != nullptr ? job->title : "",
                     Text("Id", 4423), static_cast<long>(job->jobId));
            text = line;
        } else {
            continue;
        }
        XmString s = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
        XmListAddItemUnselected(list, s, 0);
        XmStringFree(s);
    }
    int count = 0;
    XtVaGetValues(list, XmNitemCount, &count, nullptr);
    if (count > 0)
        XmListSelectPos(list, 1, False);
}

/* Chosen - the record of the list's selected item, or null */
void* Chosen(Widget list, ListO* records) {
    int* positions = nullptr;
    int count = 0;
    if (!XmListGetSelectedPos(list, &positions, &count) || count <= 0)
        return nullptr;
    int want = positions[0];
    XtFree(reinterpret_cast<char*>(positions));
    int at = 0;
    for (ListNodeO* n = records != nullptr ? records->first : nullptr; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, JOB_GUI_SET_RECORD_MAGIC) && !ObjCheckType(n->item, JOB_RECORD_MAGIC))
            continue;
        if (++at == want)
            return n->item;
    }
    return nullptr;
}

/* ---- Load Set and Load Job ---- */

void LoadChosen(Dialog* d) {
    void* chosen = Chosen(d->record[4], d->list);
    if (d->jobs) {
        auto* info = Kind<JobLoadInfoO>(d->context, JOB_LOAD_INFO_MAGIC);
        auto* job = Kind<JobRecordO>(chosen, JOB_RECORD_MAGIC);
        if (job == nullptr) {
            ErrorBox(d->shell, Text("Error no job selected for load", 4428));
            return;
        }
        GuiJobGet(job->jobId, info->load);
    } else {
        auto* context = Kind<GuiSetLoadO>(d->context, GUI_SET_LOAD_MAGIC);
        auto* set = Kind<JobGuiSetRecordO>(chosen, JOB_GUI_SET_RECORD_MAGIC);
        if (set == nullptr) {
            ErrorBox(d->shell, Text("Error no set selected for load", 4424));
            return;
        }
        GuiSetGet(set->name, context);
    }
    CloseDialog(d);
}

void LoadOkCB(Widget, XtPointer client, XtPointer) {
    LoadChosen(static_cast<Dialog*>(client));
}

void LoadCancelCB(Widget, XtPointer client, XtPointer) {
    CloseDialog(static_cast<Dialog*>(client));
}

/* ShowLoadDialog - the Load Set layout, titled for sets or jobs, filled with the list */
void ShowLoadDialog(void* context, ListO* records, Widget shell, int32_t* busy, bool jobs) {
    Widget* record = create_SET_setLoadShell(shell);
    if (record == nullptr) {
        Unbusy(shell, busy);
        return;
    }
    auto* d = new Dialog;
    d->record = record;
    d->shell = shell;
    d->busy = busy;
    d->jobs = jobs;
    if (ObjIncRefCount(context))
        d->context = context;
    if (records != nullptr && ObjIncRefCount(records))
        d->list = records;
    const char* title = jobs ? Text("Load Job", 0) : Text("Load Set", 0);
    XtVaSetValues(record[0], XmNtitle, title, nullptr);
    FillList(record[4], records);
    XtAddCallback(record[2], XmNactivateCallback, LoadOkCB, d);
    XtAddCallback(record[3], XmNactivateCallback, LoadCancelCB, d);
    XtAddCallback(record[4], XmNdefaultActionCallback, LoadOkCB, d);
    HookClose(record[0], LoadCancelCB, d);
    Show(record);
}

/* ---- Save Set ---- */

/* IdOf - the id of the set of exactly that name in the list, or -1 */
int32_t IdOf(ListO* sets, const char* name) {
    for (ListNodeO* n = sets != nullptr ? sets->first : nullptr; n != nullptr; n = n->next)
        if (auto* set = Kind<JobGuiSetRecordO>(n->item, JOB_GUI_SET_RECORD_MAGIC))
            if (set->name != nullptr && std::strcmp(set->name, name) == 0)
                return set->id;
    return -1;
}

void OverwriteOk(void* data) {
    auto* o = Kind<OverwriteContextO>(data, OVERWRITE_CONTEXT_MAGIC);
    if (o == nullptr)
        return;
    GuiSetSave(o->name, o->save, 1, IdOf(o->sets, o->name));
    ObjRelease(&o);
}

void OverwriteCancel(void* data) {
    auto* o = Kind<OverwriteContextO>(data, OVERWRITE_CONTEXT_MAGIC);
    ObjRelease(&o);
}

void SaveOkCB(Widget, XtPointer client, XtPointer) {
    auto* d = static_cast<Dialog*>(client);
    auto* context = Kind<GuiSetSaveO>(d->context, GUI_SET_SAVE_MAGIC);
    char* typed = XmTextFieldGetString(d->record[4]);
    std::string name = typed != nullptr ? typed : "";
    XtFree(typed);
    Widget shell = d->shell;
    if (name.empty()) {
        ErrorBox(shell, Text("Error Invalid Set Name", 4427));
    } else if (IdOf(d->list, name.c_str()) != -1) {
        auto* o = NewObject<OverwriteContextO>(OVERWRITE_CONTEXT_MAGIC, OVERWRITE_CONTEXT_FORMAT);
        if (o != nullptr) {
            o->name = Copy(name.c_str());
            if (d->list != nullptr && ObjIncRefCount(d->list))
                o->sets = d->list;
            if (ObjIncRefCount(context))
                o->save = context;
            std::string question = std::string(Text("Set", 4425)) + " '" + name + "' " +
                                   Text("exists.\nDo You wish to overwrite", 4426) + "?";
            GuiDisplayOkCancelBox(question.c_str(), OverwriteOk, OverwriteCancel, o, shell, nullptr);
        }
    } else {
        GuiSetSave(name.c_str(), context, 0, 0);
    }
    CloseDialog(d);
}

void SaveCancelCB(Widget, XtPointer client, XtPointer) {
    CloseDialog(static_cast<Dialog*>(client));
}

/* SavePickCB - a name clicked in the list is copied into the name field */
void SavePickCB(Widget, XtPointer client, XtPointer call) {
    auto* d = static_cast<Dialog*>(client);
    auto* cb = static_cast<XmListCallbackStruct*>(call);
    char* text = nullptr;
    if (cb != nullptr && cb->item != nullptr &&
        (text = static_cast<char*>(XmStringUnparse(cb->item, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr,
                                                   0, XmOUTPUT_ALL))) != nullptr) {
        XmTextFieldSetString(d->record[4], text);
        XtFree(text);
    }
}

void ShowSaveDialog(GuiSetSaveO* context, ListO* sets) {
    Widget* record = create_SET_setSaveShell(context->shell);
    if (record == nullptr) {
        Unbusy(context->shell, context->busy);
        return;
    }
    auto* d = new Dialog;
    d->record = record;
    d->shell = context->shell;
    d->busy = context->busy;
    if (ObjIncRefCount(context))
        d->context = context;
    if (sets != nullptr && ObjIncRefCount(sets))
        d->list = sets;
    XtVaSetValues(record[0], XmNtitle, Text("Save Set", 0), nullptr);
    FillList(record[5], sets);
    XmListDeselectAllItems(record[5]);
    XtAddCallback(record[2], XmNactivateCallback, SaveOkCB, d);
    XtAddCallback(record[3], XmNactivateCallback, SaveCancelCB, d);
    XtAddCallback(record[5], XmNbrowseSelectionCallback, SavePickCB, d);
    XtAddCallback(record[5], XmNsingleSelectionCallback, SavePickCB, d);
    HookClose(record[0], SaveCancelCB, d);
    Show(record);
}

/* ---- Delete Set ---- */

void DeleteOkCB(Widget, XtPointer client, XtPointer) {
    auto* d = static_cast<Dialog*>(client);
    auto* context = Kind<GuiSetDeleteO>(d->context, GUI_SET_DELETE_MAGIC);
    char* name = GuiSetRowName(context->label);
    auto* body =
        NewObject<SchedDeleteSetRequestO>(SCHED_DELETE_SET_REQUEST_MAGIC, SCHED_DELETE_SET_REQUEST_FORMAT);
    bool sent = false;
    if (body != nullptr) {
        body->table = Copy(context->table);
        body->name = Copy(name != nullptr ? name : "");
        sent =
            Send(context->server, SCHED_DELETE_SET_REQUEST_MSG, body, context, context->shell, context->busy);
    }
    ObjRelease(&body);
    if (name != nullptr)
        MemFree(&name);
    /* Sent, the dialog's busy count stays until the reply; else it is returned now. */
    Widget shell = d->shell;
    int32_t* busy = d->busy;
    ReleaseDialog(d);
    if (!sent)
        Unbusy(shell, busy);
}

void DeleteCancelCB(Widget, XtPointer client, XtPointer) {
    CloseDialog(static_cast<Dialog*>(client));
}

/* ---- Modify Set ---- */

void ModifyDone(Dialog* d, int how) {
    auto* c = Kind<GuiSetModifyO>(d->context, GUI_SET_MODIFY_MAGIC);
    if (how == 0) {
        Tick(c->modify, false);
    } else {
        Covered(c->covered, true);
        /* The press that armed the toggle may never have set it: the screen is busy with the
           privilege question before the button comes up. Save and Submit go by the tick. */
        Tick(c->modify, how == 1);
        if (how == 2) {
            /* Copy: the values stay, but they no longer belong to a set. */
            Sensitive(c->del, false);
            SetLabel(c->label, "", 0);
        }
        Sensitive(c->modify, false);
    }
    GuiSetModifiedT modified = how != 0 ? c->modified : nullptr;
    void* argument = c->argument;
    CloseDialog(d);
    if (modified != nullptr)
        modified(argument);
}

void ModifyCB(Widget, XtPointer client, XtPointer) {
    ModifyDone(static_cast<Dialog*>(client), 1);
}
void CopyCB(Widget, XtPointer client, XtPointer) {
    ModifyDone(static_cast<Dialog*>(client), 2);
}
void ModifyCancelCB(Widget, XtPointer client, XtPointer) {
    ModifyDone(static_cast<Dialog*>(client), 0);
}

/* ---- Replies ---- */

void SetListArrived(void* context, SchedGetSetListReplyO* body) {
    auto* load = Kind<GuiSetLoadO>(context, GUI_SET_LOAD_MAGIC);
    auto* save = Kind<GuiSetSaveO>(context, GUI_SET_SAVE_MAGIC);
    if (load != nullptr)
        ShowLoadDialog(load, body->sets, load->shell, load->busy, false);
    else if (save != nullptr)
        ShowSaveDialog(save, body->sets);
}

void SetArrived(GuiSetLoadO* c, SchedGetSetReplyO* body) {
    auto* record = Kind<JobGuiSetRecordO>(body->record, JOB_GUI_SET_RECORD_MAGIC);
    if (!body->success || record == nullptr) {
        ErrorBox(c->shell, Text("Error Loading Set", 4419));
        return;
    }
    RowHoldsSet(c->label, c->modify, c->del, c->covered, record->name, record->id);
    void* data = JobConvertSetData(record->object, 0);
    GuiCheckSavedSet(data);
    if (c->apply != nullptr)
        c->apply(data, c->argument);
    ObjRelease(&data);
}

void SetSaved(GuiSetSaveO* c, GuiAsyncRequestO* request, SchedSaveSetReplyO* body) {
    if (!body->success) {
        ErrorBox(c->shell, std::string(Text("Error saving set - ", 4420)) +
                               (body->error != nullptr ? body->error : ""));
        return;
    }
    auto* sent = request != nullptr ? Kind<SchedSaveSetRequestO>(request->body, SCHED_SAVE_SET_REQUEST_MAGIC)
                                    : nullptr;
    auto* record = sent != nullptr ? Kind<JobGuiSetRecordO>(sent->record, JOB_GUI_SET_RECORD_MAGIC) : nullptr;
    RowHoldsSet(c->label, c->modify, c->del, c->covered, record != nullptr ? record->name : "", body->id);
    if (c->saved != nullptr)
        c->saved(1, c->argument);
}

void SetDeleted(GuiSetDeleteO* c, SchedDeleteSetReplyO* body) {
    /* the count the dialog kept until the reply */
    Unbusy(c->shell, c->busy);
    if (!body->success) {
        ErrorBox(c->shell, std::string(Text("Error deleting set - ", 4421)) +
                               (body->error != nullptr ? body->error : ""));
        return;
    }
    GuiSetClearRow(c->label, c->modify, c->del, c->covered);
    if (c->deleted != nullptr)
        c->deleted(1, c->argument);
}

void JobArrived(GuiJobLoadO* c, SchedGetJobReplyO* body) {
    auto* record = Kind<JobRecordO>(body->record, JOB_RECORD_MAGIC);
    if (!body->success || record == nullptr) {
        ErrorBox(c->shell, Text("Failed to load job ", 4422));
        return;
    }
    if (c->title != nullptr) {
        XmTextFieldSetString(c->title, record->title != nullptr ? record->title : const_cast<char*>(""));
        /* after the text, whose change callback forgets the id */
        XtVaSetValues(c->title, XmNuserData,
                      reinterpret_cast<XtPointer>(static_cast<intptr_t>(record->jobId)), nullptr);
    }
    void* job = nullptr;
    if (record->type == 1) {
        BackupArgsO* backup = nullptr;
        if (GuiConvertJobRecordToGuiBackupJob(&backup, record, c->server) == 1)
            job = backup;
    } else if (record->type == 2) {
        RestoreArgsO* restore = nullptr;
        if (GuiConvertJobRecordToGuiRestoreJob(&restore, record, c->server) == 1)
            job = restore;
    }
    if (c->loaded != nullptr)
        c->loaded(job, c->argument);
    ObjRelease(&job);
}

/* Owner - the shell and busy counter of a request's context */
bool Owner(void* context, Widget* shell, int32_t** busy) {
    if (auto* c = Kind<GuiSetLoadO>(context, GUI_SET_LOAD_MAGIC)) {
        *shell = c->shell, *busy = c->busy;
    } else if (auto* c = Kind<GuiSetSaveO>(context, GUI_SET_SAVE_MAGIC)) {
        *shell = c->shell, *busy = c->busy;
    } else if (auto* c = Kind<GuiSetDeleteO>(context, GUI_SET_DELETE_MAGIC)) {
        *shell = c->shell, *busy = c->busy;
    } else if (auto* c = Kind<GuiJobLoadO>(context, GUI_JOB_LOAD_MAGIC)) {
        *shell = c->shell, *busy = c->busy;
    } else {
        return false;
    }
    return true;
}

/* Reply - every reply of the service's requests */
void Reply(GuiAsyncReturnO* reply) {
    if (reply == nullptr || reply->request == nullptr)
        return;
    void* context = reply->request->context;
    Widget shell = nullptr;
    int32_t* busy = nullptr;
    if (!Owner(context, &shell, &busy))
        return;
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Set service got %s",
                MsgNameWithBuffer(reply->type, name, sizeof name));
    /* A list keeps its busy count in the dialog it opens. */
    bool keep = false;
    switch (reply->type) {
    case SCHED_GET_SET_LIST_REPLY_MSG:
        if (auto* body = Kind<SchedGetSetListReplyO>(reply->body, SCHED_GET_SET_LIST_REPLY_MAGIC)) {
            if (body->success) {
                SetListArrived(context, body);
                keep = true;
            } else {
                ErrorBox(shell, body->error != nullptr ? body->error : "");
            }
        }
        break;
    case SCHED_GET_SET_REPLY_MSG:
        if (auto* body = Kind<SchedGetSetReplyO>(reply->body, SCHED_GET_SET_REPLY_MAGIC))
            if (auto* c = Kind<GuiSetLoadO>(context, GUI_SET_LOAD_MAGIC)) {
                int32_t before = busy != nullptr ? *busy : 0;
                SetArrived(c, body);
                /* an apply routine that unbusied its screen itself took this request's count */
                keep = busy != nullptr && *busy < before;
            }
        break;
    case SCHED_ADD_SET_REPLY_MSG:
    case SCHED_MODIFY_SET_REPLY_MSG:
        if (auto* body = Kind<SchedSaveSetReplyO>(reply->body, SCHED_SAVE_SET_REPLY_MAGIC))
            if (auto* c = Kind<GuiSetSaveO>(context, GUI_SET_SAVE_MAGIC))
                SetSaved(c, reply->request, body);
        break;
    case SCHED_DELETE_SET_REPLY_MSG:
        if (auto* body = Kind<SchedDeleteSetReplyO>(reply->body, SCHED_DELETE_SET_REPLY_MAGIC))
            if (auto* c = Kind<GuiSetDeleteO>(context, GUI_SET_DELETE_MAGIC))
                SetDeleted(c, body);
        break;
    case SCHED_GET_JOB_LIST_REPLY_MSG:
        if (auto* body = Kind<SchedGetJobListReplyO>(reply->body, SCHED_GET_JOB_LIST_REPLY_MAGIC)) {
            auto* c = Kind<GuiJobLoadO>(context, GUI_JOB_LOAD_MAGIC);
            auto* info = NewObject<JobLoadInfoO>(JOB_LOAD_INFO_MAGIC, JOB_LOAD_INFO_FORMAT);
            if (c != nullptr && info != nullptr) {
                if (ObjIncRefCount(c))
                    info->load = c;
                if (body->jobs != nullptr && ObjIncRefCount(body->jobs))
                    info->jobs = body->jobs;
                ShowLoadDialog(info, body->jobs, c->shell, c->busy, true);
                keep = true;
            }
            ObjRelease(&info);
        }
        break;
    case SCHED_GET_JOB_REPLY_MSG:
        if (auto* body = Kind<SchedGetJobReplyO>(reply->body, SCHED_GET_JOB_REPLY_MAGIC))
            if (auto* c = Kind<GuiJobLoadO>(context, GUI_JOB_LOAD_MAGIC))
                JobArrived(c, body);
        break;
    default:
        /* failures of the request itself: shown, with their own box's count */
        GuiHandlePluginReplyEx(reply, shell, nullptr, 1);
        /* a delete that ends so also gives back the count its dialog kept */
        if (ObjCheckType(context, GUI_SET_DELETE_MAGIC) && GuiCheckFinalReply(reply->type, reply->jobNumber))
            Unbusy(shell, busy);
        break;
    }
    if (!keep && GuiCheckFinalReply(reply->type, reply->jobNumber))
        Unbusy(shell, busy);
}

/* SearchExtension - a LIST holding one SET_SEARCH_DETAILS_EXTENSION {details, null} */
ListO* SearchExtension(void* details) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    auto* ext = NewObject<SetSearchDetailsExtensionO>(SET_SEARCH_DETAILS_EXTENSION_MAGIC,
                                                      SET_SEARCH_DETAILS_EXTENSION_FORMAT);
    if (list == nullptr || ext == nullptr) {
        ObjRelease(&list);
        ObjRelease(&ext);
        return nullptr;
    }
    if (ObjIncRefCount(details))
        ext->details = details;
    ListAddLastItem(list, ext);
    ObjRelease(&ext);
    return list;
}

bool NonEmpty(ListO* list) {
    return list != nullptr && list->first != nullptr;
}

/* ListSets - the set list request of a table, with the search extension when given */
void ListSets(const char* server, const char* table, void* extension, void* context, Widget shell,
              int32_t* busy) {
    if (extension != nullptr) {
        auto* body = NewObject<SchedGetSetListRequestV2O>(SCHED_GET_SET_LIST_REQUEST_V2_MAGIC,
                                                          SCHED_GET_SET_LIST_REQUEST_V2_FORMAT);
        if (body == nullptr)
            return;
        body->table = Copy(table);
        body->extension = SearchExtension(extension);
        Send(server, SCHED_GET_SET_LIST_REQUEST_MSG, body, context, shell, busy);
        ObjRelease(&body);
        return;
    }
    auto* body = NewObject<SchedGetSetListRequestO>(SCHED_GET_SET_LIST_REQUEST_MAGIC,
                                                    SCHED_GET_SET_LIST_REQUEST_FORMAT);
    if (body == nullptr)
        return;
    body->table = Copy(table);
    Send(server, SCHED_GET_SET_LIST_REQUEST_MSG, body, context, shell, busy);
    ObjRelease(&body);
}

} // namespace

extern "C" {

GuiSetLoadO* GuiSetNewLoad(const char* server, const char* table) {
    auto* c = NewObject<GuiSetLoadO>(GUI_SET_LOAD_MAGIC, GUI_SET_LOAD_FORMAT);
    if (c != nullptr) {
        c->server = Copy(server);
        c->table = Copy(table);
    }
    return c;
}

GuiSetSaveO* GuiSetNewSave(const char* server, const char* table) {
    auto* c = NewObject<GuiSetSaveO>(GUI_SET_SAVE_MAGIC, GUI_SET_SAVE_FORMAT);
    if (c != nullptr) {
        c->server = Copy(server);
        c->table = Copy(table);
    }
    return c;
}

GuiSetDeleteO* GuiSetNewDelete(const char* server, const char* table) {
    auto* c = NewObject<GuiSetDeleteO>(GUI_SET_DELETE_MAGIC, GUI_SET_DELETE_FORMAT);
    if (c != nullptr) {
        c->server = Copy(server);
        c->table = Copy(table);
    }
    return c;
}

GuiSetModifyO* GuiSetNewModify(void) {
    return NewObject<GuiSetModifyO>(GUI_SET_MODIFY_MAGIC, GUI_SET_MODIFY_FORMAT);
}

GuiJobLoadO* GuiSetNewJobLoad(const char* server, int32_t kind) {
    auto* c = NewObject<GuiJobLoadO>(GUI_JOB_LOAD_MAGIC, GUI_JOB_LOAD_FORMAT);
    if (c != nullptr) {
        c->server = Copy(server);
        c->kind = kind;
    }
    return c;
}

int32_t GuiSetWidgetList(ListO** out, const Widget* widgets, int32_t count) {
    if (out == nullptr)
        return 0;
    *out = ListNewFromPool(GUI_WIDGET_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    for (int32_t i = 0; i < count; i++) {
        if (widgets[i] == nullptr)
            continue;
        GuiWidgetItemO* item = nullptr;
        if (!ObjCreate(&item, GuiWidgetItemO, GUI_WIDGET_MAGIC, GUI_WIDGET_FORMAT, MemGetDefaultPoolId())) {
            ObjRelease(out);
            return 0;
        }
        item->widget = widgets[i];
        ListAddLastItem(*out, item);
        ObjRelease(&item);
    }
    return 1;
}

int32_t GuiSetRowId(Widget label) {
    XtPointer data = nullptr;
    if (label != nullptr)
        XtVaGetValues(label, XmNuserData, &data, nullptr);
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

char* GuiSetRowName(Widget label) {
    XmString s = nullptr;
    if (label != nullptr)
        XtVaGetValues(label, XmNlabelString, &s, nullptr);
    char* text = s != nullptr ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                                   nullptr, 0, XmOUTPUT_ALL))
                              : nullptr;
    if (s != nullptr)
        XmStringFree(s);
    char* copy = Copy(text != nullptr ? text : "");
    XtFree(text);
    return copy;
}

/* GuiSetLoad - the sets of the table listed, one picked in the Load Set dialog */
void GuiSetLoad(GuiSetLoadO* context) {
    if (!ObjCheckType(context, GUI_SET_LOAD_MAGIC))
        return;
    ListSets(context->server, context->table, context->extension, context, context->shell, context->busy);
}

/* GuiSetSaveAs - the sets of the table listed, a name given in the Save Set dialog */
void GuiSetSaveAs(GuiSetSaveO* context) {
    if (!ObjCheckType(context, GUI_SET_SAVE_MAGIC))
        return;
    ListSets(context->server, context->table, NonEmpty(context->extensions) ? context->extensions : nullptr,
             context, context->shell, context->busy);
}

/* GuiSetSave - the set data stored at once: overwrite 1 modifies the set of that id */
void GuiSetSave(const char* name, GuiSetSaveO* context, int32_t overwrite, int32_t setId) {
    if (!ObjCheckType(context, GUI_SET_SAVE_MAGIC) || name == nullptr)
        return;
    int32_t version = 0;
    if (MachInfoGetHVVersionAndBuild(&version, context->server) != 1)
        version = IsServerLegacy(context->server) ? kLegacyVersion : 0;
    auto* record = NewObject<JobGuiSetRecordO>(JOB_GUI_SET_RECORD_MAGIC, JOB_GUI_SET_RECORD_FORMAT);
    auto* body = NewObject<SchedSaveSetRequestO>(SCHED_SAVE_SET_REQUEST_MAGIC, SCHED_SAVE_SET_REQUEST_FORMAT);
    if (record != nullptr && body != nullptr) {
        record->id = overwrite ? setId : 0;
        record->name = Copy(name);
        record->object = JobConvertSetData(context->data, version);
        if (NonEmpty(context->extensions))
            record->extension = SearchExtension(context->extensions);
        body->table = Copy(context->table);
        body->record = record;
        record = nullptr;
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving set '%s' of %s (%s)", name, context->table,
                    overwrite ? "modify" : "add");
        Send(context->server, overwrite ? SCHED_MODIFY_SET_REQUEST_MSG : SCHED_ADD_SET_REQUEST_MSG, body,
             context, context->shell, context->busy);
    }
    ObjRelease(&record);
    ObjRelease(&body);
}

/* GuiSetSaveModified - a set being modified stored again under its row's name and id */
int32_t GuiSetSaveModified(GuiSetSaveO* context) {
    if (!ObjCheckType(context, GUI_SET_SAVE_MAGIC) || context->modify == nullptr ||
        !XmToggleButtonGetState(context->modify))
        return 0;
    char* name = GuiSetRowName(context->label);
    const bool named = name != nullptr && name[0] != '\0';
    if (named) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Save the set to the name %s", name);
        GuiSetSave(name, context, 1, GuiSetRowId(context->label));
    }
    if (name != nullptr)
        MemFree(&name);
    return named ? 1 : 0;
}

/* GuiSetGet - one set fetched by name and applied */
void GuiSetGet(const char* name, GuiSetLoadO* context) {
    if (!ObjCheckType(context, GUI_SET_LOAD_MAGIC) || name == nullptr)
        return;
    auto* body = NewObject<SchedGetSetRequestO>(SCHED_GET_SET_REQUEST_MAGIC, SCHED_GET_SET_REQUEST_FORMAT);
    if (body == nullptr)
        return;
    body->table = Copy(context->table);
    body->name = Copy(name);
    Send(context->server, SCHED_GET_SET_REQUEST_MSG, body, context, context->shell, context->busy);
    ObjRelease(&body);
}

/* GuiSetDelete - the Delete Set question; OK deletes the set the label names */
void GuiSetDelete(GuiSetDeleteO* context) {
    if (!ObjCheckType(context, GUI_SET_DELETE_MAGIC))
        return;
    Widget* record = create_SET_setDeleteShell(context->shell);
    if (record == nullptr)
        return;
    Busy(context->shell, context->busy);
    auto* d = new Dialog;
    d->record = record;
    d->shell = context->shell;
    d->busy = context->busy;
    if (ObjIncRefCount(context))
        d->context = context;
    XtVaSetValues(record[0], XmNtitle, Text("Delete Set", 0), nullptr);
    XtAddCallback(record[2], XmNactivateCallback, DeleteOkCB, d);
    XtAddCallback(record[3], XmNactivateCallback, DeleteCancelCB, d);
    HookClose(record[0], DeleteCancelCB, d);
    Show(record);
}

/* GuiSetModify - the Modify Set dialog: Modify, Copy or Cancel */
void GuiSetModify(GuiSetModifyO* context) {
    if (!ObjCheckType(context, GUI_SET_MODIFY_MAGIC))
        return;
    Widget* record = create_SET_setModifyShell(context->shell);
    if (record == nullptr)
        return;
    Busy(context->shell, context->busy);
    auto* d = new Dialog;
    d->record = record;
    d->shell = context->shell;
    d->busy = context->busy;
    if (ObjIncRefCount(context))
        d->context = context;
    XtVaSetValues(record[0], XmNtitle, Text("Modify Set", 0), nullptr);
    XtAddCallback(record[2], XmNactivateCallback, ModifyCB, d);
    XtAddCallback(record[3], XmNactivateCallback, CopyCB, d);
    XtAddCallback(record[4], XmNactivateCallback, ModifyCancelCB, d);
    HookClose(record[0], ModifyCancelCB, d);
    Show(record);
}

/* GuiSetClearRow - the row's "no set" state */
void GuiSetClearRow(Widget label, Widget modify, Widget del, ListO* covered) {
    SetLabel(label, "", 0);
    Tick(modify, false);
    Sensitive(modify, false);
    Sensitive(del, false);
    Covered(covered, true);
}

/* GuiJobLoad - the saved jobs of the kind listed, one picked in the Load Job dialog */
void GuiJobLoad(GuiJobLoadO* context) {
    if (!ObjCheckType(context, GUI_JOB_LOAD_MAGIC))
        return;
    auto* body = NewObject<SchedGetJobListRequestO>(SCHED_GET_JOB_LIST_REQUEST_MAGIC,
                                                    SCHED_GET_JOB_LIST_REQUEST_FORMAT);
    if (body == nullptr)
        return;
    body->type = context->kind;
    Send(context->server, SCHED_GET_JOB_LIST_REQUEST_MSG, body, context, context->shell, context->busy);
    ObjRelease(&body);
}

/* GuiJobGet - one saved job fetched by id and handed to the screen */
void GuiJobGet(int32_t jobId, GuiJobLoadO* context) {
    if (!ObjCheckType(context, GUI_JOB_LOAD_MAGIC))
        return;
    auto* body = NewObject<SchedGetJobRequestO>(SCHED_GET_JOB_REQUEST_MAGIC, SCHED_GET_JOB_REQUEST_FORMAT);
    if (body == nullptr)
        return;
    body->jobId = jobId;
    Send(context->server, SCHED_GET_JOB_REQUEST_MSG, body, context, context->shell, context->busy);
    ObjRelease(&body);
}

} // extern "C"
