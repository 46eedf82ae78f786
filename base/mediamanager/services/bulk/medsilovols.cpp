/*
 * medsilovols - allocate and deallocate silo volumes. See medsilovols.h.
 *
 * The screen's record is a MEDMGR_BULK_INFO with only the request and the library set;
 * nothing is locked while the screen is open, and the answer ends the wait whatever it is.
 */
#include "medsilovols.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbulk.h"
#include "medclean.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

// Runs the operator's dialogue for allocating or deallocating volumes of a silo library. A request
// checks the library, builds a screen, registers a callback record and only then sends the screen,
// so no volume is touched until the answer comes. The callback looks for the library again, reads
// one label or a range from the answer and applies it label by label, with indexes made once per
// range. Allocating and deallocating share this path and differ in their texts, their first checks
// and the work done per label. The exported label functions split and rebuild labels for the range
// and can be called alone.
HV_TRACE_MODULE("MEDSILOVOLS")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

MedMgrItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? MedDevTreeItem(node) : nullptr;
}

// Replaces a text owned by the field: the old one is freed first, and a null text is stored as an
// empty string, so the field ends up with its own copy.
void setPool(char** field, const char* text) {
    MemFree(field);
    *field = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

// Nine nines, 999999999, fit in 32 bits, while ten would pass 4294967295 and wrap in
// MedMethodParseVolumeLabel.
constexpr int kMaxDigits = 9; /* the value and the maximum are 32-bit numbers */

/* Split - a label's prefix length and number digits; digits 0 when it has no number part */
struct Split {
    size_t prefix = 0;
    int digits = 0;
};

// Walks back from the end, so only the last run of digits counts: "A1B023" gives prefix 3 and
// digits 3, "000123" gives prefix 0 and digits 6, and an empty label gives 0 for both. The nine
// digit limit is left to the callers.
Split split(const char* label) {
    Split s;
    const size_t length = strlen(label);
    size_t start = length;
    while (start > 0 && label[start - 1] >= '0' && label[start - 1] <= '9')
        --start;
    s.prefix = start;
    s.digits = int(length - start);
    return s;
}

/* The texts of one screen kind, allocate or deallocate. */
struct Texts {
    const char* handlerTitle;
    const char* answerTitle;
    const char* notChanger;
    const char* invalid;
    const char* badFirst;
    const char* badLast;
    const char* incompatible;
    const char* notNumber;
    const char* outOfRange;
    // Index 6 holds the screen's title and the last entry stays null. buildScreen reads these by
    // position, so both text tables must keep the same order.
    const char* items[8]; /* First Volume, Single, Last Volume, Count, OK, Cancel */
};

Texts allocateTexts() {
    return {L("Allocate Media", 1777),
            L("Allocate Media", 1769),
            L("Unable to identify changer", 1785),
            L("Invalid message object", 1776),
            L("Invalid first label", 1771),
            L("Invalid last label", 1774),
            L("Incompatable first and last labels", 1775),
            L("Count is not a number", 1772),
            L("Count out of range", 1773),
            {L("First Volume", 1779), L("Single", 1780), L("Last Volume", 1781), L("Count", 1782),
             L("OK", 1783), L("Cancel", 1784), L("Allocate Media", 1778), nullptr}};
}

Texts deallocateTexts() {
    return {L("Deallocate Media", 1759),
            L("Deallocate Media", 1752),
            L("Unable to identify changer", 1768),
            L("Invalid message object", 1758),
            L("First label is invalid", 1753),
            L("Last label is invalid", 1756),
            L("Last label is not compatable with first", 1757),
            L("Count is not a number", 1754),
            L("Count out of range", 1755),
            {L("First Volume", 1761), L("Single", 1762), L("Last Volume", 1763), L("Count", 1764),
             L("OK", 1765), L("Cancel", 1766), L("Deallocate Media", 1760), nullptr}};
}

// Fills in one screen for both kinds; only the texts differ. The user tags set here are what
// readRange and answer use to find the values again, so an item without its tag could not be read
// back.
bool buildScreen(PlgScreenO** out, const Texts& t) {
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return false;
    PlgSetScreenTitle(screen.p, t.items[6]);
    int32_t rows = -1;
    PlgCreateRowColMgr(screen.p, &rows, 0, 2, 1);
    MedBulkPlace(screen.p, rows, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    });
    int32_t id = -1, first = -1, radios = -1, second = -1;
    PlgCreateLabel(screen.p, &id, rows, t.items[0]);
    PlgCreateEditBox(screen.p, &first, rows, 0, 16, 1, "");
    PlgAddUserTag(screen.p, first, MEDSILO_TAG_FIRST);
    PlgCreateRadioMgr(screen.p, &radios, rows);
    int32_t single = -1, last = -1, count = -1;
    PlgCreateRadioButton(screen.p, &single, radios, t.items[1], 1);
    PlgAddUserTag(screen.p, single, MEDSILO_TAG_SINGLE);
    PlgCreateRadioButton(screen.p, &last, radios, t.items[2], 0);
    PlgAddUserTag(screen.p, last, MEDSILO_TAG_LAST);
    PlgCreateRadioButton(screen.p, &count, radios, t.items[3], 0);
    PlgAddUserTag(screen.p, count, MEDSILO_TAG_COUNT);
    PlgCreateEditBox(screen.p, &second, rows, 0, 16, 1, "");
    PlgAddUserTag(screen.p, second, MEDSILO_TAG_SECOND);
    // The second box serves both the last label and the count and has no use for a single volume,
    // so it starts disabled and the radio buttons' actions switch it.
    PlgDisableScreenItem(screen.p, second);
    PlgAddAction(screen.p, single, second, 4);
    PlgAddAction(screen.p, last, second, 3);
    PlgAddAction(screen.p, count, second, 3);
    int32_t ok = -1, cancel = -1;
    // Both buttons call back, and answer tells them apart by tag alone. They are placed under the
    // row manager, near the left and right edges. A button that can't be created is left out and
    // the screen is still returned.
    if (PlgCreatePushButton(screen.p, &ok, 0, t.items[4])) {
        PlgAddUserTag(screen.p, ok, MEDMETHOD_TAG_OK);
        PlgAddAction(screen.p, ok, ok, PLG_ACTION_CALLBACK);
        MedBulkPlace(screen.p, ok, [rows](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 5, 0, 0);
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows, 5);
        });
    }
    if (PlgCreatePushButton(screen.p, &cancel, 0, t.items[5])) {
        PlgAddUserTag(screen.p, cancel, MEDMETHOD_TAG_CANCEL);
        PlgAddAction(screen.p, cancel, cancel, PLG_ACTION_CALLBACK);
        MedBulkPlace(screen.p, cancel, [rows](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 95, 0, 0);
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows, 5);
        });
    }
    *out = screen.take();
    // The reference was handed to the caller by take, so the scoped holder no longer releases the
    // screen.
    return true;
}

/* start - the screen of either handler, and its wait */
void start(MsgMessageO* message, MedMgrDoActionO* action, bool allocate) {
    const Texts t = allocate ? allocateTexts() : deallocateTexts();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                allocate ? "Do Action Allocate Media (BEGIN)" : "Do Action Deallocate Media (BEGIN)");
    TreeNodeO* library = MedMethodActionNode(action);
    MedMgrItemO* changer = itemOf(library);
    // Anything but a changer of this class is refused before any object is made, so the operator
    // gets a message and no wait is left behind.
    if (changer == nullptr || changer->lKind != MEDMGR_ITEM_CHANGER ||
        changer->head.value != MEDMGR_CLASS_ACSLS) {
        MedMethodSendMessageScreen(message, t.handlerTitle, t.notChanger, nullptr);
        return;
    }
    auto* map = static_cast<ListO*>(changer->oVolumeMap);
    // Only deallocation needs volumes in the map. An empty or absent map is no obstacle to
    // allocating, since that is how the first volume gets in.
    if (!allocate && (map == nullptr || map->first == nullptr)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No Allocated Media found");
        MedMethodSendMessageScreen(message, t.handlerTitle, L("No Allocated media available", 1767), nullptr);
        return;
    }
    // The scoped holders release what was made on each early return below, so a failure halfway
    // leaves no objects behind.
    hv::ScopedObject<MedMgrBulkInfoO> info;
    hv::ScopedObject<MedMgrCallbackO> record;
    hv::ScopedObject<PlgScreenO> screen;
    if (MedMethodBulkNewInfo(info.out(), library, nullptr) != 1 ||
        !ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()) ||
        !buildScreen(screen.out(), t))
        return;
    // Pointers stored in the info and the record outlive this call, so each one takes a reference
    // of its own. Without them the message, the requester and the info could be freed while the
    // screen is still open.
    info.p->request = message;
    ObjIncRefCount(message);
    record.p->callback = allocate ? MedMgrAllocateMediaCallback : MedMgrDeallocateMediaCallback;
    record.p->requester = message->source;
    ObjIncRefCount(message->source);
    record.p->node = info.p;
    ObjIncRefCount(info.p);
    // The record is registered before the screen is sent, so that an answer finds its wait. If
    // that fails, no screen goes out that nobody would listen to.
    if (MedMethodAddCallback(record.p) != 1)
        return;
    MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                allocate ? "Do Action Allocate Media (END)" : "Do Action Deallocate Media (END)");
}

/* Range - what the answer asks for: count labels from the first value of the first label */
struct Range {
    std::string label;
    uint32_t first = 0;
    unsigned long count = 1;
    char pattern[96] = "";
    bool single = true;
};

/* readRange - the answer's labels and count; the refusal's text, or null */
const char* readRange(Range* r, PluginScreenCallbackO* answer, const Texts& t, bool allocate) {
    // The flags start at 0, so an item missing from the answer counts as not chosen.
    int32_t single = 0, byCount = 0, byLast = 0;
    PlgGetBooleanByUserTag(&single, answer, MEDSILO_TAG_SINGLE);
    PlgGetBooleanByUserTag(&byCount, answer, MEDSILO_TAG_COUNT);
    PlgGetBooleanByUserTag(&byLast, answer, MEDSILO_TAG_LAST);
    char* text = nullptr;
    PlgGetStringByUserTag(&text, answer, MEDSILO_TAG_FIRST);
    r->label = text != nullptr ? text : "";
    MemFree(&text);
    // Single also covers an answer with no choice at all. The label is then taken whole and need
    // not end in a number, as nothing is counted from it.
    if (single || (!byCount && !byLast)) {
        if (allocate && r->label.empty())
            return L("Invalid label", 1770);
        return nullptr;
    }
    r->single = false;
    PlgGetStringByUserTag(&text, answer, MEDSILO_TAG_SECOND);
    const std::string second = text != nullptr ? text : "";
    MemFree(&text);
    uint32_t maximum = 0;
    if (MedMethodParseVolumeLabel(&r->first, &maximum, r->pattern, int32_t(sizeof r->pattern),
                                  r->label.c_str()) != 1)
        return t.badFirst;
    // The last label is tried before the count, so it wins if both flags are set.
    if (byLast) {
        uint32_t last = 0;
        char pattern[96];
        if (MedMethodParseVolumeLabel(&last, nullptr, pattern, int32_t(sizeof pattern), second.c_str()) != 1)
            return t.badLast;
        // Only the first label serves as template later, so the last one must match its prefix and
        // digit count. Without this test "AB099" to "AC101" would quietly become three AB labels.
        // "AB99" and "AB101" are refused too, since their digit counts differ.
        const Split a = split(r->label.c_str()), b = split(second.c_str());
        if (a.digits != b.digits || a.prefix != b.prefix ||
            r->label.compare(0, a.prefix, second, 0, b.prefix) != 0)
            return t.incompatible;
        // The ends may be given in either order: "AB102" and "AB098" become first 98 and last 102,
        // which makes a count of 5 with both ends included.
        if (last < r->first)
            std::swap(last, r->first);
        r->count = (unsigned long)(last - r->first) + 1;
        return nullptr;
    }
    unsigned long count = 0;
    char after = 0;
    // The extra character catches trailing text: "12" converts one item and passes, "12x" converts
    // two and is refused, and an empty box converts none.
    if (sscanf(second.c_str(), "%lu%c", &count, &after) != 1)
        return t.notNumber;
    // The first value never exceeds the maximum of as many digits, so the subtraction can't wrap.
    // From "AB098" the maximum is 999 and at most 902 labels fit; one more would need a fourth
    // digit.
    if (count > (unsigned long)(maximum - r->first) + 1)
        return t.outOfRange;
    r->count = count;
    return nullptr;
}

struct Present {
    TreeNodeO* library;
    bool found;
};

// Compares addresses only, so the remembered library is never read while it may be gone. The
// result travels in found, because the return value is 1 for a match as well.
int32_t isLibrary(void* context, TreeNodeO* node) {
    auto* p = static_cast<Present*>(context);
    if (node == p->library)
        p->found = true;
    return 1;
}

/* deallocateNode - MedMgrDeallocateMediaNode once the medium of the label is found */
int32_t deallocateNode(TreeNodeO* media, const char* label, TreeNodeO** pruned) {
    TreeNodeO* storage = nullptr;
    if (MedDevTreeStorageNode(&storage, media) != 1 || storage == nullptr)
        return 0;
    MedMgrItemO* holder = itemOf(storage);
    // A medium in a bay keeps its node. The result is still 1, so callers can't tell this case
    // from a removal by the return value.
    if (holder != nullptr && holder->lKind == MEDMGR_ITEM_BAY) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media %s is in bay '%s'", label, MedUtilGetItemName(holder));
        return 1;
    }
    // The removal clears storage when the node goes, so its address is kept here. Afterwards it
    // serves only for comparison, as the node itself may no longer exist.
    TreeNodeO* holding = storage;
    int32_t result = MedDevTreeRemoveStorageNode(&storage);
    if (pruned != nullptr && storage == nullptr)
        *pruned = holding; /* gone from the tree with the medium */
    return result;
}

/* Freeing - MedMgrDeallocateMediaNode for the labels of a range: the library's media found
 * through an index of them by barcode, made on the first label in the order of the tree's walk
 * and kept in step with what the range prunes, instead of a walk of the library per label. */
class Freeing {
public:
    explicit Freeing(TreeNodeO* library) : library_(library) {}
    int32_t Deallocate(const char* label) {
        // The index waits for the first label, so an allocation, which also constructs this
        // object, doesn't pay for the walk.
        if (!indexed_) {
            MedDevTreeSearchMedia(nullptr, library_, collect, &media_, MEDMGR_MASK_MEDIA);
            indexed_ = true;
        }
        // Once the index can't be trusted to match the tree, every further label is searched in
        // the tree itself.
        if (!usable_)
            return MedMgrDeallocateMediaNode(library_, label);
        auto found = media_.find(label);
        // Either the barcode was never in the library or all its media have been pruned already.
        if (found == media_.end() || found->second.next == found->second.nodes.size())
            return 0;
        TreeNodeO* media = found->second.nodes[found->second.next];
        // Read before the removal, since the medium may be freed together with its holder.
        TreeNodeO* parent = media->parent;
        TreeNodeO* pruned = nullptr;
        int32_t result = deallocateNode(media, label, &pruned);
        // When the pruned node was the medium's direct parent, just this entry is spent, and a
        // repeat of the label would reach the next medium with the same barcode. If another node
        // went, more media may have gone with it, so the index is given up. With nothing pruned
        // the entry stays current.
        if (pruned != nullptr) {
            /* a holder's first child is the one medium the walk sees in it */
            if (pruned == parent)
                found->second.next++;
            else
                usable_ = false;
        }
        return result;
    }

private:
    struct Nodes {
        std::vector<TreeNodeO*> nodes; /* in the walk's order */
        size_t next = 0;               /* the first still in the tree */
    };
    static int32_t collect(void* context, TreeNodeO* node) {
        MedMgrItemO* item = itemOf(node);
        // Media without a barcode can't be asked for by label, and a null pointer must not become
        // a string key.
        if (item != nullptr && item->pszBarcode != nullptr)
            (*static_cast<std::unordered_map<std::string, Nodes>*>(context))[item->pszBarcode]
                .nodes.push_back(node);
        return 0; /* never a match: the walk visits every medium */
    }

    TreeNodeO* library_;
    bool indexed_ = false;
    bool usable_ = true;
    // The nodes belong to the tree and no references are taken, so entries before next may point
    // to freed nodes and must not be followed.
    std::unordered_map<std::string, Nodes> media_;
};

/* answer - the common part of both callbacks; 1 when the wait is over */
int32_t answer(MedMgrCallbackArgsT* a, bool allocate) {
    const Texts t = allocate ? allocateTexts() : deallocateTexts();
    if (allocate)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "MedMgrAllocateMediaCallback()");
    if (a->title != nullptr)
        setPool(a->title, t.answerTitle);
    auto* info = static_cast<MedMgrBulkInfoO*>(a->record->node);
    if (!ObjCheckType(info, MEDMGR_BULK_INFO_MAGIC))
        return 1;
    // The call is about a library being withdrawn, not about an answer. Only this record's own
    // library ends the wait; for another one the 0 keeps the screen waiting.
    if (a->changer != nullptr)
        return a->changer == info->library ? 1 : 0;
    if (a->message == nullptr)
        return 1;
    if (!ObjCheckType(a->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        if (a->text != nullptr)
            setPool(a->text, t.invalid);
        return 1;
    }
    auto* callback = static_cast<PluginScreenCallbackO*>(a->message->body);
    // Cancel or a closed screen ends the wait before any label is read, so nothing changes.
    if (callback->closed || callback->value != MEDMETHOD_TAG_OK)
        return 1;
    /* the library may have gone while the screen was open: it is looked for, not followed */
    Present look{info->library, false};
    MedDevTreeWalkChangers(isLibrary, &look, MEDMGR_MASK_CHANGERS);
    if (!look.found)
        return 1;
    TreeNodeO* library = info->library;
    Range r;
    const char* refusal = readRange(&r, callback, t, allocate);
    if (refusal != nullptr) {
        if (a->text != nullptr)
            setPool(a->text, refusal);
        return 1;
    }
    // A single label skips the indexes, which pay off only when many labels share one walk.
    if (r.single) {
        if (allocate) {
            MedUtilAllocateMedia(library, r.label.c_str());
        } else {
            MedMgrDeallocateMediaNode(library, r.label.c_str());
            MedUtilFreeAllocatedMedia(library, r.label.c_str());
        }
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    allocate ? "Allocate %lu volumes using %s" : "Deallocate %lu volumes using %s", r.count,
                    r.pattern);
        char label[80];
        MedUtilAllocation run(library); /* one index of the map and the tree for the whole range */
        Freeing pruning(library);
        MedUtilFreeing freeing(library);
        for (unsigned long i = 0; i < r.count; ++i) {
            // Labels of a range all have the same length, because the values are padded and stay
            // within the digits. One too long for the buffer therefore fails at the first label,
            // before anything has been changed.
            if (MedMethodVolumeLabel(label, int32_t(sizeof label), r.label.c_str(), uint32_t(r.first + i)) !=
                1)
                break;
            if (allocate) {
                run.Allocate(label);
            } else {
                // Removal from the tree comes first, then the release of the allocation, as in the
                // single case. The result isn't looked at, so a volume that has no node in the
                // tree or sits in a bay is released all the same.
                pruning.Deallocate(label);
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Deallocate '%s'", label);
                freeing.Free(label);
            }
        }
    }
    if (allocate) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Force a probe for unknown media/devices as media allocated");
        // The probe time is cleared before the state change is requested, so that the request
        // already finds a probe due. The library was found in the tree above, so its item is read
        // directly.
        itemOf(library)->lLastProbe = 0;
        MedMgrRequestStateChange("Force probe of unknown media/devices");
    }
    MedUtilDeviceTreeChanged();
    return 1;
}

} // namespace

extern "C" {

// For "AB0120" the value is 120, the maximum 9999 and the pattern "AB%04lu". The outputs are
// written only on success; maximum and pattern may be null, value may not.
int32_t MedMethodParseVolumeLabel(uint32_t* value, uint32_t* maximum, char* pattern, int32_t size,
                                  const char* label) {
    if (value == nullptr || label == nullptr)
        return 0;
    const Split s = split(label);
    if (s.digits == 0 || s.digits > kMaxDigits)
        return 0;
    uint32_t n = 0, top = 0;
    for (int k = 0; k < s.digits; ++k) {
        // Leading zeros add nothing to the value but do add a nine to the maximum, which depends
        // on the number of digits alone.
        n = n * 10 + uint32_t(label[s.prefix + size_t(k)] - '0');
        top = top * 10 + 9;
    }
    *value = n;
    if (maximum != nullptr)
        *maximum = top;
    if (pattern != nullptr && size > 0)
        snprintf(pattern, size_t(size), "%.*s%%0%dlu", int(s.prefix), label, s.digits);
    return 1;
}

// Puts another value into the label's shape: "AB0098" with 120 gives "AB0120". On a refusal the
// output buffer is left as it was.
int32_t MedMethodVolumeLabel(char* out, int32_t size, const char* label, uint32_t value) {
    if (out == nullptr || size <= 0 || label == nullptr)
        return 0;
    const Split s = split(label);
    if (s.digits == 0 || s.digits > kMaxDigits)
        return 0;
    char number[16];
    // The width is a minimum, so 1000 in the shape of "A999" would give "A1000". Callers must keep
    // the value within the label's maximum, as readRange does. Any 32-bit value fits the buffer.
    snprintf(number, sizeof number, "%0*lu", s.digits, (unsigned long)value);
    const std::string made = std::string(label, s.prefix) + number;
    // Equal sizes are refused too, because the terminating null needs a place.
    if (made.size() >= size_t(size))
        return 0;
    memcpy(out, made.c_str(), made.size() + 1);
    return 1;
}

// Searches the library for one label and returns 0 when no medium has it. There is no index to
// keep in step here, so the pruned node isn't asked for.
int32_t MedMgrDeallocateMediaNode(TreeNodeO* library, const char* label) {
    TreeNodeO* media = nullptr;
    if (library == nullptr || label == nullptr ||
        MedUtilFindMediaNodeByVolumeId(&media, library, label) != 1 || media == nullptr)
        return 0;
    return deallocateNode(media, label, nullptr);
}

// Only opens the screen; the volumes are allocated later, when MedMgrAllocateMediaCallback
// receives the answer.
void MedMethodAllocateMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    start(message, action, true);
}

void MedMethodDeallocateMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    start(message, action, false);
}

int32_t MedMgrAllocateMediaCallback(MedMgrCallbackArgsT* args) {
    return answer(args, true);
}

int32_t MedMgrDeallocateMediaCallback(MedMgrCallbackArgsT* args) {
    return answer(args, false);
}

} /* extern "C" */
