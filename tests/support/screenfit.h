/*
 * screenfit - whether the labelled controls of a window fit it: every labelled control on show
 * lies inside each of its containers up to its window, and no sibling on show overlaps it.
 * Test tooling, header only.
 *
 *      FitFaults(widgets, root, &checked)        "" when all fit, else one fault a line
 *      FitWidgetsOfDump(lines, shell, &root)     the widgets of one window of a GUI widget dump
 *
 * A widget is given by its path, its box in root coordinates, whether it is a labelled control
 * (a text field, a button of any kind, or a label that shows a text: a label that only shows a
 * picture is decoration), whether it is on show (managed and viewable; a gadget: its parent
 * is), whether it is the clip window of an automatic scrolled window (what it holds scrolls, so
 * a control need only lie inside the scrolled work area), and its parent's index (-1 for none).
 * A widget is checked against the containers above it up to the root; a sibling that is
 * itself labelled is reported once, from the first of the two.
 *
 * FitWidgetsOfDump reads the lines of GuiBench::TakeAll (path, class, managed, map, sensitive,
 * x, y, width, height, window, key=value...): the shell whose path ends with the given one
 * (".LG_logShell"; "" for the dump's root) and everything below it but other shells (menus,
 * dialogs and screens are windows of their own). A label with "pixmap=1" shows a picture. The
 * title strip of a multi-column list ("wizzyTitleClip") counts as a clip: its titles scroll
 * sideways with the list.
 */
#ifndef HV_TESTS_SCREENFIT_H
#define HV_TESTS_SCREENFIT_H

#include <map>
#include <string>
#include <vector>

namespace hvtest {

struct FitBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool Holds(const FitBox& o) const {
        return o.x >= x && o.y >= y && o.x + o.width <= x + width && o.y + o.height <= y + height;
    }
    bool Meets(const FitBox& o) const {
        return o.x < x + width && x < o.x + o.width && o.y < y + height && y < o.y + o.height;
    }
    std::string Text() const {
        return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
               std::to_string(y);
    }
};

struct FitWidget {
    std::string path;
    FitBox box;
    bool labelled = false;
    bool shown = false;
    bool clip = false; /* the clip window of an automatic scrolled window */
    int parent = -1;
};

namespace fitdetail {

inline void Faults(const std::vector<FitWidget>& ws, const std::vector<std::vector<int>>& kids, int w,
                   int root, std::string* faults, int* checked) {
    std::vector<int> shown;
    for (int kid : kids[w])
        if (ws[kid].shown)
            shown.push_back(kid);
    for (size_t i = 0; i < shown.size(); i++) {
        const FitWidget& one = ws[shown[i]];
        if (one.labelled) {
            (*checked)++;
            for (int at = one.parent; at >= 0 && !ws[at].clip; at = ws[at].parent) {
                if (!ws[at].box.Holds(one.box)) {
                    *faults += one.path + " " + one.box.Text() + " is outside " + ws[at].path + " " +
                               ws[at].box.Text() + "\n";
                    break;
                }
                if (at == root)
                    break;
            }
            for (size_t k = 0; k < shown.size(); k++) {
                const FitWidget& other = ws[shown[k]];
                if (k != i && (k > i || !other.labelled) && other.box.Meets(one.box))
                    *faults += one.path + " " + one.box.Text() + " overlaps " + other.path + " " +
                               other.box.Text() + "\n";
            }
        }
        Faults(ws, kids, shown[i], root, faults, checked);
    }
}

inline bool EndsWithName(const std::string& path, const std::string& name) {
    return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
           path[path.size() - name.size() - 1] == '.';
}

inline std::string FieldOf(const std::vector<std::string>& fields, const std::string& name) {
    for (size_t i = 10; i < fields.size(); i++)
        if (fields[i].rfind(name + "=", 0) == 0)
            return fields[i].substr(name.size() + 1);
    return "";
}

} // namespace fitdetail

/* FitFaults - each labelled control on show below the root that pokes out of a container or is
   overlapped by a sibling on show, one a line; every control checked counted in *checked */
inline std::string FitFaults(const std::vector<FitWidget>& widgets, int root, int* checked) {
    std::vector<std::vector<int>> kids(widgets.size());
    for (size_t i = 0; i < widgets.size(); i++)
        if (widgets[i].parent >= 0)
            kids[size_t(widgets[i].parent)].push_back(int(i));
    std::string faults;
    *checked = 0;
    if (root >= 0 && size_t(root) < widgets.size())
        fitdetail::Faults(widgets, kids, root, root, &faults, checked);
    return faults;
}

/* FitWidgetsOfDump - the widgets of the shell's window, in the dump's order; *root the shell's
   index, -1 when the dump holds no such shell */
inline std::vector<FitWidget> FitWidgetsOfDump(const std::vector<std::vector<std::string>>& lines,
                                               const std::string& shell, int* root) {
    std::vector<FitWidget> out;
    std::map<std::string, int> byPath;
    std::map<std::string, bool> viewable;
    std::string top;
    *root = -1;
    for (const std::vector<std::string>& f : lines) {
        if (f.size() < 10)
            continue;
        const std::string& path = f[0];
        const std::string& kind = f[1];
        if (top.empty()) {
            const size_t dot = path.find('.');
            const std::string tail = dot == std::string::npos ? "" : path.substr(dot);
            if (tail != shell || kind.find("Shell") == std::string::npos)
                continue;
            top = path;
        } else if (path.rfind(top + ".", 0) != 0) {
            continue;
        }
        const size_t cut = path.rfind('.');
        const std::string parentPath = path == top || cut == std::string::npos ? "" : path.substr(0, cut);
        const auto parent = byPath.find(parentPath);
        /* below a shell of its own (its parent is not kept), or such a shell itself */
        if (path != top && (parent == byPath.end() || kind.find("Shell") != std::string::npos))
            continue;
        FitWidget w;
        w.path = path;
        w.box = FitBox{std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8])};
        w.parent = path == top ? -1 : parent->second;
        const bool gadget = kind.find("Gadget") != std::string::npos;
        viewable[path] = f[3] == "viewable";
        w.shown = f[2] == "1" && (gadget ? w.parent >= 0 && viewable[parentPath] : f[3] == "viewable");
        /* a scrolled window's clip, and the strip of a multi-column list's titles, which scrolls
           sideways with its list */
        w.clip = kind == "XmClipWindow" || fitdetail::EndsWithName(path, "wizzyTitleClip");
        const bool control = kind == "XmTextField" || kind.find("PushButton") != std::string::npos ||
                             kind.find("ToggleButton") != std::string::npos ||
                             kind.find("CascadeButton") != std::string::npos;
        const bool label = kind == "XmLabel" || kind == "XmLabelGadget";
        w.labelled = control || (label && !fitdetail::FieldOf(f, "label").empty() &&
                                 fitdetail::FieldOf(f, "pixmap") != "1");
        if (path == top)
            *root = int(out.size());
        byPath[path] = int(out.size());
        out.push_back(w);
    }
    return out;
}

} // namespace hvtest

#endif
