/*
 * NAME
 *      backupfilter - media weights and the filter that says which media may take a backup
 *
 * DESCRIPTION
 *      See backupfilter.h. The weight of partly used media takes whole megabytes of both
 *      amounts; when both are below one megabyte there is nothing to divide by and the
 *      media counts as 0 % used (an empty labelled tape). The filter is one routine run in
 *      two modes, so that the live search and the operator's diagnosis can never disagree:
 *      only the diagnosis consumes the job's media list and writes reasons.
 */
#include "backupfilter.h"

#include <string.h>
#include <strings.h>

#include <string>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/objwrappers.h"
#include "database.h"
#include "devtree.h"
#include "hv/tracemodule.h"
#include "medutil.h"
#include "plugin/backstream.h"

// Decides which media may take a backup and gives each candidate a weight.
// MedMgrMediaSearchContextInit turns a media request into a search context: it picks the live or
// the diagnosing entry point and gathers the segments and job media that the tests consult. Both
// entry points run filter(), which tests the tree node first and hands media that is not blank to
// recordTests. The caller must have put the media's database record into the context's oMedia by
// then, and the weight calculation reads the same field. The weights come from one global table
// that MedMgrMediaWeightingInitialize replaces. MedMgrMediaSearchContextRelease ends the use of a
// context.
HV_TRACE_MODULE("MEDIAMGR")

MedMgrMediaWeightingT gtMedMgrMediaWeighting = {30, 20, 25, 50, {0,   10,  20,  30,  40,  50,  60,
                                                                 70,  80,  90,  100, 110, 120, 130,
                                                                 140, 150, 160, 170, 180, 190}};

namespace {

constexpr int64_t kMegabyte = 1048576;

// Keeps a configured weight within 0 to 255: -5 becomes 0 and 300 becomes 255.
int32_t clampWeight(int32_t value) {
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// Two invalid ids do not count as the same session. Without that check, read-only media with no
// valid lock session would match a request that has no session either.
bool sameSession(const UniqueT* a, const UniqueT* b) {
    return !UniqueIsInvalid(a) && !UniqueIsInvalid(b) && UniqueSameSessionInstance(a, b);
}

// The type is checked before the cast, so a list entry of another kind simply does not match.
bool midInSegment(void* item, const UniqueT* mid) {
    return ObjCheckType(item, MEDMGR_SEGMENT_INFO_MAGIC) &&
           UniqueEqual(&static_cast<MedMgrSegmentInfoO*>(item)->MidId, mid);
}

/* removeMatching - drops every entry for the media id; true when there was one */
template <typename Match> bool removeMatching(ListO* list, Match match) {
    bool found = false;
    ListNodeO* n = list != nullptr ? list->first : nullptr;
    while (n != nullptr) {
        // The successor is read before the removal, because n must not be used once ListRemoveItem
        // has taken it out. The walk goes on after a hit, so duplicate entries for one media all
        // go in one call.
        ListNodeO* next = n->next;
        if (match(n->item)) {
            ListRemoveItem(n);
            found = true;
        }
        n = next;
    }
    return found;
}

bool idEquals(void* item, const UniqueT* id) {
    if (!ObjCheckType(item, OBJ_UNIQUE_MAGIC))
        return false;
    UniqueT other;
    // The list object holds the id as raw bytes, so they are copied into a UniqueT that
    // UniqueEqual can compare.
    memcpy(other.bytes, static_cast<ObjUniqueO*>(item)->id, sizeof other.bytes);
    return UniqueEqual(&other, id) != 0;
}

/* The refusal flags of the record tests, in the order of the trace. */
enum Flag { kTarget, kReuse, kForceFirst, kMinimum, kUnusable, kReadOnly, kFormat, kAccess, kFlags };

// A refusal pairs a message catalogue id with the built-in text that MedMgrAddReasonById falls
// back on.
struct Refusal {
    int32_t id;
    const char* text;
};

// Each of these texts must keep exactly one %s: the media's display name is the only real argument
// that Judge::reason supplies.
const Refusal kExcluded{1163, "%s: Excluded from backup request"};
const Refusal kThisJob{1164, "%s: Media already being used by this job"};
const Refusal kBlank{1165, "%s: Media is blank and automatic labeling is disabled or targeted media"};
const Refusal kUnusableR{1166, "%s: Media unusable"};
const Refusal kImport{1167, "%s: Media needs to be scanned"};
const Refusal kRecover{1168, "%s: Media needs to be recovered"};
const Refusal kReadOnlyR{1169, "%s: Media read only"};
const Refusal kAccessR{1170, "%s: User doesn't have access"};
const Refusal kInGroup{1171, "%s: Media in a group"};
const Refusal kNotMid{1172, "%s: Not target MID"};
const Refusal kWrongGroup{1173, "%s: Wrong group"};
const Refusal kNoReuse{1174, "%s: Must not reuse media"};
const Refusal kReuseGroup{1175, "%s: Wrong group for reuse"};
const Refusal kSpace{1176, "%s: Not enough space"};
const Refusal kNotEmpty{1177, "%s: Media is not empty"};
const Refusal kFormatR{1178, "%s: Incorrect media format"};

// Carries one media through the tests. Because reason() does nothing in the live search, the tests
// can call it without asking which mode they run in.
struct Judge {
    TreeNodeO* node;
    MedMediaSearchContext* context;
    bool diagnose;
    void reason(const Refusal& r) const {
        if (diagnose)
            MedMgrAddReasonById(context->oReasons, r.id, r.text, MedUtilNodeDisplayName(node), nullptr, 0);
    }
};

bool same(const char* a, const char* b) {
    return strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

/* recordTests - rule group 6 on the loaded record; true when the media passes */
bool recordTests(const Judge& j, MedMgrMediaO* m) {
    MedMediaSearchContext* c = j.context;
    MedMgrWriteMediaReqInfoO* w = c->oWriteInfo;
    MedMgrMediaRequestO* request = c->oRequest;
    // A test that fails sets its flag and the matching reason instead of returning, so the trace
    // at the end shows every refusal found. The diagnosis leaves early only for unusable,
    // read-only and inaccessible media, with that single reason.
    bool flags[kFlags] = {};
    const Refusal* why[kFlags] = {};
    bool skipGroup = false;  /* read-only, access and target tests */
    bool skipTarget = false; /* target tests */
    if (m->Unusable || m->NeedsToBeImported || m->NeedsToBeRecovered) {
        flags[kUnusable] = true;
        // When several marks are set, one reason is chosen: unusable comes before needing a scan,
        // and that before needing recovery.
        why[kUnusable] = m->Unusable ? &kUnusableR : (m->NeedsToBeImported ? &kImport : &kRecover);
        skipGroup = true;
        if (j.diagnose) {
            j.reason(*why[kUnusable]);
            return false;
        }
    }
    // Read-only media still passes here when the session holding its read-only lock is the one
    // asking.
    if (!skipGroup && m->ReadOnly && !sameSession(&m->ReadOnlyLock, &c->tSessionId)) {
        flags[kReadOnly] = true;
        why[kReadOnly] = &kReadOnlyR;
        skipGroup = true;
        if (j.diagnose) {
            j.reason(kReadOnlyR);
            return false;
        }
    }
    // Group access is tested only when the request restricts groups. A failure skips the target
    // tests but not the reuse, space and format tests below.
    if (!skipGroup && request != nullptr && request->groupsRestrict &&
        !MedMgrCheckMediaGroupAccess(request->groups, m)) {
        flags[kAccess] = true;
        why[kAccess] = &kAccessR;
        skipTarget = true;
        if (j.diagnose) {
            j.reason(kAccessR);
            return false;
        }
    }
    if (!skipGroup && !skipTarget) {
        // Choice 1 takes only media outside any group, 3 only the media with the given label, and
        // 4 only media of the given group. Any other value sets no target condition.
        switch (w->mediaChoice) {
        case 1:
            if (m->Group[0] != '\0') {
                flags[kTarget] = true;
                why[kTarget] = &kInGroup;
            }
            break;
        case 3:
            if (!same(m->LogicalId, w->labelOrGroup)) {
                flags[kTarget] = true;
                why[kTarget] = &kNotMid;
            } else {
                ModuleTrace(101, 0, TRACE_LIBVERBOSE,
                            "Found matching MID stop looking as it should be unique");
                // Set as soon as the label matches, before the space and format tests, so it stays
                // set even if one of those then refuses the media.
                c->bStopLooking = 1;
            }
            break;
        case 4:
            if (!same(m->Group, w->labelOrGroup)) {
                flags[kTarget] = true;
                why[kTarget] = &kWrongGroup;
            }
            break;
        default:
            break;
        }
    }
    if (m->Reuse) {
        ModuleTrace(102, 0, TRACE_LIBVERBOSE, "Choose Reuse option");
        if (w->reuse == 11) {
            flags[kReuse] = true;
            why[kReuse] = &kNoReuse;
        } else if (w->reuse == 12) {
            // With reuse 12, reusable media from another group is accepted although choice 4 asked
            // for a particular group. This works only because the target test has already run; the
            // other refusals stay in force.
            if (w->mediaChoice == 4 && flags[kTarget]) {
                ModuleTrace(103, 0, TRACE_LIBVERBOSE, "Override target media failure");
                flags[kTarget] = false;
            }
        } else if (w->reuse == 13 && !same(m->Group, w->labelOrGroup)) {
            flags[kReuse] = true;
            why[kReuse] = &kReuseGroup;
        }
    } else {
        // Space matters only for media that is not reusable. The minimum is widened to 64 bits
        // before multiplying, since 4096 MB is already 4294967296 bytes. Media with nothing left
        // is refused even when both the minimum and the required size are 0.
        int64_t required = request != nullptr ? request->requiredSize : 0;
        if (m->SpaceLeft < int64_t(w->minimumMb) * kMegabyte || m->SpaceLeft < required ||
            m->SpaceLeft <= 0) {
            flags[kMinimum] = true;
            why[kMinimum] = &kSpace;
        }
    }
    // A segment count of 0 or 1 is still accepted as empty here; refusal starts at 2. Reusable
    // media is exempt whatever its count.
    if (w->forceFirst && !m->Reuse && m->SegmentCount >= 2) {
        ModuleTrace(104, 0, TRACE_LIBVERBOSE, "Valid backups exist on this piece of media");
        flags[kForceFirst] = true;
        why[kForceFirst] = &kNotEmpty;
    }
    // Only values 1 to 6 demand a particular tape format; with any other value the format is not
    // compared.
    if (w->field12 >= 1 && w->field12 <= 6 && m->TapeFormat != w->field12) {
        flags[kFormat] = true;
        why[kFormat] = &kFormatR;
    }
    bool refused = false;
    for (int i = 0; i < kFlags; ++i)
        refused = refused || flags[i];
    if (!refused)
        return true;
    ModuleTrace(105, 0, TRACE_LIBVERBOSE, "Add Set to FALSE [%ld, %ld, %ld, %ld, %ld, %ld, %ld, %ld]",
                long(flags[kTarget]), long(flags[kReuse]), long(flags[kForceFirst]), long(flags[kMinimum]),
                long(flags[kUnusable]), long(flags[kReadOnly]), long(flags[kFormat]), long(flags[kAccess]));
    /* The reasons in the order the tests ran. */
    static const Flag order[] = {kUnusable, kReadOnly, kAccess,     kTarget,
                                 kReuse,    kMinimum,  kForceFirst, kFormat};
    // In the diagnosis the first three flags have already led to a return, so this loop reports
    // the remaining ones, and one media can receive several reasons.
    for (Flag f : order)
        if (flags[f] && why[f] != nullptr)
            j.reason(*why[f]);
    return false;
}

// Answers 1 when the media may be used and 0 when not. The order matters: tests on the tree item
// come first because blank media is settled without a record. A context without write information
// accepts every node that has an item.
int32_t filter(TreeNodeO* node, MedMediaSearchContext* c, bool diagnose) {
    MedMgrItemO* item = MedDevTreeItem(node);
    if (item == nullptr || c == nullptr)
        return 0;
    if (c->oWriteInfo == nullptr)
        return 1;
    Judge j{node, c, diagnose};
    bool blank = item->lMediaStatus == MEDMGR_MEDIA_BLANK;
    bool jobMedia = false;
    // Media the job already holds is exempt from the exclusion test that follows. The live search
    // leaves this false, so there the exclusion applies to all media that is not blank.
    if (diagnose)
        jobMedia = removeMatching(c->oJobMedia, [&](void* e) { return idEquals(e, &item->uMediaId); });
    // A match takes the media's entries out of oExcludedSegments in both modes, so this test
    // refuses a media once per prepared list. A context is therefore meant for a single pass over
    // the nodes.
    if (!jobMedia && !blank &&
        removeMatching(c->oExcludedSegments, [&](void* e) { return midInSegment(e, &item->uMediaId); })) {
        j.reason(kExcluded);
        return 0;
    }
    // The live search passes over anything locked by its own session. The diagnosis refuses it
    // only while the lock count is not zero, and otherwise goes on to the remaining tests.
    if (!UniqueIsInvalid(&item->uLockSession) &&
        UniqueSameSessionInstance(&item->uLockSession, &c->tSessionId)) {
        if (!diagnose)
            return 0;
        if (item->lLock != 0 && !UniqueIsInvalid(&c->tSessionId)) {
            ModuleTrace(106, 0, TRACE_LIBVERBOSE, "Media is being used by current session");
            j.reason(kThisJob);
            return 0;
        }
    }
    if (blank) {
        // Blank media needs automatic labelling and cannot satisfy choice 3, which asks for an
        // existing label.
        if (c->oWriteInfo->autoLabel == 1 && c->oWriteInfo->mediaChoice != 3)
            return 1;
        j.reason(kBlank);
        return 0;
    }
    // Without a loaded record nothing further can be judged, so the media is refused, and no
    // reason is added to the list.
    if (c->oMedia == nullptr) {
        if (diagnose)
            ModuleTrace(107, 0, TRACE_LIBVERBOSE, "Should not have got here");
        return 0;
    }
    return recordTests(j, c->oMedia) ? 1 : 0;
}

int32_t readWeight(ListO* list, const char* key, int32_t dflt) {
    int32_t value = dflt;
    CfgGetIntegerFromList(&value, list, "Media Weighting", key, dflt);
    return value;
}

} // namespace

extern "C" {

// Builds the whole table in a local copy and assigns it at the end, so no entry of the previous
// table survives. With a null configuration the built-in values are used. The base of 50 for
// partly used media is not configurable.
void MedMgrMediaWeightingInitialize(ListO* configuration) {
    MedMgrMediaWeightingT w{};
    bool present = configuration != nullptr;
    w.reuse = clampWeight(present ? readWeight(configuration, "Reuse", 30) : 30);
    w.blank = clampWeight(present ? readWeight(configuration, "Blank", 20) : 20);
    w.scanned = clampWeight(present ? readWeight(configuration, "Scanned", 25) : 25);
    w.partlyUsedBase = 50;
    for (int i = 0; i < 20; ++i) {
        // Entry i covers the 5 percent step starting at i * 5, so entry 14 has the key
        // 70PercentUsed and defaults to 140. Entry 18 defaults to 180 without a configuration and
        // to 190 when one is given. These entries are not clamped here; the weight calculation
        // clamps the sum.
        int32_t dflt = i < 18 ? i * 10 : 190;
        if (!present && i == 18)
            dflt = 180;
        char key[32];
        snprintf(key, sizeof key, "%dPercentUsed", i * 5);
        w.usedTable[i] = present ? readWeight(configuration, key, dflt) : dflt;
    }
    gtMedMgrMediaWeighting = w;
}

// The first case that fits decides: blank, reusable, scanned, then partly used. Blank comes first
// because it needs no record. The answer is 0 when weighing is off, the record is absent or no
// space is left.
int32_t MedMgrMediaWeightCalculate(MedMediaSearchContext* context, MedMgrItemO* media) {
    const MedMgrMediaWeightingT& w = gtMedMgrMediaWeighting;
    if (context == nullptr || context->bWeigh != 1 || media == nullptr)
        return 0;
    if (media->lMediaStatus == MEDMGR_MEDIA_BLANK) {
        ModuleTrace(110, 0, TRACE_LIBVERBOSE, "Blank media add weight 0x%lx", long(w.blank));
        return w.blank;
    }
    MedMgrMediaO* m = context->oMedia;
    if (m == nullptr)
        return 0;
    if (m->Reuse) {
        ModuleTrace(111, 0, TRACE_LIBVERBOSE, "Reuse media add weight 0x%lx", long(w.reuse));
        return w.reuse;
    }
    // A used amount of -1 marks scanned media, so it must be caught before the amounts enter the
    // percentage.
    if (m->SpaceUsed == -1) {
        ModuleTrace(112, 0, TRACE_LIBVERBOSE, "Scanned media add weight 0x%lx", long(w.scanned));
        return w.scanned;
    }
    if (m->SpaceLeft <= 0)
        return 0;
    int64_t left = m->SpaceLeft / kMegabyte;
    int64_t used = m->SpaceUsed / kMegabyte;
    /* Both below a megabyte: nothing to divide by, and nothing worth counting as used. */
    int64_t percent = left + used > 0 ? used * 100 / (left + used) : 0;
    // Also keeps the table index within 0 to 19. For example, 700 MB used and 300 MB left give 70
    // percent, entry 14, and with the built-in table a weight of 50 + 140 = 190.
    if (percent > 99 || percent < 0)
        return 0;
    int64_t weight = int64_t(w.partlyUsedBase) + w.usedTable[percent / 5];
    if (weight > 255)
        weight = 255;
    if (weight < 0)
        weight = 0;
    ModuleTrace(113, 0, TRACE_LIBVERBOSE, "media %ld%% used add weight 0x%lx", long(percent), long(weight));
    return int32_t(weight);
}

// Clears the context without releasing anything, so one that was used before must go through
// MedMgrMediaSearchContextRelease first. The request, its write information and the reasons list
// are only referenced and must outlive the context.
void MedMgrMediaSearchContextInit(MedMediaSearchContext* context, MedMgrMediaRequestO* request, int32_t weigh,
                                  ListO* reasons, int32_t availableOnly) {
    memset(context, 0, sizeof *context);
    context->oReasons = reasons;
    context->bAvailableOnly = availableOnly;
    context->bWeigh = weigh;
    context->oRequest = request;
    UniqueInvalidate(&context->tSessionId);
    if (request == nullptr)
        return;
    context->tSessionId = request->sessionId;
    // A request without write information of the right kind leaves both oWriteInfo and pFilter
    // null. Otherwise, the presence of a reasons list selects the diagnosing filter.
    if (request->writeInfo != nullptr &&
        ObjCheckType(request->writeInfo, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC)) {
        context->oWriteInfo = static_cast<MedMgrWriteMediaReqInfoO*>(request->writeInfo);
        context->pFilter = reasons != nullptr ? MedMgrFilterBackupMedia : MedCandidateFilterBackupMedia;
    }
    if (weigh)
        MedMgrPrepareExcludedSegments(context);
    void* found =
        reasons != nullptr ? MedUtilExtension(request->extensions, MEDMGR_JOB_MEDIA_MAGIC) : nullptr;
    if (found != nullptr) {
        ListO* mids = static_cast<MedMgrJobMediaO*>(found)->mids;
        // The diagnosis removes entries from this list as it meets them, so the context works on a
        // duplicate and not on the request's own list.
        if (mids != nullptr)
            ListDuplicate(&context->oJobMedia, mids);
    }
}

// Releases just the three objects the context holds for itself, including the record last loaded
// into oMedia.
void MedMgrMediaSearchContextRelease(MedMediaSearchContext* context) {
    if (context == nullptr)
        return;
    ObjRelease(&context->oExcludedSegments);
    ObjRelease(&context->oJobMedia);
    ObjRelease(&context->oMedia);
}

// Answers 1 when an exclusion list was built, and 0 when the request names no streams, in which
// case the context is left as it was.
int32_t MedMgrPrepareExcludedSegments(MedMediaSearchContext* context) {
    MedMgrMediaRequestO* request = context != nullptr ? context->oRequest : nullptr;
    void* found =
        request != nullptr ? MedUtilExtension(request->extensions, MEDMGR_EXCLUDED_STREAMS_MAGIC) : nullptr;
    if (found == nullptr)
        return 0;
    auto* streams = static_cast<ListO*>(static_cast<MedMgrExcludedStreamsO*>(found)->streams);
    if (streams == nullptr || !ObjCheckType(streams, LIST_MAGIC))
        return 0;
    int32_t count = 0;
    ListGetItemCount(streams, &count);
    ModuleTrace(114, 0, TRACE_LIBVERBOSE, "Discard media included on any of %ld streams", long(count));
    // A list from an earlier call is dropped first, so preparing again replaces the exclusions
    // instead of adding to them.
    ObjRelease(&context->oExcludedSegments);
    context->oExcludedSegments = ListNewFromPool(0, MemGetDefaultPoolId());
    MedDbGetSegmentsOfStreams(context->oExcludedSegments, streams);
    // The scan takes a plain function and a cookie, so the callback cannot capture; this struct
    // carries both lists to it. Segments from the cache join those the database call has put into
    // the same list.
    struct Collect {
        ListO* streams;
        ListO* out;
    } collect{streams, context->oExcludedSegments};
    ScanSegmentsCache(
        [](void* record, void* cookie) -> int32_t {
            auto* c = static_cast<Collect*>(cookie);
            auto* s = static_cast<MedMgrSegmentInfoO*>(record);
            for (ListNodeO* n = c->streams->first; n != nullptr; n = n->next)
                if (idEquals(n->item, &s->StreamId)) {
                    // Leaving the loop after the first hit adds a segment once, even if its stream
                    // is listed twice.
                    ListAddLastItem(c->out, s);
                    break;
                }
            return 1;
        },
        &collect);
    return 1;
}

int32_t MedCandidateFilterBackupMedia(TreeNodeO* media, MedMediaSearchContext* context) {
    return filter(media, context, false);
}

int32_t MedMgrFilterBackupMedia(TreeNodeO* media, MedMediaSearchContext* context) {
    return filter(media, context, true);
}

// Media in no group is open to everyone. Media in a group needs that name in the list, compared
// without regard to case, so a null or empty list refuses it.
int32_t MedMgrCheckMediaGroupAccess(ListO* groups, MedMgrMediaO* record) {
    if (record == nullptr)
        return 0;
    if (record->Group[0] == '\0') {
        ModuleTrace(115, 0, TRACE_LIBVERBOSE, "Media not in any group - access granted");
        return 1;
    }
    for (ListNodeO* n = groups != nullptr ? groups->first : nullptr; n != nullptr; n = n->next) {
        const char* name = ObjCheckType(n->item, OBJ_STRING_MAGIC) ? ObjGetString(n->item) : nullptr;
        if (name != nullptr && strcasecmp(name, record->Group) == 0) {
            ModuleTrace(116, 0, TRACE_LIBVERBOSE, "Access granted");
            return 1;
        }
    }
    return 0;
}

void MedMgrAddReasonById(ListO* reasons, int32_t id, const char* dflt, const char* first, const char* second,
                         long value) {
    if (reasons == nullptr)
        return;
    /* The catalogue text is used only when it takes the same conversions as the built-in one. */
    const char* text = LocaleGetStaticString(dflt, id);
    // Reduces a format to its conversion letters, leaving out the length mark l: "%s: Wrong group"
    // gives "s", and a text with %s and %ld gives "sd".
    auto conversions = [](const char* t) {
        std::string out;
        for (const char* p = t; p != nullptr && *p != '\0'; ++p)
            if (*p == '%' && p[1] != '\0') {
                ++p;
                while (*p == 'l')
                    ++p;
                out += *p;
            }
        return out;
    };
    // A translated text whose conversions differ in kind, number or order would read the wrong
    // arguments, so the built-in text replaces it.
    if (text == nullptr || conversions(text) != conversions(dflt))
        text = dflt;
    std::string s = conversions(dflt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The argument list follows the built-in text's conversions, which the chosen text is known to
    // share by now. Null strings are passed as empty ones.
    if (s == "s")
        MedUtilAddReason(reasons, text, first != nullptr ? first : "");
    else if (s == "ss")
        MedUtilAddReason(reasons, text, first != nullptr ? first : "", second != nullptr ? second : "");
    else
        MedUtilAddReason(reasons, text, first != nullptr ? first : "", second != nullptr ? second : "",
                         value);
#pragma GCC diagnostic pop
}

} // extern "C"
