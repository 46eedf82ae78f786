/*
 * NAME
 *      schedpoltree - the policy management tree of the GUI: views, status, tree check,
 *      delete and acknowledge errors
 *
 * DESCRIPTION
 *      See schedpoltree.h. Every request makes one policy context (schedpolicy.cpp): a
 *      snapshot of the stored policies and backup jobs, and the user's client access and
 *      privileges as far as they are asked. Nodes are GUI_TREE_DATA: the node type, text
 *      and stanza in the view field, the state in the integer, the selectable flag in the
 *      first flag, the tick state in the selection field and the node's own object in the
 *      second object field. A path is a LIST of PATH_COMPONENT from the top down.
 *
 *      A regular job is only ever acted on as stored: the id of the job record a node
 *      carries is looked up in the context's snapshot, and a job of a policy, or of a
 *      client the user may not access, is not found.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "auditor/audevent.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "core/vapp.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpoljobs.h"
#include "scheduler/schedpoltree.h"

#include "schedobj.h"
#include "schedsnap.h"

HV_TRACE_MODULE("SCHEDPTR")

namespace {

using sched::create;

// Shares the integer field with the node states: SchedPolicyBrowse reads a node with this value as
// a request for the root level of the view, not for the node's own children. A state constant of
// the same value would be mistaken for that request.
constexpr int32_t kTopLevel = 4;
// Codes that SchedDoPolicyAction sends along with the tree: this one after a delete, a browse or a
// close, the next one after an acknowledgement. A refused or failed action leaves the code at 0.
constexpr int32_t kReplyDone = 2;
constexpr int32_t kReplyAcknowledged = 10;
constexpr int32_t kActiveColour = 12582912;

/* Ref - one reference, released at the end of the scope */
template <typename T> struct Ref {
    // Callers also fill this after construction, by passing &x.p to a function that hands out an
    // object or by assigning to it. The destructor releases whatever it holds at that moment.
    T* p = nullptr;
    Ref() = default;
    // Takes over the caller's reference and adds none. A pointer borrowed from a list or a context
    // must get its own count first, or the scope's end would release a reference that belongs to
    // someone else.
    explicit Ref(T* object) : p(object) {}
    // Copying is barred because two Refs with the same pointer would release one reference twice.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { ObjRelease(&p); }
    T* operator->() const { return p; }
};

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The copy comes from the default pool and belongs to whoever receives it. Null stays null, so a
// missing text can still be told from an empty one.
char* poolText(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* leave - the error text for the requester, unless one is there already */
void leave(char** error, const char* text, int32_t id) {
    // The first text wins. Nested acknowledgements share one error pointer, so the text set at the
    // deepest level, nearest to the cause, survives when the outer levels fail as well. With a
    // null pointer no text is made.
    if (error != nullptr && *error == nullptr)
        *error = poolText(LocaleGetStaticString(text, id));
}

/* The four folder texts, read from the catalogue once. */
struct Folders {
    // These texts also identify the folder nodes: openChildren, SchedPolicyBranchStatus and
    // SchedPolicyAckErrors compare a node's text with them by strcmp. A folder node must therefore
    // be made with exactly these strings.
    std::string policies, regular, clients, definition;
};
const Folders& folders() {
    // Filled by the first call, so the message catalogue has to be ready by then. The strings then
    // live until the program ends, which lets callers hold on to f.policies.c_str() and its
    // neighbours.
    static const Folders texts{
        LocaleGetStaticString("Policies", 3400), LocaleGetStaticString("Regular Jobs", 3401),
        LocaleGetStaticString("Clients", 3402), LocaleGetStaticString("Definition", 3403)};
    return texts;
}

// The checked cast from the untyped objects of lists and tree nodes. It gives null for another
// type, and typeOf and textOf accept null, so the three can be chained without tests in between: a
// foreign object has type 0 and no text.
GuiTreeDataO* dataOf(void* object) {
    return ObjCheckType(object, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(object) : nullptr;
}

int32_t typeOf(const GuiTreeDataO* node) {
    return node != nullptr ? node->view.value : 0;
}

const char* textOf(const GuiTreeDataO* node) {
    return node != nullptr ? node->view.text : nullptr;
}

// Null equals nothing, not even another null, so a node without text matches no folder and a job
// without client matches no client. Case counts.
bool sameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

/* newNode - a node of the type and text; server name set unless told, attached object shared */
GuiTreeDataO* newNode(int32_t type, const char* text, void* attached, bool server = true) {
    // The node comes back with one reference for the caller, who gives it to Children::add, wraps
    // it in a Ref or releases it. Null is returned when it can't be created, and callers have to
    // allow for that.
    auto* node = create<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    if (node == nullptr)
        return nullptr;
    node->view.value = type;
    // A null text becomes an empty one here, so a policy job without a schedule set, say, still
    // gets its schedule node, with no name on it.
    node->view.text = poolText(orEmpty(text));
    if (server)
        node->server = poolText(SysLocalMachineName());
    // The object is attached only once the extra reference has been obtained, so the node never
    // points at something it has no share in. The caller keeps its own reference and still has to
    // release it.
    if (attached != nullptr && ObjIncRefCount(attached) == 1)
        node->object2 = attached;
    return node;
}

// The job pair marks a client shown below a regular job, the other pair a client that stands on
// its own or below a policy. The difference matters later, because pathClient looks for the second
// pair alone. A null name counts as an ordinary client.
int32_t clientType(const char* name, bool ofJob, SchedPolicyMsgContextO* context) {
    bool virtualMachine = name != nullptr && sched::snapshotVirtualClient(context, name);
    if (ofJob)
        return virtualMachine ? SCHED_POLNODE_JOB_VIRTUAL_CLIENT : SCHED_POLNODE_JOB_CLIENT;
    return virtualMachine ? SCHED_POLNODE_VIRTUAL_CLIENT : SCHED_POLNODE_CLIENT;
}

/* component - the text of the first path component of the first type that has one */
const char* component(ListO* path, std::initializer_list<int32_t> types) {
    // The order of the types beats the order of the path, since the outer loop runs over the
    // types. With {POLICY_JOB, JOB} a policy job is found first even if a plain job stands nearer
    // the top. The text is borrowed from its component and ends with it.
    if (!ObjCheckType(path, LIST_MAGIC))
        return nullptr;
    for (int32_t type : types)
        for (ListNodeO* n = path->first; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, PATH_COMPONENT_MAGIC) &&
                static_cast<PathComponentO*>(n->item)->type == type)
                return static_cast<PathComponentO*>(n->item)->name;
    return nullptr;
}

const char* pathClient(ListO* path) {
    // A client below a regular job has one of the job client types and is not found here, so a
    // path through such a node does not narrow the work to that client.
    return component(path, {SCHED_POLNODE_CLIENT, SCHED_POLNODE_VIRTUAL_CLIENT});
}

/* pushComponent - the node appended to the path; its list node, for popComponent */
ListNodeO* pushComponent(ListO* path, const char* text, int32_t type) {
    PathComponentO* c = nullptr;
    // Fails with null when there is no list or no component could be made. popComponent accepts
    // that null, so a push and its pop need no test between them.
    if (!ObjCheckType(path, LIST_MAGIC) || !PathComponentCreate(&c, orEmpty(text), type))
        return nullptr;
    ListAddLastItem(path, c);
    // The local reference is dropped once the list has the component, which leaves the list as its
    // owner and lets ListRemoveItem in popComponent get rid of it.
    ObjRelease(&c);
    return path->last;
}

void popComponent(ListNodeO* node) {
    // A path borrowed from a caller has to be handed back as it came, early returns included. A
    // component left behind would be taken for an ancestor of the next node handled with the same
    // path.
    if (node != nullptr)
        ListRemoveItem(node);
}

/* pathText - "/A/B" of the components' texts */
std::string pathText(ListO* path) {
    // Components "Policies" and "Nightly" give "/Policies/Nightly". A path that is null or has no
    // components gives an empty string.
    std::string out;
    for (ListNodeO* n = ObjCheckType(path, LIST_MAGIC) ? path->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, PATH_COMPONENT_MAGIC))
            out += "/" + std::string(orEmpty(static_cast<PathComponentO*>(n->item)->name));
    return out;
}

bool hasPolicyMark(JobRecordO* job) {
    void* mark = nullptr;
    // A job made for a policy is known by the policy name extension in its record; a job without
    // it is a regular one. The look-up hands out a reference, so the mark is released once its
    // presence has been noted.
    ListGetExtensionItem(&mark, job->extensions, POLICY_NAME_EXTENSION_MAGIC);
    bool marked = mark != nullptr;
    ObjRelease(&mark);
    return marked;
}

const char* jobClient(JobRecordO* job) {
    // Borrowed from the job's description. A record without a proper description has no client,
    // which clientAccessible then treats as not accessible.
    return ObjCheckType(job->description, JOB_DESCRIPTION_MAGIC) ? job->description->client : nullptr;
}

/* regularJobs - the context's backup jobs of no policy, those of the client when one is given */
std::vector<JobRecordO*> regularJobs(SchedPolicyMsgContextO* context, const char* client) {
    // The records are borrowed from the context's snapshot and keep its order, so the vector must
    // not outlive the context. A null client means no restriction, and a given one must match
    // exactly. Access is a separate question, answered by clientAccessible.
    std::vector<JobRecordO*> out;
    for (ListNodeO* n = context != nullptr && context->jobs != nullptr ? context->jobs->first : nullptr;
         n != nullptr; n = n->next) {
        auto* job = static_cast<JobRecordO*>(n->item);
        if (!ObjCheckType(job, JOB_RECORD_MAGIC) || hasPolicyMark(job))
            continue;
        if (client != nullptr && !sameText(jobClient(job), client))
            continue;
        out.push_back(job);
    }
    return out;
}

bool clientAccessible(const char* client, SchedPolicyMsgContextO* context) {
    ListO* clients = nullptr;
    // The list of clients depends on the context, and the name is looked for in it with
    // SchedPolicyMatchString. A null client is not found, which keeps a job without a client out
    // of reach. The list is fetched again on each call.
    SchedPolicyGetAllClients(&clients, context);
    bool found = false;
    for (ListNodeO* n = clients != nullptr ? clients->first : nullptr; n != nullptr && !found; n = n->next)
        found = client != nullptr && SchedPolicyMatchString(const_cast<char*>(client), n->item);
    ObjRelease(&clients);
    return found;
}

/* storedRegularJob - the stored job of the id a node's record carries, when it is a job of
 * no policy whose client the user may access; borrowed from the context, or null */
JobRecordO* storedRegularJob(void* attached, SchedPolicyMsgContextO* context) {
    if (!ObjCheckType(attached, JOB_RECORD_MAGIC))
        return nullptr;
    // Just the id is taken from the record on the node, because that record came with the request.
    // Title, client and policy mark are then read from the snapshot.
    int32_t id = static_cast<JobRecordO*>(attached)->jobId;
    // The search ends at the first job with the id. If its client is not accessible the answer is
    // null, the same as for an unknown id, so the requester gets one and the same error for both.
    for (JobRecordO* job : regularJobs(context, nullptr))
        if (job->jobId == id)
            return clientAccessible(jobClient(job), context) ? job : nullptr;
    return nullptr;
}

SchedPolicyO* storedPolicy(const char* name) {
    void* found = nullptr;
    // Reads the store at the time of the call, and the caller owns the reference. An object of
    // another type is released here and reported as not found.
    if (name == nullptr || SchedDbGetPolicy(&found, name) != 1 || !ObjCheckType(found, SCHED_POLICY_MAGIC)) {
        ObjRelease(&found);
        return nullptr;
    }
    return static_cast<SchedPolicyO*>(found);
}

/* snapshotPolicy - the policy of the name as this request read it (one reference): the
 * context's snapshot, else the store. Status and browsing read only names, policy jobs and
 * their made jobs, which no step of a request changes, so one read serves the whole request;
 * what acknowledges or deletes reads the store itself. */
SchedPolicyO* snapshotPolicy(const char* name, SchedPolicyMsgContextO* context) {
    SchedPolicyO* found = sched::snapshotPolicyNamed(context, name);
    // The snapshot keeps its own reference, so the policy is counted once more before it is handed
    // out. Whichever source served, the caller owns exactly one reference and can put it in a Ref.
    if (found != nullptr && ObjIncRefCount(found) == 1)
        return found;
    return storedPolicy(name);
}

SchedQuasiJobO* quasiNamed(SchedPolicyO* policy, const char* name) {
    // The result is borrowed from the policy and may be used only while the caller's Ref to that
    // policy lives. A null policy, a null name or an empty list gives null.
    for (ListNodeO* n = policy != nullptr && policy->jobs != nullptr ? policy->jobs->first : nullptr;
         n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_QUASI_JOB_MAGIC) && name != nullptr &&
            sameText(static_cast<SchedQuasiJobO*>(n->item)->name, name))
            return static_cast<SchedQuasiJobO*>(n->item);
    return nullptr;
}

std::vector<SchedQuasiJobO*> quasiJobs(SchedPolicyO* policy) {
    // A null policy gives an empty vector, so callers can loop over the result of a failed look-up
    // without a test. The jobs are borrowed from the policy, which must outlive the vector.
    std::vector<SchedQuasiJobO*> out;
    for (ListNodeO* n = policy != nullptr && policy->jobs != nullptr ? policy->jobs->first : nullptr;
         n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_QUASI_JOB_MAGIC))
            out.push_back(static_cast<SchedQuasiJobO*>(n->item));
    return out;
}

std::vector<SchedPolicyJobO*> madeJobs(SchedQuasiJobO* quasi) {
    // One entry per job record made from this policy job; a policy job with nothing made yet gives
    // an empty vector. The entries are borrowed from the policy that owns the policy job.
    std::vector<SchedPolicyJobO*> out;
    for (ListNodeO* n = quasi != nullptr && quasi->made != nullptr ? quasi->made->first : nullptr;
         n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_JOB_MAGIC))
            out.push_back(static_cast<SchedPolicyJobO*>(n->item));
    return out;
}

bool policyHasClient(SchedPolicyO* policy, const char* client) {
    // Names are matched by SchedPolicyMatchClientName, not by strcmp as in sameText. The policy
    // itself must not be null here.
    for (ListNodeO* n = policy->clients != nullptr ? policy->clients->first : nullptr; n != nullptr;
         n = n->next)
        if (client != nullptr && SchedPolicyMatchClientName(const_cast<char*>(client), n->item))
            return true;
    return false;
}

std::vector<SchedPolicyO*> contextPolicies(SchedPolicyMsgContextO* context) {
    // These are borrowed from the snapshot and not filtered by access; both callers ask
    // SchedPolicyIsAccessible for each policy themselves.
    std::vector<SchedPolicyO*> out;
    for (ListNodeO* n = context != nullptr && context->policies != nullptr ? context->policies->first
                                                                           : nullptr;
         n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_MAGIC))
            out.push_back(static_cast<SchedPolicyO*>(n->item));
    return out;
}

/* Whether statuses are read from the request's snapshot of the jobs: only while a request that
 * writes nothing (a browse, a tree check) is answered, so that the snapshot is the store. */
bool gReadOnly = false;

/* ReadOnlyRequest - the scope of such a request */
struct ReadOnlyRequest {
    // The old value is kept so that scopes can nest: leaving an inner one puts back true, not
    // false. Member initialisers run before the constructor's body, so the value is read before
    // the flag is set.
    bool before = gReadOnly;
    ReadOnlyRequest() { gReadOnly = true; }
    ReadOnlyRequest(const ReadOnlyRequest&) = delete;
    ReadOnlyRequest& operator=(const ReadOnlyRequest&) = delete;
    ~ReadOnlyRequest() { gReadOnly = before; }
};

/* jobStatus - a job's worst unacknowledged result; counted when it runs */
int32_t jobStatus(int32_t* count, int32_t jobId, int32_t phase, SchedPolicyMsgContextO* context) {
    // A job without a completion result keeps this value, so a job that has not run yet counts as
    // OK.
    int32_t status = SCHED_POLICY_OK;
    int32_t code = SCHED_COMPLETION_SUCCESS;
    // Outside a read-only request the record stays null and the store is asked. An acknowledgement
    // needs that: it computes the status right after writing, when the snapshot still holds the
    // old results.
    JobRecordO* snapshot = gReadOnly ? sched::snapshotJob(context, jobId) : nullptr;
    if ((snapshot != nullptr ? SchedJobCompletionStatusOfRecord(&code, snapshot, phase, 0)
                             : SchedJobGetCompletionStatus(&code, jobId, phase, 0)) == 1)
        SchedPolicyStatusFromCompletion(&status, code);
    // Running jobs are added to the caller's counter, which is shared by the whole branch. The
    // count does not depend on the status: a running job with old errors raises both. A null
    // counter skips the question.
    if (count != nullptr && SchedJobIsActive(jobId))
        (*count)++;
    return status;
}

/* markStatus - the tick state and selectable flag for the state */
void markStatus(GuiTreeDataO* node) {
    // Reads the integer, so the state must be set before this is called. The tick written here is
    // what SchedPolicyCompareTreeNodes later sorts by.
    switch (node->integer) {
    case SCHED_POLICY_OK:
        node->selection = SCHED_POLTICK_OK;
        node->flag1 = 1;
        break;
    case SCHED_POLICY_WARNINGS:
        node->selection = SCHED_POLTICK_WARNINGS;
        node->flag1 = 1;
        break;
    case SCHED_POLICY_ERRORS:
        node->selection = SCHED_POLTICK_ERRORS;
        node->flag1 = 1;
        break;
    default:
        // For a state that is none of the three, the node can't be selected and the tick stays as
        // it was.
        node->flag1 = 0;
        break;
    }
}

int32_t jobCountOf(const GuiTreeDataO* node) {
    int32_t count = 0;
    // Reads back the number that SchedPolicySetActiveJobCount wrote into the stanza, under the
    // same keyword. The stanza is the one place a node keeps its count, so a node without a stanza
    // has count 0.
    if (node != nullptr && node->view.stanza != nullptr)
        StnzGetInteger(node->view.stanza, "Job Count", 0, &count);
    return count;
}

/* Whether an open computes its children's statuses: a tree check first opens a node only to
 * compare its children by type and text, and asks for the statuses when it adds one. */
bool gChildStatuses = true;

/* Children - the nodes made for one open, sorted or not, then put below their parent. */
struct Children {
    // One reference per node is held here until the destructor, also after putBelow. Nodes that
    // were not put into a tree are freed the same way.
    std::vector<GuiTreeDataO*> nodes;
    // Borrowed, like the context. It supplies the ancestors for the status of the nodes added, so
    // it must already hold the components above them.
    ListO* path;
    SchedPolicyMsgContextO* context;
    Children(ListO* p, SchedPolicyMsgContextO* c) : path(p), context(c) {}
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    ~Children() {
        for (GuiTreeDataO*& n : nodes)
            ObjRelease(&n);
    }
    /* add - the node taken over; with status when asked */
    void add(GuiTreeDataO* node, bool status) {
        // Null is passed over, so the result of newNode can be given straight to add.
        if (node == nullptr)
            return;
        // The status is worked out before the node is stored because sort ranks by the tick it
        // sets. A later status would leave the nodes in the wrong order.
        if (status && gChildStatuses)
            SchedPolicyTreeNodeStatus(node, path, context);
        nodes.push_back(node);
    }
    void sort() {
        // A stable sort keeps the order of insertion for nodes of the same rank and the same text.
        std::stable_sort(nodes.begin(), nodes.end(), [](GuiTreeDataO* a, GuiTreeDataO* b) {
            return SchedPolicyCompareTreeNodes(a, b) < 0;
        });
    }
    void putBelow(TreeNodeO* parent, TreeO* tree) {
        // With a parent, the nodes are appended below it in order. Without one, the first node
        // opens the root level and the others follow beside it: A, B and C give root A with B and
        // C as its siblings.
        for (GuiTreeDataO* n : nodes) {
            if (parent != nullptr)
                TreeAddItem(n, parent, TREE_LAST_CHILD);
            else if (tree->first == nullptr)
                TreeAddRootItem(n, tree);
            else
                TreeAddItem(n, tree->first, TREE_LAST_OF_LEVEL);
        }
    }
};

/* groupNodeNamed - the freshly built group of the name, one reference, or null */
GuiTreeDataO* groupNodeNamed(const char* name, SchedPolicyMsgContextO* context) {
    ListO* nodes = nullptr;
    // The group is built anew from the auditor's answer, so the members come from there and not
    // from the node sent with the request. When there is just one group, the builder returns its
    // clients instead, and no group is found.
    SchedPolicyBuildGroupNodes(&nodes, context);
    GuiTreeDataO* found = nullptr;
    for (ListNodeO* n = nodes != nullptr ? nodes->first : nullptr; n != nullptr && found == nullptr;
         n = n->next) {
        GuiTreeDataO* d = dataOf(n->item);
        // The match is counted before the list is released, since the list may hold the last
        // reference to it.
        if (typeOf(d) == SCHED_POLNODE_GROUP && sameText(textOf(d), name) && ObjIncRefCount(d) == 1)
            found = d;
    }
    ObjRelease(&nodes);
    return found;
}

/* openChildren - the children of node N in the view, per the table of the tree */
void openChildren(Children& kids, GuiTreeDataO* node, int32_t view, SchedPolicyMsgContextO* context) {
    const Folders& f = folders();
    ListO* path = kids.path;
    int32_t type = typeOf(node);
    const char* text = textOf(node);
    // The two shapes of the tree. In the policies view a policy opens into Clients and Definition,
    // and a client into the jobs of that policy. In the other views a client opens into the two
    // folders, and a policy straight into its jobs.
    bool byPolicy = view == SCHED_POLTREE_VIEW_POLICIES;
    switch (type) {
    case SCHED_POLNODE_FOLDER:
        if (sameText(text, f.policies.c_str())) {
            // The context's list is reused with a reference of its own; failing that, the list is
            // fetched. In both cases the release at the end of this branch gives back exactly one
            // reference.
            ListO* all = context != nullptr ? context->policies : nullptr;
            if (all == nullptr || ObjIncRefCount(all) != 1)
                SchedDbGetPolicyList(&all);
            std::vector<SchedPolicyO*> policies;
            for (ListNodeO* n = all != nullptr ? all->first : nullptr; n != nullptr; n = n->next)
                if (ObjCheckType(n->item, SCHED_POLICY_MAGIC))
                    policies.push_back(static_cast<SchedPolicyO*>(n->item));
            // This order is the tie-breaker: the sort of the nodes below ranks by tick and text
            // and is stable, so policies equal in both stay in the order of
            // SchedPolicyCompareNames.
            std::stable_sort(policies.begin(), policies.end(), [](SchedPolicyO* a, SchedPolicyO* b) {
                return SchedPolicyCompareNames(a, b) < 0;
            });
            const char* client = byPolicy ? nullptr : pathClient(path);
            for (SchedPolicyO* p : policies) {
                // Below a client, only the policies that contain this client are shown. If the
                // path names no client, the folder stays empty.
                if (!byPolicy && (client == nullptr || !policyHasClient(p, client)))
                    continue;
                if (SchedPolicyIsAccessible(p, context))
                    kids.add(newNode(SCHED_POLNODE_POLICY, p->name, p), true);
            }
            kids.sort();
            ObjRelease(&all);
        } else if (sameText(text, f.regular.c_str())) {
            const char* client = byPolicy ? nullptr : pathClient(path);
            for (JobRecordO* job : regularJobs(context, client))
                if (clientAccessible(jobClient(job), context))
                    kids.add(newNode(SCHED_POLNODE_JOB, job->title, job), true);
            kids.sort();
        }
        break;
    case SCHED_POLNODE_POLICY: {
        // The name decides, not the object attached to the node. Children that get the policy
        // attached take their own reference, so it can go at the end of this block.
        Ref<SchedPolicyO> policy(snapshotPolicy(text, context));
        if (policy.p == nullptr)
            break;
        if (byPolicy) {
            // These two are not sorted, which keeps Clients above Definition. Definition is added
            // without a status because SchedPolicyTreeNodeStatus computes none for it.
            kids.add(newNode(SCHED_POLNODE_CLIENTS, f.clients.c_str(), policy.p, false), true);
            kids.add(newNode(SCHED_POLNODE_DEFINITION, f.definition.c_str(), policy.p, false), false);
        } else {
            for (SchedQuasiJobO* q : quasiJobs(policy.p))
                kids.add(newNode(SCHED_POLNODE_POLICY_JOB, q->name, q), true);
            kids.sort();
        }
        break;
    }
    case SCHED_POLNODE_CLIENTS: {
        // The node's own text is just the folder's name, so the attached policy has to say which
        // policy is meant. Its name alone is used; the contents are read through snapshotPolicy.
        if (!ObjCheckType(node->object2, SCHED_POLICY_MAGIC))
            break;
        Ref<SchedPolicyO> policy(snapshotPolicy(static_cast<SchedPolicyO*>(node->object2)->name, context));
        if (policy.p == nullptr)
            break;
        ListO* kept = nullptr;
        SchedFilterPolicyClientList(&kept, policy->clients, context);
        for (ListNodeO* n = kept != nullptr ? kept->first : nullptr; n != nullptr; n = n->next) {
            const char* name = ObjCheckType(n->item, SCHED_POLICY_CLIENT_MAGIC)
                                   ? static_cast<SchedPolicyClientO*>(n->item)->name
                                   : nullptr;
            // The policy goes along as the attached object, because opening the client in this
            // view needs it to find the policy jobs. Entries without a name are left out.
            if (name != nullptr)
                kids.add(newNode(clientType(name, false, context), name, policy.p), true);
        }
        ObjRelease(&kept);
        kids.sort();
        break;
    }
    case SCHED_POLNODE_DEFINITION: {
        if (!byPolicy || !ObjCheckType(node->object2, SCHED_POLICY_MAGIC))
            break;
        // No test for null is needed: quasiJobs gives an empty vector for a policy that is not
        // found, and the node simply has no children.
        Ref<SchedPolicyO> policy(snapshotPolicy(static_cast<SchedPolicyO*>(node->object2)->name, context));
        for (SchedQuasiJobO* q : quasiJobs(policy.p))
            kids.add(newNode(SCHED_POLNODE_JOB_DEFINITION, q->name, q), false);
        kids.sort();
        break;
    }
    case SCHED_POLNODE_JOB_DEFINITION: {
        // The node's text is the name of the policy job, so its policy has to come from the path.
        // Without a policy component nothing is opened.
        const char* name = component(path, {SCHED_POLNODE_POLICY});
        Ref<SchedPolicyO> policy(snapshotPolicy(name, context));
        SchedQuasiJobO* q = quasiNamed(policy.p, text);
        if (q == nullptr)
            break;
        // The five sets appear in this order and are not sorted. A set without a name becomes a
        // node with an empty text, so a definition that is found has five children.
        const std::pair<int32_t, const char*> sets[] = {{SCHED_POLNODE_SELECTION_SET, q->selectionSet},
                                                        {SCHED_POLNODE_OPTIONS_SET, q->optionsSet},
                                                        {SCHED_POLNODE_TARGET_SET, q->targetSet},
                                                        {SCHED_POLNODE_SCHEDULE_SET, q->scheduleSet},
                                                        {SCHED_POLNODE_ADVANCED_SET, q->advancedSet}};
        for (auto [setType, setName] : sets)
            kids.add(newNode(setType, setName, q, false), false);
        break;
    }
    case SCHED_POLNODE_CLIENT:
    case SCHED_POLNODE_VIRTUAL_CLIENT:
        if (byPolicy) {
            // In the policies view the client stands below one policy, the one attached to it. The
            // jobs listed are that policy's, and each one's status is narrowed to this client by
            // the client component in the path.
            if (!ObjCheckType(node->object2, SCHED_POLICY_MAGIC))
                break;
            Ref<SchedPolicyO> policy(
                snapshotPolicy(static_cast<SchedPolicyO*>(node->object2)->name, context));
            for (SchedQuasiJobO* q : quasiJobs(policy.p))
                kids.add(newNode(SCHED_POLNODE_POLICY_JOB, q->name, q), true);
            kids.sort();
        } else {
            // Both folders stay in this order and carry no object. Their contents depend on the
            // client in the path, which opening them reads through pathClient.
            kids.add(newNode(SCHED_POLNODE_FOLDER, f.policies.c_str(), nullptr, false), true);
            kids.add(newNode(SCHED_POLNODE_FOLDER, f.regular.c_str(), nullptr, false), true);
        }
        break;
    case SCHED_POLNODE_JOB: {
        if (!byPolicy)
            break;
        JobRecordO* job = storedRegularJob(node->object2, context);
        const char* client = job != nullptr ? jobClient(job) : nullptr;
        // The record goes along as the attached object: SchedPolicyTreeNodeStatus takes the job to
        // ask about from it, while the title comes from the path. A job without a client has no
        // child.
        if (client != nullptr && *client != '\0')
            kids.add(newNode(clientType(client, true, context), client, job), true);
        break;
    }
    case SCHED_POLNODE_SERVER: {
        ListO* nodes = nullptr;
        // The builder has already given these nodes their statuses, so they are added without
        // asking again. Each gets an extra reference, because the list and the Children both
        // release theirs.
        SchedPolicyBuildGroupNodes(&nodes, context);
        for (ListNodeO* n = nodes != nullptr ? nodes->first : nullptr; n != nullptr; n = n->next)
            if (GuiTreeDataO* d = dataOf(n->item); d != nullptr && ObjIncRefCount(d) == 1)
                kids.add(d, false);
        ObjRelease(&nodes);
        kids.sort();
        break;
    }
    case SCHED_POLNODE_GROUP: {
        // The list of names belongs to this node, so the reference must last until the loop below
        // is done.
        Ref<GuiTreeDataO> group(groupNodeNamed(text, context));
        auto* names = group.p != nullptr ? static_cast<ListO*>(group->object2) : nullptr;
        for (ListNodeO* n = ObjCheckType(names, LIST_MAGIC) ? names->first : nullptr; n != nullptr;
             n = n->next)
            if (ObjCheckType(n->item, OBJ_STRING_MAGIC))
                kids.add(newNode(clientType(ObjGetString(n->item), false, context), ObjGetString(n->item),
                                 nullptr),
                         true);
        kids.sort();
        break;
    }
    default:
        break;
    }
}

/* topLevel - the root-level nodes of the view */
void topLevel(Children& kids, int32_t view, SchedPolicyMsgContextO* context) {
    const Folders& f = folders();
    // Adding before sorting matters in the clients view alone; the two folders here keep their
    // fixed order, and the groups view has the server as its single root. Another view value gives
    // an empty tree.
    if (view == SCHED_POLTREE_VIEW_POLICIES) {
        kids.add(newNode(SCHED_POLNODE_FOLDER, f.policies.c_str(), nullptr), true);
        kids.add(newNode(SCHED_POLNODE_FOLDER, f.regular.c_str(), nullptr), true);
    } else if (view == SCHED_POLTREE_VIEW_CLIENTS) {
        ListO* clients = nullptr;
        SchedPolicyGetAllClients(&clients, context);
        for (ListNodeO* n = clients != nullptr ? clients->first : nullptr; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, OBJ_STRING_MAGIC))
                kids.add(newNode(clientType(ObjGetString(n->item), false, context), ObjGetString(n->item),
                                 nullptr),
                         true);
        ObjRelease(&clients);
        kids.sort();
    } else if (view == SCHED_POLTREE_VIEW_GROUPS) {
        kids.add(newNode(SCHED_POLNODE_SERVER, SysLocalMachineName(), nullptr), true);
    }
}

void raise(const char* event, const char* eventClass, const std::string& text) {
    // A registered sink takes the event in place of the auditor, not in addition to it.
    SchedJobEventSinkT sink = SchedGetJobEventSink();
    if (sink != nullptr)
        sink(event, eventClass, text.c_str());
    else
        AudRaiseEventWithMsg(event, eventClass, text.c_str());
}

/* logGui - one record of the class "GUI" */
void logGui(int32_t id, const char* format, const char* text, long number) {
    const char* old = LogSetClass("GUI");
    // The format must fit the argument: %s when a text is given, %ld when the text is null and the
    // number counts. "Deleted job id %ld" is called with a null text and the id.
    if (text != nullptr)
        LogMessage(id, 32, nullptr, format, text);
    else
        LogMessage(id, 32, nullptr, format, number);
    // The log class is shared state, so the one found on entry is put back; later records would
    // otherwise be filed under the GUI.
    LogSetClass(old);
}

const char* userName(AudUserIdResponseO* user) {
    return user != nullptr ? orEmpty(user->account) : "";
}

/* ackJob - a job's results acknowledged */
bool ackJob(int32_t jobId) {
    return SchedJobAcknowledgeErrors(jobId) == 1;
}

/* ackPolicyJob - the policy job node N: its made jobs (the path's client's, when it has one) */
bool ackPolicyJob(GuiTreeDataO* node, ListO* path, SchedPolicyMsgContextO* context, AudUserIdResponseO* user,
                  char** error) {
    // The policy is not part of the node, so the path must have a policy component. Without one
    // the call fails and leaves no text.
    const char* policyName = component(path, {SCHED_POLNODE_POLICY});
    if (policyName == nullptr)
        return false;
    const char* client = pathClient(path);
    // Taken from the store and not from the snapshot, because this very object is changed and
    // written back at the end.
    Ref<SchedPolicyO> policy(storedPolicy(policyName));
    if (policy.p == nullptr) {
        leave(error, "Policy not found", 3394);
        return false;
    }
    SchedQuasiJobO* quasi = quasiNamed(policy.p, textOf(node));
    if (quasi == nullptr) {
        leave(error, "Job not found", 3393);
        return false;
    }
    bool done = false;
    // The last quote is left open on purpose of the later parts: they start with the closing one.
    // Policy Nightly, job Full, client web1 and user admin give "Errors acknowledged for policy
    // 'Nightly', Job 'Full' Client 'web1' by User 'admin'".
    std::string text = std::string("Errors acknowledged for policy '") + orEmpty(policy->name) + "', Job '" +
                       orEmpty(quasi->name);
    if (client != nullptr) {
        // The client is compared first, so the results of other clients' jobs are not touched. One
        // successful acknowledgement is enough for the whole to count as done.
        for (SchedPolicyJobO* made : madeJobs(quasi))
            if (sameText(made->client, client) && ackJob(made->jobId))
                done = true;
        if (done)
            text += std::string("' Client '") + client;
    } else {
        for (SchedPolicyJobO* made : madeJobs(quasi))
            if (ackJob(made->jobId))
                done = true;
    }
    // With nothing acknowledged there is no event, no new change count and no write to the store.
    if (!done)
        return false;
    raise("Policy errors acknowledged", "Policy", text + "' by User '" + userName(user) + "'");
    SchedPolicyBumpChangeCount();
    /* The stored status follows what is left unacknowledged in all of the policy's jobs. */
    int32_t status = SCHED_POLICY_OK;
    // Has to run after the acknowledgements above, as it reads what they left. If the policy has
    // jobs Full and Log and Log still has errors, acknowledging Full leaves the merged status at
    // errors.
    for (SchedQuasiJobO* q : quasiJobs(policy.p))
        status = SchedPolicyMergeStatus(
            status, SchedPolicyBranchStatus(nullptr, nullptr, client, folders().policies.c_str(),
                                            policy->name, q->name, 0, nullptr, context));
    // The policy is written back only when the status really differs from the stored one. Without
    // a client in the path, all the policy's client entries receive the merged status; with one,
    // just the entry of that name, whatever its case.
    if (status != SchedPolicyGetStatus(policy->name, client)) {
        for (ListNodeO* n = policy->clients != nullptr ? policy->clients->first : nullptr; n != nullptr;
             n = n->next) {
            auto* entry = static_cast<SchedPolicyClientO*>(n->item);
            if (ObjCheckType(entry, SCHED_POLICY_CLIENT_MAGIC) &&
                (client == nullptr || (entry->name != nullptr && strcasecmp(entry->name, client) == 0)))
                entry->status = status;
        }
        SchedDbModifyPolicy(policy->name, policy.p);
    }
    return true;
}

/* walkCheck - the check of a node, then of its children, in order */
void walkCheck(void* walk, TreeNodeO* node) {
    for (; node != nullptr; node = node->next) {
        // The node comes before its children, so children added by its check are visited and
        // pruned ones are gone before the walk goes down. The check prunes below the node and not
        // beside it, so node->next stays valid. Siblings in order also mean that the last child is
        // done last, which the update of the parents relies on.
        SchedPolicyCheckTreeNode(walk, node);
        walkCheck(walk, node->firstChild);
    }
}

using CheckWalk = SchedPolicyCheckWalkT;

/* firstChildOf - the first child of an open's root, or null */
TreeNodeO* firstChildOf(TreeO* tree) {
    // SchedPolicyBrowse puts the opened node at the root, so the children to compare are one level
    // further down.
    return tree != nullptr && tree->first != nullptr ? tree->first->firstChild : nullptr;
}

/* NodeKeys - the type and text of every node of a sibling chain, so that whether a chain holds
 * a node of that type and exactly that text (SchedPolicyHasChild) is one look-up. A node
 * without text matches none. */
class NodeKeys {
public:
    explicit NodeKeys(TreeNodeO* first) {
        for (TreeNodeO* n = first; n != nullptr; n = n->next)
            add(dataOf(n->object));
    }
    void add(const GuiTreeDataO* d) {
        // key appends the text without a test, so a node without text has to be stopped here and
        // in has.
        if (textOf(d) != nullptr)
            keys_.insert(key(d));
    }
    bool has(const GuiTreeDataO* d) const { return textOf(d) != nullptr && keys_.count(key(d)) != 0; }

private:
    static std::string key(const GuiTreeDataO* d) {
        int32_t type = typeOf(d);
        // The type's bytes have a fixed width, so type and text can't run into each other: type 1
        // with text "2x" and type 12 with text "x" give different keys.
        return std::string(reinterpret_cast<const char*>(&type), sizeof type) + textOf(d);
    }
    std::unordered_set<std::string> keys_;
};

/* pathAbove - the components of the node's ancestors, from the top */
ListO* pathAbove(TreeNodeO* node) {
    ListO* path = ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId());
    // Climbs from the parent to the root and puts each component in front of the last, so the
    // result reads from the top down. The node itself is not in it: for a job below Policies and
    // Nightly the path is Policies, Nightly.
    for (TreeNodeO* p = node->parent; p != nullptr && path != nullptr; p = p->parent) {
        GuiTreeDataO* d = dataOf(p->object);
        PathComponentO* c = nullptr;
        if (PathComponentCreate(&c, orEmpty(textOf(d)), typeOf(d))) {
            ListAddFirstItem(path, c);
            ObjRelease(&c);
        }
    }
    return path;
}

} // namespace

extern "C" {

/* ---- browsing ---- */

/* SchedPolicyCompareTreeNodes - siblings: Errors, Warnings, OK, the rest; then by text without case */
int32_t SchedPolicyCompareTreeNodes(void* a, void* b) {
    // The rank comes from the tick and not from the state, so SchedPolicyTreeNodeStatus has to run
    // before a sort. An item that is not tree data ranks last, with an empty text.
    auto rank = [](GuiTreeDataO* d) {
        switch (d != nullptr ? d->selection : 0) {
        case SCHED_POLTICK_ERRORS:
            return 0;
        case SCHED_POLTICK_WARNINGS:
            return 1;
        case SCHED_POLTICK_OK:
            return 2;
        default:
            return 3;
        }
    };
    GuiTreeDataO* x = dataOf(a);
    GuiTreeDataO* y = dataOf(b);
    int32_t rx = rank(x), ry = rank(y);
    // The text counts only within one rank: "web9" with errors stands before "web1" that is OK.
    if (rx != ry)
        return rx < ry ? -1 : 1;
    return strcasecmp(orEmpty(textOf(x)), orEmpty(textOf(y)));
}

/* SchedPolicyGetClientGroups - the auditor's groups of each client (4088/4089), 1 with its list */
int32_t SchedPolicyGetClientGroups(ListO** out, ListO* clients, SchedPolicyMsgContextO* context) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    auto* request = create<AudPutClientsInGroupsRequestO>(AUD_PUT_CLIENTS_IN_GROUPS_REQUEST_MAGIC,
                                                          AUD_PUT_CLIENTS_IN_GROUPS_REQUEST_FORMAT);
    if (request == nullptr)
        return 0;
    // The request gets a reference of its own to the caller's list, and the one below to the
    // authorisation. Releasing the request then leaves both to their owners.
    if (clients != nullptr && ObjIncRefCount(clients) == 1)
        request->clients = clients;
    if (context != nullptr && context->authorisation != nullptr &&
        ObjIncRefCount(context->authorisation) == 1)
        request->cookie = context->authorisation;
    void* body = nullptr;
    int32_t asked = SchedAskAuditor(&body, AUD_PUT_CLIENTS_IN_GROUPS_REQUEST_MSG, request,
                                    AUD_PUT_CLIENTS_IN_GROUPS_RESPONSE_MSG);
    ObjRelease(&request);
    auto* answer = static_cast<AudPutClientsInGroupsResponseO*>(body);
    int32_t result = 0;
    // The tests build on one another: the answer's type is checked only when the question
    // succeeded, and its success field is read only when the type is right.
    if (asked != 1) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Failed to get client groups response");
    } else if (!ObjCheckType(answer, AUD_PUT_CLIENTS_IN_GROUPS_RESPONSE_MAGIC)) {
        ModuleTrace(2, 0, TRACE_NORMAL, "Failed to get client groups response object");
    } else if (!answer->success) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Failed to get client groups");
    } else {
        *out = answer->memberships;
        // The list has just been moved to the caller. Clearing the field keeps the release of the
        // answer below from freeing it as well.
        answer->memberships = nullptr;
        result = 1;
    }
    ObjRelease(&body);
    return result;
}

/* SchedPolicyBuildGroupNodes - the nodes below the server: a node per group, or the clients of the one */
int32_t SchedPolicyBuildGroupNodes(ListO** out, SchedPolicyMsgContextO* context) {
    if (out == nullptr)
        return 0;
    *out = ListNewFromPool(GUI_TREE_DATA_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    ListO* clients = nullptr;
    ListO* memberships = nullptr;
    // When the clients or their groups can't be had, the caller still gets an empty list and 1, so
    // the server node merely has no children.
    if (!SchedPolicyGetAllClients(&clients, context) ||
        !SchedPolicyGetClientGroups(&memberships, clients, context)) {
        ObjRelease(&clients);
        ObjRelease(&memberships);
        return 1;
    }
    std::vector<GuiTreeDataO*> groups;
    for (ListNodeO* m = memberships != nullptr ? memberships->first : nullptr; m != nullptr; m = m->next) {
        auto* entry = static_cast<AudClientMembershipsO*>(m->item);
        if (!ObjCheckType(entry, AUD_CLIENT_MEMBERSHIPS_MAGIC) || entry->client == nullptr ||
            !ObjCheckType(entry->groups, LIST_MAGIC))
            continue;
        for (ListNodeO* g = entry->groups->first; g != nullptr; g = g->next) {
            const char* name = ObjCheckType(g->item, OBJ_STRING_MAGIC) ? ObjGetString(g->item) : nullptr;
            if (name == nullptr)
                continue;
            // The answer lists the groups of each client, and this loop turns it round into the
            // clients of each group. If web1 is in A and B and web2 in B, the result is A with
            // web1 and B with web1 and web2.
            auto at = std::find_if(groups.begin(), groups.end(),
                                   [&](GuiTreeDataO* d) { return sameText(textOf(d), name); });
            GuiTreeDataO* group = at != groups.end() ? *at : nullptr;
            if (group == nullptr) {
                // newNode takes its own reference to the list, so after the release below the node
                // is its owner. The names are then added through the node.
                ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
                group = newNode(SCHED_POLNODE_GROUP, name, names);
                ObjRelease(&names);
                if (group == nullptr)
                    continue;
                groups.push_back(group);
            }
            ObjStringO* client = ObjStringNew(entry->client);
            ListAddLastItem(static_cast<ListO*>(group->object2), client);
            ObjRelease(&client);
        }
    }
    std::vector<GuiTreeDataO*> nodes;
    if (groups.size() == 1) {
        /* One group only: its clients stand directly below the server. */
        auto* names = static_cast<ListO*>(groups[0]->object2);
        for (ListNodeO* n = names->first; n != nullptr; n = n->next)
            if (GuiTreeDataO* c = newNode(clientType(ObjGetString(n->item), false, context),
                                          ObjGetString(n->item), nullptr))
                nodes.push_back(c);
        // Released after the loop, because the names being read belong to this node. The client
        // nodes have copies of the texts and do not need it.
        ObjRelease(&groups[0]);
    } else {
        // Pointers are copied and no reference is added. The loop below releases each node once
        // through this vector, and groups is not used again.
        nodes = groups;
    }
    for (GuiTreeDataO*& n : nodes) {
        // No path is needed: a group brings its list of clients along and a client node its name,
        // and that is all the status of these nodes depends on.
        SchedPolicyTreeNodeStatus(n, nullptr, context);
        ListAddLastItem(*out, n);
        ObjRelease(&n);
    }
    ObjRelease(&clients);
    ObjRelease(&memberships);
    return 1;
}

/* SchedPolicyBrowse - the node, open, with its children, or the top of the view, into the tree */
int32_t SchedPolicyBrowse(TreeO* tree, GuiTreeDataO* node, ListO* path, int32_t view,
                          SchedPolicyMsgContextO* context) {
    if (tree == nullptr || node == nullptr)
        return 1;
    Children kids(path, context);
    // The node is just a carrier of the request here and does not appear in the tree; the top
    // nodes themselves form the root level.
    if (node->integer == kTopLevel) {
        topLevel(kids, view, context);
        kids.putBelow(nullptr, tree);
        return 1;
    }
    // The node has to be in the tree before its children, as they are added below the tree node
    // returned here. With no tree node there is nothing to hang them on.
    TreeNodeO* root = TreeAddRootItem(node, tree);
    if (root == nullptr)
        return 1;
    root->open = 1;
    openChildren(kids, node, view, context);
    kids.putBelow(root, tree);
    return 1;
}

/* SchedPolicyBrowseNode - action 11 for a user who may view policies */
int32_t SchedPolicyBrowseNode(TreeO* tree, SchedDoActionO* request, SchedPolicyMsgContextO* context) {
    // The privilege is asked before the tree is touched, so a refused user gets no nodes.
    if (!SchedPolicyAccessPermitted(nullptr, context, "VIEW_POLICY")) {
        ModuleTrace(4, 0, TRACE_NORMAL, "Insufficient privileges to view policies");
        return 0;
    }
    ReadOnlyRequest readOnly;
    // The request's method field carries the number of the view. A path of another type is passed
    // as null, which the path helpers treat as having no components.
    return SchedPolicyBrowse(tree, dataOf(request->node),
                             ObjCheckType(request->path, LIST_MAGIC) ? static_cast<ListO*>(request->path)
                                                                     : nullptr,
                             request->method, context);
}

/* SchedDoPolicyAction - one action on the tree, answered PLUGIN_UPDATE_TREE_MSG after any error text */
int32_t SchedDoPolicyAction(MsgMessageO* message, SchedDoActionO* request) {
    ModuleTrace(5, 0, TRACE_NORMAL, "SchedDoPolicyAction");
    GuiTreeDataO* node = request != nullptr ? dataOf(request->node) : nullptr;
    // Without a usable node there is no reply at all, just the 0 to the caller. From here on the
    // request is known to be present.
    if (node == nullptr)
        return 0;
    void* authorisation = nullptr;
    SchedGetMsgChannelAuth(&authorisation, message);
    SchedPolicyMsgContextO* context = nullptr;
    // The context is built from the authorisation of the message's channel, so access and
    // privileges are those of the user who sent it. It serves the whole action and is released at
    // the end.
    SchedPolicyMsgGetContext(&context, authorisation);
    ObjRelease(&authorisation);
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    /* The acknowledgement walks the path it is given, so it always has one to walk. */
    ListO* path = ObjCheckType(request->path, LIST_MAGIC) ? static_cast<ListO*>(request->path) : nullptr;
    Ref<ListO> ownPath;
    // A new list is held by ownPath until the function returns; a list from the request stays the
    // request's own.
    if (path == nullptr)
        path = ownPath.p = ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId());
    char* error = nullptr;
    int32_t code = 0;
    switch (request->action) {
    case 4:
        if (SchedPolicyDeleteNode(tree, request, context, &error) == 1)
            code = kReplyDone;
        break;
    case 11:
        // A browse that fails must not send nodes along, so the tree is emptied and goes out with
        // code 0.
        if (SchedPolicyBrowseNode(tree, request, context) == 1)
            code = kReplyDone;
        else
            TreeDeleteContents(tree);
        break;
    case 12:
        // Closing needs no children and no status: the node goes back alone and marked as not
        // open.
        if (TreeNodeO* root = TreeAddRootItem(node, tree))
            root->open = 0;
        code = kReplyDone;
        break;
    case 13:
        ModuleTrace(6, 0, TRACE_NORMAL, "Acknowledge errors");
        if (SchedPolicyAckErrors(tree, node, path, context, &error) == 1)
            code = kReplyAcknowledged;
        break;
    default:
        ModuleTrace(7, 0, TRACE_NORMAL, "Unexpected action received in policy management tree");
        break;
    }
    // The connection has to be kept open, because the tree update that follows is sent for the
    // same message. The GUI gets that update after a failure too, with code 0.
    if (error != nullptr)
        PlgSendErrorReplyKeepConnection(message, error);
    PlgUpdateTree(message, code, tree, nullptr);
    MemFree(&error);
    ObjRelease(&tree);
    ObjRelease(&context);
    return 1;
}

/* ---- status ---- */

/* SchedPolicySetActiveJobCount - the "format" stanza for a count above 0, else none */
void SchedPolicySetActiveJobCount(GuiTreeDataO* node, int32_t count) {
    if (node == nullptr)
        return;
    // The old stanza goes first, so a count that has fallen to 0 also takes away the display text
    // and colour of the earlier one.
    StnzRelease(&node->view.stanza);
    if (count <= 0)
        return;
    StnzT* stanza = nullptr;
    if (!StnzCreate(&stanza, nullptr, "format", 3))
        return;
    char label[64];
    int32_t type = typeOf(node);
    // Such a node stands for a single job, so its label names no number, whatever the count is.
    if (type == SCHED_POLNODE_POLICY_JOB || type == SCHED_POLNODE_JOB)
        snprintf(label, sizeof label, "%s", LocaleGetStaticString("Job active", 3389));
    else if (count == 1)
        snprintf(label, sizeof label, "%s", LocaleGetStaticString("1 active job", 3390));
    else
        snprintf(label, sizeof label, LocaleGetStaticString("%ld active jobs", 3391), long(count));
    // Text "Nightly" with count 3 gives "Nightly (3 active jobs)" in the English catalogue. The
    // node's own text is left alone because nodes are compared by it.
    std::string display = std::string(orEmpty(textOf(node))) + " (" + label + ")";
    StnzSetKeywordFromInteger(&stanza, "Job Count", count, 1);
    StnzSetKeywordFromInteger(&stanza, "rowcolour", kActiveColour, 1);
    StnzSetKeywordFromString(&stanza, "display text", display.c_str(), 1);
    // The node takes the stanza over; the next call releases it at the top.
    node->view.stanza = stanza;
}

/* SchedPolicyBranchStatus - the worst status of the branch the selectors name; running jobs counted */
int32_t SchedPolicyBranchStatus(int32_t* count, ListO* clients, const char* client, const char* folder,
                                const char* policy, const char* job, int32_t phase, JobRecordO* record,
                                SchedPolicyMsgContextO* context) {
    ModuleTrace(8, 0, TRACE_VERBOSE, "SchedPolicyBranchStatus(%p,%p,%s,%s,%s,%s,%ld)",
                static_cast<void*>(count), static_cast<void*>(clients), orEmpty(client), orEmpty(folder),
                orEmpty(policy), orEmpty(job), long(phase));
    const Folders& f = folders();
    // The function narrows the branch step by step, calling itself with one more selector each
    // time: all clients, one client, its two folders, the policies, their policy jobs, and at last
    // the made jobs. The statuses are merged on the way back, and the counter is handed through,
    // so the running jobs add up. An empty branch is OK.
    int32_t result = SCHED_POLICY_OK;
    if (client == nullptr && folder == nullptr && policy == nullptr && job == nullptr) {
        // A group hands in its own clients; without such a list the clients of the context are
        // taken, and the Ref releases them on return.
        ListO* names = clients;
        Ref<ListO> all;
        if (!ObjCheckType(names, LIST_MAGIC)) {
            SchedPolicyGetAllClients(&all.p, context);
            names = all.p;
        }
        for (ListNodeO* n = names != nullptr ? names->first : nullptr; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, OBJ_STRING_MAGIC))
                result = SchedPolicyMergeStatus(
                    result, SchedPolicyBranchStatus(count, nullptr, ObjGetString(n->item), nullptr, nullptr,
                                                    nullptr, 0, nullptr, context));
        return result;
    }
    if (client != nullptr && folder == nullptr && policy == nullptr && job == nullptr) {
        result =
            SchedPolicyMergeStatus(result, SchedPolicyBranchStatus(count, nullptr, client, f.regular.c_str(),
                                                                   nullptr, nullptr, 0, nullptr, context));
        return SchedPolicyMergeStatus(result,
                                      SchedPolicyBranchStatus(count, nullptr, client, f.policies.c_str(),
                                                              nullptr, nullptr, 0, nullptr, context));
    }
    if (folder != nullptr && policy == nullptr && job == nullptr) {
        if (sameText(folder, f.regular.c_str())) {
            // The record is handed on with the title. Having a title leads to the single-job case
            // below, but the job id is read from the record.
            for (JobRecordO* j : regularJobs(context, client))
                result =
                    SchedPolicyMergeStatus(result, SchedPolicyBranchStatus(count, nullptr, nullptr, folder,
                                                                           nullptr, j->title, 0, j, context));
        } else {
            // A folder text other than the regular jobs one is treated as the policies folder.
            // Policies the user may not access add neither status nor running jobs.
            for (SchedPolicyO* p : contextPolicies(context))
                if (SchedPolicyIsAccessible(p, context))
                    result = SchedPolicyMergeStatus(result, SchedPolicyBranchStatus(count, nullptr, client,
                                                                                    folder, p->name, nullptr,
                                                                                    0, nullptr, context));
        }
        return result;
    }
    // For a regular job. Without a record the call runs on to the test of policy and job below and
    // ends with OK.
    if (job != nullptr && ObjCheckType(record, JOB_RECORD_MAGIC) && policy == nullptr)
        return jobStatus(count, record->jobId, phase, context);
    if (policy != nullptr && job == nullptr) {
        // If the policy is gone the loop has nothing to do and the result is OK.
        Ref<SchedPolicyO> stored(snapshotPolicy(policy, context));
        for (SchedQuasiJobO* q : quasiJobs(stored.p))
            result =
                SchedPolicyMergeStatus(result, SchedPolicyBranchStatus(count, nullptr, client, folder, policy,
                                                                       q->name, 0, nullptr, context));
        return result;
    }
    if (policy == nullptr || job == nullptr)
        return result;
    Ref<SchedPolicyO> stored(snapshotPolicy(policy, context));
    if (stored.p == nullptr) {
        // A policy or a policy job that no longer exists is no error of the branch: it is traced
        // and counts as OK.
        ModuleTrace(9, 0, TRACE_NORMAL, "Policy %s not found", policy);
        return result;
    }
    SchedQuasiJobO* quasi = quasiNamed(stored.p, job);
    if (quasi == nullptr) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Quasi job '%s' not found", job);
        return result;
    }
    if (client == nullptr) {
        // With no client named, the policy job stands for its jobs on every client, and the worst
        // of them counts.
        for (SchedPolicyJobO* made : madeJobs(quasi))
            result = SchedPolicyMergeStatus(result, jobStatus(count, made->jobId, phase, context));
        return result;
    }
    // Tried first, as it needs no walk over the made jobs. The loop below is the fallback when the
    // context has no entry for this policy job and client.
    SchedPolicyJobO* indexed = sched::snapshotMadeJob(context, stored.p, quasi, client);
    if (indexed != nullptr)
        return SchedPolicyMergeStatus(result, jobStatus(count, indexed->jobId, phase, context));
    for (ListNodeO* n = quasi->made != nullptr ? quasi->made->first : nullptr; n != nullptr; n = n->next) {
        auto* made = static_cast<SchedPolicyJobO*>(n->item);
        if (ObjCheckType(made, SCHED_POLICY_JOB_MAGIC) && sameText(made->client, client))
            return SchedPolicyMergeStatus(result, jobStatus(count, made->jobId, phase, context));
    }
    ModuleTrace(11, 0, TRACE_NORMAL, "Job not found for client '%s'", client);
    return result;
}

/* SchedPolicyTreeNodeStatus - state, status mark and active-job display of the node below the path */
int32_t SchedPolicyTreeNodeStatus(GuiTreeDataO* node, ListO* path, SchedPolicyMsgContextO* context) {
    if (node == nullptr)
        return 0;
    ListO* clients = nullptr;
    const char *client = nullptr, *folder = nullptr, *policy = nullptr, *job = nullptr;
    int32_t phase = 0;
    JobRecordO* record = nullptr;
    const char* text = textOf(node);
    // The node's own type decides which selector its text fills; the path supplies the rest
    // further down.
    switch (typeOf(node)) {
    case SCHED_POLNODE_PHASE:
        // The text of a phase node is the phase number, so "2" gives 2. A text that does not start
        // with a number gives 0.
        phase = int32_t(strtol(orEmpty(text), nullptr, 10));
        break;
    case SCHED_POLNODE_JOB:
        job = text;
        record =
            ObjCheckType(node->object2, JOB_RECORD_MAGIC) ? static_cast<JobRecordO*>(node->object2) : nullptr;
        break;
    case SCHED_POLNODE_FOLDER:
        folder = text;
        ModuleTrace(12, 0, TRACE_VERBOSE, "Open '%s' length %ld", orEmpty(text),
                    long(ObjCheckType(path, LIST_MAGIC) ? path->count : 0));
        break;
    case SCHED_POLNODE_POLICY:
        policy = text;
        break;
    case SCHED_POLNODE_CLIENT:
    case SCHED_POLNODE_JOB_CLIENT:
    case SCHED_POLNODE_VIRTUAL_CLIENT:
    case SCHED_POLNODE_JOB_VIRTUAL_CLIENT:
        client = text;
        // A client below a regular job carries that job's record. With the job's title from the
        // path this leads to the status of this one job.
        if (ObjCheckType(node->object2, JOB_RECORD_MAGIC))
            record = static_cast<JobRecordO*>(node->object2);
        break;
    case SCHED_POLNODE_POLICY_JOB:
        job = text;
        break;
    case SCHED_POLNODE_GROUP:
        // The members come with the group node. With no other selector set,
        // SchedPolicyBranchStatus merges the statuses of exactly these clients.
        clients = ObjCheckType(node->object2, LIST_MAGIC) ? static_cast<ListO*>(node->object2) : nullptr;
        break;
    case SCHED_POLNODE_SELECTION_SET:
    case SCHED_POLNODE_OPTIONS_SET:
    case SCHED_POLNODE_TARGET_SET:
    case SCHED_POLNODE_SCHEDULE_SET:
    case SCHED_POLNODE_ADVANCED_SET:
    case SCHED_POLNODE_DEFINITION:
    case SCHED_POLNODE_JOB_DEFINITION:
        ModuleTrace(13, 0, TRACE_VERBOSE, "Pathwalk error for '%s'", orEmpty(text));
        // Definition nodes describe settings and have no results, so their state, tick and stanza
        // stay as they are.
        return 0;
    default:
        break;
    }
    // The node's own text has precedence over the path. Policy job Full below web1, Policies and
    // Nightly gives client web1, folder Policies, policy Nightly and job Full, which names one
    // made job.
    if (client == nullptr)
        client = component(path, {SCHED_POLNODE_CLIENT, SCHED_POLNODE_VIRTUAL_CLIENT,
                                  SCHED_POLNODE_JOB_CLIENT, SCHED_POLNODE_JOB_VIRTUAL_CLIENT});
    if (folder == nullptr)
        folder = component(path, {SCHED_POLNODE_FOLDER});
    if (policy == nullptr)
        policy = component(path, {SCHED_POLNODE_POLICY});
    if (job == nullptr)
        job = component(path, {SCHED_POLNODE_POLICY_JOB, SCHED_POLNODE_JOB});
    int32_t count = 0;
    node->integer =
        SchedPolicyBranchStatus(&count, clients, client, folder, policy, job, phase, record, context);
    // The stanza is rewritten even for count 0, since a node that comes back from the GUI may
    // still carry an old count.
    SchedPolicySetActiveJobCount(node, count);
    markStatus(node);
    return 1;
}

/* ---- tree check ---- */

/* SchedPolicyIsLastChild - the node has a parent and no next sibling */
int32_t SchedPolicyIsLastChild(TreeNodeO* node) {
    // A root does not count as a last child, and this ends the climb to the parents in
    // SchedPolicyCheckTreeNode.
    return node != nullptr && node->parent != nullptr && node->next == nullptr ? 1 : 0;
}

/* SchedPolicyHasChild - a node of the chain has the type and exactly the text */
int32_t SchedPolicyHasChild(const char* text, int32_t type, TreeNodeO* first) {
    for (TreeNodeO* n = first; n != nullptr; n = n->next) {
        GuiTreeDataO* d = dataOf(n->object);
        if (typeOf(d) == type && sameText(textOf(d), text))
            return 1;
    }
    return 0;
}

/* SchedPolicyCheckTreeNode - one node of the check: children added and pruned, or its status anew
 * and its parents' once their last child is done */
int32_t SchedPolicyCheckTreeNode(void* walk, TreeNodeO* node) {
    auto* w = static_cast<CheckWalk*>(walk);
    GuiTreeDataO* data = node != nullptr ? dataOf(node->object) : nullptr;
    if (w == nullptr || data == nullptr)
        return 1;
    ReadOnlyRequest readOnly;
    Ref<ListO> path(pathAbove(node));
    if (node->firstChild != nullptr) {
        /* The node is opened as the GUI opens it: its path ends with the node itself. The
         * children are compared by type and text alone; only when one is to be added is the
         * node opened again with its children's statuses, which the added ones show. */
        ListNodeO* self = pushComponent(path.p, textOf(data), typeOf(data));
        Ref<TreeO> fresh(TreeNewFromPool(MemGetDefaultPoolId()));
        // A global switch, so it is turned off for this one open and on again at once. Left off,
        // later opens would show children without a state.
        gChildStatuses = false;
        SchedPolicyBrowse(fresh.p, data, path.p, w->view, w->context);
        gChildStatuses = true;
        NodeKeys shown(node->firstChild);
        bool adds = false;
        // One missing child is enough to call for the second open, so the loop stops there. In the
        // usual case, with nothing new, no child status is worked out.
        for (TreeNodeO* f = firstChildOf(fresh.p); f != nullptr && !adds; f = f->next)
            adds = !shown.has(dataOf(f->object));
        Ref<TreeO> full;
        if (adds) {
            full.p = TreeNewFromPool(MemGetDefaultPoolId());
            SchedPolicyBrowse(full.p, data, path.p, w->view, w->context);
        }
        popComponent(self);
        // When children are added, they and the later comparison come from the same full tree;
        // otherwise the first one will do.
        TreeNodeO* freshFirst = firstChildOf(adds ? full.p : fresh.p);
        for (TreeNodeO* f = adds ? freshFirst : nullptr; f != nullptr; f = f->next) {
            GuiTreeDataO* d = dataOf(f->object);
            if (!shown.has(d)) {
                TreeAddItem(d, node, TREE_LAST_CHILD);
                // The key is noted at once, so a second fresh child of the same type and text is
                // not added again.
                shown.add(d);
                w->changed = 1;
                ModuleTrace(14, 0, TRACE_NORMAL, "CheckTree updated tree. Added child");
            }
        }
        // Now the comparison runs the other way, to find children that an open no longer yields.
        // With A and B shown and B and C offered, C has been added above and A is pruned here.
        NodeKeys offered(freshFirst);
        for (TreeNodeO *c = node->firstChild, *next = nullptr; c != nullptr; c = next) {
            // Read before the prune, which takes the node and its links away.
            next = c->next;
            GuiTreeDataO* d = dataOf(c->object);
            if (!offered.has(d)) {
                TreePruneBranch(c);
                w->changed = 1;
                ModuleTrace(15, 0, TRACE_NORMAL, "CheckTree updated tree. Pruned branch");
            }
        }
        return 1;
    }
    // Both old values have to be saved first, because the status call below overwrites the state
    // and the stanza that holds the count.
    int32_t oldCount = jobCountOf(data);
    int32_t oldState = data->integer;
    ModuleTrace(16, 0, TRACE_VERBOSE, "CheckTree node %s old job count %ld.", orEmpty(textOf(data)),
                long(oldCount));
    // The path holds the ancestors alone, as the node brings in its own part by its type.
    SchedPolicyTreeNodeStatus(data, path.p, w->context);
    int32_t newCount = jobCountOf(data);
    if (data->integer != oldState || newCount != oldCount) {
        w->changed = 1;
        ModuleTrace(17, 0, TRACE_NORMAL, "CheckTree updated node %s. Jobs %ld -> %ld. Status %ld -> %ld.",
                    orEmpty(textOf(data)), long(oldCount), long(newCount), long(oldState),
                    long(data->integer));
    }
    /* A parent is whole once its last child is up to date: it takes the worst of them. */
    for (TreeNodeO* at = node; SchedPolicyIsLastChild(at); at = at->parent) {
        // The climb goes on while the node just finished is the last of its siblings. When the
        // last job of the last policy is done, the policy is updated first and then the folder
        // above it.
        GuiTreeDataO* parent = dataOf(at->parent->object);
        if (parent == nullptr)
            break;
        int32_t before = parent->integer;
        // The parent starts again at OK, so it can get better as well as worse. The earlier state
        // has been saved for the comparison below.
        parent->selection = SCHED_POLTICK_OK;
        parent->integer = SCHED_POLICY_OK;
        int32_t count = 0;
        for (TreeNodeO* c = at->parent->firstChild; c != nullptr; c = c->next) {
            GuiTreeDataO* d = dataOf(c->object);
            if (d == nullptr)
                continue;
            // The child's state is taken when it differs and merging the two yields the child's,
            // which means it is the worse one. OK against errors merges to errors, so the parent
            // takes errors and that child's tick.
            if (d->integer != parent->integer &&
                SchedPolicyMergeStatus(d->integer, parent->integer) == d->integer) {
                parent->integer = d->integer;
                parent->selection = d->selection;
            }
            count += jobCountOf(d);
        }
        if (parent->integer != before) {
            w->changed = 1;
            ModuleTrace(18, 0, TRACE_NORMAL, "CheckTree updated node %s. Status %ld -> %ld.",
                        orEmpty(textOf(parent)), long(before), long(parent->integer));
        }
        // The same client can be in more than one group, so the sum over the groups could count a
        // job twice. The server takes the number of active rows instead.
        if (typeOf(parent) == SCHED_POLNODE_SERVER)
            count = SchedGuiCountActiveRows();
        SchedPolicySetActiveJobCount(parent, count);
    }
    return 1;
}

/* SchedPolicyCheckTree - SCHED_POLICY_CHECK_TREE_REQUEST_MSG (1464), answered 1465 */
int32_t SchedPolicyCheckTree(MsgMessageO* message, void*) {
    ModuleTrace(19, 0, TRACE_NORMAL, "SchedPolicyCheckTree");
    void* authorisation = nullptr;
    SchedGetMsgChannelAuth(&authorisation, message);
    SchedPolicyMsgContextO* context = nullptr;
    SchedPolicyMsgGetContext(&context, authorisation);
    ObjRelease(&authorisation);
    // The body's type is not known yet; the cast is followed by a type check before a field is
    // read.
    auto* request = static_cast<SchedPolicyCheckTreeO*>(message->body);
    bool permitted = SchedPolicyAccessPermitted(nullptr, context, "VIEW_POLICY") == 1;
    if (!permitted)
        ModuleTrace(4, 0, TRACE_NORMAL, "Insufficient privileges to view policies");
    else if (!ObjCheckType(request, SCHED_POLICY_CHECK_TREE_MAGIC))
        ModuleTrace(20, 0, TRACE_NORMAL, "No/Unexpected message for SchedPolicyCheckTree");
    if (!permitted || !ObjCheckType(request, SCHED_POLICY_CHECK_TREE_MAGIC)) {
        /* Refused or not understood: the GUI still gets its answer, so that it stops waiting. */
        Ref<SchedPolicyCheckTreeO> refused(
            create<SchedPolicyCheckTreeO>(SCHED_POLICY_CHECK_TREE_MAGIC, SCHED_POLICY_CHECK_TREE_FORMAT));
        // A new, empty object is sent, because the body received may be missing or of another
        // type.
        if (refused.p != nullptr)
            MsgSendReply(message, SCHED_POLICY_CHECK_TREE_REPLY_MSG, refused.p);
        ObjRelease(&context);
        return 0;
    }
    request->changed = 0;
    // The request itself becomes the reply, with its tree changed in place. Its old cookie is
    // released before the field is overwritten. The new value is read before the walk starts.
    ObjRelease(&request->cookie);
    request->cookie = ObjIntegerNew(int32_t(SchedGuiGetRefreshCookie()));
    // One walk state serves the whole tree: a change at a single node sets the flag, and nothing
    // in the walk clears it. The context is borrowed and must last until the walk ends.
    CheckWalk walk{0, context, request->view};
    if (ObjCheckType(request->tree, TREE_MAGIC))
        walkCheck(&walk, request->tree->first);
    request->changed = walk.changed;
    ModuleTrace(21, 0, TRACE_NORMAL, "CheckTree updated status: %s", walk.changed ? "TRUE" : "FALSE");
    MsgSendReply(message, SCHED_POLICY_CHECK_TREE_REPLY_MSG, request);
    ObjRelease(&context);
    return 0;
}

/* ---- delete ---- */

/* SchedPolicyDeleteNode - action 4: a policy with its made jobs, or a stored regular job */
int32_t SchedPolicyDeleteNode(TreeO*, SchedDoActionO* request, SchedPolicyMsgContextO* context,
                              char** error) {
    GuiTreeDataO* node = request != nullptr ? dataOf(request->node) : nullptr;
    if (node == nullptr) {
        ModuleTrace(22, 0, TRACE_NORMAL, "Request to delete NULL node!");
        return 0;
    }
    int32_t type = typeOf(node);
    const char* text = textOf(node);
    if ((type != SCHED_POLNODE_POLICY && type != SCHED_POLNODE_JOB) || text == nullptr) {
        ModuleTrace(23, 0, TRACE_NORMAL, "Cannot delete nodetype %ld '%s'", long(type), orEmpty(text));
        return 0;
    }
    Ref<AudUserIdResponseO> user;
    if (type == SCHED_POLNODE_POLICY) {
        // Two privileges are needed, since deleting a policy also deletes the jobs made for it.
        // This first question also fills in the user, whose name the event below reports.
        if (!SchedPolicyAccessPermitted(&user.p, context, "UPDATE_POLICY")) {
            ModuleTrace(24, 0, TRACE_NORMAL, "Insufficient privileges to delete policies");
            leave(error, "Permission denied - 'Administer Policies' privilege required", 3404);
            return 0;
        }
        if (!SchedPolicyAccessPermitted(nullptr, context, "DELETE_JOB")) {
            ModuleTrace(25, 0, TRACE_NORMAL, "'Delete Job' Access denied to delete policies");
            leave(error, "Permission denied - 'Delete Job' privilege required", 3406);
            return 0;
        }
        // Asked before anything is deleted, so a policy with a running job stays whole.
        if (SchedPolicyHasActiveJobs(text)) {
            ModuleTrace(26, 0, TRACE_NORMAL, "Policy has busy jobs - access denied");
            leave(error, "Policy currently has active jobs. Please again try later", 3407);
            return 0;
        }
        ModuleTrace(27, 0, TRACE_NORMAL, "Delete Policy '%s'", text);
        Ref<SchedPolicyO> policy(storedPolicy(text));
        if (policy.p == nullptr) {
            leave(error, "Policy not found", 3410);
            return 0;
        }
        for (SchedQuasiJobO* q : quasiJobs(policy.p))
            for (ListNodeO *n = q->made != nullptr ? q->made->first : nullptr, *next = nullptr; n != nullptr;
                 n = next) {
                // The next entry is read first, because the call below is given the list node and
                // may take it out of the list.
                next = n->next;
                // The made jobs go before the policy's own row, as the policy's lists are what
                // leads to them.
                SchedPolicyDeletePolicyJob(nullptr, n);
            }
        /* A row that did not go is no deletion: nothing is reported or counted. */
        if (SchedDbDeletePolicy(policy->name) != 1) {
            ModuleTrace(28, 1, TRACE_ALWAYS, "Failed to delete policy '%s'", orEmpty(policy->name));
            leave(error, "Policy not found", 3410);
            return 0;
        }
        logGui(100543, "Deleted policy '%s'", policy->name, 0);
        raise("Policy deleted", "Policy",
              std::string("Policy '") + orEmpty(policy->name) + "' Deleted by User '" + userName(user.p) +
                  "'");
        // Raised once the policy is really gone. The failure paths above return before they get
        // here.
        SchedPolicyBumpChangeCount();
        return 1;
    }
    if (!SchedPolicyAccessPermitted(&user.p, context, "DELETE_JOB")) {
        ModuleTrace(29, 0, TRACE_NORMAL, "Insufficient privileges to delete jobs");
        leave(error, "Permission denied - 'Delete Jobs' privilege required", 3405);
        return 0;
    }
    JobRecordO* job = storedRegularJob(node->object2, context);
    if (job == nullptr) {
        leave(error, "Job not found", 3395);
        return 0;
    }
    int32_t id = job->jobId;
    // A queued job is refused as well as a running one, because it could start while its record is
    // being removed.
    if (SchedJobIsActiveOrQueued(id)) {
        leave(error, "Job is active", 3408);
        return 0;
    }
    if (SchedDbDeleteJob(id) != 1) {
        leave(error, "Failed to delete job", 3409);
        return 0;
    }
    logGui(100507, "Deleted job id %ld", nullptr, long(id));
    ModuleTrace(30, 0, TRACE_NORMAL, "Deleted job id %ld from database", long(id));
    char text4096[4096];
    // A long title is cut to the buffer. The record is borrowed from the context's snapshot, so
    // its title can still be read after the row has been deleted.
    snprintf(text4096, sizeof text4096, "Job '%s' Deleted (job id %ld) from database by user '%s'",
             orEmpty(job->title), long(id), userName(user.p));
    raise("Job Deleted", "Job", text4096);
    // The job list follows the store: the entry is taken off only after the row has been deleted,
    // so a failed delete leaves both as they were.
    SchedRemoveJobFromList(id);
    return 1;
}

/* ---- acknowledge errors ---- */

/* SchedPolicyAckPolicy - every policy job of the policy, then its clients' statuses back to OK */
int32_t SchedPolicyAckPolicy(SchedPolicyO* policy, ListO* path, SchedPolicyMsgContextO* context,
                             char** error) {
    if (!ObjCheckType(policy, SCHED_POLICY_MAGIC) || !ObjCheckType(path, LIST_MAGIC))
        return 0;
    std::string name = orEmpty(policy->name);
    // The policy joins the path because ackPolicyJob finds the policy there and not on the job
    // node. It is taken off again before the client statuses are set.
    ListNodeO* self = pushComponent(path, name.c_str(), SCHED_POLNODE_POLICY);
    for (SchedQuasiJobO* q : quasiJobs(policy)) {
        Ref<GuiTreeDataO> job(newNode(SCHED_POLNODE_POLICY_JOB, q->name, q));
        // The null tree marks a nested call: it acknowledges without building a reply or raising
        // the event for a branch.
        if (job.p != nullptr)
            SchedPolicyAckErrors(nullptr, job.p, path, context, error);
    }
    popComponent(self);
    // Read again on purpose of what the loop may have written: ackPolicyJob can store new client
    // statuses, and writing back the policy handed in would undo them.
    Ref<SchedPolicyO> stored(storedPolicy(name.c_str()));
    if (stored.p == nullptr)
        return 1;
    // A client above limits the reset to that client's entry. Without one, all client entries of
    // the policy are reset.
    const char* client = pathClient(path);
    for (ListNodeO* n = stored->clients != nullptr ? stored->clients->first : nullptr; n != nullptr;
         n = n->next) {
        auto* entry = static_cast<SchedPolicyClientO*>(n->item);
        if (ObjCheckType(entry, SCHED_POLICY_CLIENT_MAGIC) &&
            (client == nullptr || sameText(entry->name, client)))
            entry->status = SCHED_POLICY_OK;
    }
    SchedDbModifyPolicy(stored->name, stored.p);
    return 1;
}

/* SchedPolicyAckClients - every client of the list, failures ignored */
int32_t SchedPolicyAckClients(ListO* clients, ListO* path, SchedPolicyMsgContextO* context, char** error) {
    if (!ObjCheckType(clients, LIST_MAGIC) || !ObjCheckType(path, LIST_MAGIC))
        return 0;
    for (ListNodeO* n = clients->first; n != nullptr; n = n->next) {
        const char* name = ObjCheckType(n->item, OBJ_STRING_MAGIC) ? ObjGetString(n->item) : nullptr;
        if (name == nullptr)
            continue;
        // The client is not pushed here; SchedPolicyAckErrors adds it to the path itself and takes
        // it off again, so the next client starts from the same path.
        Ref<GuiTreeDataO> client(newNode(clientType(name, false, context), name, nullptr));
        if (client.p != nullptr)
            SchedPolicyAckErrors(nullptr, client.p, path, context, error);
    }
    return 1;
}

/* SchedPolicyAckErrors - action 13 (with a tree: the reply chain too), or one node of a branch */
int32_t SchedPolicyAckErrors(TreeO* tree, GuiTreeDataO* node, ListO* path, SchedPolicyMsgContextO* context,
                             char** error) {
    if (node == nullptr)
        return 0;
    Ref<AudUserIdResponseO> user;
    // Nested calls come through here too and ask again, each getting the user for its own event.
    if (!SchedPolicyAccessPermitted(&user.p, context, "ACK_POLICY_ERRS")) {
        ModuleTrace(31, 0, TRACE_NORMAL, "Insufficient privileges to acknowledge policy errors");
        leave(error, "Permission denied - 'Acknowledge Policy Errors' privilege required", 3392);
        return 0;
    }
    int32_t type = typeOf(node);
    const char* text = textOf(node);
    // Only the outermost call has a tree, so a branch raises this event once. A policy job is left
    // out because ackPolicyJob raises a more exact one.
    if (tree != nullptr && type != SCHED_POLNODE_POLICY_JOB)
        raise("Policy branch errors acknowledged", "Policy",
              "Policy errors acknowledged for node '" + pathText(path) + "' by User '" + userName(user.p) +
                  "'");
    const Folders& f = folders();
    bool done = false;
    switch (type) {
    case SCHED_POLNODE_JOB: {
        JobRecordO* job = storedRegularJob(node->object2, context);
        if (job != nullptr && ackJob(job->jobId)) {
            SchedPolicyBumpChangeCount();
            done = true;
        } else {
            leave(error, "Job not found", 3395);
        }
        break;
    }
    case SCHED_POLNODE_FOLDER:
        if (sameText(text, f.policies.c_str())) {
            // The policies are handled one by one, and a failure in one does not stop the others.
            // Each is acknowledged through its own node, so the path above, with its client if
            // there is one, applies to all of them.
            for (SchedPolicyO* p : contextPolicies(context))
                if (SchedPolicyIsAccessible(p, context)) {
                    Ref<GuiTreeDataO> policy(newNode(SCHED_POLNODE_POLICY, p->name, p));
                    if (policy.p != nullptr)
                        SchedPolicyAckErrors(nullptr, policy.p, path, context, error);
                }
            done = true;
        } else if (sameText(text, f.regular.c_str())) {
            // A client in the path narrows the folder to that client's jobs; without one the whole
            // list of regular jobs is taken.
            for (JobRecordO* job : regularJobs(context, pathClient(path)))
                if (ackJob(job->jobId))
                    SchedPolicyBumpChangeCount();
            done = context != nullptr && context->jobs != nullptr;
        } else {
            leave(error, "Folder not found", 3398);
        }
        break;
    case SCHED_POLNODE_POLICY: {
        // Read from the store by name, so the policy jobs acknowledged are the current ones and
        // not those attached to the node.
        Ref<SchedPolicyO> policy(storedPolicy(text));
        if (policy.p != nullptr)
            done = SchedPolicyAckPolicy(policy.p, path, context, error) == 1;
        else
            leave(error, "Policy not found", 3396);
        break;
    }
    case SCHED_POLNODE_POLICY_JOB:
        done = ackPolicyJob(node, path, context, user.p, error);
        break;
    case SCHED_POLNODE_SERVER: {
        ListO* clients = nullptr;
        SchedPolicyGetAllClients(&clients, context);
        done = SchedPolicyAckClients(clients, path, context, error) == 1;
        ObjRelease(&clients);
        break;
    }
    case SCHED_POLNODE_GROUP:
        if (ObjCheckType(node->object2, LIST_MAGIC)) {
            // The members are the ones listed on the node. The change count is raised afterwards,
            // whatever the single clients gave.
            SchedPolicyAckClients(static_cast<ListO*>(node->object2), path, context, error);
            SchedPolicyBumpChangeCount();
            done = true;
        }
        break;
    case SCHED_POLNODE_CLIENTS:
        if (ObjCheckType(node->object2, SCHED_POLICY_MAGIC))
            done = SchedPolicyAckPolicy(static_cast<SchedPolicyO*>(node->object2), path, context, error) == 1;
        else
            leave(error, "Policy details not found", 3397);
        break;
    case SCHED_POLNODE_CLIENT:
    case SCHED_POLNODE_JOB_CLIENT:
    case SCHED_POLNODE_VIRTUAL_CLIENT:
    case SCHED_POLNODE_JOB_VIRTUAL_CLIENT: {
        if (!ObjCheckType(path, LIST_MAGIC))
            break;
        /* The policy and job components are the ones above the client, read before it joins. */
        std::string policyName = orEmpty(component(path, {SCHED_POLNODE_POLICY}));
        bool hasPolicy = component(path, {SCHED_POLNODE_POLICY}) != nullptr;
        const char* regular = component(path, {SCHED_POLNODE_JOB});
        // Copied before the client joins the path; the copy is what the job node below is made
        // from.
        std::string jobTitle = orEmpty(regular);
        // With the client in the path, the nested calls act on this client's jobs alone, as they
        // read it through pathClient. Both ways out of this case have to take it off again.
        ListNodeO* self = pushComponent(path, text, type);
        if (hasPolicy) {
            // A client below a policy: the work is limited to this policy, job by job, and the
            // first one that fails ends the loop and the result.
            Ref<SchedPolicyO> policy(storedPolicy(policyName.c_str()));
            if (policy.p == nullptr) {
                leave(error, "Policy details not found", 3399);
                popComponent(self);
                return 0;
            }
            done = true;
            for (SchedQuasiJobO* q : quasiJobs(policy.p)) {
                Ref<GuiTreeDataO> job(newNode(SCHED_POLNODE_POLICY_JOB, q->name, q));
                if (job.p == nullptr || SchedPolicyAckErrors(nullptr, job.p, path, context, error) != 1) {
                    ModuleTrace(32, 0, TRACE_NORMAL, "Failed to ack errors for %s->%s->%s", orEmpty(text),
                                policyName.c_str(), orEmpty(q->name));
                    done = false;
                    break;
                }
            }
        } else if (regular != nullptr) {
            // A client below a regular job stands for that job. The record attached to the client
            // goes along, because the job case finds the stored job by its id.
            Ref<GuiTreeDataO> job(newNode(SCHED_POLNODE_JOB, jobTitle.c_str(), node->object2));
            done = job.p != nullptr && SchedPolicyAckErrors(nullptr, job.p, path, context, error) == 1;
        } else {
            // With neither a policy nor a job above, the client stands for everything it has, so
            // both of its folders are handled in turn.
            Ref<GuiTreeDataO> policies(newNode(SCHED_POLNODE_FOLDER, f.policies.c_str(), nullptr, false));
            Ref<GuiTreeDataO> jobs(newNode(SCHED_POLNODE_FOLDER, f.regular.c_str(), nullptr, false));
            if (policies.p != nullptr)
                SchedPolicyAckErrors(nullptr, policies.p, path, context, error);
            done = jobs.p != nullptr && SchedPolicyAckErrors(nullptr, jobs.p, path, context, error) == 1;
        }
        popComponent(self);
        if (done)
            SchedPolicyBumpChangeCount();
        break;
    }
    default:
        break;
    }
    // Nested calls end here with their result; the reply is built once, by the call that was given
    // the tree.
    if (!done || tree == nullptr)
        return done ? 1 : 0;
    /* The reply: the chain from the top down to the node, each brought up to date, and the
     * extension that has the GUI repaint the chain and the branch below it. */
    Ref<ListO> above(ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId()));
    std::vector<PathComponentO*> components;
    for (ListNodeO* n = ObjCheckType(path, LIST_MAGIC) ? path->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, PATH_COMPONENT_MAGIC))
            components.push_back(static_cast<PathComponentO*>(n->item));
    // The path may or may not include the node itself. For node Nightly with path Policies,
    // Nightly the last component is dropped, leaving Policies, so that the node does not appear
    // twice in the chain.
    bool endsWithNode =
        !components.empty() && components.back()->type == type && sameText(components.back()->name, text);
    if (endsWithNode)
        components.pop_back();
    TreeNodeO* at = nullptr;
    for (PathComponentO* c : components) {
        Ref<GuiTreeDataO> d(newNode(c->type, c->name, nullptr));
        // The errors have been acknowledged by now, so the result stays 1 even if the reply can't
        // be completed.
        if (d.p == nullptr)
            return 1;
        // The status is worked out with the components above this one, and the component joins the
        // list afterwards. It would otherwise count as its own ancestor.
        SchedPolicyTreeNodeStatus(d.p, above.p, context);
        at = at == nullptr ? TreeAddRootItem(d.p, tree) : TreeAddItem(d.p, at, TREE_LAST_CHILD);
        pushComponent(above.p, c->name, c->type);
    }
    // No read-only scope is open in this action, so the results come from the store and the state
    // shows what has just been acknowledged.
    SchedPolicyTreeNodeStatus(node, above.p, context);
    if (at == nullptr)
        TreeAddRootItem(node, tree);
    else
        TreeAddItem(node, at, TREE_LAST_CHILD);
    Ref<PluginUpdateTreePathExtensionO> extension(create<PluginUpdateTreePathExtensionO>(
        PLUGIN_UPDATE_TREE_PATH_EXTENSION_MAGIC, PLUGIN_UPDATE_TREE_PATH_EXTENSION_FORMAT));
    if (extension.p != nullptr) {
        extension->mask = 17;
        extension->branch = 1;
        // A plain copy with type, text, state and tick, and no attached object. The extension
        // keeps the reference that newNode returned.
        extension->data = newNode(type, text, nullptr);
        if (extension->data != nullptr) {
            extension->data->integer = node->integer;
            extension->data->selection = node->selection;
        }
        ListO* extensions =
            ObjCheckType(tree->cookie, LIST_MAGIC) ? static_cast<ListO*>(tree->cookie) : nullptr;
        // The tree's cookie may hold no list yet. The call takes the address of the pointer and
        // can set it, so the result is stored back in the cookie below.
        ListSetExtensionItem(&extensions, extension.p);
        tree->cookie = extensions;
    }
    return 1;
}

} /* extern "C" */
