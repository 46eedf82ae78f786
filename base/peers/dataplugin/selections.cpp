/*
 * selections - the steps of a job without a script. See selections.h.
 */
#include "selections.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "browse.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "plugin/plgpath.h"

namespace {

namespace fs = std::filesystem;

bool isEntry(const TreeNodeO* node) {
    const GuiTreeDataO* d = DataPluginNodeData(node);
    return d != nullptr && (d->view.value == kDataPluginDirNode || d->view.value == kDataPluginFileNode);
}

std::string nameOf(const TreeNodeO* node) {
    const GuiTreeDataO* d = DataPluginNodeData(node);
    return d != nullptr && d->view.text != nullptr ? d->view.text : "";
}

bool safeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

/* The plug-in's node: the first node below the machine nodes that is not a machine's. */
const TreeNodeO* pluginNode(const TreeNodeO* first) {
    // Depth first: a machine node's children are searched before its next sibling. A node without
    // data is skipped together with what is below it.
    for (const TreeNodeO* node = first; node != nullptr; node = node->next) {
        const GuiTreeDataO* d = DataPluginNodeData(node);
        if (d == nullptr)
            continue;
        if (d->view.value != 1 && d->view.value != 2)
            return node;
        if (const TreeNodeO* below = pluginNode(node->firstChild))
            return below;
    }
    return nullptr;
}

// Turns the walk over the directory into fmtentry steps. pending is the stack of directories
// around the current entry, and its first written items already have their step, so written never
// exceeds pending.size().
struct Walk {
    std::vector<std::string> steps;
    std::vector<std::pair<std::string, std::string>> pending; /* directories not yet written */
    size_t written = 0;                                       /* of pending, those written */

    static std::string quoted(const std::string& text) {
        std::ostringstream out;
        out << std::quoted(text);
        return out.str();
    }
    void write(const std::string& local, const std::string& name) {
        // With only src/sub/b.txt ticked, src and src/sub wait in pending until b.txt is reached;
        // then all three are written in that order and written becomes 2. A directory in which
        // nothing is taken thus gets no step.
        for (; written < pending.size(); written++)
            steps.push_back("fmtentry " + quoted(pending[written].first) + " " + quoted(pending[written].second));
        steps.push_back("fmtentry " + quoted(local) + " " + quoted(name));
    }

    /* visit - an entry of the machine, its selection node (or null) and whether what is above
       it is backed up */
    void visit(const fs::path& local, const std::string& name, const TreeNodeO* marked, bool included) {
        if (const GuiTreeDataO* d = DataPluginNodeData(marked)) {
            if (d->flag2)
                included = true;
            else if (d->flag3)
                included = false;
        }
        std::error_code error;
        // symlink_status does not follow links, so a link to a directory is written as an entry
        // but not walked into, which also rules out loops through links.
        const bool directory = fs::symlink_status(local, error).type() == fs::file_type::directory;
        if (error)
            return;
        if (included)
            write(local.string(), name);
        // A directory that is not taken, even a crossed one, is still walked when the tree has
        // nodes below it, as one of them may be ticked.
        const bool markedBelow = marked != nullptr && marked->firstChild != nullptr;
        if (!directory || (!included && !markedBelow))
            return;
        pending.emplace_back(local.string(), name);
        // write() has just made the step for this directory and for those above it; without this
        // the next entry would write it a second time.
        if (included)
            written = pending.size();
        children(local, name + "/", marked, included);
        pending.pop_back();
        // If the popped directory had been written, written is now one too high, and the next
        // sibling directory would be taken as written and lose its step.
        written = std::min(written, pending.size());
    }

    /* children - the entries of a directory by name, each with its selection node */
    void children(const fs::path& dir, const std::string& prefix, const TreeNodeO* marked, bool included) {
        std::vector<std::string> names;
        std::error_code error;
        // The error_code forms do not throw; an error ends the listing with the names read so far.
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            std::string name = it->path().filename().string();
            if (safeName(name))
                names.push_back(name);
        }
        // The order of directory_iterator is unspecified; sorting gives the same steps for the
        // same content.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const TreeNodeO* child = nullptr;
            for (const TreeNodeO* c = marked != nullptr ? marked->firstChild : nullptr; c != nullptr && child == nullptr;
                 c = c->next)
                if (isEntry(c) && nameOf(c) == name)
                    child = c;
            // The walk follows the names on disk, so a selection node whose entry is gone yields
            // no step.
            if (included || child != nullptr)
                visit(dir / name, prefix + name, child, included);
        }
    }
};

} // namespace

std::vector<std::string> DataPluginSelectionSteps(TreeO* selection, const std::string& top) {
    if (!ObjCheckTypeInternal(selection, TREE_MAGIC))
        return {};
    const TreeNodeO* plugin = pluginNode(selection->first);
    if (plugin == nullptr)
        return {};
    Walk walk;
    const GuiTreeDataO* d = DataPluginNodeData(plugin);
    // Calling children() and not visit() keeps top itself out of the steps, and the empty prefix
    // makes names relative to it. A tick on the plug-in's node takes everything below top that is
    // not crossed.
    walk.children(fs::path(top), "", plugin, d != nullptr && d->flag2);
    if (walk.steps.empty())
        return {};
    std::vector<std::string> steps = {"backup", "fmtbegin 1"};
    steps.insert(steps.end(), walk.steps.begin(), walk.steps.end());
    for (const char* last : {"fmtend", "close", "storeindex"})
        steps.emplace_back(last);
    return steps;
}
