/*
 * infoscreen - a screen of information pages read back as the operator sees it: each tab
 * page by title as its caption and value pairs, the push buttons and the loose labels.
 */
#ifndef HV_MEDIAMANAGER_TESTS_INFOSCREEN_H
#define HV_MEDIAMANAGER_TESTS_INFOSCREEN_H

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/tree.h"
#include "hv/scoped.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

namespace infotest {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A missing node and a node without an object both come out as null, so the walk needs one test
// for the two.
inline ScreenItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? static_cast<ScreenItemO*>(node->object) : nullptr;
}

// The item must not be null, and its type decides how typePart is cast. A bar at 40 percent reads
// "bar 40"; a type not handled here reads "?" and its number, so it shows up in a comparison
// instead of vanishing.
inline std::string textOf(ScreenItemO* i) {
    switch (i->type) {
    case PLG_ITEM_LABEL:
        return hv::orNull(static_cast<LabelO*>(i->typePart)->text);
    case PLG_ITEM_PROGRESS_BAR:
        return "bar " + std::to_string(static_cast<ProgressBarO*>(i->typePart)->percent);
    default:
        return "?" + std::to_string(i->type);
    }
}

/* pages - every tab page of the screen, by title, as its caption and value pairs */
struct Pages {
    std::vector<std::string> labels; /* labels outside any tab page */
    // Titles keep the order of the walk, which the sorted map loses. Two pages with the same title
    // are listed twice here but share one entry in the map.
    std::vector<std::string> titles;
    std::map<std::string, Pairs> pages;
    std::vector<std::string> buttons;

    // A null screen leaves all members empty.
    explicit Pages(PlgScreenO* screen) {
        if (screen == nullptr)
            return;
        // A std::function, because the lambda has to call itself by name. Siblings are taken by
        // the loop and children by recursion, so the order is depth first.
        std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* n) {
            for (; n != nullptr; n = n->next) {
                ScreenItemO* i = itemOf(n);
                if (i != nullptr && i->type == PLG_ITEM_TAB_PAGE) {
                    std::string title = hv::orNull(static_cast<TabPageO*>(i->typePart)->label);
                    titles.push_back(title);
                    Pairs& pairs = pages[title];
                    // The page's first child is the row and column container, and its children
                    // alternate between caption and value.
                    TreeNodeO* rows = n->firstChild;
                    EXPECT_TRUE(rows != nullptr && itemOf(rows)->type == PLG_ITEM_ROW_COL);
                    std::vector<std::string> cells;
                    for (TreeNodeO* c = rows != nullptr ? rows->firstChild : nullptr; c != nullptr;
                         c = c->next)
                        cells.push_back(textOf(itemOf(c)));
                    EXPECT_EQ(cells.size() % 2, 0u) << title << ": captions and values out of step";
                    // Writing k + 1 < size avoids the unsigned underflow of size - 1 on an empty
                    // page. With 5 cells, two pairs are kept and the fifth cell is dropped.
                    for (size_t k = 0; k + 1 < cells.size(); k += 2)
                        pairs.push_back({cells[k], cells[k + 1]});
                    // Skipping the recursion keeps the page's own labels out of the loose ones.
                    continue;
                }
                if (i != nullptr && i->type == PLG_ITEM_PUSH_BUTTON)
                    buttons.push_back(hv::orNull(static_cast<PushButtonO*>(i->typePart)->label));
                if (i != nullptr && i->type == PLG_ITEM_LABEL)
                    labels.push_back(textOf(i));
                walk(n->firstChild);
            }
        };
        walk(screen->tree != nullptr ? screen->tree->first : nullptr);
    }

    // Asking for an unknown title adds an empty page, after which has() says true for it; call
    // has() first.
    const Pairs& operator[](const std::string& title) { return pages[title]; }
    bool has(const std::string& title) const { return pages.count(title) != 0; }
    // The first matching caption wins, and "<absent>" tells a missing caption from an empty value.
    static std::string value(const Pairs& pairs, const std::string& caption) {
        for (const auto& p : pairs)
            if (p.first == caption)
                return p.second;
        return "<absent>";
    }
};

} // namespace infotest

#endif
