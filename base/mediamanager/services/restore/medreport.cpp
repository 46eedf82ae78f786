/*
 * medreport - the operator actions on a backup of the restore browse tree: where its data
 * and index lie, loading its index back from media, and compressing or uncompressing its
 * index. See medreport.h.
 *
 * Positions in the report are backup-wide: the streams of the StreamMap, sorted by their
 * stream number, follow one another, and a stream's range [start, end] lies at
 * [base + start, base + end] where base is the sum of the sizes of the streams before it.
 */
#include "medreport.h"

#include <fcntl.h>
#include <inttypes.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "backupqueries.h"
#include "hv/bytes.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/filetmp.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "medbrowse.h"
#include "medchgreply.h"
#include "medcoverage.h"
#include "medidxcompress.h"
#include "medmethod.h"
#include "medqueue.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "retire.h"

// Answers operator actions on a backup tree node by building screens or tree updates and sending
// them back as replies to the message. The media report lays the backup's streams end to end,
// collects the segments belonging to them, has the media map find the device nodes, and only then
// works out coverage and table rows. Loading an index takes two steps: the action sends a screen
// and registers a context object, and the callback later turns the answer into a load request.
// Compress and uncompress share one routine driven by a constant table, which handles a single
// backup directly and any other node through a temporary file of matching records.
HV_TRACE_MODULE("MEDBRWSE")

namespace {

// User tags tie the load screen to its answer: loadIndexScreen puts them on the items, and
// firedTag, typePartOf and chosenMedia look the items up by the same numbers. Both sides must use
// the same constant, otherwise a press or a value is not found.
constexpr int32_t kTagOk = 7, kTagCancel = 8, kTagDays = 13, kTagList = 23, kTagAll = 24;
// A larger length in an entry's head makes readEntries stop, so this also bounds the buffer it
// allocates for one entry.
constexpr int32_t kMaxEntry = 16384; /* longest serialised entry of the bulk file */

// The returned text is used in place and not freed by the callers; code that must hand over an
// owned string copies it with dup.
const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

/* idOf - the id an OBJ_UNIQUE holds */
UniqueT idOf(void* item) {
    // Returned by value, so the id stays usable after the list that held the item is released. The
    // item must really be an ObjUniqueO, since the cast is unchecked.
    UniqueT id{};
    memcpy(id.bytes, static_cast<ObjUniqueO*>(item)->id, sizeof id.bytes);
    return id;
}

// Gives a pool copy that the receiver can free. A null text becomes an empty string, so there is
// still a string to copy.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

/* ---- Screens and answers ---- */

/* sendMessageScreen - a small screen with a title, a text and OK */
void sendMessageScreen(MsgMessageO* message, const char* title, const char* text) {
    hv::ScopedObject<PlgScreenO> screen;
    // Without a screen nothing is sent at all, so the operator gets no answer in that case.
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, title);
    int32_t id = -1;
    PlgCreateLabel(screen.p, &id, 0, text);
    // The variable still holds the label's id here; it is set back to -1 so that the button call
    // starts out like the label call did.
    id = -1;
    if (PlgCreatePushButton(screen.p, &id, 0, L("        OK        ", 2357)))
        PlgAddAction(screen.p, id, 0, PLG_ACTION_CLOSE);
    MedSendReply(message, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

/* treeUpdate - a tree update of the action holding a copy of the node */
PluginUpdateTreeO* treeUpdate(int32_t action, GuiTreeDataO* node) {
    PluginUpdateTreeO* update = nullptr;
    if (!ObjCreate(&update, PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    // The action number comes from the caller: 0 with no node after a bulk request, 1 after a
    // compress or uncompress of one backup, 2 when the index file was found on disk.
    update->action = action;
    update->tree = TreeNewFromPool(MemGetDefaultPoolId());
    // A null node leaves the tree empty. Otherwise an extra reference is taken for the push, so
    // the action's own reference to the node is left as it was.
    if (node != nullptr) {
        void* item = node;
        ObjIncRefCount(item);
        MedDevTreePushTopNode(update->tree, &item);
    }
    return update;
}

// Accepts the null that treeUpdate returns when the object could not be created; then no reply
// goes out.
void sendUpdate(MsgMessageO* message, PluginUpdateTreeO* update) {
    if (update != nullptr)
        MedSendReply(message, PLUGIN_UPDATE_TREE_MSG, update);
}

// Yields null for a missing action or for a node of another type, so callers test one pointer. The
// type of the action itself is not checked here; indexAction does that before it calls.
GuiTreeDataO* nodeOf(MedMgrDoActionO* action) {
    return action != nullptr && ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(action->node)
               : nullptr;
}

// The backup info hangs on the node's second object. A node that stands for something else, or a
// null node, gives null.
BrowseBackupInfoO* backupInfoOf(GuiTreeDataO* node) {
    return node != nullptr && ObjCheckType(node->object2, BROWSE_BACKUP_INFO_MAGIC)
               ? static_cast<BrowseBackupInfoO*>(node->object2)
               : nullptr;
}

/* validBackup - the node's backup info, or an answered error */
BrowseBackupInfoO* validBackup(MedMgrDoActionO* action, MsgMessageO* message, const char* title,
                               const char* invalid, int32_t invalidId) {
    // A non-null result implies that the action and its node were valid too.
    // MedMgrRestoreLoadIndexAction relies on this when it calls nodeOf again without testing the
    // result.
    GuiTreeDataO* node = nodeOf(action);
    BrowseBackupInfoO* info = backupInfoOf(node);
    if (info == nullptr) {
        // Picks the most telling object for the trace: the node's second object when the node has
        // the right type, otherwise whatever the action carried as its node.
        void* shown = node != nullptr ? node->object2 : action != nullptr ? action->node : nullptr;
        ModuleTrace(1, 0, TRACE_NORMAL, "Object was a %s",
                    shown != nullptr ? ObjNameFromObject(shown) : "NULL");
        sendMessageScreen(message, title, L(invalid, invalidId));
    }
    return info;
}

std::string displayName(MedMgrBackupRecordO* record) {
    char* name = nullptr;
    MedMgrBackupDisplayName(&name, record);
    std::string out = name != nullptr ? name : "";
    // The name was allocated by the call above, so it is freed once copied into the string; with
    // no name the result is an empty string.
    MemFree(&name);
    return out;
}

/* grouped - a number with groups of three digits separated by the locale's separator */
std::string grouped(uint64_t value) {
    const char* sep = L(",", 2314);
    std::string digits = std::to_string(value);
    std::string out;
    // The first group takes the digits left over from the groups of three. For 1234567 the
    // remainder of 7 digits is 1, giving "1", then ",234" and ",567". For 123456 the remainder is
    // 0, so lead becomes 3 and the result is "123,456" without a separator in front.
    int lead = int(digits.size() % 3);
    if (lead == 0)
        lead = 3;
    out = digits.substr(0, size_t(lead));
    for (size_t i = size_t(lead); i < digits.size(); i += 3)
        out += sep + digits.substr(i, 3);
    return out;
}

/* ---- The report ---- */

struct Range {
    // Both ends are inclusive, so a stream of 100 bytes is the range [0, 99].
    int64_t start, end;
};

// The two lists begin as the whole stream and are cut down by checkCoverage: missing by every
// segment of the stream, missingOnline only by segments on media found in the device tree. Ranges
// count from the start of the stream, not of the backup; base converts between the two.
struct Stream {
    int64_t size = 0, base = 0;
    UniqueT id{};
    int32_t number = 0;
    std::list<Range> missing, missingOnline;
    bool newData = false;
};

// A piece of one stream on one medium, with start and end relative to the stream and inclusive.
// The base, number and newData of the stream are copied in, so dataLines can work without the
// stream list.
struct Segment {
    int64_t start, end, base;
    UniqueT mid, stream;
    int32_t number;
    bool newData;
};

// One row of the data table, in backup-wide positions with inclusive ends. The state is 1 for old
// data, 3 for new data and 2 once both have been merged into the row.
struct Line {
    int64_t from, to;
    UniqueT mid;
    int32_t state;
    bool online;
    std::string label, location;
};

// Plain byte order, which says nothing about the media themselves. It serves to bring equal ids
// together when dataLines sorts.
int compareIds(const UniqueT& a, const UniqueT& b) {
    return memcmp(a.bytes, b.bytes, sizeof a.bytes);
}

std::vector<Stream> streamsOf(MedMgrBackupRecordO* record) {
    std::vector<Stream> streams;
    // The callback captures nothing, so the vector reaches it through the argument pointer, which
    // must be of the type cast to inside.
    BackupIndexScanStreamEntries(
        static_cast<ListO*>(record->streamMap),
        [](void* entry, void* argument) -> int32_t {
            auto* e = static_cast<BackupIndexStreamMapEntryO*>(entry);
            Stream s;
            s.size = e->size;
            s.id = e->globalId;
            s.number = e->localId;
            s.newData = e->newStream != 0;
            static_cast<std::vector<Stream>*>(argument)->push_back(s);
            return 1;
        },
        &streams);
    // The sort has to come before the bases are summed, because a stream's base depends on the
    // streams in front of it.
    std::stable_sort(streams.begin(), streams.end(),
                     [](const Stream& a, const Stream& b) { return a.number < b.number; });
    // With stream 1 of 100 bytes and stream 2 of 50, the bases are 0 and 100, so byte 10 of stream
    // 2 is position 110 of the backup.
    int64_t base = 0;
    for (Stream& s : streams) {
        s.base = base;
        base += s.size;
        // An empty stream gets no missing range and therefore counts as covered without any
        // segment. Adding one would give the range [0, -1].
        if (s.size > 0) {
            s.missing.push_back({0, s.size - 1});
            s.missingOnline.push_back({0, s.size - 1});
        }
    }
    return streams;
}

// Carries the inputs and the result of segmentsOf through the single context pointer of the table
// scan.
struct SegmentWalk {
    std::vector<Stream>* streams;
    std::vector<Segment> segments;
    MedMgrMidMapO* map;
};

// Goes through the segment table and keeps the segments whose stream id belongs to this backup. As
// a side effect it adds their media to the map, so it has to run before the map locates its device
// nodes.
std::vector<Segment> segmentsOf(std::vector<Stream>& streams, MedMgrMidMapO* map) {
    SegmentWalk w{&streams, {}, map};
    ScanSegmentsTable(
        [](void* item, void* context) -> int32_t {
            auto* w = static_cast<SegmentWalk*>(context);
            auto* seg = static_cast<MedMgrSegmentInfoO*>(item);
            if (!ObjCheckType(seg, MEDMGR_SEGMENT_INFO_MAGIC))
                return 1;
            for (const Stream& s : *w->streams) {
                if (!UniqueEqual(&s.id, &seg->StreamId))
                    continue;
                // Length is turned into an inclusive end: offset 100 with length 50 becomes [100,
                // 149].
                w->segments.push_back({seg->Offset, seg->Offset + seg->Length - 1, s.base, seg->MidId, s.id,
                                       s.number, s.newData});
                // Only media with a matching segment are added, which keeps the media of other
                // backups out of the map.
                MedUtilMediaMapAdd(w->map, &seg->MidId, 0, 1);
                break;
            }
            return 1;
        },
        &w);
    return w.segments;
}

// Online here means that the map has a device tree node for the medium. The answer is meaningful
// only after MedUtilMediaMapLocateNodes has run on the map.
bool online(MedMgrMidMapO* map, const UniqueT& mid) {
    TreeNodeO* node = nullptr;
    return MedUtilMediaMapGetNode(&node, map, &mid) == 1 && node != nullptr;
}

/* MedMgrRestoreCheckCoverage - cuts every stream's missing ranges by the segments */
void checkCoverage(std::vector<Stream>& streams, const std::vector<Segment>& segments, MedMgrMidMapO* map) {
    for (const Segment& seg : segments)
        for (Stream& s : streams) {
            if (!UniqueEqual(&s.id, &seg.stream))
                continue;
            // Example: a stream [0, 99] has segment [0, 59] on an online medium and [60, 99] on an
            // offline one. Afterwards missing is empty while missingOnline still holds [60, 99],
            // which leads to the warning that not all data is online.
            MedCoverageCut(s.missing, seg.start, seg.end);
            // When the map located no medium at all, the lookup per segment is skipped and
            // missingOnline stays whole.
            if (map->found > 0 && online(map, seg.mid))
                MedCoverageCut(s.missingOnline, seg.start, seg.end);
            break;
        }
}

// Takes the segments by value because it reorders them. Sorting by medium, then stream number,
// then start puts the pieces of one medium next to each other in rising backup position, which the
// single merging pass below depends on.
std::vector<Line> dataLines(std::vector<Segment> segments, MedMgrMidMapO* map) {
    std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        if (int c = compareIds(a.mid, b.mid); c != 0)
            return c < 0;
        if (a.number != b.number)
            return a.number < b.number;
        if (a.start != b.start)
            return a.start < b.start;
        return a.end < b.end;
    });
    std::vector<Line> lines;
    // Completes a row and stores it. The label, location and online state depend only on the
    // medium, so they are looked up once per finished row and not for each segment merged into it.
    auto close = [&](Line& line) {
        MedMgrMediaO* record = nullptr;
        MedUtilMediaMapGetMedia(&record, map, &line.mid);
        line.label = record != nullptr ? record->LogicalId : L("Unknown Media", 2315);
        line.location = record != nullptr ? record->OffsiteLocation : "";
        line.online = online(map, line.mid);
        lines.push_back(line);
    };
    bool open = false;
    Line line{};
    for (const Segment& seg : segments) {
        int64_t from = seg.base + seg.start, to = seg.base + seg.end;
        // Rows are joined when the ranges overlap or touch, even across a stream border. With
        // stream 1 at base 0 ending at 99 and stream 2 at base 100, a segment starting at 0 of
        // stream 2 has from = 100, which is 99 + 1, so both become one row on the same medium.
        if (open && UniqueEqual(&seg.mid, &line.mid) && from <= line.to + 1) {
            // The maximum is needed because a segment can lie wholly inside the row so far, for
            // example a repeated one; taking its end directly would shorten the row.
            line.to = std::max(line.to, to);
            // Old meeting new turns the row into state 2, and state 2 matches neither test, so it
            // stays mixed whatever follows.
            if ((line.state == 1 && seg.newData) || (line.state == 3 && !seg.newData))
                line.state = 2;
            continue;
        }
        if (open)
            close(line);
        line = Line{from, to, seg.mid, seg.newData ? 3 : 1, false, "", ""};
        open = true;
    }
    // The loop stores a row only when the next one begins, so the last row is still open here.
    if (open)
        close(line);
    // The merge needed the rows grouped by medium; the reader gets them in order of backup
    // position, with the label deciding between equal ranges.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        if (a.from != b.from)
            return a.from < b.from;
        if (a.to != b.to)
            return a.to < b.to;
        return a.label < b.label;
    });
    return lines;
}

void addLabel(PlgScreenO* screen, const std::string& text) {
    int32_t id = -1;
    PlgCreateLabel(screen, &id, 0, text.c_str());
}

void addDataTable(PlgScreenO* screen, const std::vector<Line>& lines) {
    int32_t table = -1;
    if (!PlgCreateWizzyList(screen, &table, 0, 5, L("Media containing data", 2343), L("From", 2344),
                            L("To", 2345), L("Data", 2346), L("Location", 2347)))
        return;
    for (const Line& l : lines) {
        const char* data = l.state == 1 ? L("Old", 2349) : l.state == 2 ? L("Old/New", 2350) : L("New", 2348);
        // A medium in the device tree is shown as online even if an offsite location is recorded;
        // that location is used next, and the plain offline text only when it is empty.
        std::string location = l.online              ? L("Online", 2351)
                               : !l.location.empty() ? l.location
                                                     : std::string(L("Offline", 2352));
        std::string from = grouped(uint64_t(l.from)), to = grouped(uint64_t(l.to));
        int32_t row = -1;
        PlgCreateWizzyRow(screen, &row, table, 0, 5, l.label.c_str(), from.c_str(), to.c_str(), data,
                          location.c_str());
    }
}

void addIndexTable(PlgScreenO* screen, ListO* indexMedia, MedMgrMidMapO* map) {
    if (indexMedia->count == 0)
        return;
    int32_t table = -1;
    if (!PlgCreateWizzyList(screen, &table, 0, 2, L("Media containing index", 2353), L("Location", 2354)))
        return;
    for (ListNodeO* n = indexMedia->first; n != nullptr; n = n->next) {
        UniqueT mid = idOf(n->item);
        MedMgrMediaO* record = nullptr;
        // An index medium without a media record gets no row, unlike the data table, which shows
        // such a medium under a substitute label.
        if (MedUtilMediaMapGetMedia(&record, map, &mid) != 1 || record == nullptr)
            continue;
        std::string location = online(map, mid)                  ? L("Online", 2355)
                               : record->OffsiteLocation[0] != 0 ? record->OffsiteLocation
                                                                 : L("Offline", 2356);
        int32_t row = -1;
        PlgCreateWizzyRow(screen, &row, table, 0, 2, record->LogicalId, location.c_str());
    }
}

// Ties the map to the scope of the report, so the early return for a backup without segments
// releases it as well. The load action does not use this, since there the map must outlive the
// function.
struct MapHolder {
    MedMgrMidMapO* map = MedUtilMediaMapNew();
    ~MapHolder() { ObjRelease(&map); }
};

/* ---- Load Index ---- */

/* indexMediaOnline - the media ids holding the backup's index that are in the device tree */
int32_t indexMediaOnline(const UniqueT& backupId, ListO* out, MedMgrMidMapO* map, const char** error,
                         int32_t* errorId) {
    hv::ScopedObject<ListO> mids;
    mids.p = ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId());
    MedDbGetBackupMidList(mids.p, &backupId);
    // The error text and its id are set as a pair because the caller does the locale lookup with
    // both. They are left untouched on success.
    if (mids.p->count == 0) {
        *error = "No Indexes found";
        *errorId = 2325;
        return 0;
    }
    // Two passes are needed: all media are put in the map first, the nodes are located once for
    // the whole map, and only then can each medium be tested.
    for (ListNodeO* n = mids.p->first; n != nullptr; n = n->next) {
        UniqueT mid = idOf(n->item);
        MedUtilMediaMapAdd(map, &mid, 0, 0);
    }
    MedUtilMediaMapLocateNodes(map);
    for (ListNodeO* n = mids.p->first; n != nullptr; n = n->next) {
        UniqueT mid = idOf(n->item);
        if (online(map, mid)) {
            ObjUniqueO* u = ObjUniqueNewInternal(&mid);
            ListPushLastItemInternal(out, reinterpret_cast<void**>(&u));
        } else {
            // Offline media are taken out, so the map and the out list end up describing the same
            // media.
            MedUtilMediaMapRemove(map, &mid);
        }
    }
    if (out->count == 0) {
        *error = "No Indexes online";
        *errorId = 2324;
        return 0;
    }
    return 1;
}

std::string mediaEntryName(MedMgrMidMapO* map, const UniqueT& mid) {
    TreeNodeO* media = nullptr;
    TreeNodeO* storage = nullptr;
    MedUtilMediaMapGetNode(&media, map, &mid);
    std::string name;
    if (media != nullptr && MedDevTreeStorageNode(&storage, media) == 1 && storage != nullptr)
        name = MedUtilNodeDisplayName(storage);
    // Gives a text such as "storage: medium". If the storage node is not found the part before the
    // colon is empty, and without a media node the part after it is.
    return name + ": " + (media != nullptr ? MedUtilGetItemName(MedDevTreeItem(media)) : "");
}

PlgScreenO* loadIndexScreen(ListO* mids, MedMgrMidMapO* map) {
    PlgScreenO* screen = nullptr;
    if (!PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY))
        return nullptr;
    PlgSetScreenTitle(screen, L("Load Index", 2319));
    // With a single medium there is nothing to choose, so neither the selection item nor the list
    // is created. chosenMedia reads their absence as a choice of everything.
    if (mids->count >= 2) {
        int32_t all = -1, list = -1;
        PlgCreateSelectionItem(screen, &all, 0, L("All Media in List", 2320), 1);
        PlgAddUserTag(screen, all, kTagAll);
        PlgCreateListBox(screen, &list, 0, 1);
        PlgAddUserTag(screen, list, kTagList);
        // Entries are created in the order of the id list, one for each id. chosenMedia matches
        // them to the ids by position alone, so no id may be skipped or moved here.
        for (ListNodeO* n = mids->first; n != nullptr; n = n->next) {
            std::string entry = mediaEntryName(map, idOf(n->item));
            int32_t item = -1;
            PlgCreateListItem(screen, &item, list, entry.c_str(), 0);
        }
        // The list starts disabled; the two actions added next link it to the "All Media in List"
        // item.
        PlgDisableScreenItem(screen, list);
        PlgAddAction(screen, all, list, 4);
        PlgAddAction(screen, all, list, 5);
    }
    int32_t label = -1, days = -1, ok = -1, cancel = -1;
    PlgCreateLabel(screen, &label, 0, L("Days to keep index", 2321));
    PlgCreateNumInputWithRange(screen, &days, 0, 1, 100, 1, 4);
    PlgAddUserTag(screen, days, kTagDays);
    PlgCreatePushButton(screen, &ok, 0, L("OK", 2322));
    PlgAddUserTag(screen, ok, kTagOk);
    PlgAddAction(screen, ok, 0, PLG_ACTION_CALLBACK);
    PlgCreatePushButton(screen, &cancel, 0, L("Cancel", 2323));
    PlgAddUserTag(screen, cancel, kTagCancel);
    PlgAddAction(screen, cancel, 0, PLG_ACTION_CALLBACK);
    return screen;
}

// Returns null when the tree, the tagged item or its type part is missing, so callers can fall
// back to a default. T is not checked against the item's real type and must fit what
// loadIndexScreen created under that tag.
template <typename T> T* typePartOf(TreeO* tree, int32_t tag) {
    TreeNodeO* node = tree != nullptr ? PlgGetScreenTreeNodeFromUserTag(tree, tag) : nullptr;
    auto* item = node != nullptr ? static_cast<ScreenItemO*>(node->object) : nullptr;
    return item != nullptr ? static_cast<T*>(item->typePart) : nullptr;
}

int32_t firedTag(PluginScreenCallbackO* callback) {
    for (int32_t tag : {kTagOk, kTagCancel})
        if (PlgGetScreenItemIdFromUserTag(callback, tag) == callback->id)
            return tag;
    // No tag has the value 0, so it stands for an event from an item other than the two buttons.
    return 0;
}

/* chosenMedia - the media nodes of the chosen entries, in list order */
ListO* chosenMedia(PluginScreenCallbackO* callback, MedMgrRestoreLoadIndexInfoO* info) {
    auto* map = static_cast<MedMgrMidMapO*>(info->oMap);
    auto* all = typePartOf<SelectionItemO>(callback->tree, kTagAll);
    TreeNodeO* listNode =
        callback->tree != nullptr ? PlgGetScreenTreeNodeFromUserTag(callback->tree, kTagList) : nullptr;
    std::vector<bool> chosen;
    for (TreeNodeO* c = listNode != nullptr ? listNode->firstChild : nullptr; c != nullptr; c = c->next) {
        auto* part = static_cast<ListItemO*>(static_cast<ScreenItemO*>(c->object)->typePart);
        chosen.push_back(part != nullptr && part->selected);
    }
    // A missing item means that the screen was built for one medium. If the item is there and
    // selected, the marks in the list are ignored.
    bool everything = all == nullptr || all->selected;
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    size_t i = 0;
    for (ListNodeO* n = info->oMediaIds->first; n != nullptr; n = n->next, ++i) {
        // Position i is shared by the ids and the list entries: for ids A, B, C and marks no, yes,
        // no only B passes. An id beyond the entries received counts as not chosen.
        if (!everything && (i >= chosen.size() || !chosen[i]))
            continue;
        TreeNodeO* media = nullptr;
        UniqueT mid = idOf(n->item);
        // A medium for which the map gives no node is left out, so the result can be empty even
        // though something was chosen. The caller treats that as no selection.
        if (MedUtilMediaMapGetNode(&media, map, &mid) == 1 && media != nullptr) {
            ModuleTrace(2, 0, TRACE_VERBOSE, "Add a MediaNode to list");
            void* held = media;
            ObjIncRefCount(held);
            ListPushLastItemInternal(nodes, &held);
        }
    }
    return nodes;
}

/* ---- Compress and uncompress ---- */

struct Direction {
    bool compress;
    const char* title;
    int32_t titleId;
    const char* invalidNode;
    int32_t invalidNodeId;
    const char* invalidBackup;
    int32_t invalidBackupId;
    const char* failed;
    int32_t failedId;
    int32_t state;
};

const Direction kCompress{true, "Compress Indexes",
                          2365, "Invalid node data",
                          2364, "Invalid backup id",
                          2362, "Failed to compress indexes",
                          2363, 4};
const Direction kUncompress{false, "Uncompress Indexes",
                            2369,  "Invalid node data",
                            2368,  "Invalid backup id",
                            2366,  "Failed to uncompress indexes",
                            2367,  1};

void indexAction(const Direction& d, MedMgrDoActionO* action, MsgMessageO* message) {
    const char* title = L(d.title, d.titleId);
    // The action's type is checked before nodeOf, which reads the node field without testing what
    // kind of object it was given.
    GuiTreeDataO* node = ObjCheckType(action, PLUGIN_DO_ACTION_MAGIC) ? nodeOf(action) : nullptr;
    if (node == nullptr) {
        sendMessageScreen(message, title, L(d.invalidNode, d.invalidNodeId));
        return;
    }
    // Any node other than a backup stands for a group of backups. Those are queued in bulk, and
    // the operator gets one empty update for the whole group.
    if (node->view.value != MEDMGR_NODE_BACKUP) {
        if (MedMgrRestoreQueueIndexesForNode(action, message, d.compress ? 1 : 0) == 1) {
            hv::ScopedObject<PluginUpdateTreeO> update;
            update.p = treeUpdate(0, nullptr);
            sendUpdate(message, update.p);
        } else {
            sendMessageScreen(message, title, L(d.failed, d.failedId));
        }
        return;
    }
    BrowseBackupInfoO* info = backupInfoOf(node);
    if (info == nullptr) {
        sendMessageScreen(message, title, L(d.invalidBackup, d.invalidBackupId));
        return;
    }
    const char* path = info->text3 != nullptr ? info->text3 : "";
    ModuleTrace(3, 0, TRACE_NORMAL,
                d.compress ? "Action: Compress Index '%s'" : "Action: Uncompress Index '%s'", path);
    // Set before the update is built around the node, so that the update carries the new state.
    node->integer = d.state;
    hv::ScopedObject<PluginUpdateTreeO> answer;
    answer.p = treeUpdate(1, node);
    hv::ScopedObject<MedMgrBackupRecordO> record;
    MedDbFindBackup(record.out(), &info->backupId);
    bool queued = MedCompressIndexIsQueued(path) == 1;
    // An index already in the wanted condition is not queued again; the update is then sent at
    // once. When work is queued, the message and the prepared update are handed to the queue call
    // instead.
    if (d.compress && !queued)
        MedCompressQueueIndex(message, PLUGIN_UPDATE_TREE_MSG, answer.p, record.p, path);
    else if (!d.compress && queued)
        MedCompressQueueUncompress(message, PLUGIN_UPDATE_TREE_MSG, answer.p, record.p, path);
    else
        sendUpdate(message, answer.p);
}

/* readEntries - the serialised (record, path) entries of the bulk file, until a short read */
void readEntries(int32_t fd, bool compress) {
    for (;;) {
        uint8_t head[4];
        int32_t got = 0;
        if (FileSysRead(&got, fd, head, 4) != 1 || got != 4)
            return;
        // An entry is a length of four bytes, lowest byte first, followed by that many bytes. A
        // head of 10 01 00 00 in hex gives 0x110, which is 272 bytes.
        uint32_t length = hv::GetLe32(head);
        // After an implausible length the start of the next entry is unknown, so reading ends
        // here. The test is made on the unsigned value, so the casts to int32_t below cannot turn
        // negative.
        if (length > uint32_t(kMaxEntry))
            return;
        std::vector<uint8_t> bytes(length);
        if (length > 0 &&
            (FileSysRead(&got, fd, bytes.data(), int32_t(length)) != 1 || got != int32_t(length)))
            return;
        void* object = nullptr;
        // An entry that cannot be rebuilt is merely skipped: its bytes have been consumed, so the
        // file stands at the next head.
        if (ObjReconstructFromMemorySized(&object, bytes.data(), int32_t(length)) <= 0 || object == nullptr)
            continue;
        // The holder takes the rebuilt object, so it is released at the end of each round,
        // including the skips below.
        hv::ScopedObject<void> entry;
        entry.p = object;
        auto* e = static_cast<MedMgrBackupFilterO*>(object);
        if (!ObjCheckType(object, MEDMGR_BACKUP_FILTER_MAGIC) ||
            !ObjCheckType(e->record, MEDMGR_BACKUP_RECORD_MAGIC))
            continue;
        const char* path = e->indexPath != nullptr ? e->indexPath : "";
        bool queued = MedCompressIndexIsQueued(path) == 1;
        // Null message and answer are passed because the operator's single reply is sent by
        // indexAction, not once per backup.
        if (compress && !queued)
            MedCompressQueueIndex(nullptr, 0, nullptr, static_cast<MedMgrBackupRecordO*>(e->record), path);
        else if (!compress && queued)
            MedCompressQueueUncompress(nullptr, 0, nullptr, static_cast<MedMgrBackupRecordO*>(e->record),
                                       path);
    }
}

} // namespace

extern "C" {

void MedMgrRestoreMediaReport(MedMgrDoActionO* action, MsgMessageO* message) {
    BrowseBackupInfoO* info =
        validBackup(action, message, L("Invalid request", 2338), "Invalid Request Object", 2360);
    if (info == nullptr)
        return;
    hv::ScopedObject<MedMgrBackupRecordO> record;
    if (MedDbFindBackup(record.out(), &info->backupId) != 1 || record.p == nullptr) {
        sendMessageScreen(message, L("Unknown backup", 2339), L("Backup no longer exists", 2359));
        return;
    }
    std::string title = displayName(record.p);
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, title.c_str());
    MapHolder map;
    hv::ScopedObject<ListO> indexMedia;
    // The index media go into the same map as the data media. Both must be added before
    // MedUtilMediaMapLocateNodes, or the tables would find no nodes for them.
    indexMedia.p = ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId());
    MedDbGetBackupMidList(indexMedia.p, &info->backupId);
    for (ListNodeO* n = indexMedia.p->first; n != nullptr; n = n->next) {
        UniqueT mid = idOf(n->item);
        MedUtilMediaMapAdd(map.map, &mid, 0, 1);
    }
    std::vector<Stream> streams = streamsOf(record.p);
    int64_t total = 0;
    for (const Stream& s : streams)
        total += s.size;
    char size[96];
    // The locale text serves as the format string, so a translation has to keep exactly one %s.
    // The buffer size cuts off a longer text.
    snprintf(size, sizeof size, L("Backup is %s bytes", 2340), grouped(uint64_t(total)).c_str());
    addLabel(screen.p, "");
    addLabel(screen.p, size);
    addLabel(screen.p, "");
    std::vector<Segment> segments = segmentsOf(streams, map.map);
    // The half-built report is dropped here and a message screen is sent in its place.
    if (segments.empty()) {
        sendMessageScreen(message, title.c_str(), L("Unable to get segments for saveset", 2358));
        return;
    }
    // From here on the map can tell which media are online; the coverage check and both tables
    // depend on it.
    MedUtilMediaMapLocateNodes(map.map);
    checkCoverage(streams, segments, map.map);
    bool covered = true, onlineCovered = true;
    for (const Stream& s : streams) {
        // Data missing altogether outranks data that is merely offline, so the search can stop:
        // the first label is then chosen whatever onlineCovered says.
        if (!s.missing.empty()) {
            covered = false;
            break;
        }
        if (!s.missingOnline.empty())
            onlineCovered = false;
    }
    if (!covered || !onlineCovered) {
        addLabel(screen.p, !covered ? L("WARNING: All data needed for a restore is not available", 2341)
                                    : L("All data needed for restore is not online", 2342));
        addLabel(screen.p, "");
    }
    std::vector<Line> lines = dataLines(segments, map.map);
    if (!lines.empty())
        addDataTable(screen.p, lines);
    addIndexTable(screen.p, indexMedia.p, map.map);
    int32_t ok = -1;
    if (PlgCreatePushButton(screen.p, &ok, 0, L("        OK        ", 2357)))
        PlgAddAction(screen.p, ok, 0, PLG_ACTION_CLOSE);
    MedSendReply(message, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

void MedMgrRestoreLoadIndexAction(MedMgrDoActionO* action, MsgMessageO* message) {
    const char* title = L("Load Index", 2319);
    BrowseBackupInfoO* info = validBackup(action, message, title, "Invalid Request Object", 2327);
    if (info == nullptr)
        return;
    hv::ScopedObject<MedMgrBackupRecordO> record;
    if (MedDbFindBackup(record.out(), &info->backupId) != 1 || record.p == nullptr) {
        sendMessageScreen(message, title, L("Backup no longer exists", 2326));
        return;
    }
    struct stat st;
    // The index file is already on disk, so nothing has to be loaded. The node is marked and sent
    // back, and no screen appears.
    if (info->text3 != nullptr && info->text3[0] != '\0' && stat(info->text3, &st) == 0) {
        GuiTreeDataO* node = nodeOf(action);
        node->integer = 1;
        hv::ScopedObject<PluginUpdateTreeO> update;
        update.p = treeUpdate(2, node);
        sendUpdate(message, update.p);
        return;
    }
    // This object carries the backup id, the media ids and the map from this call to the callback,
    // which runs once the operator has answered.
    hv::ScopedObject<MedMgrRestoreLoadIndexInfoO> context;
    if (!ObjCreate(context.out(), MedMgrRestoreLoadIndexInfoO, MEDMGR_RESTORE_LOAD_INDEX_INFO_MAGIC,
                   MEDMGR_RESTORE_LOAD_INDEX_INFO_FORMAT, MemGetDefaultPoolId()))
        return;
    context.p->uBackupId = info->backupId;
    context.p->oMediaIds = ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId());
    auto* map = MedUtilMediaMapNew();
    // The map now belongs to the context, which is why it is not released on the early returns
    // below.
    context.p->oMap = map;
    const char* error = nullptr;
    int32_t errorId = 0;
    if (indexMediaOnline(info->backupId, context.p->oMediaIds, map, &error, &errorId) != 1) {
        sendMessageScreen(message, title, L(error, errorId));
        return;
    }
    hv::ScopedObject<PlgScreenO> screen;
    screen.p = loadIndexScreen(context.p->oMediaIds, map);
    if (screen.p == nullptr)
        return;
    MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    hv::ScopedObject<MedMgrCallbackO> callback;
    if (!ObjCreate(callback.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    callback.p->callback = MedMgrRestoreLoadIndexCallback;
    /* a GUI talks over its channel: the answer comes back on it */
    if (message->source != nullptr && ObjIncRefCount(message->source) == 1)
        callback.p->requester = message->source;
    // The context changes owner: the callback record holds it from now on, and the local holder is
    // cleared so that it does not release it when the function ends.
    callback.p->extra = context.p;
    context.p = nullptr;
    if (MedMethodAddCallback(callback.p) != 1)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Load Index not asked over a channel: no answer can come");
}

// Handles the answer to the load screen. A result of 1 ends the wait, with or without a load
// request, and 0 keeps it for a further answer. The title and text are filled only where the
// operator is to be told something.
int32_t MedMgrRestoreLoadIndexCallback(MedMgrCallbackArgsT* c) {
    /* Cancelled: the wait holds no node, so any cancellation ends it. */
    if (c->message == nullptr)
        return 1;
    auto setText = [c](const char* text) {
        // The caller may pass no place for the title or the text. An old value is freed before it
        // is replaced by a pool copy.
        if (c->title != nullptr) {
            MemFree(c->title);
            *c->title = dup(L("Load Index", 2316));
        }
        if (c->text != nullptr) {
            MemFree(c->text);
            *c->text = dup(text);
        }
    };
    MedMgrCallbackO* callback = c->record;
    if (!ObjCheckType(c->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC) || callback == nullptr ||
        !ObjCheckType(callback->extra, MEDMGR_RESTORE_LOAD_INDEX_INFO_MAGIC)) {
        setText(L("Invalid message object", 2318));
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(c->message->body);
    int32_t tag = firedTag(answer);
    // Closing the screen and pressing Cancel are treated alike: the wait ends without a text and
    // without a request.
    if (answer->closed || tag == kTagCancel)
        return 1;
    // An event from another item is not a decision yet, so the wait goes on.
    if (tag != kTagOk)
        return 0;
    auto* info = static_cast<MedMgrRestoreLoadIndexInfoO*>(callback->extra);
    ListO* nodes = chosenMedia(answer, info);
    if (nodes->count == 0) {
        // The list has no owner but this function until the request takes it, so the early exits
        // release it themselves.
        ObjRelease(&nodes);
        setText(L("No media selected", 2317));
        return 1;
    }
    auto* days = typePartOf<NumericInputWithRangeO>(answer->tree, kTagDays);
    MedMgrLoadIndexRequestO* request = nullptr;
    if (!ObjCreate(&request, MedMgrLoadIndexRequestO, MEDMGR_LOAD_INDEX_REQUEST_MAGIC,
                   MEDMGR_LOAD_INDEX_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        ObjRelease(&nodes);
        return 1;
    }
    request->uBackupId = info->uBackupId;
    // The request takes over the list's reference; from here only the request has to be released.
    request->oMedia = nodes;
    // Days become seconds from now: 3 days add 259200. If the input is not found in the answer,
    // one day is used.
    request->lOfflineTime = int32_t(time(nullptr) + int64_t(days != nullptr ? days->value : 1) * 86400);
    void* details = request;
    MedMgrAddRequest(nullptr, MEDMGR_RQ_LOAD_INDEX, &details, -1);
    ObjRelease(&details);
    return 1;
}

void MedMgrRestoreCompressIndexAction(MedMgrDoActionO* action, MsgMessageO* message) {
    indexAction(kCompress, action, message);
}

void MedMgrRestoreUncompressIndexAction(MedMgrDoActionO* action, MsgMessageO* message) {
    indexAction(kUncompress, action, message);
}

// Collects the backups below a node and queues each one. The node's kind decides which name
// filters the records, the matches are written to a temporary file, and readEntries works through
// them. Returns 1 once the file was opened for reading, even if no backup matched.
int32_t MedMgrRestoreQueueIndexesForNode(MedMgrDoActionO* action, MsgMessageO*, int32_t compress) {
    GuiTreeDataO* node = nodeOf(action);
    if (node == nullptr)
        return 0;
    std::string client, plugin, set, job;
    const char* name = node->view.text != nullptr ? node->view.text : "";
    switch (node->view.value) {
    case MEDMGR_NODE_CLIENT:
        client = name;
        break;
    case MEDMGR_NODE_JOB:
        job = name;
        break;
    case MEDMGR_NODE_SET:
        set = name;
        break;
    // A node of any other kind is taken to carry a plugin name.
    default:
        plugin = name;
    }
    // Nodes below a client do not name it themselves, so it is taken from the first element of the
    // action's path. This keeps a job or set of the same name under another client out of the
    // result.
    if (client.empty() && ObjCheckType(action->path, LIST_MAGIC)) {
        ListO* path = static_cast<ListO*>(action->path);
        if (path->first != nullptr && ObjCheckType(path->first->item, OBJ_STRING_MAGIC))
            client = static_cast<ObjStringO*>(path->first->item)->text != nullptr
                         ? static_cast<ObjStringO*>(path->first->item)->text
                         : "";
    }
    char* file = nullptr;
    /* the temporary files of this process are owned by its process number */
    if (FileTmpCreateUniquePath(&file, MsgGetProcessId(MsgLocalAddress())) != 1 || file == nullptr) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to make a temporary file for process %ld",
                    long(MsgGetProcessId(MsgLocalAddress())));
        return 0;
    }
    std::string path = file;
    MemFree(&file);
    int32_t fd = -1;
    if (FileSysOpen(&fd, path.c_str(), FILE_MODE_WRITE | FILE_MODE_BINARY) != 1) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to create '%s'", path.c_str());
        return 0;
    }
    /* a name not given matches any (an empty one would match only records without it) */
    auto given = [](const std::string& name) { return name.empty() ? nullptr : name.c_str(); };
    // The names are passed as pointers into the four strings above, which outlive the call. The
    // lambda takes its argument by reference for that reason; a copy would be gone when it
    // returns.
    int32_t written =
        MedDbFilterBackupRecords(fd, given(client), given(plugin), given(set), given(job), 0, 0);
    // Closed before the result is examined, so the failure path has no open file left, and the
    // reopening below reads from the beginning.
    FileSysClose(&fd);
    if (written != 1) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "Failed to write the matching backups to '%s'", path.c_str());
        unlink(path.c_str());
        return 0;
    }
    if (FileSysOpen(&fd, path.c_str(), FILE_MODE_READ | FILE_MODE_BINARY) != 1) {
        unlink(path.c_str());
        return 0;
    }
    readEntries(fd, compress != 0);
    FileSysClose(&fd);
    // The file served only this call and is removed once its entries are read; the failure exits
    // after the write remove it too.
    unlink(path.c_str());
    return 1;
}

} /* extern "C" */
