// The plan of a restore job without a script, from a selection tree shaped as the restore
// screen makes it (client, plug-in, backup, then the index entries the user opened): what a
// tick takes and a cross leaves out, where a rename and a relocation put an entry and what is
// below it, and the names and locations that would leave their directory refusing the whole
// plan. Cases as a table: the marks, then the groups planned.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "coretest.h"
#include "jobs/jobrecord.h"
#include "plugin/plgpath.h"
#include "plugin/plgseltree.h"
#include "restoresel.h"
#include "seltreenode.h"

namespace {

struct Mark {
    std::string path; /* below the backup node, "" for the backup itself */
    char mark;        /* 't' ticked, 'x' crossed, ' ' only opened */
    const char* newName = nullptr;
    const char* newLocation = nullptr;
};

/* The backup of top's "src": a file, a directory with a file, a file after it. */
const std::vector<DataPluginIndexEntry> kIndex = {
    {1, 1, "src", 10, 20},   {2, 2, "a.txt", 20, 30}, {2, 1, "sub", 30, 40},
    {3, 2, "b.txt", 40, 50}, {2, 2, "z.txt", 50, 60}, {1, 2, "other", 60, 70},
};

class RestorePlan : public hvtest::CoreTest {
protected:
    RestorePlan() { checkBlocks_ = false; /* kind templates are made on first use and stay */ }

    TreeNodeO* Add(TreeO* tree, TreeNodeO* parent, int32_t type, const std::string& name) {
        return AddSelTreeNode(tree, parent, type, name);
    }

    /* Plan - the groups planned for the marks, one line each ("ROOT: kind name, ..."), or
       "refused: WHY" */
    std::string Plan(const std::vector<Mark>& marks,
                     const std::vector<DataPluginIndexEntry>& index = kIndex) {
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        TreeNodeO* top = Add(tree, nullptr, 1, "Backups");
        TreeNodeO* client = Add(tree, top, 2, "testhost");
        TreeNodeO* plugin = Add(tree, client, 1050000, "Data Plugin");
        TreeNodeO* backup = Add(tree, plugin, JOB_BACKUP_NODE_TYPE, "Nightly 1");
        BrowseBackupInfoO* info = nullptr;
        ObjCreate(&info, BrowseBackupInfoO, BROWSE_BACKUP_INFO_MAGIC, BROWSE_BACKUP_INFO_FORMAT,
                  MemGetDefaultPoolId());
        static_cast<GuiTreeDataO*>(backup->object)->object2 = info;
        for (const Mark& m : marks) {
            TreeNodeO* node = backup;
            std::istringstream parts(m.path);
            for (std::string part; std::getline(parts, part, '/');)
                node = Add(tree, node, part.find('.') != std::string::npos ? 2 : 1, part);
            auto* d = static_cast<GuiTreeDataO*>(node->object);
            d->flag2 = m.mark == 't';
            d->flag3 = m.mark == 'x';
            if (m.newName != nullptr || m.newLocation != nullptr) {
                GuiRelocateNodeO* r = nullptr;
                ObjCreate(&r, GuiRelocateNodeO, GUI_RELOCATE_NODE_MAGIC, GUI_RELOCATE_NODE_FORMAT,
                          MemGetDefaultPoolId());
                r->newName =
                    m.newName != nullptr ? StrDuplicateIntoPool(m.newName, MemGetDefaultPoolId()) : nullptr;
                r->newLocation = m.newLocation != nullptr
                                     ? StrDuplicateIntoPool(m.newLocation, MemGetDefaultPoolId())
                                     : nullptr;
                d->rename = r;
            }
        }
        EXPECT_EQ(DataPluginRestoreBackupNode(tree), backup);
        std::vector<DataPluginRestoreGroup> groups;
        std::string why;
        bool planned = DataPluginRestorePlan(DataPluginRestoreBackupNode(tree), index, "/top", &groups, &why);
        ObjRelease(&tree);
        if (!planned) {
            EXPECT_TRUE(groups.empty());
            return "refused: " + why;
        }
        std::string out;
        for (const DataPluginRestoreGroup& g : groups) {
            out += g.root + ":";
            for (const DataPluginRestoreLine& l : g.lines)
                out +=
                    " " + l.kind + " " + l.name + " " + std::to_string(l.start) + "-" + std::to_string(l.end);
            out += "\n";
        }
        return out;
    }
};

TEST_F(RestorePlan, TicksTakeWhatIsBelowThemAndRenamesPutItWhereTheySay) {
    const std::string wholeSrc = " dir src 10-20 file src/a.txt 20-30 dir src/sub 30-40 file src/sub/b.txt "
                                 "40-50 file src/z.txt 50-60\n";
    struct Case {
        const char* what;
        std::vector<Mark> marks;
        std::string groups;
    } cases[] = {
        {"a directory in place", {{"src", 't'}}, "/top:" + wholeSrc},
        {"the whole backup",
         {{"", 't'}},
         "/top:" + wholeSrc.substr(0, wholeSrc.size() - 1) + " file other 60-70\n"},
        {"relocated",
         {{"src", 't', nullptr, "/tmp/dst"}},
         "/tmp/dst: dir src 10-20 file src/a.txt 20-30 dir src/sub 30-40 file src/sub/b.txt 40-50 file "
         "src/z.txt 50-60\n"},
        {"renamed in place",
         {{"src", 't', "copy"}},
         "/top: dir copy 10-20 file copy/a.txt 20-30 dir copy/sub 30-40 file copy/sub/b.txt 40-50 file "
         "copy/z.txt 50-60\n"},
        {"a location with ..",
         {{"src", 't', "copy", "back/../up"}},
         "refused: the location 'back/../up' of 'src' leads out of its directory"},
        {"relocated relative to top",
         {{"src", 't', "copy", "restored"}},
         "/top/restored: dir copy 10-20 file copy/a.txt 20-30 dir copy/sub 30-40 file copy/sub/b.txt 40-50 "
         "file "
         "copy/z.txt 50-60\n"},
        {"a cross below a tick",
         {{"src", 't', nullptr, "/tmp/dst"}, {"src/sub", 'x'}},
         "/tmp/dst: dir src 10-20 file src/a.txt 20-30 file src/z.txt 50-60\n"},
        {"one file deep down, its directories left to be made",
         {{"src", ' '}, {"src/sub/b.txt", 't'}},
         "/top: file src/sub/b.txt 40-50\n"},
        {"a relocation further down wins",
         {{"src", 't', nullptr, "/tmp/dst"}, {"src/sub", ' ', "s2", "/tmp/other"}},
         "/tmp/dst: dir src 10-20 file src/a.txt 20-30 file src/z.txt 50-60\n"
         "/tmp/other: dir s2 30-40 file s2/b.txt 40-50\n"},
        {"nothing ticked", {{"src", ' '}, {"src/a.txt", 'x'}}, ""},
        {"a new name of ..",
         {{"src", 't', ".."}},
         "refused: the new name '..' of 'src' is not a name in its directory"},
        {"a new name with a slash",
         {{"src", 't', "a/b"}},
         "refused: the new name 'a/b' of 'src' is not a name in its directory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Plan(c.marks), c.groups) << c.what;
}

TEST_F(RestorePlan, AnIndexEntryThatIsNotANameRefusesTheRestoreThatTakesIt) {
    std::vector<DataPluginIndexEntry> index = kIndex;
    index.insert(index.begin() + 2, {2, 2, "..", 25, 26});
    EXPECT_EQ(Plan({{"src", 't'}}, index), "refused: the backup's entry '..' is not a name in its directory");
    /* left alone where nothing takes it */
    EXPECT_EQ(Plan({{"other", 't'}}, index), "/top: file other 60-70\n");
}

} // namespace
