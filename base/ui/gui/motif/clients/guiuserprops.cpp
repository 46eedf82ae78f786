/*
 * guiuserprops - the user properties screens (see guiuserprops.h).
 */
#include "guiuserprops.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/SelectioB.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "guiaccess.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guinotify.h"
#include "guireply.h"
#include "guiservices.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgaudadmin.h"
#include "messages/msgtypes.h"
#include "screenholder.h"
#include "userpropslayout.h"

// Loads, shows, edits and saves one user's account data on four tabs, with one record per screen
// kept in a holder and found again by its index. Opening a screen sends three requests at once,
// and their replies send the follow-up requests, so a tab fills when its chain ends. The arrows
// and toggles change the loaded membership and privilege objects in place, and saving sends those
// same objects back, while the details are read from their text fields. Requests carry the
// screen's index and a load number, and a reply whose number is no longer the screen's is dropped.
// Initialization has to succeed before a screen can be opened.
HV_TRACE_MODULE("GUIUSERPROPERTIES")

namespace {

ScreenHolder gHolder;
// Set once the holder has been made. PropsScreen and the opening and closing calls test it first,
// so the holder is not read before GuiInitUserPropertiesMgmnt has succeeded.
bool gHolderMade = false;
Widget gParent = nullptr;
// One counter serves all the screens, and both Load and Close advance it. The first load gets
// number 1, so the 0 of a freshly zeroed record matches no request.
int32_t gLoads = 0; /* loads made so far, for the loads' numbers */

/* The details' widgets in the record's field order after the account and uid. */
const int kDetailSlots[] = {7, 11, 13, 15, 20, 22, 24, 26, 31, 33, 35};
const int kAccountSlot = 5;

const char* Str(const char* text) {
    return text != nullptr ? text : "";
}

char* Copy(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

// Takes the address of the field so that it can be set to null, which makes a second call on the
// same field do nothing. Close followed by a reopening relies on this for server and user.
void Free(char** text) {
    if (*text != nullptr)
        MemFree(text);
    *text = nullptr;
}

// Lets go of this field's reference and nulls it, so calling it again is harmless. It also works
// on untyped fields, where T is void.
template <typename T> void Drop(T** object) {
    if (*object != nullptr)
        ObjRelease(object);
    *object = nullptr;
}

/* Take - an object of a reply held by a field, the old one let go */
template <typename T> void Take(T** field, void* object) {
    // The old reference goes before the new one is taken. The incoming object therefore needs a
    // holder of its own, here the reply, in case it is the very object already in the field.
    Drop(field);
    // When the object is null or its count cannot be raised, the field stays null, and the later
    // null checks treat that as nothing loaded.
    if (object != nullptr && ObjIncRefCount(object))
        *field = static_cast<T*>(object);
}

GuiUserPropsScreenT* PropsScreen(int32_t index) {
    if (!gHolderMade)
        return nullptr;
    // The index must come from a screen's own record or from the context of a request or callback;
    // callers check the result for null before using it.
    return static_cast<GuiUserPropsScreenT*>(getScreenFromHolder(&gHolder, index));
}

// The second handle of the shell's array is not used as a widget here but as the address of the
// main form's own handle array. The slot numbers used with MainForm index that inner array.
Widget* MainForm(GuiUserPropsScreenT* s) {
    return reinterpret_cast<Widget*>(s->widgets[1]);
}

/* Send - a request of the screen's current load to the server's auditor */
bool Send(GuiUserPropsScreenT* s, int32_t type, void* body, const char* failure) {
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    request->callback = GuiUserPropertiesProcessResults;
    // The index leads the reply back to its screen, and the load number in context2 tells Stale
    // whether the screen still shows what was asked for. Saves carry the number too, so an answer
    // to a save that arrives after the screen was closed is dropped as well.
    request->context = ObjIntegerNew(s->index);
    request->context2 = ObjIntegerNew(s->load);
    GuiCreatePluginAddress(&request->address, s->server, s->server, "Auditor", 1, nullptr);
    request->type = type;
    // The request takes a reference of its own to the body, so callers release theirs after Send
    // whether or not the request was queued.
    if (body != nullptr && ObjIncRefCount(body))
        request->body = body;
    int32_t job = 0;
    bool queued = GuiGetInfo(&job, request) == 1;
    // The window is made busy just for a queued request, since the final reply is what undoes it
    // in GuiUserPropertiesProcessResults. A request that was not queued has no reply to end the
    // busy state.
    if (queued)
        GuiBusyWindow(s->shell, &s->busy);
    else
        ModuleTrace(1, 0, TRACE_ALWAYS, "%s", failure);
    ObjRelease(&request);
    return queued;
}

// Serves the requests whose body is a uid and nothing more. They share one structure and differ in
// magic, format and message type, so those three arguments have to belong to the same request.
bool SendUid(GuiUserPropsScreenT* s, uint32_t magic, const char* format, int32_t type, const char* failure) {
    AudUidRequestO* body = static_cast<AudUidRequestO*>(
        ObjNewInternal(sizeof(AudUidRequestO), magic, format, nullptr, MemGetDefaultPoolId()));
    if (body == nullptr)
        return false;
    body->uid = s->uid;
    bool sent = Send(s, type, body, failure);
    ObjRelease(&body);
    return sent;
}

// A null text empties the field, so members that were not filled in can be passed as they are.
void SetText(Widget w, const char* text) {
    XmTextSetString(w, const_cast<char*>(text != nullptr ? text : ""));
}

/* EmptyMembershipLists - the four lists of the Group Memberships tab, and those only: the
   memberships may be answered after the privileges were shown */
void EmptyMembershipLists(GuiUserPropsScreenT* s) {
    // The record starts out zeroed, so a list that has not been created is null and is passed
    // over.
    for (GuiXList* list : {s->clientMember, s->clientOther, s->mediaMember, s->mediaOther})
        if (list != nullptr)
            GuiXListDeleteAll(list);
}

void EmptyLists(GuiUserPropsScreenT* s) {
    EmptyMembershipLists(s);
    for (GuiXList* list : {s->grantedList, s->deniedList})
        if (list != nullptr)
            GuiXListDeleteAll(list);
}

/* Clear - every field and list of the tabs emptied and the loaded objects let go */
void Clear(GuiUserPropsScreenT* s) {
    SetText(s->details[kAccountSlot], "");
    for (int slot : kDetailSlots)
        SetText(s->details[slot], "");
    EmptyLists(s);
    // These references are this screen's own. A request still holding memberships or privileges
    // from SendSet keeps its object, because it took a separate reference.
    Drop(&s->clientGroups);
    Drop(&s->mediaGroups);
    Drop(&s->memberships);
    Drop(&s->denied);
    Drop(&s->allPrivileges);
    Drop(&s->privileges);
    // With the flags back at 0, Save refuses until the new user's tabs have arrived, so one user's
    // values cannot be sent under another user's uid.
    s->detailsLoaded = s->membershipsLoaded = s->privilegesLoaded = 0;
    s->savesOut = s->saveRefused = 0;
}

// Starts three independent chains: the details; client groups, then media groups, then
// memberships; and the privilege list, then the user's privileges. Server and uid must be set in
// the record beforehand, since the requests are built from them.
void Load(GuiUserPropsScreenT* s) {
    Clear(s);
    // The new number has to be set before the first Send, which copies it into the request. If a
    // screen goes from load 3 to load 4, replies that carry 3 are dropped from here on.
    s->load = ++gLoads;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Getting User Details for uid %ld", static_cast<long>(s->uid));
    // The results of these sends are not looked at. A request that cannot be queued is traced, its
    // tab's loaded flag stays 0, and Save then refuses.
    SendUid(s, AUD_GET_USER_DETAILS_REQUEST_MAGIC, AUD_GET_USER_DETAILS_REQUEST_FORMAT,
            AUD_GET_USER_DETAILS_REQUEST_MSG, "failed to get user properties, user details");
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending request for list of clientgroups");
    Send(s, AUD_GET_CLIENTGROUP_LIST_REQUEST_MSG, nullptr, "failed to get list of client groups");
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending request to auditor for privileges list");
    Send(s, AUD_GET_PRIVILEGES_REQUEST_MSG, nullptr, "failed to get privileges list");
}

void FillDetails(GuiUserPropsScreenT* s, AudUserDetailsO* d) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Fill out user details for '%s'",
                d->account != nullptr ? d->account : "");
    SetText(s->details[kAccountSlot], d->account);
    // Position i in the slot table goes with fields[i]: field 0 is shown in slot 7 and field 4 in
    // slot 20. GetDetails walks the same table, so a change of order must suit both directions and
    // the order of the record's fields.
    for (size_t i = 0; i < std::size(kDetailSlots); i++)
        SetText(s->details[kDetailSlots[i]], d->fields[i]);
}

/* GetDetails - a new AUD_USER_DETAILS of the tab's fields */
AudUserDetailsO* GetDetails(GuiUserPropsScreenT* s) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Getting contents of user details tab");
    AudUserDetailsO* d = nullptr;
    if (!ObjCreate(&d, AudUserDetailsO, AUD_USER_DETAILS_MAGIC, AUD_USER_DETAILS_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    // The text from XmTextGetString belongs to the caller and is freed with XtFree. The record
    // gets a pool copy instead, so that its strings come from the same pool as the record.
    char* text = XmTextGetString(s->details[kAccountSlot]);
    d->account = Copy(text);
    XtFree(text);
    for (size_t i = 0; i < std::size(kDetailSlots); i++) {
        text = XmTextGetString(s->details[kDetailSlots[i]]);
        d->fields[i] = Copy(text);
        XtFree(text);
    }
    return d;
}

// Looks for a name without regard to case. With groups true the items are client group
// memberships, otherwise strings; items of another kind and null names do not match, and a null
// list gives false.
bool NamedIn(ListO* list, const char* name, bool groups) {
    for (ListNodeO* at = list != nullptr ? list->first : nullptr; at != nullptr; at = at->next) {
        const char* other = groups && ObjCheckType(at->item, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC)
                                ? static_cast<AudClientGroupMembershipO*>(at->item)->name
                            : !groups && ObjCheckType(at->item, OBJ_STRING_MAGIC) ? ObjGetString(at->item)
                                                                                  : nullptr;
        if (other != nullptr && name != nullptr && strcasecmp(other, name) == 0)
            return true;
    }
    return false;
}

// Gives null for an object that is not a list, so a field holding the wrong kind reads as an empty
// list in the loops that use it.
ListO* AsList(void* object) {
    return ObjCheckType(object, LIST_MAGIC) ? static_cast<ListO*>(object) : nullptr;
}

// Splits the full group lists into member and non-member rows by looking the names up in the
// user's memberships. Both full lists and the memberships must have arrived. A membership whose
// group is not in the full list gets no row, but it stays in the object and goes back with the
// next save.
void FillMemberships(GuiUserPropsScreenT* s) {
    auto* m = static_cast<AudUserMembershipsO*>(s->memberships);
    EmptyMembershipLists(s);
    for (ListNodeO* at = s->clientGroups != nullptr ? s->clientGroups->first : nullptr; at != nullptr;
         at = at->next) {
        if (!ObjCheckType(at->item, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC))
            continue;
        auto* group = static_cast<AudClientGroupMembershipO*>(at->item);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Adding group '%s'", group->name != nullptr ? group->name : "");
        bool member = NamedIn(AsList(m->clientGroups), group->name, true);
        // The group's id is attached to the row because MembershipCB changes client groups by id
        // and reads it back through GroupId, which expects exactly this size.
        GuiXListAddStringWithData(member ? s->clientMember : s->clientOther,
                                  group->name != nullptr ? group->name : "", &group->gid,
                                  static_cast<int32_t>(sizeof group->gid));
    }
    // The last argument False keeps the toggle's callback from running, so showing the loaded
    // value does not write it back through FlagCB.
    XmToggleButtonSetState(s->groups[9], m->allClientGroups ? True : False, False);
    for (ListNodeO* at = s->mediaGroups != nullptr ? s->mediaGroups->first : nullptr; at != nullptr;
         at = at->next) {
        const char* name = ObjCheckType(at->item, OBJ_STRING_MAGIC) ? ObjGetString(at->item) : nullptr;
        if (name == nullptr)
            continue;
        GuiXListAddString(NamedIn(AsList(m->mediaGroups), name, false) ? s->mediaMember : s->mediaOther,
                          name);
    }
    XmToggleButtonSetState(s->groups[22], m->allMediaGroups ? True : False, False);
    XmToggleButtonSetState(s->groups[10], m->localAccessOnly ? True : False, False);
}

int ByText(const void* a, const void* b) {
    // qsort hands over the addresses of array elements, and the elements are themselves pointers,
    // hence the extra dereference. A missing description sorts as an empty text, ahead of the
    // others.
    auto* x = static_cast<AudPrivilegeSpecO*>(*static_cast<void* const*>(a));
    auto* y = static_cast<AudPrivilegeSpecO*>(*static_cast<void* const*>(b));
    int c = strcasecmp(x->description != nullptr ? x->description : "",
                       y->description != nullptr ? y->description : "");
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

/* Sort - a privilege list ordered by display text ignoring case */
void Sort(ListO* list) {
    if (list == nullptr)
        return;
    // The items are gathered into an array, sorted there and put back into the same nodes. The
    // nodes and the references are left as they were, so the list holds the same objects in a new
    // order. For example, "Write", "admin" becomes "admin", "Write".
    std::vector<void*> items;
    for (ListNodeO* at = list->first; at != nullptr; at = at->next)
        items.push_back(at->item);
    /* (An empty list has no items to hand qsort: a user may hold no privilege at all.) */
    if (items.empty())
        return;
    std::qsort(items.data(), items.size(), sizeof(void*), ByText);
    size_t i = 0;
    for (ListNodeO* at = list->first; at != nullptr; at = at->next)
        at->item = items[i++];
}

/* Refill - both privilege lists shown again from the working lists */
void Refill(GuiUserPropsScreenT* s) {
    // The privileges object must be present here, which the callers make sure of. The rows are
    // rebuilt in the order of the working lists, so sort those before calling.
    ListO* granted = AsList(static_cast<AudUserPrivilegesO*>(s->privileges)->privileges);
    GuiXListDeleteAll(s->grantedList);
    GuiXListDeleteAll(s->deniedList);
    for (ListNodeO* d = s->denied != nullptr ? s->denied->first : nullptr; d != nullptr; d = d->next)
        GuiXListAddString(s->deniedList, Str(static_cast<AudPrivilegeSpecO*>(d->item)->description));
    for (ListNodeO* g = granted != nullptr ? granted->first : nullptr; g != nullptr; g = g->next)
        GuiXListAddString(s->grantedList, Str(static_cast<AudPrivilegeSpecO*>(g->item)->description));
}

void FillPrivileges(GuiUserPropsScreenT* s) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Filling user privileges tab");
    auto* p = static_cast<AudUserPrivilegesO*>(s->privileges);
    ListO* granted = AsList(p->privileges);
    // At this point the denied list still holds the complete privilege list from the auditor. The
    // loop below takes the granted ones out: with A, B and C known and B granted, A and C remain
    // denied.
    Sort(s->denied);
    Sort(granted);
    /* A granted privilege is no longer offered as denied: names compared with case. */
    for (ListNodeO* g = granted != nullptr ? granted->first : nullptr; g != nullptr; g = g->next) {
        auto* spec = static_cast<AudPrivilegeSpecO*>(g->item);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Checking if user is granted '%s'",
                    spec->name != nullptr ? spec->name : "");
        for (ListNodeO* d = s->denied != nullptr ? s->denied->first : nullptr; d != nullptr;) {
            // The successor is read before the node may be removed, because the node cannot be
            // followed afterwards.
            ListNodeO* next = d->next;
            auto* other = static_cast<AudPrivilegeSpecO*>(d->item);
            if (spec->name != nullptr && other->name != nullptr && std::strcmp(spec->name, other->name) == 0)
                ListRemoveItem(d);
            d = next;
        }
    }
    Refill(s);
    XmToggleButtonSetState(s->privs[3], p->allPrivileges ? True : False, False);
    XmToggleButtonSetState(s->privs[16], p->infiniteMedia ? True : False, True);
    XmToggleButtonSetState(s->privs[17], p->infiniteMedia ? False : True, !p->infiniteMedia);
    GuiSetNumInput(s->mediaQuota, p->mediaQuota);
    XmToggleButtonSetState(s->privs[27], p->infiniteJobs ? True : False, True);
    XmToggleButtonSetState(s->privs[28], p->infiniteJobs ? False : True, !p->infiniteJobs);
    GuiSetNumInput(s->jobQuota, p->jobQuota);
}

/* Say - an error dialog over the shell with the bell */
void Say(GuiUserPropsScreenT* s, const char* text, int32_t type) {
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "error %s, message was %s", text,
                MsgNameWithBuffer(type, name, sizeof name));
    XBell(XtDisplay(s->shell), 100);
    GuiDisplayDialogBox(GUI_DIALOG_WARNING, s->shell, text, &s->busy);
}

/* Saved - one save answered; "Saved User" once every save sent succeeded */
void Saved(GuiUserPropsScreenT* s, bool ok) {
    if (!ok)
        s->saveRefused = 1;
    // After a full save savesOut is 4, and the fourth good answer brings it to 0 and shows the
    // dialog. One refusal sets saveRefused, which keeps the dialog away however the remaining
    // answers turn out.
    if (s->savesOut > 0 && --s->savesOut == 0 && !s->saveRefused) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving user access tab contents");
        GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, s->shell, LocaleGetStaticString("Saved User", 4483),
                            &s->busy);
    }
}

void SaveFailed(GuiUserPropsScreenT* s) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving user access tab contents failed");
    XBell(XtDisplay(s->shell), 100);
    GuiDisplayDialogBox(GUI_DIALOG_WARNING, s->shell, LocaleGetStaticString("Failed to save user", 4484),
                        &s->busy);
}

// Sends a loaded object together with the uid. As in SendUid, the type, magic and format must
// belong to the same request.
bool SendSet(GuiUserPropsScreenT* s, int32_t type, void* object, uint32_t magic, const char* format,
             const char* failure) {
    auto* body = static_cast<AudUidObjectRequestO*>(
        ObjNewInternal(sizeof(AudUidObjectRequestO), magic, format, nullptr, MemGetDefaultPoolId()));
    if (body == nullptr)
        return false;
    body->uid = s->uid;
    // The body takes its own reference, so releasing the body leaves the screen's object in place
    // for further editing.
    if (ObjIncRefCount(object))
        body->object = object;
    bool sent = Send(s, type, body, failure);
    ObjRelease(&body);
    return sent;
}

/* Save - each tab's contents back to the auditor, only a tab loaded for the user shown */
void Save(GuiUserPropsScreenT* s) {
    // The parts go out in a fixed order, and the first that cannot be sent stops the rest. If the
    // privileges did not load, the details and memberships are sent and savesOut is 2; the failure
    // dialog appears, and the two answers bring no "Saved User" because saveRefused is set.
    s->saveRefused = 0;
    s->savesOut = 0;
    bool ok = s->detailsLoaded != 0;
    if (ok) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving details for '%s' (%ld)", Str(s->user),
                    static_cast<long>(s->uid));
        AudSetUserDetailsRequestO* body = nullptr;
        AudUserDetailsO* details = GetDetails(s);
        ok = details != nullptr &&
             ObjCreate(&body, AudSetUserDetailsRequestO, AUD_SET_USER_DETAILS_REQUEST_MAGIC,
                       AUD_SET_USER_DETAILS_REQUEST_FORMAT, MemGetDefaultPoolId());
        if (ok) {
            body->uid = s->uid;
            // The body takes over the reference to the details, and the local pointer is nulled so
            // that the Drop below does not release it a second time. When the body could not be
            // made, that Drop is what frees the details.
            body->details = details;
            details = nullptr;
            ok = Send(s, AUD_SET_USER_DETAILS_REQUEST_MSG, body, "Failed to save user details");
            ObjRelease(&body);
        }
        Drop(&details);
        s->savesOut += ok ? 1 : 0;
    }
    if (ok) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "User memberships tab asked to save contents");
        // The arrows and toggles have already written their changes into this object, so nothing
        // is read from the widgets here. The privileges further down are sent in the same way.
        ok = s->membershipsLoaded != 0 &&
             SendSet(s, AUD_SET_USER_MEMBERSHIPS_REQUEST_MSG, s->memberships,
                     AUD_SET_USER_MEMBERSHIPS_REQUEST_MAGIC, AUD_SET_USER_MEMBERSHIPS_REQUEST_FORMAT,
                     "Failed to save memberships information");
        if (ok) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving memberships for '%s' (%ld)", Str(s->user),
                        static_cast<long>(s->uid));
            s->savesOut++;
        }
    }
    if (ok) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "User privileges tab asked to save contents");
        ok = s->privilegesLoaded != 0 &&
             SendSet(s, AUD_SET_USER_PRIVILEGES_REQUEST_MSG, s->privileges,
                     AUD_SET_USER_PRIVILEGES_REQUEST_MAGIC, AUD_SET_USER_PRIVILEGES_REQUEST_FORMAT,
                     "Failed to save privileges information");
        if (ok) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving privileges for '%s' (%ld)", Str(s->user),
                        static_cast<long>(s->uid));
            s->savesOut++;
        }
    }
    if (ok) {
        // The notification panel sends its own request and reports the outcome through NotifSaved,
        // which counts as the fourth answer. It must exist and have finished loading, otherwise
        // the save counts as failed.
        ok =
            s->notifPanel != nullptr && s->notifPanel->loaded && GuiNotificationPanelSave(s->notifPanel) == 1;
        s->savesOut += ok ? 1 : 0;
    }
    if (!ok) {
        /* What was sent before the failure is answered, but the user was not saved. */
        s->saveRefused = 1;
        SaveFailed(s);
    }
}

void SaveCB(Widget, XtPointer client, XtPointer) {
    if (GuiUserPropsScreenT* s = PropsScreen(static_cast<int32_t>(reinterpret_cast<intptr_t>(client))))
        Save(s);
}

// Hides the screen but keeps its record and widgets, so GuiOpenUserPropertiesScreen can use them
// again for another user.
void Close(GuiUserPropsScreenT* s) {
    GuiNotificationPanelClear(&s->notifPanel);
    Free(&s->server);
    Free(&s->user);
    Clear(s);
    s->load = ++gLoads; /* what is still on its way belongs to no one now */
    s->shown = 0;
    // Replies still on their way are dropped before they reach the code that ends the busy state,
    // so the count is reset here. Otherwise a reused screen would start with the old requests
    // still counted.
    s->busy = 0;
    XtPopdown(s->shell);
}

void CloseCB(Widget, XtPointer client, XtPointer) {
    if (GuiUserPropsScreenT* s = PropsScreen(static_cast<int32_t>(reinterpret_cast<intptr_t>(client))))
        Close(s);
}

void RaiseCB(Widget w, XtPointer client, XtPointer) {
    GuiUserPropsScreenT* s = PropsScreen(static_cast<int32_t>(reinterpret_cast<intptr_t>(client)));
    if (s == nullptr)
        return;
    Widget* m = MainForm(s);
    // Main form slots 9, 10, 11 and 12 raise tabs 1, 2, 3 and 4; the last is the fallback. Tabs
    // are numbered from 1.
    int32_t tab = w == m[9] ? 1 : w == m[10] ? 2 : w == m[11] ? 3 : 4;
    GuiSelectTab(s->tabs, tab);
}

GuiUserPropsScreenT* OfToggle(XtPointer client) {
    return PropsScreen(static_cast<int32_t>(reinterpret_cast<intptr_t>(client)));
}

// Gives the loaded memberships, or null when there is no screen or nothing of that kind has
// arrived. A toggle used before then has nowhere to write.
AudUserMembershipsO* Memberships(GuiUserPropsScreenT* s) {
    return s != nullptr && ObjCheckType(s->memberships, AUD_USER_MEMBERSHIPS_MAGIC)
               ? static_cast<AudUserMembershipsO*>(s->memberships)
               : nullptr;
}

AudUserPrivilegesO* Privileges(GuiUserPropsScreenT* s) {
    return s != nullptr && ObjCheckType(s->privileges, AUD_USER_PRIVILEGES_MAGIC)
               ? static_cast<AudUserPrivilegesO*>(s->privileges)
               : nullptr;
}

void FlagCB(Widget w, XtPointer client, XtPointer) {
    GuiUserPropsScreenT* s = OfToggle(client);
    int32_t set = XmToggleButtonGetState(w) ? 1 : 0;
    // A toggle switched before the load finished is not recorded, and FillMemberships or
    // FillPrivileges later sets it to the value that arrived.
    if (AudUserMembershipsO* m = Memberships(s)) {
        if (w == s->groups[9])
            m->allClientGroups = set;
        else if (w == s->groups[22])
            m->allMediaGroups = set;
        else if (w == s->groups[10])
            m->localAccessOnly = set;
    }
    if (AudUserPrivilegesO* p = Privileges(s); p != nullptr && w == s->privs[3])
        p->allPrivileges = set;
}

/* QuotaCB - the Infinite and Up to toggles: the quota is limited and its input usable, or not */
void QuotaCB(Widget w, XtPointer client, XtPointer) {
    GuiUserPropsScreenT* s = OfToggle(client);
    AudUserPrivilegesO* p = Privileges(s);
    if (s == nullptr)
        return;
    bool media = w == s->privs[16] || w == s->privs[17];
    bool infinite = w == s->privs[16] || w == s->privs[27];
    if (p != nullptr)
        (media ? p->infiniteMedia : p->infiniteJobs) = infinite ? 1 : 0;
    // Slots 20 to 22 are the media quota's input and slots 31 to 33 the job quota's, the same
    // widgets that Setup gives to GuiManageNumInput.
    XtSetSensitive(media ? s->privs[20] : s->privs[31], infinite ? False : True);
    XtSetSensitive(media ? s->privs[21] : s->privs[32], infinite ? False : True);
    XtSetSensitive(media ? s->privs[22] : s->privs[33], infinite ? False : True);
}

// The data is the record itself, not its index as in the Xt callbacks. A value that arrives while
// no privileges are loaded is ignored.
void MediaQuotaCB(int32_t* value, void* data) {
    if (AudUserPrivilegesO* p = Privileges(static_cast<GuiUserPropsScreenT*>(data)))
        p->mediaQuota = *value;
}

void JobQuotaCB(int32_t* value, void* data) {
    if (AudUserPrivilegesO* p = Privileges(static_cast<GuiUserPropsScreenT*>(data)))
        p->jobQuota = *value;
}

/* Selected - the selected rows of a list: their positions and texts, in list order */
struct Selected {
    // The three vectors run in parallel: entry i of each describes the same selected row.
    // Positions count from 1, as Motif list positions do.
    std::vector<int> positions;
    std::vector<std::string> texts;
    // These strings are not copies, so they must not be freed here, and they can be used just as
    // long as the rows stay in the list. The texts are copies and outlive the rows.
    std::vector<XmString> items; /* the list's own */
};

Selected SelectionOf(GuiXList* list) {
    Selected out;
    Widget w = list != nullptr && list->listWidget != nullptr ? *list->listWidget : nullptr;
    int* positions = nullptr;
    int count = 0;
    // Motif returns False when nothing is selected and allocates no position array then, so the
    // early return has nothing to free. Otherwise the array belongs to the caller and is freed
    // after the loop.
    if (w == nullptr || !XmListGetSelectedPos(w, &positions, &count))
        return out;
    XmStringTable items = nullptr;
    int itemCount = 0;
    XtVaGetValues(w, XmNitems, &items, XmNitemCount, &itemCount, nullptr);
    for (int i = 0; i < count; i++) {
        // Guards the array access below: position 3 is items[2], and a position outside 1 to
        // itemCount has no item.
        if (positions[i] < 1 || positions[i] > itemCount)
            continue;
        char* text = static_cast<char*>(XmStringUnparse(items[positions[i] - 1], nullptr, XmCHARSET_TEXT,
                                                        XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        out.positions.push_back(positions[i]);
        out.texts.emplace_back(text != nullptr ? text : "");
        out.items.push_back(items[positions[i] - 1]);
        XtFree(text);
    }
    XtFree(reinterpret_cast<char*>(positions));
    return out;
}

void Move(GuiXList* from, GuiXList* to, Selected& rows) {
    GuiXListMoveSelected(from, to, rows.items.data(), rows.positions.data(),
                         static_cast<int32_t>(rows.items.size()), 1);
}

/* GroupId - a client group row's id, from its attachment */
bool GroupId(GuiXList* list, int position, int32_t* gid) {
    ObjDataFieldO* field = nullptr;
    // The attachment returned here is this function's to release. Its size is checked against the
    // id's, and the id is copied out before the release.
    if (!GuiXListGetData(&field, list, position) || field == nullptr)
        return false;
    bool ok = field->size == static_cast<int32_t>(sizeof *gid) && field->data != nullptr;
    if (ok)
        std::memcpy(gid, field->data, sizeof *gid);
    ObjRelease(&field);
    return ok;
}

// Makes sure that the field holds a list so that entries can be added to it. An object of another
// kind is let go and replaced by a new empty list; an existing list is returned as it is.
ListO* ListOf(void** field) {
    if (AsList(*field) == nullptr) {
        Drop(field);
        *field = ListNewFromPool(0, MemGetDefaultPoolId());
    }
    return AsList(*field);
}

/* MembershipCB - the four arrows of the Group Memberships tab */
void MembershipCB(Widget w, XtPointer data, XtPointer) {
    GuiUserPropsScreenT* s = PropsScreen(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
    AudUserMembershipsO* m = s != nullptr && ObjCheckType(s->memberships, AUD_USER_MEMBERSHIPS_MAGIC)
                                 ? static_cast<AudUserMembershipsO*>(s->memberships)
                                 : nullptr;
    if (m == nullptr)
        return;
    // Slots 11 and 12 add and remove client groups, 23 and 24 media groups. Slot 24, for example,
    // gives client false and add false, so the rows go from mediaMember to mediaOther.
    bool client = w == s->groups[11] || w == s->groups[12];
    bool add = w == s->groups[11] || w == s->groups[23];
    GuiXList* from =
        client ? (add ? s->clientOther : s->clientMember) : (add ? s->mediaOther : s->mediaMember);
    GuiXList* to = client ? (add ? s->clientMember : s->clientOther) : (add ? s->mediaMember : s->mediaOther);
    ModuleTrace(1, 0, TRACE_LIBNORMAL,
                client ? (add ? "Adding a client group membership" : "Removing a client group membership")
                       : (add ? "Adding a media group membership" : "Removing a media group membership"));
    Selected rows = SelectionOf(from);
    if (rows.positions.empty()) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No selections made");
        return;
    }
    for (size_t i = 0; i < rows.positions.size(); i++) {
        if (client) {
            int32_t gid = 0;
            // The id comes from the row's attachment, because the row itself shows just the name.
            // The rows still have to be in the giving list here, since they are looked up there by
            // position.
            if (!GroupId(from, rows.positions[i], &gid)) {
                ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to get List attachment");
                return;
            }
            ListO* list = ListOf(&m->clientGroups);
            if (add) {
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "adding client group %s, GID, %ld", rows.texts[i].c_str(),
                            static_cast<long>(gid));
                AudClientGroupMembershipO* g = nullptr;
                if (!ObjCreate(&g, AudClientGroupMembershipO, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC,
                               AUD_CLIENTGROUP_MEMBERSHIP_FORMAT, MemGetDefaultPoolId()))
                    return;
                g->name = Copy(rows.texts[i].c_str());
                g->gid = gid;
                ListPushLastItem(list, &g);
            } else {
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "removing client group GID %ld", static_cast<long>(gid));
                // The whole list is searched, so duplicate entries with the same id go too. The
                // comparison is by id and not by the name shown.
                for (ListNodeO* at = list->first; at != nullptr;) {
                    ListNodeO* next = at->next;
                    if (ObjCheckType(at->item, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC) &&
                        static_cast<AudClientGroupMembershipO*>(at->item)->gid == gid)
                        ListRemoveItem(at);
                    at = next;
                }
            }
        } else {
            ListO* list = ListOf(&m->mediaGroups);
            if (add) {
                ObjStringO* name = ObjStringNew(rows.texts[i].c_str());
                ListPushLastItem(list, &name);
            } else {
                /* A media group leaves by its exact name. */
                for (ListNodeO* at = list->first; at != nullptr;) {
                    ListNodeO* next = at->next;
                    if (ObjCheckType(at->item, OBJ_STRING_MAGIC) &&
                        rows.texts[i] == Str(ObjGetString(at->item)))
                        ListRemoveItem(at);
                    at = next;
                }
            }
        }
    }
    // The rows move last. The positions used for the attachments and the strings in rows.items
    // refer to the giving list as it was when the selection was read.
    Move(from, to, rows);
}

/* PrivilegeCB - grants the selected denied privileges, or denies the selected granted ones */
void PrivilegeCB(Widget w, XtPointer client, XtPointer) {
    GuiUserPropsScreenT* s = PropsScreen(static_cast<int32_t>(reinterpret_cast<intptr_t>(client)));
    AudUserPrivilegesO* p = s != nullptr && ObjCheckType(s->privileges, AUD_USER_PRIVILEGES_MAGIC)
                                ? static_cast<AudUserPrivilegesO*>(s->privileges)
                                : nullptr;
    // Both sides are needed: the user's own privileges and the denied list they are exchanged
    // with. Until both have arrived the arrows do nothing.
    if (p == nullptr || s->denied == nullptr)
        return;
    bool grant = w == s->privs[10];
    Selected rows = SelectionOf(grant ? s->deniedList : s->grantedList);
    if (rows.positions.empty())
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "ordering privilege lists");
    ListO* granted = ListOf(&p->privileges);
    ListO* from = grant ? s->denied : granted;
    ListO* to = grant ? granted : s->denied;
    // The texts are copies, so the search does not depend on the rows, which Refill deletes and
    // rebuilds at the end. If two privileges share a description and one such row is selected, one
    // of them moves.
    for (const std::string& text : rows.texts) {
        /* The first privilege of that text still on the giving side, for each selection. */
        for (ListNodeO* at = from->first; at != nullptr; at = at->next) {
            auto* spec = static_cast<AudPrivilegeSpecO*>(at->item);
            if (text == Str(spec->description)) {
                // The privilege joins the receiving list while the giving list still holds it.
                // Removing it first could let go of the last reference before it was added.
                ListAddLastItem(to, spec);
                ListRemoveItem(at);
                break;
            }
        }
    }
    // Moved privileges were put at the end, so both lists are sorted again before Refill shows
    // them.
    Sort(s->denied);
    Sort(granted);
    Refill(s);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Add '%ld' new privileges", static_cast<long>(rows.texts.size()));
}

/* PresetCB - Load Preset and Save Preset ask the auditor for the presets' names */
void PresetCB(Widget w, XtPointer data, XtPointer) {
    GuiUserPropsScreenT* s = PropsScreen(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Invalid screen when loading preset");
        return;
    }
    // Slot 36 asks in order to save and slot 35 in order to load. The answer brings the flag back,
    // and ShowPresets stores it as presetMode for the time when OK is pressed.
    int32_t save = w == s->privs[36] ? 1 : 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, save ? "Saving preset privileges" : "Loading preset privileges");
    if (!s->privilegesLoaded) {
        /* Neither a preset of privileges never loaded, nor one applied over them. */
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "The privileges of the user shown did not load");
        return;
    }
    AudGetPrivPresetsRequestO* body = nullptr;
    if (!ObjCreate(&body, AudGetPrivPresetsRequestO, AUD_GET_PRIV_PRESETS_REQUEST_MAGIC,
                   AUD_GET_PRIV_PRESETS_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    body->flag = save;
    Send(s, AUD_GET_PRIV_PRESETS_REQUEST_MSG, body, "failed to get privilege presets");
    ObjRelease(&body);
}

/* PresetChosenCB - the selection dialog's OK: the preset saved from, or loaded into, the tab */
void PresetChosenCB(Widget dialog, XtPointer data, XtPointer) {
    GuiUserPropsScreenT* s = PropsScreen(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
    auto* p = s != nullptr && ObjCheckType(s->privileges, AUD_USER_PRIVILEGES_MAGIC)
                  ? static_cast<AudUserPrivilegesO*>(s->privileges)
                  : nullptr;
    if (p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got null screen selecting preset");
        return;
    }
    XmString value = nullptr;
    // The text resource is returned as a copy, which is why it is freed here once it has been
    // converted. The name may be typed or picked from the list; an empty one sends nothing.
    XtVaGetValues(dialog, XmNtextString, &value, nullptr);
    char* text = value != nullptr
                     ? static_cast<char*>(XmStringUnparse(value, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                          nullptr, 0, XmOUTPUT_ALL))
                     : nullptr;
    XmStringFree(value);
    std::string name = text != nullptr ? text : "";
    XtFree(text);
    if (name.empty())
        return;
    if (s->presetMode == 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending save request to auditor");
        AudSavePrivPresetRequestO* body = nullptr;
        if (!ObjCreate(&body, AudSavePrivPresetRequestO, AUD_SAVE_PRIV_PRESET_REQUEST_MAGIC,
                       AUD_SAVE_PRIV_PRESET_REQUEST_FORMAT, MemGetDefaultPoolId()))
            return;
        body->name = Copy(name.c_str());
        // The preset holds the list of granted privileges alone. The flags and quotas are not part
        // of it, which matches what ApplyPreset replaces on loading.
        if (ObjIncRefCount(p->privileges))
            body->privileges = p->privileges;
        Send(s, AUD_SAVE_PRIV_PRESET_REQUEST_MSG, body, "failed to save privilege preset");
        ObjRelease(&body);
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending load request to auditor");
        AudLoadPrivPresetRequestO* body = nullptr;
        if (!ObjCreate(&body, AudLoadPrivPresetRequestO, AUD_LOAD_PRIV_PRESET_REQUEST_MAGIC,
                       AUD_LOAD_PRIV_PRESET_REQUEST_FORMAT, MemGetDefaultPoolId()))
            return;
        body->name = Copy(name.c_str());
        Send(s, AUD_LOAD_PRIV_PRESET_REQUEST_MSG, body, "failed to load privilege preset");
        ObjRelease(&body);
    }
}

/* ShowPresets - the presets' names in a new selection dialog over the shell */
void ShowPresets(GuiUserPropsScreenT* s, AudGetPrivPresetsResponseO* r) {
    s->presetMode = r->flag ? 1 : 0;
    std::vector<XmString> names;
    // The names come out of the reply as new compound strings, which this function has to free.
    // Entries that are not strings are left out.
    for (ListNodeO* at = AsList(r->names) != nullptr ? AsList(r->names)->first : nullptr; at != nullptr;
         at = at->next) {
        if (!ObjCheckType(at->item, OBJ_STRING_MAGIC)) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Expecting string got something else");
            continue;
        }
        names.push_back(XmStringCreateLocalized(ObjGetString(at->item)));
    }
    const char* title = LocaleGetStaticString("Select Preset", 4485);
    XmString dialogTitle = XmStringCreateLocalized(const_cast<char*>(title));
    Arg args[3];
    XtSetArg(args[0], XmNdialogTitle, dialogTitle);
    XtSetArg(args[1], XmNlistItems, names.data());
    XtSetArg(args[2], XmNlistItemCount, static_cast<int>(names.size()));
    Widget dialog = XmCreateSelectionDialog(s->shell, const_cast<char*>(title), args, 3);
    // The dialog made its own copies of the title and the names when it was created, so these can
    // go now. The vector keeps its length after its strings are freed, and the test for an empty
    // list below relies on that.
    XmStringFree(dialogTitle);
    for (XmString name : names)
        XmStringFree(name);
    Pixel white = XWhitePixel(XtDisplay(s->shell), DefaultScreen(XtDisplay(s->shell)));
    XtVaSetValues(XmSelectionBoxGetChild(dialog, XmDIALOG_TEXT), XmNbackground, white, nullptr);
    XtVaSetValues(XmSelectionBoxGetChild(dialog, XmDIALOG_LIST), XmNbackground, white, nullptr);
    XtSetSensitive(XmSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON), False);
    XtSetSensitive(XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON), False);
    // With no preset to load, OK is greyed and gets no callback. Saving stays possible with an
    // empty list because a new name can be typed.
    if (s->presetMode == 0 && names.empty())
        XtSetSensitive(XmSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON), False);
    else
        XtAddCallback(dialog, XmNokCallback, PresetChosenCB,
                      reinterpret_cast<XtPointer>(static_cast<intptr_t>(s->index)));
    XtManageChild(dialog);
}

/* ApplyPreset - the preset's privileges granted, every other one denied; flags and quotas kept */
void ApplyPreset(GuiUserPropsScreenT* s, void* privileges) {
    auto* p = static_cast<AudUserPrivilegesO*>(s->privileges);
    // Needs loaded privileges, which the caller checks through privilegesLoaded. Only the list
    // inside the object is exchanged; the rest of the object stays as edited.
    Take(&p->privileges, privileges);
    void* copy = nullptr;
    // The denied list is rebuilt from a duplicate of the complete list, because the loop below
    // removes entries from it. Working on allPrivileges itself would leave it short for the next
    // preset. With A, B and C known and B in the preset, A and C end up denied.
    Drop(&s->denied);
    if (s->allPrivileges != nullptr && ObjDuplicate(&copy, s->allPrivileges))
        s->denied = static_cast<ListO*>(copy);
    ListO* granted = ListOf(&p->privileges);
    Sort(s->denied);
    Sort(granted);
    for (ListNodeO* g = granted->first; g != nullptr; g = g->next)
        for (ListNodeO* d = s->denied != nullptr ? s->denied->first : nullptr; d != nullptr;) {
            ListNodeO* next = d->next;
            if (std::strcmp(Str(static_cast<AudPrivilegeSpecO*>(g->item)->name),
                            Str(static_cast<AudPrivilegeSpecO*>(d->item)->name)) == 0)
                ListRemoveItem(d);
            d = next;
        }
    Refill(s);
}

/* ShowServer - "Server Selection: " and the server of the user shown */
void ShowServer(GuiUserPropsScreenT* s) {
    std::string label = std::string(LocaleGetStaticString("Server Selection: ", 4459)) + Str(s->server);
    XmString text = XmStringCreateLocalized(const_cast<char*>(label.c_str()));
    XtVaSetValues(MainForm(s)[26], XmNlabelString, text, nullptr);
    XmStringFree(text);
}

// Builds the pages and connects the widgets, once per record. The screen's index must already be
// set, since the callbacks carry it, and the lists can be made only afterwards from the pages
// created here.
void Setup(GuiUserPropsScreenT* s) {
    Widget* m = MainForm(s);
    const char* titles[] = {
        LocaleGetStaticString("User Details", 4469), LocaleGetStaticString("Group Memberships", 4470),
        LocaleGetStaticString("Privileges", 4471), LocaleGetStaticString("Notification Profile", 4472)};
    s->tabs = GuiCreateTabs(m[24], 4, titles);
    s->details = create_UPTU_userDetailsForm(GuiGetTabForm(s->tabs, 1));
    s->groups = create_UPTG_groupMembershipFormX(GuiGetTabForm(s->tabs, 2));
    s->privs = create_UPTP_privilegesForm(GuiGetTabForm(s->tabs, 3));
    s->notify = create_UPTN_notifProfileForm(GuiGetTabForm(s->tabs, 4));
    for (Widget* page : {s->details, s->groups, s->privs, s->notify})
        XtManageChild(page[0]);
    GuiSetLogoPixmap(m[1]);
    GuiRegisterTimeWidget(m[23]);
    ShowServer(s);
    for (Widget menu : {m[4], m[8], m[14]})
        GuiAddTipControl(menu, m[18], m[19]);
    const struct {
        int slot;
        int number;
        const char* text;
    } tips[] = {{6, 4460, "Close the current screen"},       {5, 4461, "Save User details"},
                {9, 4462, "Raise User Details Tab"},         {10, 4463, "Raise Group Membership Tab"},
                {11, 4464, "Raise User Privileges Tab"},     {12, 4465, "Raise Notification Profile Tab"},
                {15, 4466, "View help on the current page"}, {16, 4467, "View help contents"}};
    for (const auto& t : tips)
        GuiAddMenuTip(m[t.slot], LocaleGetStaticString(t.text, t.number));
    GuiAddTip(m[25], LocaleGetStaticString("Save User", 4468));
    // The callbacks get the index packed into the pointer argument. The handlers unpack it with
    // the reverse casts and look the record up in the holder.
    XtPointer me = reinterpret_cast<XtPointer>(static_cast<intptr_t>(s->index));
    XtAddCallback(m[6], XmNactivateCallback, CloseCB, me);
    // Closing through the window manager runs the same callback as the menu entry, so the loaded
    // data is let go and the screen is marked for reuse in both cases.
    Atom del = XmInternAtom(XtDisplay(s->shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(s->shell, del, CloseCB, me);
    XtAddCallback(m[5], XmNactivateCallback, SaveCB, me);
    XtAddCallback(m[25], XmNactivateCallback, SaveCB, me);
    for (int slot : {9, 10, 11, 12})
        XtAddCallback(m[slot], XmNactivateCallback, RaiseCB, me);
    for (Widget toggle : {s->groups[9], s->groups[10], s->groups[22], s->privs[3]})
        XtAddCallback(toggle, XmNvalueChangedCallback, FlagCB, me);
    for (int slot : {16, 17, 27, 28})
        XtAddCallback(s->privs[slot], XmNvalueChangedCallback, QuotaCB, me);
    for (int slot : {11, 12, 23, 24})
        XtAddCallback(s->groups[slot], XmNactivateCallback, MembershipCB, me);
    for (int slot : {10, 11})
        XtAddCallback(s->privs[slot], XmNactivateCallback, PrivilegeCB, me);
    for (int slot : {35, 36})
        XtAddCallback(s->privs[slot], XmNactivateCallback, PresetCB, me);
    s->mediaQuota = GuiManageNumInput(s->privs[20], s->privs[21], s->privs[22], 32767, 0, 10, 0, 0);
    s->jobQuota = GuiManageNumInput(s->privs[31], s->privs[32], s->privs[33], 999, 0, 10, 0, 0);
    GuiAddNumInputCallback(s->mediaQuota, MediaQuotaCB, s);
    GuiAddNumInputCallback(s->jobQuota, JobQuotaCB, s);
}

// Needs the pages that Setup creates. Creation stops at the first list that fails, and the opening
// then returns -1.
bool MakeLists(GuiUserPropsScreenT* s) {
    return GuiXListCreate(&s->clientMember, &s->groups[6]) &&
           GuiXListCreate(&s->clientOther, &s->groups[8]) &&
           GuiXListCreate(&s->mediaMember, &s->groups[21]) &&
           GuiXListCreate(&s->mediaOther, &s->groups[19]) && GuiXListCreate(&s->grantedList, &s->privs[5]) &&
           GuiXListCreate(&s->deniedList, &s->privs[7]);
}

/* NotifSaved - the notification panel's word on the profile it saved */
void NotifSaved(int32_t index, int32_t saved) {
    GuiUserPropsScreenT* s = PropsScreen(index);
    // A word from the panel while no save is outstanding is ignored, so it cannot disturb the
    // count.
    if (s != nullptr && s->savesOut > 0)
        Saved(s, saved != 0);
}

/* Notifications - a new notification panel of the user shown, loading */
void Notifications(GuiUserPropsScreenT* s) {
    // The previous panel goes first, as a panel is made for one user and server. The uid object is
    // released after the creation call, which was its one use here.
    GuiNotificationPanelClear(&s->notifPanel);
    ObjIntegerO* uid = ObjIntegerNew(s->uid);
    s->notifPanel =
        GuiNotificationPanelCreate(s->notify[0], s->index, s->server, &s->shell, &s->busy, 1, s->user, uid);
    ObjRelease(&uid);
    if (s->notifPanel == nullptr)
        return;
    // The hook is set before loading starts, so it is in place before Save can use the panel,
    // which requires the panel to be loaded.
    s->notifPanel->saved = NotifSaved;
    GuiNotificationPanelLoad(s->notifPanel);
}

/* Stale - a reply of another load than the one the screen shows */
bool Stale(GuiUserPropsScreenT* s, GuiAsyncRequestO* request) {
    // A reply without a request or without a load number counts as stale too. The number is
    // compared with the screen's current one, which Load and Close change.
    return request == nullptr || !ObjCheckType(request->context2, OBJ_INTEGER_MAGIC) ||
           ObjGetInteger(request->context2) != s->load;
}

} // namespace

extern "C" {

/* GuiInitUserPropertiesMgmnt - the holder of the screens and their parent */
void GuiInitUserPropertiesMgmnt(Widget parent) {
    if (!newScreenHolder(&gHolder, GUI_USER_PROPS_SCREENS)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create screenholder in GuiInitUserPropertiesMgmnt");
        return;
    }
    gHolderMade = true;
    gParent = parent;
}

/* GuiOpenUserPropertiesScreen - a screen for a user, reusing a closed one; its index or -1 */
int32_t GuiOpenUserPropertiesScreen(const char* server, const char* user, int32_t uid, int32_t popup) {
    if (!gHolderMade)
        return -1;
    GuiUserPropsScreenT* s = nullptr;
    for (int32_t i = 0; i < getScreenHolderCount(&gHolder); i++) {
        auto* held = static_cast<GuiUserPropsScreenT*>(getScreenFromHolder(&gHolder, i));
        // A record that is not shown is free to be taken over. The first such one is used before a
        // new one is created, so widgets are built again only when the held screens are all in
        // use.
        if (held != nullptr && held->shown != 1) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Found popped down user properties screen");
            s = held;
            break;
        }
    }
    if (s != nullptr) {
        Free(&s->server);
        Free(&s->user);
        s->server = Copy(server);
        s->user = Copy(user);
        s->uid = uid;
        /* A screen reused for another server names that one. */
        ShowServer(s);
        // The new server, user and uid are in place by now, as Load builds its requests from them.
        // It also clears what the previous user left in the tabs.
        Load(s);
        GuiSelectTab(s->tabs, 1);
    } else if (roomInScreenHolder(&gHolder)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Creating user properties screen");
        s = static_cast<GuiUserPropsScreenT*>(
            MemAllocateFromPool(static_cast<int64_t>(sizeof(GuiUserPropsScreenT)), MemGetDefaultPoolId()));
        if (s == nullptr) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Memory allocation failed in GuiInitUserPropertiesMgmnt");
            return -1;
        }
        // Later steps rely on the zeros: the first Load drops the object fields, and Notifications
        // clears the panel pointer, before anything has been stored in them.
        std::memset(s, 0, sizeof *s);
        s->widgets = create_UP_userPropsShell(gParent);
        s->shell = s->widgets[0];
        s->server = Copy(server);
        s->user = Copy(user);
        s->uid = uid;
        // The count before adding is the position the new record will have: with two screens held,
        // 0 and 1, this one gets 2. It is set before Setup, which hands it to the callbacks.
        s->index = getScreenHolderCount(&gHolder);
        addScreenToHolder(&gHolder, s);
        Setup(s);
        if (!MakeLists(s)) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create list managers for user memberships screen");
            return -1;
        }
        Load(s);
        GuiRegisterSizePosition(s->shell);
    } else {
        XBell(XtDisplay(gParent), 100);
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, gParent,
                            LocaleGetStaticString("Too many User Properties screens open", 4458), nullptr);
        return -1;
    }
    // Runs for new and reused screens alike, since Close cleared the panel. It needs the tab page
    // that Setup made and the user and server stored above.
    Notifications(s);
    GuiSetLogonLabel(MainForm(s)[21], GuiGetLogonUserName());
    // Without popup the screen is loaded but stays hidden and is not marked as shown, so a later
    // opening may take the same record for another user.
    if (popup) {
        s->shown = 1;
        XtPopup(s->shell, XtGrabNone);
    }
    return s->index;
}

/* GuiCloseAllUserPropertiesScreens - every shown screen closed */
void GuiCloseAllUserPropertiesScreens(void) {
    // The test of gHolderMade is part of the loop condition, so the holder's count is not read
    // when initialization has not succeeded.
    for (int32_t i = 0; gHolderMade && i < getScreenHolderCount(&gHolder); i++)
        if (GuiUserPropsScreenT* s = PropsScreen(i); s != nullptr && s->shown)
            Close(s);
}

/* GuiUserPropertiesProcessResults - the replies of every request of the screens */
void GuiUserPropertiesProcessResults(GuiAsyncReturnO* reply) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "In GuiUserPropertiesProcessResults");
    if (reply == nullptr || reply->request == nullptr)
        return;
    GuiUserPropsScreenT* s = ObjCheckType(reply->request->context, OBJ_INTEGER_MAGIC)
                                 ? PropsScreen(ObjGetInteger(reply->request->context))
                                 : nullptr;
    // Asked before the checks below, so replies that are then dropped still pass through it. Its
    // answer decides at the end whether the window stops being busy.
    int32_t final = GuiCheckFinalReply(reply->type, reply->jobNumber);
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a %s message in user access screen, screenNumber %d",
                MsgNameWithBuffer(reply->type, name, sizeof name), s != nullptr ? s->index : -1);
    if (s == nullptr)
        return;
    if (Stale(s, reply->request)) {
        /* The screen was closed or shows another user since: nothing of this reply is its. */
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Reply of an earlier load of the screen dropped");
        return;
    }
    auto* got = static_cast<AudAdminGetResponseO*>(reply->body);
    bool ok = got != nullptr && got->success != 0;
    const char* failure = nullptr;
    // Declared outside the switch because failure may point into it, and that pointer is read
    // after the switch has ended.
    std::string refusal;
    switch (reply->type) {
    case AUD_GET_USER_DETAILS_RESPONSE_MSG:
        if (ok && ObjCheckType(got->object, AUD_USER_DETAILS_MAGIC)) {
            FillDetails(s, static_cast<AudUserDetailsO*>(got->object));
            s->detailsLoaded = 1;
        } else {
            failure = LocaleGetStaticString("Failed to get user details", 4473);
        }
        break;
    case AUD_SET_USER_DETAILS_RESPONSE_MSG:
        if (ok) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Successfully saved user details");
            GuiRefreshAllUserAccessScreens();
        } else {
            failure = LocaleGetStaticString("Failed to update user details", 4474);
        }
        Saved(s, ok);
        break;
    case AUD_GET_CLIENTGROUP_LIST_RESPONSE_MSG:
        if (ok && AsList(got->object) != nullptr) {
            // The list must be kept before the next request goes out, since FillMemberships needs
            // it when the memberships arrive. The chain goes on just on success, so a failed step
            // leaves the tab unloaded and Save refuses.
            Take(&s->clientGroups, got->object);
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending request for list of mediagroups");
            Send(s, AUD_GET_MEDIAGROUP_LIST_REQUEST_MSG, nullptr, "failed to get list of media groups");
        } else {
            failure = LocaleGetStaticString("Failed to get client group list", 4475);
        }
        break;
    case AUD_GET_MEDIAGROUP_LIST_RESPONSE_MSG:
        if (ok && AsList(got->object) != nullptr) {
            Take(&s->mediaGroups, got->object);
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending request for memberships of '%s' (%ld)", Str(s->user),
                        static_cast<long>(s->uid));
            SendUid(s, AUD_GET_USER_MEMBERSHIPS_REQUEST_MAGIC, AUD_GET_USER_MEMBERSHIPS_REQUEST_FORMAT,
                    AUD_GET_USER_MEMBERSHIPS_REQUEST_MSG, "failed to get user memberships");
        } else {
            failure = LocaleGetStaticString("Failed to get media group list", 4476);
        }
        break;
    case AUD_GET_USER_MEMBERSHIPS_RESPONSE_MSG: {
        auto* m = static_cast<AudGetUserMembershipsResponseO*>(reply->body);
        // Both group lists have to be there as well, because FillMemberships makes its rows from
        // them and uses the memberships only to choose the side.
        if (m != nullptr && m->success && ObjCheckType(m->memberships, AUD_USER_MEMBERSHIPS_MAGIC) &&
            s->clientGroups != nullptr && s->mediaGroups != nullptr) {
            Take(&s->memberships, m->memberships);
            FillMemberships(s);
            s->membershipsLoaded = 1;
        } else {
            failure = LocaleGetStaticString("Failed to get user memberships", 4477);
        }
        break;
    }
    case AUD_SET_USER_MEMBERSHIPS_RESPONSE_MSG:
    case AUD_SET_USER_PRIVILEGES_RESPONSE_MSG: {
        auto* result = static_cast<AudAdminResultO*>(reply->body);
        bool saved = result != nullptr && result->success != 0;
        if (saved) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL,
                        reply->type == AUD_SET_USER_MEMBERSHIPS_RESPONSE_MSG
                            ? "Successfully saved user memberships"
                            : "Successfully saved user privileges");
        } else {
            /* The auditor's own words. */
            refusal = result != nullptr && result->error != nullptr && *result->error != '\0'
                          ? result->error
                          : LocaleGetStaticString("Failed to save user", 4484);
            failure = refusal.c_str();
        }
        // Counts the answer whether good or bad. A refusal is shown after the switch and also
        // keeps "Saved User" from appearing for this save.
        Saved(s, saved);
        break;
    }
    case AUD_GET_PRIVILEGES_RESPONSE_MSG:
        if (ok && AsList(got->object) != nullptr) {
            // The complete list is duplicated before the original becomes the denied list, because
            // FillPrivileges takes the granted privileges out of that one. The duplicate stays
            // whole for ApplyPreset.
            Drop(&s->allPrivileges);
            void* copy = nullptr;
            if (ObjDuplicate(&copy, got->object))
                s->allPrivileges = static_cast<ListO*>(copy);
            Take(&s->denied, got->object);
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending request for user privileges");
            SendUid(s, AUD_GET_USER_PRIVILEGES_REQUEST_MAGIC, AUD_GET_USER_PRIVILEGES_REQUEST_FORMAT,
                    AUD_GET_USER_PRIVILEGES_REQUEST_MSG, "failed to get user privileges");
        } else {
            failure = LocaleGetStaticString("Failed to get privilege list", 4478);
        }
        break;
    case AUD_GET_USER_PRIVILEGES_RESPONSE_MSG:
        // The denied list is a condition because the granted privileges are taken out of it. It
        // comes from the previous step of the chain, which sent this request.
        if (ok && ObjCheckType(got->object, AUD_USER_PRIVILEGES_MAGIC) && s->denied != nullptr) {
            Take(&s->privileges, got->object);
            FillPrivileges(s);
            s->privilegesLoaded = 1;
        } else {
            failure = LocaleGetStaticString("Failed to get user privileges", 4479);
        }
        break;
    case AUD_GET_PRIV_PRESETS_RESPONSE_MSG:
        if (ObjCheckType(reply->body, AUD_GET_PRIV_PRESETS_RESPONSE_MAGIC))
            ShowPresets(s, static_cast<AudGetPrivPresetsResponseO*>(reply->body));
        else
            ModuleTrace(1, 0, TRACE_ALWAYS, "Got NULL presets response");
        break;
    case AUD_SAVE_PRIV_PRESET_RESPONSE_MSG:
        if (ObjCheckType(reply->body, AUD_SAVE_PRIV_PRESET_RESPONSE_MAGIC) &&
            static_cast<AudSavePrivPresetResponseO*>(reply->body)->success)
            GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, s->shell,
                                LocaleGetStaticString("Saved preset OK", 4480), &s->busy);
        else
            failure = LocaleGetStaticString("Failed to save preset", 4481);
        break;
    case AUD_LOAD_PRIV_PRESET_RESPONSE_MSG: {
        auto* r = ObjCheckType(reply->body, AUD_LOAD_PRIV_PRESET_RESPONSE_MAGIC)
                      ? static_cast<AudLoadPrivPresetResponseO*>(reply->body)
                      : nullptr;
        // ApplyPreset writes into the loaded privileges without checking them, so the check is
        // made here. A preset that was not found, or that holds no list, leaves the tab as it is.
        if (r != nullptr && r->found && AsList(r->privileges) != nullptr && s->privilegesLoaded)
            ApplyPreset(s, r->privileges);
        else
            failure = LocaleGetStaticString("Failed to load preset", 4482);
        break;
    }
    default:
        GuiHandlePluginReply(reply, s->shell, &s->busy);
        break;
    }
    // Shown after the switch so that the cases just name their text. Say adds the bell and traces
    // the message type with it.
    if (failure != nullptr)
        Say(s, failure, reply->type);
    // Comes last on purpose: a follow-up request sent in the switch has already marked the window
    // busy, so it stays busy from one step of a chain to the next. Replies that are not final
    // leave it busy.
    if (final)
        GuiUnbusyWindow(s->shell, &s->busy);
}

/* GuiUserPropertiesScreen - a screen's record, or null */
GuiUserPropsScreenT* GuiUserPropertiesScreen(int32_t index) {
    return PropsScreen(index);
}

} // extern "C"
