/*
 * NAME
 *      schedguireq - the GUI's requests of the job views: refresh by cookie, cut down to the
 *      clients the user may see, the cookie check, view columns and the filtered client list
 *
 * DESCRIPTION
 *      See schedgui.h. A tree sent to a GUI shares the view's row objects; what a restricted
 *      user gets is a new tree whose nodes hold references to the same row data: the rows of
 *      the user's clients, less those of a stored policy that also covers a client the user
 *      may not access. Every wait for the auditor is exclusive, at most 20 seconds, and no
 *      answer counts as a refusal.
 */
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedfiltereval.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedguiact.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedpoltree.h"

#include "schedobj.h"
#include "schedtext.h"

// Entry points here turn a GUI message into a reply, and the helpers in the unnamed namespace
// decide which rows go into it. An action request is routed by SchedGuiHandleDoAction; for a
// refresh it compares the client's cookie with the view's counter, asks the auditor for the
// allowed clients, has SchedGuiFilterView build or share a tree and sends that with the counter.
// AllowedClients and PolicyClients live for one such filtering, the second holding a reference to
// the first. The cookie check, the column query and the client list stand apart from that path.
// Objects are reference counted, so whatever is handed on gets its own reference.
HV_TRACE_MODULE("SCHEDGUI")

namespace {

using sched::create;

using sched::locale;

// A source address without a machine name is what counts as a channel; refresh tests this before
// it asks for the channel's authorisation.
bool onChannel(MsgMessageO* message) {
    return ObjCheckType(message->source, MSG_ADDRESS_MAGIC) && message->source->machineName == nullptr;
}

bool isReportView(int32_t method) {
    return method == SCHED_VIEW_REPORT_JOBS || method == SCHED_VIEW_REPORT_HISTORY ||
           method == SCHED_VIEW_REPORT_STATUS;
}

/* AllowedClients - the clients of an allowed-clients answer, looked up without regard to case
 * (as strcasecmp compares) in one step whatever their number: a refresh asks of every row */
class AllowedClients {
public:
    // Entries that are not strings or have no text are skipped, and a missing list gives an empty
    // set, so has() then refuses every client. The caller must have checked the answer's type
    // already.
    explicit AllowedClients(const AudAllowedClientsResponseO* allowed) {
        for (ListNodeO* n = allowed->clients != nullptr ? allowed->clients->first : nullptr; n != nullptr;
             n = n->next)
            if (ObjCheckType(n->item, OBJ_STRING_MAGIC) && static_cast<ObjStringO*>(n->item)->text != nullptr)
                names_.insert(folded(static_cast<ObjStringO*>(n->item)->text));
    }

    bool has(const char* client) const { return client != nullptr && names_.count(folded(client)) != 0; }

private:
    static std::string folded(const char* name) {
        std::string key = name;
        // The cast to unsigned char matters: tolower is undefined for negative values, which a
        // plain char above 127 can be.
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return key;
    }

    std::unordered_set<std::string> names_;
};

/* SchedGuiFindColumn - the position (from 1) of the column of the heading, compared without
 * regard to case; 0 when the list has none */
int32_t SchedGuiFindColumn(const ListO* columns, const char* heading) {
    int32_t at = 0;
    for (ListNodeO* n = columns != nullptr ? columns->first : nullptr; n != nullptr; n = n->next) {
        // The position is counted before the entry is checked, so an unusable entry still takes up
        // a number. With an invalid first entry and "Policy" second the answer is 2, which keeps
        // it in step with the cells of a row.
        ++at;
        auto* column = static_cast<GuiSchedColumnO*>(n->item);
        if (ObjCheckType(column, GUI_SCHED_COLUMN_MAGIC) && column->heading != nullptr &&
            strcasecmp(column->heading, heading) == 0)
            return at;
    }
    return 0;
}

/* PolicyClients - whether each stored policy named by the rows of one refresh covers only
 * clients the user may access. A policy is a whole that the user may see only when every
 * one of its clients is the user's, so its rows stay out even on the user's own clients;
 * each policy is read from the database once per refresh. */
class PolicyClients {
public:
    // The heading is looked up in the machine's language. When the view has no such column,
    // column_ is 0, policyOf finds nothing and rowAllowed lets each row through to the other
    // tests.
    PolicyClients(const AllowedClients& allowed, int32_t viewId)
        : allowed_(allowed), none_(locale("n/a", 3190)),
          column_(SchedGuiFindColumn(SchedGuiViewColumnList(viewId), locale("Policy", 3189).c_str())) {}

    /* rowAllowed - the row names no stored policy, or one whose clients are all allowed */
    bool rowAllowed(const GuiTreeDataO* data) {
        GuiSchedRowO* row = SchedGuiRowOf(const_cast<GuiTreeDataO*>(data));
        const char* policy = row != nullptr ? policyOf(row) : nullptr;
        // An empty cell and the localised "n/a" both mean that the row belongs to no policy, so
        // the database is not asked.
        if (policy == nullptr || *policy == '\0' || none_ == policy)
            return true;
        // Verdicts are kept under the lower-case name, so rows naming "Nightly" and "NIGHTLY"
        // share one database read; the read itself uses the spelling of the first row met.
        std::string key = policy;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        auto known = verdicts_.find(key);
        if (known == verdicts_.end())
            known = verdicts_.emplace(key, covered(policy)).first;
        return known->second;
    }

private:
    const char* policyOf(const GuiSchedRowO* row) const {
        int32_t at = 0;
        // Cells carry no heading, so the policy is found by counting: with column_ at 3 the third
        // cell is returned. A row with fewer cells gives null.
        for (ListNodeO* n = column_ > 0 && row->columns != nullptr ? row->columns->first : nullptr;
             n != nullptr; n = n->next)
            if (++at == column_)
                return ObjCheckType(n->item, OBJ_STRING_MAGIC) ? static_cast<ObjStringO*>(n->item)->text
                                                               : nullptr;
        return nullptr;
    }

    /* covered - a policy that is not stored leaves the row to be judged by its own client */
    bool covered(const char* name) const {
        void* found = nullptr;
        bool ok = true;
        if (SchedDbGetPolicy(&found, name) == 1 && ObjCheckType(found, SCHED_POLICY_MAGIC)) {
            ListO* clients = static_cast<SchedPolicyO*>(found)->clients;
            // The walk stops at the first client that is not allowed. An entry of another type
            // also fails the policy, while a stored policy with an empty client list passes.
            for (ListNodeO* n = clients != nullptr ? clients->first : nullptr; ok && n != nullptr;
                 n = n->next) {
                auto* client = static_cast<SchedPolicyClientO*>(n->item);
                ok = ObjCheckType(client, SCHED_POLICY_CLIENT_MAGIC) && allowed_.has(client->name);
            }
        }
        ObjRelease(&found);
        return ok;
    }

    // Held by reference, so the AllowedClients object must outlive this one; SchedGuiFilterView
    // declares it first for that reason.
    const AllowedClients& allowed_;
    std::string none_;
    int32_t column_;
    // The verdicts go with the object after one filtering, so a change to a policy's clients is
    // seen at the next refresh.
    std::map<std::string, bool> verdicts_;
};

/* refresh - actions 1 to 3: the view of the slot, when it changed since the cookie */
void refresh(MsgMessageO* message, SchedDoActionO* request, int32_t viewId) {
    ObjIntegerO* counter = SchedGuiViewCounter(viewId);
    int32_t current = counter != nullptr ? counter->value : 0;
    // A missing cookie, or one of another type, counts as 0, so a client without one gets the view
    // as soon as its counter is above 0.
    int32_t cookie = ObjCheckType(request->cookie, OBJ_INTEGER_MAGIC)
                         ? static_cast<ObjIntegerO*>(request->cookie)->value
                         : 0;
    ModuleTrace(39, 0, TRACE_NORMAL, "Refresh of view %ld (method %ld, action %ld): cookie %ld, view at %ld, %s",
                long(viewId), long(request->method), long(request->action), long(cookie), long(current),
                request->qualifier != nullptr ? "with a filter" : "no filter");
    // With the cookie at 7 and the view at 7 the reply has mode 0, the counter and no tree, and
    // the auditor is not troubled; with the view at 8 the refresh goes on. A view without a
    // counter stands at 0 and ends here for a cookie of 0.
    if (current <= cookie) {
        SchedGuiSendViewUpdate(message, 0, nullptr, counter);
        return;
    }
    if (!onChannel(message)) {
        ModuleTrace(40, 0, TRACE_NORMAL, "Can only update views via a channel");
        SchedGuiSendViewUpdate(message, 0, nullptr, nullptr);
        return;
    }
    void* authorisation = nullptr;
    if (SchedGetMsgChannelAuth(&authorisation, message) != 1) {
        ModuleTrace(41, 0, TRACE_NORMAL, "Failed to get channel authorisation");
        return;
    }
    auto* ask = create<AudAllowedClientsRequestO>(AUD_ALLOWED_CLIENTS_REQUEST_MAGIC,
                                                  AUD_ALLOWED_CLIENTS_REQUEST_FORMAT);
    void* body = nullptr;
    int32_t asked = 0;
    if (ask != nullptr) {
        // The request takes over the reference to the authorisation. Clearing the local pointer
        // keeps the release below from dropping it a second time; if the request could not be
        // created, that same release frees it.
        ask->cookie = authorisation;
        authorisation = nullptr;
        asked =
            SchedAskAuditor(&body, AUD_ALLOWED_CLIENTS_REQUEST_MSG, ask, AUD_ALLOWED_CLIENTS_RESPONSE_MSG);
    }
    ObjRelease(&ask);
    ObjRelease(&authorisation);
    auto* allowed = static_cast<AudAllowedClientsResponseO*>(body);
    // The type must be checked before any field of the answer is read. This branch also covers a
    // request that could not be created, since asked is then still 0.
    if (asked != 1 || !ObjCheckType(allowed, AUD_ALLOWED_CLIENTS_RESPONSE_MAGIC)) {
        ModuleTrace(42, 0, TRACE_NORMAL, "Auditor didn't respond to request in 20 sec");
        PlgSendErrorReply(message, locale("Auditor failed to response to request", 3161).c_str());
    } else if (allowed->success != 1) {
        ModuleTrace(43, 0, TRACE_NORMAL, "Auditor client list request failed");
        std::string text = "Error: '" + std::string(allowed->error != nullptr ? allowed->error : "") + "'";
        // The reply text is cut to 1023 characters. The opening "Error: '" takes 8 of them, so an
        // auditor error of 1100 characters keeps its first 1015 and loses the closing quote.
        PlgSendErrorReply(message, text.substr(0, 1023).c_str());
    } else {
        TreeO* tree = nullptr;
        // The result is not needed: on failure tree stays null and the update goes out in mode 3
        // without one. The reply takes its own reference, so the local one is released afterwards.
        SchedGuiFilterView(&tree, viewId, allowed, message, request->method);
        SchedGuiSendViewUpdate(message, 3, tree, counter);
        ObjRelease(&tree);
    }
    ObjRelease(&body);
}

} // namespace

extern "C" {

// Answers the message with a tree update; the callers here use mode 0 for no new tree and 3 for a
// refreshed view. Both tree and counter may be null and stay the caller's, since the reply adds
// its own references and gives them up when it is released. Returns 0 when the reply cannot be
// created, otherwise the result of the send.
int32_t SchedGuiSendViewUpdate(MsgMessageO* message, int32_t mode, TreeO* tree, ObjIntegerO* counter) {
    auto* reply = create<PluginUpdateTreeO>(PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT);
    if (reply == nullptr)
        return 0;
    reply->action = mode;
    if (tree != nullptr && ObjIncRefCount(tree) == 1)
        reply->tree = tree;
    if (counter != nullptr && ObjIncRefCount(counter) == 1)
        reply->node = counter;
    int32_t sent = MsgSendReply(message, PLUGIN_UPDATE_TREE_MSG, reply);
    ObjRelease(&reply);
    return sent;
}

// Gives in out the tree to send for a view, and returns 1 with a reference that the caller must
// release, or 0 with out null. When the answer allows all clients, or the method is a report view,
// SchedFilterJobTree does the work; otherwise a new tree is built row by row from the client,
// policy, row type and filter tests.
int32_t SchedGuiFilterView(TreeO** out, int32_t viewId, void* answer, MsgMessageO* message, int32_t method) {
    *out = nullptr;
    TreeO* view = SchedGuiViewTree(viewId);
    auto* allowed = static_cast<AudAllowedClientsResponseO*>(answer);
    if (view == nullptr || view->first == nullptr ||
        !ObjCheckType(allowed, AUD_ALLOWED_CLIENTS_RESPONSE_MAGIC))
        return 0;
    if (allowed->allClients == 1 || isReportView(method)) {
        TreeO* tree = nullptr;
        int32_t filtered = 0;
        SchedFilterJobTree(&tree, &filtered, view, message, method);
        ModuleTrace(44, 0, TRACE_NORMAL,
                    filtered ? "Job management data was filtered" : "Job management data was not filtered");
        // Nothing was filtered, so the view's own tree is shared instead of a copy. It needs an
        // extra reference because the caller releases what it gets; without it the release would
        // take away the view's own.
        if (filtered != 1) {
            ObjRelease(&tree);
            ObjIncRefCount(view);
            tree = view;
        }
        *out = tree;
        return 1;
    }
    ListO* exclusions = nullptr;
    SchedFilterGetRowTypeExclusions(&exclusions, method);
    void* filter = nullptr;
    SchedFilterFindForView(&filter, message);
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    // The new root uses the same object as the view's root. If the tree or root cannot be made,
    // root is null, the loop is skipped and the function still reaches the releases below before
    // it returns 0.
    TreeNodeO* root = tree != nullptr ? TreeAddRootItem(view->first->object, tree) : nullptr;
    bool filtered = false;
    const AllowedClients clients(allowed);
    PolicyClients policies(clients, viewId);
    for (TreeNodeO* n = root != nullptr ? view->first->firstChild : nullptr; n != nullptr; n = n->next) {
        auto* data = static_cast<GuiTreeDataO*>(n->object);
        // The cheap set lookup comes first, so a policy is read from the database just for rows
        // whose own client is allowed. A row for allowed client "alpha" is still dropped when its
        // policy also covers a client outside the set.
        bool pass = clients.has(data->view.text) && policies.rowAllowed(data) &&
                    SchedFilterRowTypeAllowed(n, exclusions) == 1;
        if (pass && filter != nullptr)
            pass = SchedFilterRowPasses(filter, data) == 1;
        // The row's data is added by itself, so nodes below a row in the view are not carried
        // over. Rows are appended last, which keeps the view's order.
        if (pass)
            TreeAddItem(data, root, TREE_LAST_CHILD);
        else
            filtered = true;
    }
    ModuleTrace(44, 0, TRACE_NORMAL,
                filtered ? "Job management data was filtered" : "Job management data was not filtered");
    ObjRelease(&exclusions);
    ObjRelease(&filter);
    // Having no rows left is not a failure: a tree with just its root is returned with 1.
    if (root == nullptr) {
        ObjRelease(&tree);
        return 0;
    }
    *out = tree;
    return 1;
}

// Routes an action request by its action number and method, and reports the message as handled
// whatever the outcome. The order of the tests matters: actions 1 to 3 refresh whatever the method
// is, and the three policy methods are tried before the row actions, so method 1000037 with action
// 5 goes to SchedDoPolicyAction.
int32_t SchedGuiHandleDoAction(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedDoActionO*>(message->body);
    if (!ObjCheckType(request, PLUGIN_DO_ACTION_MAGIC)) {
        ModuleTrace(45, 0, TRACE_NORMAL, "Got munged action object");
        return eMsgWaitResultHandled;
    }
    static const int32_t kViews[] = {SCHED_VIEW_JOBS, SCHED_VIEW_HISTORY, SCHED_VIEW_STATUS};
    if (request->action >= 1 && request->action <= 3) {
        // Action 3 picks index 2, the status view; a report method overrides the choice, so action
        // 3 with SCHED_VIEW_REPORT_JOBS refreshes the report jobs view.
        int32_t slot = kViews[request->action - 1];
        if (isReportView(request->method))
            slot = request->method;
        refresh(message, request, slot);
    } else if (request->method >= 1000036 && request->method <= 1000038) {
        SchedDoPolicyAction(message, request);
    } else if (request->action >= 4 && request->action <= 10) {
        SchedGuiDoRowAction(message, request);
    } else {
        ModuleTrace(46, 0, TRACE_NORMAL, "Request for unknown action to be performed");
        SchedGuiSendViewUpdate(message, 0, nullptr, nullptr);
    }
    return eMsgWaitResultHandled;
}

// Tells the caller whether its cookie for a view is still current. The request body is itself
// edited and sent back as the reply, with upToDate as the verdict and, for a known view, the
// cookie brought to the present value.
int32_t SchedRefreshCookieCheckRequest(MsgMessageO* message, void*) {
    auto* check = static_cast<SchedRefreshCookieCheckO*>(message->body);
    if (!ObjCheckType(check, SCHED_REFRESH_COOKIE_CHECK_MAGIC)) {
        ModuleTrace(47, 0, TRACE_NORMAL, "No/Unexpected message for SchedRefreshCookieCheckRequest");
        return eMsgWaitResultHandled;
    }
    // On entry upToDate 0 means that the caller's cookie is not to be relied on, so it is dropped
    // and replaced below by a new one of 0. The verdict then stays 0 even if the view also stands
    // at 0.
    if (check->upToDate == 0)
        ObjRelease(&check->cookie);
    if (!ObjCheckType(check->cookie, OBJ_INTEGER_MAGIC)) {
        ObjRelease(&check->cookie);
        check->cookie = ObjIntegerNew(0);
        check->upToDate = 0;
    } else {
        check->upToDate = 1;
    }
    int64_t current = 0;
    bool known = true;
    switch (check->view) {
    case SCHED_VIEW_STATUS:
    case SCHED_VIEW_REPORT_STATUS:
    case SCHED_VIEW_JOBS:
    case SCHED_VIEW_REPORT_JOBS: {
        ObjIntegerO* counter = SchedGuiViewCounter(check->view);
        current = counter != nullptr ? counter->value : 0;
        break;
    }
    // Both history views compare the upper 16 bits of the refresh cookie: 0x00030007 becomes
    // 0x00030000, so a change in the lower half does not make history out of date.
    case SCHED_VIEW_HISTORY:
    case SCHED_VIEW_REPORT_HISTORY:
        /* No history view is kept: it changes only as the policies do. */
        current = SchedGuiGetRefreshCookie() & 0xffff0000u;
        break;
    case SCHED_VIEW_POLICY:
        current = SchedGuiGetRefreshCookie();
        break;
    default:
        known = false;
    }
    if (!known) {
        ModuleTrace(48, 0, TRACE_NORMAL, "scheduler passed bad job view for cookie check");
        check->upToDate = 0;
    } else if (check->cookie != nullptr && int64_t(check->cookie->value) != int64_t(int32_t(current))) {
        // Any difference counts, also a view that stands lower than the cookie, whereas refresh
        // tests for a higher one. Narrowing to 32 bits first puts both sides in the same form: a
        // masked 0x80010000 would be 2147549184 as 64 bits, but the cookie can hold it just as
        // -2147418112.
        check->upToDate = 0;
        check->cookie->value = int32_t(current);
    }
    MsgSendReply(message, SCHED_REFRESH_COOKIE_CHECK_REPLY_MSG, check);
    return eMsgWaitResultHandled;
}

// Gives the column list and the localised filter title of a view; either output may be null if not
// wanted. The list is the shared one with a reference added for the caller, and the title is a
// string the caller must free.
int32_t SchedGuiGetViewColumns(ListO** columns, char** title, int32_t viewId) {
    if (columns != nullptr)
        *columns = nullptr;
    if (title != nullptr)
        *title = nullptr;
    const char* text = nullptr;
    int32_t id = 0;
    switch (viewId) {
    case SCHED_VIEW_STATUS:
    case SCHED_VIEW_POLICY:
    case SCHED_VIEW_REPORT_STATUS:
        ModuleTrace(50, 0, TRACE_NORMAL, "Getting columns for status view");
        // The policy and status report views have their columns taken from the status view, hence
        // the changed viewId; the history and jobs cases keep the id they were given.
        text = "Status Filter Options: ", id = 3191, viewId = SCHED_VIEW_STATUS;
        break;
    case SCHED_VIEW_HISTORY:
    case SCHED_VIEW_REPORT_HISTORY:
        ModuleTrace(51, 0, TRACE_NORMAL, "Getting columns for history view");
        text = "History Filter Options: ", id = 3193;
        break;
    case SCHED_VIEW_JOBS:
    case SCHED_VIEW_REPORT_JOBS:
        ModuleTrace(52, 0, TRACE_NORMAL, "Getting columns for jobs view");
        text = "Job Filter Options: ", id = 3192;
        break;
    default:
        ModuleTrace(53, 0, TRACE_NORMAL, "scheduler passed bad job tab view");
        return 0;
    }
    // The title is set before the list is looked up, so a return of 0 for a missing list can still
    // leave a text to free.
    if (title != nullptr)
        *title = LocaleGetString(text, id);
    ListO* list = SchedGuiViewColumnList(viewId);
    if (list == nullptr)
        return 0;
    ModuleTrace(54, 0, TRACE_NORMAL, "Number of columns in filter screen will be %ld", long(list->count));
    if (columns != nullptr && ObjIncRefCount(list) == 1)
        *columns = list;
    return 1;
}

// Has the auditor cut a client list down to those the logon may see, and returns 1 with a new
// sorted list that the caller releases, or 0 with out null. An empty or missing input gives an
// empty list without asking the auditor.
int32_t SchedGetFilteredClientList(ListO** out, ListO* clients, void* authorisation) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (clients == nullptr || clients->count == 0) {
        *out = ListNewFromPool(0, MemGetDefaultPoolId());
        return *out != nullptr ? 1 : 0;
    }
    auto* request =
        create<AudFilterClientsRequestO>(AUD_FILTER_CLIENTS_REQUEST_MAGIC, AUD_FILTER_CLIENTS_REQUEST_FORMAT);
    if (request == nullptr)
        return 0;
    if (authorisation != nullptr && ObjIncRefCount(authorisation) == 1)
        request->cookie = authorisation;
    // The request holds its own references to the list and the authorisation, so releasing it
    // after the call leaves the caller's intact.
    ObjIncRefCount(clients);
    request->items = clients;
    void* body = nullptr;
    int32_t asked =
        SchedAskAuditor(&body, AUD_FILTER_CLIENTS_REQUEST_MSG, request, AUD_FILTER_CLIENTS_RESPONSE_MSG);
    ObjRelease(&request);
    auto* answer = static_cast<AudFilterClientsResponseO*>(body);
    int32_t result = 0;
    if (asked != 1) {
        ModuleTrace(55, 0, TRACE_NORMAL, "Failed to get filtered clients from auditor");
    } else if (!ObjCheckType(answer, AUD_FILTER_CLIENTS_RESPONSE_MAGIC)) {
        ModuleTrace(56, 0, TRACE_NORMAL, "Invalid filter clients response from auditor");
    } else if (answer->success != 1) {
        ModuleTrace(57, 0, TRACE_NORMAL, "Failed to get filtered clients list from auditor: %s",
                    answer->error != nullptr ? answer->error : "");
    } else {
        /* The local machine first, the others in descending order of their names. */
        const char* local = SysLocalMachineName();
        // These pointers are borrowed from the answer, so its body may be released only after the
        // items have been added to the new list.
        std::vector<void*> items;
        for (ListNodeO* n = answer->kept != nullptr ? answer->kept->first : nullptr; n != nullptr;
             n = n->next)
            if (ObjCheckType(n->item, OBJ_STRING_MAGIC))
                items.push_back(n->item);
        auto name = [](void* item) {
            const char* t = static_cast<ObjStringO*>(item)->text;
            return t != nullptr ? t : "";
        };
        // With local machine "beta", the names alpha, beta and gamma come out as beta, gamma,
        // alpha. Case is ignored, an entry without text sorts as an empty name, and names equal
        // but for case keep the auditor's order.
        std::stable_sort(items.begin(), items.end(), [&](void* a, void* b) {
            bool la = strcasecmp(name(a), local) == 0, lb = strcasecmp(name(b), local) == 0;
            if (la != lb)
                return la;
            return strcasecmp(name(a), name(b)) > 0;
        });
        *out = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (void* item : items)
            if (*out != nullptr)
                ListAddLastItem(*out, item);
        result = *out != nullptr ? 1 : 0;
    }
    ObjRelease(&body);
    return result;
}

} // extern "C"
