/*
 * restoresel - the steps of a restore job without a script. See restoresel.h.
 */
#include "restoresel.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

#include "browse.h"
#include "fmtindexline.h"

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/sys.h"
#include "jobs/jobrecord.h"
#include "hv/scoped.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxread.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgpath.h"
#include "plugin/plgseltree.h"

namespace {

namespace fs = std::filesystem;

/* nameOf - the node's name as the index holds it */
std::string nameOf(const TreeNodeO* node) {
    const GuiTreeDataO* d = DataPluginNodeData(node);
    if (d == nullptr)
        return "";
    // The first key that yields a string wins. It is copied into out before MemFree, since value
    // is this function's to free once StnzGetString has filled it in.
    for (const char* key : {"Identifier", "Label"}) {
        char* value = nullptr;
        if (d->view.stanza != nullptr && StnzGetString(d->view.stanza, key, nullptr, &value) &&
            value != nullptr) {
            std::string out = value;
            MemFree(&value);
            return out;
        }
    }
    return d->view.text != nullptr ? d->view.text : "";
}

bool safeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string text(const char* s) {
    return s != nullptr ? s : "";
}

/* Frame - an entry on the way down the index: its node in the selection (or null), whether it
 * is restored, and where */
struct Frame {
    // An entry without a node leaves everything below it without one too, since childNamed finds
    // nothing under a null parent.
    const TreeNodeO* node;
    bool included;
    std::string root, name; /* name relative to root, "" for the backup itself */
};

const TreeNodeO* childNamed(const TreeNodeO* parent, const std::string& name) {
    // Siblings without node data are passed over, and the first match wins when two share a name.
    for (const TreeNodeO* c = parent != nullptr ? parent->firstChild : nullptr; c != nullptr; c = c->next)
        if (DataPluginNodeData(c) != nullptr && nameOf(c) == name)
            return c;
    return nullptr;
}

/* place - where the entry of the frame goes, by the rename of its node; false when the
 * rename would leave its root */
bool place(Frame& frame, const Frame& above, const std::string& entry, const std::string& top,
           std::string* why) {
    // Starting from the parent's root is what carries a relocation down to the entries below,
    // until another newLocation replaces it.
    frame.root = above.root;
    std::string leaf = entry;
    const GuiTreeDataO* d = DataPluginNodeData(frame.node);
    const auto* rename = d != nullptr && ObjCheckTypeInternal(d->rename, GUI_RELOCATE_NODE_MAGIC)
                             ? static_cast<const GuiRelocateNodeO*>(d->rename)
                             : nullptr;
    if (rename != nullptr && !text(rename->newName).empty()) {
        leaf = rename->newName;
        if (!safeName(leaf)) {
            *why = "the new name '" + leaf + "' of '" + entry + "' is not a name in its directory";
            return false;
        }
    }
    if (rename != nullptr && !text(rename->newLocation).empty()) {
        fs::path location(rename->newLocation);
        // The location is checked as given, before lexically_normal folds it: "back/../up" would
        // become "up" and its ".." would no longer be seen.
        for (const fs::path& part : location)
            if (part == "..") {
                *why =
                    "the location '" + location.string() + "' of '" + entry + "' leads out of its directory";
                return false;
            }
        // With top "/top", the location "restored" gives the root "/top/restored", while
        // "/tmp/dst" stands by itself. Plans are grouped by this string, so normalizing also
        // brings "/tmp/./dst" and "/tmp/dst" into one group.
        frame.root =
            (location.is_absolute() ? location : fs::path(top) / location).lexically_normal().string();
        // The parent's name is dropped here: src/sub moved to /tmp/other as s2 is plain "s2"
        // there, and its b.txt becomes "s2/b.txt".
        frame.name = leaf;
        return true;
    }
    // The backup itself has an empty name, so an entry at depth 1 is "src" and not "/src".
    frame.name = above.name.empty() ? leaf : above.name + "/" + leaf;
    return true;
}

} // namespace

const TreeNodeO* DataPluginRestoreBackupNode(TreeO* selection) {
    if (!ObjCheckTypeInternal(selection, TREE_MAGIC))
        return nullptr;
    // The queue grows while the loop below runs over it, so the loop goes by index and reads the
    // size anew each turn; push_back may invalidate iterators.
    std::vector<const TreeNodeO*> pending;
    for (const TreeNodeO* n = selection->first; n != nullptr; n = n->next)
        pending.push_back(n);
    /* breadth first: the backup nearest the top, as the restore screen shows it */
    for (size_t i = 0; i < pending.size(); ++i) {
        const GuiTreeDataO* d = DataPluginNodeData(pending[i]);
        // The kind of object2 is checked as well as the node type because DataPluginRestoreSteps
        // casts object2 without a check of its own.
        if (d != nullptr && d->view.value == JOB_BACKUP_NODE_TYPE &&
            ObjCheckTypeInternal(d->object2, BROWSE_BACKUP_INFO_MAGIC))
            return pending[i];
        for (const TreeNodeO* c = pending[i]->firstChild; c != nullptr; c = c->next)
            pending.push_back(c);
    }
    return nullptr;
}

// One pass over the index with a stack of frames, each entry taking its mark, root and name from
// the frame above it. A refusal empties out, so no partial plan is left; true with an empty out
// means that nothing was marked.
bool DataPluginRestorePlan(const TreeNodeO* backup, const std::vector<DataPluginIndexEntry>& index,
                           const std::string& top, std::vector<DataPluginRestoreGroup>* out,
                           std::string* why) {
    out->clear();
    why->clear();
    const GuiTreeDataO* d = DataPluginNodeData(backup);
    if (d == nullptr) {
        *why = "the selection holds no backup";
        return false;
    }
    // path[k] is the frame at depth k, with the backup as depth 0.
    std::vector<Frame> path = {{backup, d->flag2 != 0, top, ""}};
    std::map<std::string, size_t> groups;
    for (const DataPluginIndexEntry& entry : index) {
        if (entry.depth < 1 || size_t(entry.depth) > path.size())
            continue; /* a marker, or an entry whose directory is not in the index */
        // Cutting the stack to the entry's depth leaves its parent last. After src/sub/b.txt
        // (depth 3) the stack holds four frames; z.txt at depth 2 cuts it to the backup and src,
        // so it lands in src.
        path.resize(size_t(entry.depth));
        const Frame& above = path.back();
        Frame frame{childNamed(above.node, entry.name), above.included, "", ""};
        if (const GuiTreeDataO* marked = DataPluginNodeData(frame.node)) {
            // The entry's own mark replaces the inherited one, and a tick wins if both flags are
            // set.
            if (marked->flag2)
                frame.included = true;
            else if (marked->flag3)
                frame.included = false;
        }
        // A bad name that is neither taken nor in the tree is tolerated: nothing below it has a
        // node or inherits a tick, so it can't reach a restored line.
        if ((frame.included || frame.node != nullptr) && !safeName(entry.name)) {
            *why = "the backup's entry '" + entry.name + "' is not a name in its directory";
            out->clear();
            return false;
        }
        // This runs for entries that are not restored too, since one below may be and builds on
        // this root and name. A bad rename on an unticked node therefore refuses the plan as well.
        if (!place(frame, above, entry.name, top, why)) {
            out->clear();
            return false;
        }
        if (frame.included) {
            // out->size() is the index the new group is about to get. For a root already known
            // try_emplace changes nothing, and at->second is the earlier group.
            auto [at, added] = groups.try_emplace(frame.root, out->size());
            if (added)
                out->push_back({frame.root, {}});
            (*out)[at->second].lines.push_back(
                {entry.type == 1 || entry.type == kDataPluginDirNode ? "dir" : "file", entry.start, entry.end,
                 frame.name});
        }
        // The push may reallocate path, so above must not be used after it.
        path.push_back(std::move(frame));
    }
    return true;
}

namespace {

/* readIndex - the entries of the index file, in its order; false when it cannot be read */
bool readIndex(const std::string& path, ListO* streamMap, std::vector<DataPluginIndexEntry>* entries,
               int32_t* stream) {
    BackupIndexO* index = nullptr;
    if (BackupIndexOpen(&index, path.c_str(), streamMap) != BACKUP_INDEX_OPEN_OK || index == nullptr) {
        BackupIndexRelease(&index);
        return false;
    }
    BackupIndexEntry entry;
    BackupIndexNullEntry(&entry);
    while (BackupIndexReadEntry(index, &entry) == 1) {
        if (entry.lDepth > 0) {
            // text() copies the name into a std::string, which has to happen before
            // BackupIndexEntryRelease below. Each kept entry also overwrites *stream, so the last
            // one's id stands; with no entries the caller's value stays.
            entries->push_back(
                {entry.lDepth, entry.lType, text(entry.pszName), entry.llStreamStart, entry.llStreamEnd});
            *stream = entry.lLocalStreamId;
        }
        BackupIndexEntryRelease(&entry);
        BackupIndexNullEntry(&entry);
    }
    BackupIndexRelease(&index);
    return true;
}

// std::quoted adds double quotes and puts a backslash before any quote or backslash inside, so a
// path with spaces remains one word of the step.
std::string scriptWord(const std::string& word) {
    std::ostringstream out;
    out << std::quoted(word);
    return out.str();
}

} // namespace

std::vector<std::string> DataPluginRestoreSteps(const TreeNodeO* backup, const std::string& top,
                                                const std::string& dir, std::string* why) {
    const GuiTreeDataO* d = DataPluginNodeData(backup);
    // Expects a node found by DataPluginRestoreBackupNode, which has checked the kind of object2.
    const auto* info = d != nullptr ? static_cast<const BrowseBackupInfoO*>(d->object2) : nullptr;
    if (info == nullptr) {
        *why = "the selection holds no backup";
        return {};
    }
    hv::ScopedObject<void> record, response;
    if (PlgJobMgrGetBackupRecord(record.out(), &info->backupId) != 1 ||
        !ObjCheckTypeInternal(record.p, MEDMGR_BACKUP_RECORD_MAGIC)) {
        *why = "the backup's record could not be had";
        return {};
    }
    /* The job manager sends the map in the form it takes this machine to read: a server gives
     * a client of an older release the legacy form. Read here, every form is the current one. */
    BackupIndexNormalizeStreamMap(static_cast<MedMgrBackupRecordO*>(record.p), SysLocalMachineName());
    // streamMap, and the stream picked from it below, point into the record, so record has to
    // outlive both.
    ListO* streamMap = static_cast<MedMgrBackupRecordO*>(record.p)->streamMap;
    const std::string indexPath = dir + "/backup.index";
    std::vector<DataPluginIndexEntry> entries;
    int32_t local = 1;
    // The order of the tests matters: the kind is checked before the cast, and the file is opened
    // only once the transfer reports success.
    if (PlgJobMgrGetIndexForBackup(response.out(), indexPath.c_str(), &info->backupId) != 1 ||
        !ObjCheckTypeInternal(response.p, BACKUP_INDEX_XFER_RESPONSE_MAGIC) ||
        static_cast<BackupIndexXferResponseO*>(response.p)->success != 1 ||
        !readIndex(indexPath, streamMap, &entries, &local)) {
        *why = "the backup's index could not be had";
        return {};
    }
    // The index knows its stream by a local id, while the restore step needs the global one; the
    // map links the two. There is no break, so the last match wins.
    const BackupIndexStreamMapEntryO* stream = nullptr;
    for (ListNodeO* n = streamMap != nullptr ? streamMap->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckTypeInternal(n->item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC) &&
            static_cast<BackupIndexStreamMapEntryO*>(n->item)->localId == local)
            stream = static_cast<BackupIndexStreamMapEntryO*>(n->item);
    if (stream == nullptr) {
        *why = "the backup's record names no stream of its index";
        return {};
    }
    std::vector<DataPluginRestoreGroup> groups;
    if (!DataPluginRestorePlan(backup, entries, top, &groups, why))
        return {};
    if (groups.empty()) {
        *why = "the selection marks nothing of the backup";
        return {};
    }
    // A format of zero or less in the map falls back to 1.
    const int32_t format = stream->format > 0 ? stream->format : 1;
    std::vector<std::string> steps = {"restore " + std::string(UniqueToString(&stream->globalId))};
    for (size_t i = 0; i < groups.size(); ++i) {
        const std::string list = dir + "/restore-" + std::to_string(i + 1) + ".list";
        // trunc replaces a list of the same name left in dir by an earlier run.
        std::ofstream out(list, std::ios::trunc);
        for (const DataPluginRestoreLine& line : groups[i].lines)
            FmtIndexWrite(out, line.kind, line.start, line.end, line.name);
        // Closing flushes the buffered lines, so the test below also catches a write that fails
        // only at that point.
        out.close();
        if (!out) {
            *why = "the list of what to restore could not be written";
            return {};
        }
        // With dir "/job", format 1 and a first group rooted at "/top", the step reads: fmtrestore
        // 1 "/job/restore-1.list" "/top".
        steps.push_back("fmtrestore " + std::to_string(format) + " " + scriptWord(list) + " " +
                        scriptWord(groups[i].root));
    }
    steps.emplace_back("restoreclose");
    return steps;
}
