/*
 * NAME
 *      objwalk - visit every object reachable from a root, once each
 *
 * SUMMARY
 *      The walker follows the owning references of an object graph: o and L fields of
 *      simple objects, the cookie and items of a LIST, the cookie and node objects of a
 *      TREE. At each reference it asks a visitor what to do (look, skip, release, replace)
 *      and acts on the answer. The core counts reachable objects with it and replaces
 *      references after a translator has exchanged an object during reading.
 *
 * DESCRIPTION
 *      ObjWalk(root, visitor, argument, reserved) walks from the variable *root. Shared
 *      objects (reference count 2 or more) are recorded in the walk's visited map before
 *      the visitor sees them, so each is offered once however many references lead to it.
 *      When the visitor exchanges the object in a variable, the map forgets the old address
 *      and records the new one; when it releases or takes over a reference, the map forgets
 *      the object, so another reference to it is offered again.
 *
 *      List nodes and tree nodes are offered to the visitor as well (in a variable holding
 *      the node) so that it can remove or prune them; it must never change that variable.
 *      A node whose item or object the visitor released is removed (list) or pruned with its
 *      subtree (tree).
 *
 *      The walk recurses in the depth of nesting only: lists and sibling chains are walked
 *      in a loop that fetches the next node before the current one can go.
 *
 *      The visited map is a hash set of addresses: a walk over n shared objects costs O(n),
 *      where a sorted array would cost a block move per insertion.
 *
 * DIAGNOSTICS
 *      "Failed to read magic from object at %p" (NORMAL, code 1): the walk stops with 0.
 *      "ObjWalker - Invalid component" and "ObjWalker - Invalid component: BackwardLink"
 *      (ALWAYS, code 1): ProcCrash(0), the walk stops with 0.
 *      "Not allowed to modify/replace ListNodeO/TreeNodeO objects" (ALWAYS): ProcCrash(1).
 */
#include <new>
#include <unordered_set>

#include "core/list.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwalk.h"
#include "core/procbase.h"
#include "core/tree.h"

#include "hv/tracemodule.h"

HV_TRACE_MODULE("OBJWALK")

struct ObjWalkMapT {
    std::unordered_set<const void*> addresses;
};

namespace {

/* How a step of the walk ended. */
enum class Step {
    Continue,  /* go on with the walk */
    StopZero,  /* the visitor returned 0, or the walk failed: ObjWalk gives 0 */
    StopOther, /* the visitor returned 5 or more: ObjWalk gives 1 */
};

struct WalkState {
    ObjWalkVisitorT visitor;
    void* argument;
    ObjWalkMapT visited;
};

Step walkObject(WalkState& state, void* object);

Step stopFor(int32_t result) {
    return result == OBJ_WALK_STOP ? Step::StopZero : Step::StopOther;
}

int32_t referenceCount(const void* object) {
    return ObjHeaderOf(object)->refCount;
}

/* remember - record a shared object as visited; false when the set cannot grow. */
bool remember(ObjWalkMapT& map, const void* object) {
    try {
        map.addresses.insert(object);
        return true;
    } catch (...) {
        return false;
    }
}

/* visitReference - offer one reference to the visitor and act on its answer. */
Step visitReference(WalkState& state, void** variable) {
    void* object = *variable;
    if (object == nullptr)
        return Step::Continue;
    if (state.visited.addresses.count(object) != 0)
        return Step::Continue;
    if (referenceCount(object) >= 2 && !remember(state.visited, object))
        return Step::StopZero;

    int32_t result = state.visitor(state.argument, variable);
    switch (result) {
    case OBJ_WALK_ENTER:
        if (*variable != object) {
            state.visited.addresses.erase(object);
            if (*variable != nullptr && !remember(state.visited, *variable))
                return Step::StopZero;
        }
        if (*variable == nullptr)
            return Step::Continue;
        return walkObject(state, *variable);
    case OBJ_WALK_SKIP:
        return Step::Continue;
    case OBJ_WALK_RELEASE:
        state.visited.addresses.erase(object);
        ObjReleaseInternal(variable);
        *variable = nullptr;
        return Step::Continue;
    case OBJ_WALK_HANDLED:
        state.visited.addresses.erase(object);
        return Step::Continue;
    default:
        return stopFor(result);
    }
}

/* walkListNodes - the nodes of a list, head to tail; a node may go while it is visited. */
Step walkListNodes(WalkState& state, ListO* list) {
    ListNodeO* node = list->first;
    while (node != nullptr) {
        ListNodeO* next = node->next;
        void* variable = node;
        int32_t result = state.visitor(state.argument, &variable);
        switch (result) {
        case OBJ_WALK_ENTER: {
            if (variable != node) {
                ModuleTrace(1, 1, TRACE_ALWAYS, "Not allowed to modify ListNodeO objects");
                ProcCrash(1);
                return Step::StopZero;
            }
            Step step = visitReference(state, &node->item);
            if (step != Step::Continue)
                return step;
            if (node->item == nullptr)
                ListRemoveItem(node);
            break;
        }
        case OBJ_WALK_SKIP:
            break;
        case OBJ_WALK_RELEASE:
            ListRemoveItem(node);
            break;
        case OBJ_WALK_HANDLED:
            ModuleTrace(2, 1, TRACE_ALWAYS, "Not allowed to replace ListNodeO objects");
            ProcCrash(1);
            return Step::StopZero;
        default:
            return stopFor(result);
        }
        node = next;
    }
    return Step::Continue;
}

/* walkTreeNodes - one sibling chain and, recursively, the children of each node. */
Step walkTreeNodes(WalkState& state, TreeNodeO* node) {
    while (node != nullptr) {
        TreeNodeO* next = node->next;
        void* variable = node;
        int32_t result = state.visitor(state.argument, &variable);
        switch (result) {
        case OBJ_WALK_ENTER: {
            if (variable != node) {
                ModuleTrace(3, 1, TRACE_ALWAYS, "Not allowed to modify TreeNodeO objects");
                ProcCrash(1);
                return Step::StopZero;
            }
            Step step = visitReference(state, &node->object);
            if (step != Step::Continue)
                return step;
            if (node->object == nullptr) {
                TreePruneBranch(node);
            } else {
                step = walkTreeNodes(state, node->firstChild);
                if (step != Step::Continue)
                    return step;
            }
            break;
        }
        case OBJ_WALK_SKIP:
            break;
        case OBJ_WALK_RELEASE:
            TreePruneBranch(node);
            break;
        case OBJ_WALK_HANDLED:
            ModuleTrace(4, 1, TRACE_ALWAYS, "Not allowed to replace TreeNodeO objects");
            ProcCrash(1);
            return Step::StopZero;
        default:
            return stopFor(result);
        }
        node = next;
    }
    return Step::Continue;
}

/* walkFields - the o and L fields of a simple object, in format order. */
Step walkFields(WalkState& state, void* object) {
    const ObjTemplateT* objTemplate = ObjHeaderOf(object)->objTemplate;
    const ObjDbDataT& db = objTemplate->db;
    /* Checked before any field is followed: a LISTNODE entered directly would otherwise be
     * walked down its whole chain of next nodes, one nesting level each, before its l field
     * stops the walk. */
    for (int32_t i = 0; i < db.fieldCount; ++i) {
        if (db.fields[i].type == OBJ_FIELD_END) {
            ModuleTrace(5, 1, TRACE_ALWAYS, "ObjWalker - Invalid component");
            ProcCrash(0);
            return Step::StopZero;
        }
        if (db.fields[i].type == OBJ_FIELD_BACKLINK) {
            ModuleTrace(6, 1, TRACE_ALWAYS, "ObjWalker - Invalid component: BackwardLink");
            ProcCrash(0);
            return Step::StopZero;
        }
    }
    char* body = static_cast<char*>(object);
    for (int32_t i = 0; i < db.fieldCount; ++i) {
        const ObjFieldT& field = db.fields[i];
        if (field.type != OBJ_FIELD_OBJECT)
            continue;
        Step step = visitReference(state, reinterpret_cast<void**>(body + field.offset));
        if (step != Step::Continue)
            return step;
    }
    return Step::Continue;
}

/* walkObject - into an object the visitor asked to enter. */
Step walkObject(WalkState& state, void* object) {
    uint32_t magic = 0;
    if (!ObjGetMagic(object, &magic)) {
        ModuleTrace(7, 1, TRACE_NORMAL, "Failed to read magic from object at %p", object);
        return Step::StopZero;
    }
    if (magic == TREE_MAGIC) {
        TreeO* tree = static_cast<TreeO*>(object);
        Step step = visitReference(state, &tree->cookie);
        if (step != Step::Continue)
            return step;
        return walkTreeNodes(state, tree->first);
    }
    if (magic == LIST_MAGIC) {
        ListO* list = static_cast<ListO*>(object);
        Step step = visitReference(state, &list->cookie);
        if (step != Step::Continue)
            return step;
        return walkListNodes(state, list);
    }
    return walkFields(state, object);
}

} // namespace

extern "C" {

int32_t ObjWalk(void** root, ObjWalkVisitorT visitor, void* argument, int32_t reserved) {
    if (reserved != 0 || root == nullptr || visitor == nullptr)
        return 0;
    WalkState state{visitor, argument, {}};
    Step step = visitReference(state, root);
    return step == Step::StopZero ? 0 : 1;
}

ObjWalkMapT* ObjWalkMapNew(void) {
    return new (std::nothrow) ObjWalkMapT;
}

int32_t ObjWalkMapAddObject(ObjWalkMapT* map, const void* object) {
    if (map == nullptr || object == nullptr)
        return 0;
    return remember(*map, object) ? 1 : 0;
}

int32_t ObjWalkMapRemoveObject(ObjWalkMapT* map, const void* object) {
    if (map == nullptr || object == nullptr)
        return 0;
    return map->addresses.erase(object) != 0 ? 1 : 0;
}

void ObjWalkMapRelease(ObjWalkMapT** map) {
    if (map == nullptr)
        return;
    delete *map;
    *map = nullptr;
}

} // extern "C"
