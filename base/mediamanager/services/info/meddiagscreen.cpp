/*
 * meddiagscreen - the diagnosis screens of one media request and of a job's requests. See
 * meddiagscreen.h.
 */
#include "meddiagscreen.h"

#include <string.h>

#include <string>
#include <vector>

#include "core/locale.h"
#include "core/log.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "mediadiagnose.h"
#include "mediamanager/medmedia.h"
#include "meddevsvc.h"
#include "medmethod.h"
#include "medqueue.h"
#include "medqueueops.h"
#include "medreqdetails.h"
#include "medsend.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "scheduler/schedgui.h"

// Builds and sends the screens that explain why queued media requests find no drive or media. Both
// action handlers check the privilege first, then the row the action came from, then search
// goMedMgrRequestQueue; a refused privilege, a wrong row or an empty search ends in a message
// screen. Requests that are found go through addRequest, which gathers reasons into a list and has
// MedMethodJoinReasons turn them into one text, and finish adds the button, logs the screen and
// replies. Item ids link these steps: each step hands on the id of the item the next one is placed
// below.
HV_TRACE_MODULE("MEDDIAGSCREEN")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

enum { LOG_INFORMATION = 32 };

// Appended as it stands, without a locale lookup. MedMethodJoinReasons measures it at run time, so
// its wording can change without touching the arithmetic there.
const char kTruncated[] = "\n\n<Further reasons truncated - see Halvoren Configurator>\n";

// Runs sides on the new position of an item and then drops the reference, so sides must not keep
// the pointer. When no position can be created, sides is not called and the item stays unplaced.
template <typename Sides> void place(PlgScreenO* screen, int32_t id, Sides sides) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        sides(at);
        ObjRelease(&at);
    }
}

/* characters - the characters of a UTF-8 text: every byte that does not continue one */
int64_t characters(const char* text) {
    int64_t n = 0;
    // The mask keeps the top two bits, and 10 marks a continuation byte. The two bytes C3 A9 of an
    // accented e count as one: C3 gives C0 and is counted, A9 gives 80 and is not.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        n += (*p & 0xC0) != 0x80;
    return n;
}

// The configured value is in thousands of characters, so 32 gives 32000. The product is formed in
// 64 bits and then clamped, so a setting of 3000000 becomes 2000000000 instead of overflowing the
// int32_t, and a negative one becomes 0.
int32_t reasonsLimit() {
    int64_t limit = int64_t(gtMedMgrConfig.reasonsLimit) * 1000;
    return limit < 0 ? 0 : limit > 2000000000 ? 2000000000 : int32_t(limit);
}

/* addRequest - the request's details, then its reasons box when it has reasons; the item the
 * next one goes below */
int32_t addRequest(PlgScreenO* screen, int32_t parent, MedMgrRequestO* request, int32_t restoreBox,
                   int32_t backupBox) {
    // The details item is the fallback result: each early return below hands it back, so the
    // caller still has something to place the next item under.
    int32_t details = MedMethodAddRequestDetails(screen, parent, request);
    place(screen, details, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    });
    // Requests in progress (2) or being validated (10) already have a candidate drive and media,
    // so they show their details without a diagnosis.
    if (request->status == 2 || request->status == 10)
        return details;
    int32_t limit = reasonsLimit();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Max chars: %ld", long(limit));
    hv::ScopedObject<ListO> reasons;
    reasons.p = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (reasons.p == nullptr)
        return details;
    int32_t boxLocale = 0;
    const char* boxText = "Reasons";
    // Restore and backup requests have a diagnosis of their own and their own locale id for the
    // box title. The other kinds end here with the details alone.
    if (request->kind == MEDMGR_RQ_RESTORE) {
        MedMgrDiagnoseRestoreRequest(reasons.p, request, 0);
        boxLocale = restoreBox;
    } else if (request->kind == MEDMGR_RQ_BACKUP) {
        MedMgrDiagnoseBackupRequest(reasons.p, request);
        boxLocale = backupBox;
    } else {
        return details;
    }
    // An empty list means that nothing was turned down, and an empty box would only puzzle the
    // reader.
    if (reasons.p->first == nullptr)
        return details;
    char* text = nullptr;
    MedMethodJoinReasons(&text, reasons.p, limit);
    // Stays -1 when the group box cannot be created; the return below uses that to fall back to
    // the details item.
    int32_t box = -1;
    if (PlgCreateGroupBox(screen, &box, parent, L(boxText, boxLocale))) {
        place(screen, box, [details](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, details, 10);
            PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
            PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
        });
        int32_t edit = -1;
        // The edit box gets the same limit the text was joined under. A null text, left by a
        // failed duplication, is shown as "(null)".
        if (PlgCreateEditBox(screen, &edit, box, limit, 60, 10, text != nullptr ? text : "(null)"))
            place(screen, edit, [](PositionO* at) {
                PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
                PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
                PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
                PlgSetPosition(at, PLG_SIDE_BOTTOM, PLG_ATTACH_PERCENT, 100, 0, 5);
            });
    }
    // The joined text was allocated for this call alone, so it is freed here whether or not a box
    // was made.
    MemFree(&text);
    return box >= 0 ? box : details;
}

/* finish - the OK button below the item, the log record with the screen, and the reply */
void finish(MsgMessageO* message, PlgScreenO* screen, int32_t above, int32_t okLocale) {
    // The button is placed relative to the item passed in as above, which is the last item of a
    // single request or the tab manager of several.
    int32_t ok = -1;
    if (PlgCreatePushButton(screen, &ok, 0, L("        OK        ", okLocale))) {
        place(screen, ok, [above](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, above, 15);
        });
        // The button is both arguments of the action, so pressing it closes the screen without a
        // message back to this module.
        PlgAddAction(screen, ok, ok, PLG_ACTION_CLOSE);
    }
    // The screen is the context of the log record, so it has to be complete, button included,
    // before this call.
    LogMessageWithContext(100548, LOG_INFORMATION, nullptr, screen, "%s", "Media request was diagnosed");
    MedSendReply(message, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen);
}

} // namespace

extern "C" {

// Returns 1 with a pool text the caller frees, or 0 with a null *out. A null or empty list still
// gives an empty text and 1.
int32_t MedMethodJoinReasons(char** out, ListO* reasons, int32_t limit) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    std::string text;
    text.reserve(1000);
    // The notice's 58 characters are set aside from the start, because once a reason has been
    // added there is no going back to make room for it.
    const int64_t reserve = characters(kTruncated);
    int64_t used = 0;
    for (ListNodeO* n = reasons != nullptr ? reasons->first : nullptr; n != nullptr; n = n->next) {
        // Items that are not strings, or have no text, are passed over and use up none of the
        // limit.
        const char* reason = ObjCheckType(n->item, OBJ_STRING_MAGIC) ? ObjGetString(n->item) : nullptr;
        if (reason == nullptr)
            continue;
        int64_t length = characters(reason);
        // With a limit of 1000 and 901 characters used, a reason of 42 gives 58 + 901 + 42 = 1001
        // and is dropped for the notice. The loop ends there, so a shorter reason further on is
        // not slipped in out of order. A limit of 0 leaves just the notice.
        if (reserve + used + length > limit) {
            text += kTruncated;
            break;
        }
        text += reason;
        text += '\n';
        // The extra 1 is the line feed added after the reason.
        used += length + 1;
    }
    *out = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

// Tests one queue node and appends its request to the list when the session matches. The session
// sought travels in list->cookie, which must be set before the first call. The result is 1 in
// every case, match or not, so it tells the caller nothing.
int32_t MedMethodCollectJobRequest(ListO* list, ListNodeO* node) {
    if (list == nullptr || node == nullptr || !ObjCheckType(node->item, MEDMGR_REQUEST_MAGIC) ||
        !ObjCheckType(list->cookie, OBJ_UNIQUE_MAGIC))
        return 1;
    auto* request = static_cast<MedMgrRequestO*>(node->item);
    if (!ObjCheckType(request->details, MEDMGR_MEDIA_REQUEST_MAGIC))
        return 1;
    UniqueT session;
    // The comparison wants a UniqueT, so the raw id bytes of the cookie object are copied into one
    // first.
    memcpy(session.bytes, static_cast<ObjUniqueO*>(list->cookie)->id, sizeof session.bytes);
    if (UniqueSameSessionInstance(&static_cast<MedMgrMediaRequestO*>(request->details)->sessionId,
                                  &session) == 1)
        ListAddLastItem(list, request);
    return 1;
}

// Diagnoses the one request whose id is the integer in object2 of the tree row. The checks run as
// a chain that sets at most one failure text, so a caller without the privilege learns nothing
// about the arguments or the queue.
void MedMethodDoActionDiagnoseRequest(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr)
        return;
    const char* title = L("Diagnose Media Request", 2238);
    auto* data = action != nullptr && ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)
                     ? static_cast<GuiTreeDataO*>(action->node)
                     : nullptr;
    MedMgrRequestO* request = nullptr;
    const char* failure = nullptr;
    if (MedDevSvcCheckPrivilege(message, "VIEW_MEDIA_REQUESTS") != 1) {
        failure = L("Permission denied", 2244);
    } else if (data == nullptr || !ObjCheckType(data->object2, OBJ_INTEGER_MAGIC)) {
        failure = L("Invalid arguments", 2243);
    } else {
        // The request pointer doubles as the stop condition, so the walk ends at the first match.
        // A request that left the queue after the tree was drawn ends in the "no longer present"
        // text.
        for (ListNodeO* n = goMedMgrRequestQueue != nullptr ? goMedMgrRequestQueue->first : nullptr;
             n != nullptr && request == nullptr; n = n->next)
            if (MedMethodRequestHasId(data->object2, n->item))
                request = static_cast<MedMgrRequestO*>(n->item);
        if (request == nullptr)
            failure = L("Media request no longer present", 2242);
    }
    if (failure != nullptr) {
        MedMethodSendMessageScreen(message, title, failure, nullptr);
        return;
    }
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, title);
    ObjIncRefCount(request); /* the selection run may not take it from under the screen */
    int32_t last = addRequest(screen.p, 0, request, 2240, 2239);
    // Gives back the reference taken above; addRequest has finished reading the request by now.
    ObjRelease(&request);
    finish(message, screen.p, last, 2241);
}

// Diagnoses every queued request that belongs to the session of the job row.
void MedMethodDoActionDiagnoseJobRequests(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr)
        return;
    const char* title = L("Diagnose Media Requests for Job", 2245);
    auto* row = action != nullptr && ObjCheckType(action->node, GUI_SCHED_ROW_MAGIC)
                    ? static_cast<GuiSchedRowO*>(action->node)
                    : nullptr;
    if (MedDevSvcCheckPrivilege(message, "VIEW_MEDIA_REQUESTS") != 1) {
        MedMethodSendMessageScreen(message, title, L("Permission denied", 2252), nullptr);
        return;
    }
    if (row == nullptr || !ObjCheckType(row->sessionId, OBJ_UNIQUE_MAGIC)) {
        MedMethodSendMessageScreen(message, title, L("Invalid arguments", 2251), nullptr);
        return;
    }
    hv::ScopedObject<ListO> requests;
    requests.p = ListNewFromPool(MEDMGR_REQUEST_MAGIC, MemGetDefaultPoolId());
    if (requests.p == nullptr)
        return;
    // The list cookie gets a reference of its own, so it does not lean on the one held by the row.
    ObjIncRefCount(row->sessionId);
    requests.p->cookie = row->sessionId;
    for (ListNodeO* n = goMedMgrRequestQueue != nullptr ? goMedMgrRequestQueue->first : nullptr; n != nullptr;
         n = n->next)
        MedMethodCollectJobRequest(requests.p, n);
    if (requests.p->first == nullptr) {
        MedMethodSendMessageScreen(message, title, L("No media requests for job", 2250), nullptr);
        return;
    }
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, title);
    int32_t last = -1;
    // A single request is put straight on the screen. With several, last is the tab manager, so
    // the OK button goes below all the tabs and the items returned by addRequest are not needed.
    if (requests.p->first->next == nullptr) {
        last = addRequest(screen.p, 0, static_cast<MedMgrRequestO*>(requests.p->first->item), 2248, 2247);
    } else {
        PlgCreateTabMgr(screen.p, &last, 0);
        place(screen.p, last, [](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
            PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
        });
        long number = 1;
        for (ListNodeO* n = requests.p->first; n != nullptr; n = n->next) {
            char tab[64];
            // Tabs are numbered from 1 in queue order. The translated pattern has to keep its %ld,
            // since number is a long.
            snprintf(tab, sizeof tab, L("Request %ld", 2246), number++);
            int32_t page = -1;
            if (PlgCreateTabPage(screen.p, &page, last, tab))
                addRequest(screen.p, page, static_cast<MedMgrRequestO*>(n->item), 2248, 2247);
        }
    }
    finish(message, screen.p, last, 2249);
}

} // extern "C"
