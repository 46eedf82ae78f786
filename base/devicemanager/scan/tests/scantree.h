/*
 * scantree - the result trees of device searches as lines a test can compare: a root as
 * "root TYPE 'NAME'" with its open flag and child count, a drive or library as
 * "  TYPE 'NAME' state S service SERVICE" and, when asked, its first option stanza.
 */
#ifndef HV_DEVMGR_TESTS_SCANTREE_H
#define HV_DEVMGR_TESTS_SCANTREE_H

#include <string>
#include <vector>

#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/tree.h"
#include "devmgr.h"
#include "plugin/plgpath.h"

namespace scantree {

inline std::string firstStanza(const DevMgrDevFdO* device) {
    ListNodeO* first = device->oOptions != nullptr ? device->oOptions->first : nullptr;
    if (first == nullptr || !ObjCheckType(first->item, OBJ_STANZA_MAGIC))
        return "none";
    const StnzT* s = static_cast<ObjStanzaO*>(first->item)->stanza;
    return "[" + std::string(s->category != nullptr ? s->category : "") + ":" + (s->title ? s->title : "") +
           "]";
}

inline std::vector<std::string> Lines(TreeO* tree, bool withStanza = false) {
    std::vector<std::string> lines;
    for (TreeNodeO* root = tree != nullptr ? TreeFirstNode(tree) : nullptr; root != nullptr;
         root = root->next) {
        auto* data = static_cast<GuiTreeDataO*>(root->object);
        if (!ObjCheckType(data, GUI_TREE_DATA_MAGIC)) {
            lines.push_back("root ?");
            continue;
        }
        lines.push_back("root " + std::to_string(data->view.value) + " '" + data->view.text + "'" +
                        (root->open ? " open" : " closed") + " children " +
                        std::to_string(TreeNodeChildCount(root)));
        for (TreeNodeO* n = root->firstChild; n != nullptr; n = n->next) {
            auto* d = static_cast<GuiTreeDataO*>(n->object);
            auto* device =
                ObjCheckType(d, GUI_TREE_DATA_MAGIC) && ObjCheckType(d->object2, DEVMGR_DEVFD_MAGIC)
                    ? static_cast<DevMgrDevFdO*>(d->object2)
                    : nullptr;
            if (device == nullptr) {
                lines.push_back("  ?");
                continue;
            }
            lines.push_back("  " + std::to_string(d->view.value) + " '" + d->view.text + "' state " +
                            std::to_string(d->integer) + " service " + device->pszService +
                            (withStanza ? " first " + firstStanza(device) : ""));
        }
    }
    return lines;
}

} // namespace scantree

#endif
