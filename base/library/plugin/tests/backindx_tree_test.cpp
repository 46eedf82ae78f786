// Backup indexes written, closed and browsed: a real directory tree (find /usr/share) found
// path by path, listed child by child as ls lists it, walked whole as find lists it, and a
// branch copied out; the skip links, placeholders and markers the writer leaves; a legacy
// index whose meta-tree the first cursor rebuilds.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backindxtest.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "coretest.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "plugin/backindx.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxread.h"

namespace {

using idxtest::Row;
using idxtest::Seen;

// Writes indexes, reads them back record by record or through a cursor, and compares the result
// with an outside view of the same tree, with expected links or with the raw bytes. Rows go in
// through the helpers in order, a depth of 0 standing for a marker, and closing the index
// completes the file that a cursor then opens. Records are addressed by their position in the list
// that ReadAll() returns, so a change to the rows shifts the indices in the checks. Cursor tests
// first find a path, which places the cursor, and then ask for what lies below it.
class BackupIndexTree : public hvtest::CoreTest {
protected:
    BackupIndexTree() {
        checkBlocks_ = false;
        mkdir(home.file("tmp").c_str(), 0700); /* where write indexes for copies go */
    }
    hvtest::TempHome home;
    std::string path(const std::string& name) const { return home.file(name); }
};

/* ---- find /usr/share ---- */

struct Found {
    // Counted from /usr/share, which has depth 0; the index depth is this plus 2, as usr is at 1
    // and share at 2.
    int depth;
    std::string path; /* relative to /, e.g. "usr/share/doc" */
    bool directory;
};

std::vector<Found> findUsrShare(const hvtest::TempHome& home) {
    std::string out = home.file("find.txt");
    // Tabs divide depth, type letter and path, so blanks in names do no harm. With -xdev find
    // stays on one file system.
    hvtest::RunResult run =
        hvtest::RunProgram("/usr/bin/find", {"/usr/share", "-xdev", "-printf", "%d\t%y\t%p\\n"});
    EXPECT_EQ(run.status, 0);
    std::vector<Found> rows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        // b + 2 steps over the second tab and the leading slash: a line holding 0, d and
        // /usr/share gives depth 0, the path usr/share and true.
        rows.push_back(
            {std::stoi(line.substr(0, a)), line.substr(b + 2), line.substr(a + 1, b - a - 1) == "d"});
    }
    return rows;
}

std::string baseName(const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

/* Walks the descendants and rebuilds each one's path from the depths. */
std::vector<std::string> pathsOf(const std::vector<Seen>& seen, const std::vector<std::string>& prefix = {}) {
    // The stack holds the names from the top down to the last entry. Cutting it to depth - 1 drops
    // the finished branches: after usr, share and doc, a second entry of depth 3 named man leaves
    // usr and share and gives usr/share/man. Depths must be 1 or more, so markers cannot be passed
    // in.
    std::vector<std::string> stack = prefix, out;
    for (const Seen& s : seen) {
        stack.resize(size_t(s.depth - 1));
        stack.push_back(s.name);
        std::string p;
        for (size_t i = 0; i < stack.size(); i++)
            p += (i ? "/" : "") + stack[i];
        out.push_back(p);
    }
    return out;
}

TEST_F(BackupIndexTree, UsrShareIsFoundListedWalkedAndCopiedAsFindAndLsSeeIt) {
    std::vector<Found> found = findUsrShare(home);
    ASSERT_GT(found.size(), 100u);
    const std::string file = path("usrshare.idx");
    {
        // Path information first (placeholders), then the real entries.
        std::vector<Row> rows = {{1, "usr", 1, 0}, {2, "share", 1, 0}, {0, ""}};
        // The real usr ends at 10 and the entries after it 100 further each time, so /usr/share
        // itself gets 110 and depth 2.
        rows.push_back({1, "usr", 1, 1, 10});
        int64_t end = 10;
        for (const Found& f : found)
            rows.push_back({f.depth + 2, baseName(f.path), f.directory ? 1 : 2, 1, end += 100});
        rows.push_back({0, ""});
        ASSERT_TRUE(idxtest::WriteIndex(file, rows));
    }
    BackupIndexCursorO* cursor = nullptr;
    ASSERT_EQ(BackupIndexCursorCreate(&cursor, file.c_str(), nullptr), 1);

    // The whole tree, in find's order.
    std::vector<std::string> expected = {"usr"};
    for (const Found& f : found)
        expected.push_back(f.path);
    std::vector<Seen> all = idxtest::Descendants(cursor);
    // usr and usr/share were written twice, as placeholders and as real entries, but are expected
    // once.
    EXPECT_EQ(pathsOf(all), expected);

    // A thousand paths, found component by component.
    std::mt19937 random(1321);
    int misses = 0;
    for (int i = 0; i < 1000; i++) {
        const Found& f = found[random() % found.size()];
        if (!idxtest::Find(cursor, f.path)) {
            // Reports the first four misses by name; the count alone covers the rest.
            if (++misses < 5)
                ADD_FAILURE() << "not found: " << f.path;
            continue;
        }
        BackupIndexEntry e{};
        ASSERT_EQ(BackupIndexCursorGetEntryAtCursor(&e, cursor), 1) << f.path;
        EXPECT_EQ(std::string(e.pszName), baseName(f.path));
        EXPECT_EQ(e.lDepth, f.depth + 2);
        EXPECT_EQ(e.lType, f.directory ? 1 : 2);
        BackupIndexEntryRelease(&e);
    }
    EXPECT_EQ(misses, 0);
    EXPECT_FALSE(idxtest::Find(cursor, "usr/share/no such entry here"));

    // Children of the directories with the most entries, as ls -A lists them.
    std::map<std::string, int> counts;
    // Counts direct children under their parent's path. /usr/share itself is left out, as its
    // parent /usr normally holds more than the index does.
    for (const Found& f : found)
        if (f.depth > 0)
            counts[f.path.substr(0, f.path.rfind('/'))]++;
    std::vector<std::pair<int, std::string>> biggest;
    for (auto& [dir, n] : counts)
        biggest.push_back({n, dir});
    std::sort(biggest.rbegin(), biggest.rend());
    biggest.resize(std::min<size_t>(biggest.size(), 4));
    // The root of the listing is checked in addition to the four largest directories; its count is
    // not used again.
    biggest.push_back({0, "usr/share"});
    for (auto& [n, dir] : biggest) {
        SCOPED_TRACE(dir);
        ASSERT_TRUE(idxtest::Find(cursor, dir));
        hvtest::RunResult ls = hvtest::RunProgram("/bin/ls", {"-A", "/" + dir});
        ASSERT_EQ(ls.status, 0);
        std::vector<std::string> listed;
        std::istringstream names(ls.out);
        for (std::string name; std::getline(names, name);)
            listed.push_back(name);
        std::vector<std::string> children = idxtest::Names(idxtest::Children(cursor));
        // The index keeps find's order, which need not be that of ls, so both lists are sorted
        // before they are compared.
        std::sort(children.begin(), children.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(children, listed);
    }

    // A branch with its ancestors copied into a write index browses the same.
    std::string branch = biggest.front().second;
    BackupIndexO* copy = nullptr;
    ASSERT_EQ(BackupIndexCursorCreateWriteIndex(&copy, cursor), 1);
    std::string prefix;
    // Copies the ancestors from the top down, so that a parent is in the copy before what lies
    // below it. For usr/share/doc the prefixes are usr, usr/share and the whole path, on which the
    // cursor then stands for the copy of its descendants.
    for (size_t at = 0;;) {
        size_t slash = branch.find('/', at);
        prefix = branch.substr(0, slash);
        ASSERT_TRUE(idxtest::Find(cursor, prefix));
        ASSERT_EQ(BackupIndexCursorCopyEntry(cursor, copy), 1);
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    ASSERT_EQ(BackupIndexCursorOutputDecendents(cursor, copy), 1);
    // The name has to be fetched while the write index is still held; the release below finishes
    // the file.
    std::string copyPath = BackupIndexPathname(copy);
    ASSERT_EQ(BackupIndexRelease(&copy), 1);
    std::vector<std::string> wanted;
    // Picks the ancestors and the branch itself: the character after the match must be a slash, or
    // usr/sh would pass as an ancestor of usr/share.
    for (const std::string& p : expected)
        if (branch.rfind(p, 0) == 0 && (p.size() == branch.size() || branch[p.size()] == '/'))
            wanted.push_back(p);
    // The added slash keeps out neighbours whose names begin alike, such as usr/share/doc-base
    // beside usr/share/doc.
    for (const std::string& p : expected)
        if (p.rfind(branch + "/", 0) == 0)
            wanted.push_back(p);
    BackupIndexCursorO* copied = nullptr;
    ASSERT_EQ(BackupIndexCursorCreate(&copied, copyPath.c_str(), nullptr), 1);
    EXPECT_EQ(pathsOf(idxtest::Descendants(copied)), wanted);
    ASSERT_TRUE(idxtest::Find(copied, branch));
    std::vector<std::string> inCopy = idxtest::Names(idxtest::Children(copied));
    ASSERT_TRUE(idxtest::Find(cursor, branch));
    // Compared unsorted, so the copy has to keep the order as well.
    EXPECT_EQ(inCopy, idxtest::Names(idxtest::Children(cursor)));
    UniqueT a, b;
    BackupIndexId(&a, BackupIndexCursorGetIndex(cursor));
    BackupIndexId(&b, BackupIndexCursorGetIndex(copied));
    EXPECT_EQ(UniqueEqual(&a, &b), 1) << "a copy keeps the backup id";
    BackupIndexCursorRelease(&copied);
    unlink(copyPath.c_str());
    BackupIndexCursorRelease(&cursor);
}

/* ---- The writer's links, markers and placeholders ---- */

TEST_F(BackupIndexTree, AnEmptyIndexHoldsTwoMarkersAndARootOnlyMetaTree) {
    const std::string file = path("empty.idx");
    bool written = idxtest::WriteIndex(file, {});
    ASSERT_TRUE(written);
    std::vector<Seen> all = idxtest::ReadAll(file);
    // The writer adds both markers at the close, although no row was given.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].depth, 0);
    EXPECT_EQ(all[1].depth, 0);
    BackupIndexCursorO* cursor = nullptr;
    ASSERT_EQ(BackupIndexCursorCreate(&cursor, file.c_str(), nullptr), 1);
    TreeO* tree = nullptr;
    ASSERT_EQ(BackupIndexGetMetaTree(&tree, BackupIndexCursorGetIndex(cursor)), 1);
    // The root stands alone, with no sibling and no child, so neither marker has a node.
    ASSERT_NE(tree->first, nullptr);
    EXPECT_EQ(tree->first->next, nullptr);
    EXPECT_EQ(tree->first->firstChild, nullptr);
    EXPECT_STREQ(static_cast<BackupIndexTreeEntryO*>(tree->first->object)->name, "Virtual root item");
    ObjRelease(&tree);
    EXPECT_TRUE(idxtest::Children(cursor).empty());
    BackupIndexCursorRelease(&cursor);
}

TEST_F(BackupIndexTree, SkipLinksJumpOverChildrenAndChainARunAcrossSections) {
    const std::string file = path("links.idx");
    // Written without markers, everything lands in the first section (the close adds both
    // markers) and every record is in the meta-tree: children chain through it.
    ASSERT_TRUE(idxtest::WriteIndex(file, {{1, "top", 1}, {2, "dir", 1}, {3, "inner", 2}, {2, "after", 2}}));
    // Positions: top 0, dir 1, inner 2, after 3, then the two markers at 4 and 5.
    std::vector<Seen> all = idxtest::ReadAll(file);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[4].depth, 0);
    EXPECT_EQ(all[5].depth, 0);
    EXPECT_EQ(all[1].link, all[3].offset) << "a directory with children links to its next sibling";

    // Below the meta-tree only directories with children carry links.
    const std::string deep = path("deep.idx");
    ASSERT_TRUE(idxtest::WriteIndex(deep, {{0, ""},
                                           {1, "top", 1},
                                           {2, "dir", 1},
                                           {3, "sub", 1},
                                           {4, "child", 2},
                                           {3, "leafA", 2},
                                           {3, "leafB", 2},
                                           {2, "after", 2},
                                           {0, ""}}));
    all = idxtest::ReadAll(deep);
    // Positions: marker 0, top 1, dir 2, sub 3, child 4, leafA 5, leafB 6, after 7, marker 8.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[3].link, all[5].offset) << "sub links over its child to leafA";
    EXPECT_EQ(all[5].link, 0) << "a leaf followed by its sibling needs no link";
    EXPECT_EQ(all[2].link, all[7].offset) << "dir links to after";
    {
        BackupIndexCursorO* cursor = nullptr;
        ASSERT_EQ(BackupIndexCursorCreate(&cursor, deep.c_str(), nullptr), 1);
        ASSERT_TRUE(idxtest::Find(cursor, "top/dir"));
        EXPECT_EQ(idxtest::Names(idxtest::Children(cursor)),
                  (std::vector<std::string>{"sub", "leafA", "leafB"}));
        EXPECT_TRUE(idxtest::Find(cursor, "top/after"));
        EXPECT_TRUE(idxtest::Find(cursor, "top/dir/leafB"));
        // The last child of a directory may have children of its own and no link: a copy
        // of the directory's descendants keeps them.
        ASSERT_TRUE(idxtest::Find(cursor, "top"));
        BackupIndexO* copy = nullptr;
        ASSERT_EQ(BackupIndexCursorCreateWriteIndex(&copy, cursor), 1);
        ASSERT_EQ(BackupIndexCursorOutputDecendents(cursor, copy), 1);
        std::string copyPath = BackupIndexPathname(copy);
        ASSERT_EQ(BackupIndexRelease(&copy), 1);
        // No empty name stands in front or behind: a write index made from a cursor gets no
        // markers, unlike one made by a plain create.
        EXPECT_EQ(idxtest::Names(idxtest::ReadAll(copyPath)),
                  (std::vector<std::string>{"dir", "sub", "child", "leafA", "leafB", "after"}));
        ASSERT_TRUE(idxtest::Find(cursor, "top/dir"));
        ASSERT_EQ(BackupIndexCursorCreateWriteIndex(&copy, cursor), 1);
        ASSERT_EQ(BackupIndexCursorOutputDecendents(cursor, copy), 1);
        std::string second = BackupIndexPathname(copy);
        ASSERT_EQ(BackupIndexRelease(&copy), 1);
        std::vector<Seen> copied = idxtest::ReadAll(second);
        EXPECT_EQ(idxtest::Names(copied), (std::vector<std::string>{"sub", "child", "leafA", "leafB"}));
        ASSERT_EQ(copied.size(), 4u);
        // Record offsets begin anew in the copy, so the links have to be computed again and not
        // carried over. sub at position 0 points over child to leafA at position 2.
        EXPECT_EQ(copied[0].link, copied[2].offset) << "links of the copy's own";
        unlink(copyPath.c_str());
        unlink(second.c_str());
        BackupIndexCursorRelease(&cursor);
    }

    // A top-level directory present in two runs: the last child of the first run links to
    // the first child of the second, so one children walk sees both.
    const std::string two = path("runs.idx");
    ASSERT_TRUE(idxtest::WriteIndex(two, {{0, ""},
                                          {1, "a", 1},
                                          {2, "x", 2},
                                          {2, "y", 2},
                                          {1, "b", 1},
                                          {2, "z", 2},
                                          {1, "a", 1},
                                          {2, "w", 2},
                                          {0, ""}}));
    all = idxtest::ReadAll(two);
    // Positions: marker 0, a 1, x 2, y 3, b 4, z 5, a 6, w 7, marker 8.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[3].link, all[7].offset) << "y, the last child of a's first run, links to w";
    BackupIndexCursorO* cursor = nullptr;
    ASSERT_EQ(BackupIndexCursorCreate(&cursor, two.c_str(), nullptr), 1);
    // One search for a is enough: the link from y carries the walk on to w, past b and z.
    ASSERT_TRUE(idxtest::Find(cursor, "a"));
    EXPECT_EQ(idxtest::Names(idxtest::Children(cursor)), (std::vector<std::string>{"x", "y", "w"}));
    EXPECT_EQ(idxtest::Names(idxtest::Descendants(cursor)), (std::vector<std::string>{"x", "y", "w"}));
    // w belongs to the second run, so the search has to cross that link as well.
    ASSERT_TRUE(idxtest::Find(cursor, "a/w"));
    EXPECT_FALSE(idxtest::Find(cursor, "b/x"));
    EXPECT_TRUE(idxtest::Find(cursor, "A/W", 1)) << "case-insensitive request";
    EXPECT_FALSE(idxtest::Find(cursor, "A/W", 0));
    BackupIndexCursorRelease(&cursor);
}

TEST_F(BackupIndexTree, PlaceholdersTakeTheAttributesOfTheirPathInformation) {
    const std::string file = path("fill.idx");
    BackupIndexO* index = nullptr;
    ASSERT_EQ(BackupIndexCreate(&index, file.c_str(), nullptr, nullptr), 1);
    BackupIndexEntry e{};
    e.lDepth = 1;
    e.pszName = StrDuplicateIntoPool("vol", MemGetDefaultPoolId());
    e.lType = 7;
    e.lLocalStreamId = 3;
    e.llStreamStart = 11;
    e.llStreamEnd = 22;
    e.llPluginValue = 33;
    e.lPluginValue = 44;
    e.SortLevel = 5;
    ASSERT_EQ(BackupIndexAddEntry(index, &e), 1);
    // The marker ends the section of path information; the entry written after it with stream id 0
    // takes its stream values from there.
    ASSERT_EQ(BackupIndexWriteMarker(index), 1);
    // The real entry: stream id 0, type 0 (any), other fields unset.
    BackupIndexEntryRelease(&e);
    BackupIndexNullEntry(&e);
    e.lDepth = 1;
    e.pszName = StrDuplicateIntoPool("vol", MemGetDefaultPoolId());
    // Depth, name and type are the same as in the path information, so both entries describe the
    // same item.
    e.lType = 7;
    ASSERT_EQ(BackupIndexAddEntry(index, &e), 1);
    BackupIndexEntryRelease(&e);
    // A depth-0 entry is an all-zero marker whatever else it holds.
    BackupIndexNullEntry(&e);
    e.pszName = StrDuplicateIntoPool("ignored", MemGetDefaultPoolId());
    e.lType = 9;
    e.llStreamEnd = 99;
    ASSERT_EQ(BackupIndexAddEntry(index, &e), 1);
    BackupIndexEntryRelease(&e);
    ASSERT_EQ(BackupIndexRelease(&index), 1);
    std::vector<Seen> all = idxtest::ReadAll(file);
    // Placeholder, marker, real entry and the depth-0 entry: that last one serves as the closing
    // marker, and the release adds no other.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].stream, 3);
    EXPECT_EQ(all[2].start, 11);
    EXPECT_EQ(all[2].end, 22);
    EXPECT_EQ(all[3].depth, 0);
    EXPECT_EQ(all[3].name, "");
    EXPECT_EQ(all[3].type, 0);
    EXPECT_EQ(all[3].end, 0);
}

TEST_F(BackupIndexTree, StreamSizesAreTheLargestEndAndTheMapKeepsItsNewFlagsOnAppend) {
    ListO* map = ListNewFromPool(0, MemGetDefaultPoolId());
    const std::string file = path("sizes.idx");
    BackupIndexO* index = nullptr;
    ASSERT_EQ(BackupIndexCreate(&index, file.c_str(), map, nullptr), 1);
    UniqueT one, two;
    UniqueCreate(&one);
    UniqueCreate(&two);
    int32_t a = 0, b = 0;
    // Ids are given out from 1 in the order of asking.
    ASSERT_EQ(BackupIndexGetLocalStreamId(index, &one, &a), 1);
    ASSERT_EQ(BackupIndexGetLocalStreamId(index, &two, &b), 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    ASSERT_TRUE(idxtest::AddRow(index, {1, "x", 2, 1, 500}));
    ASSERT_TRUE(idxtest::AddRow(index, {1, "y", 2, 2, 70}));
    // Stream 1 finishes on a smaller end, 300, so a writer that kept the last end instead of the
    // largest would fail the check for 500.
    ASSERT_TRUE(idxtest::AddRow(index, {1, "z", 2, 1, 300}));
    ASSERT_EQ(BackupIndexRelease(&index), 1);
    int64_t size = 0;
    ASSERT_EQ(BackupIndexOpen(&index, file.c_str(), map), 1);
    ASSERT_EQ(BackupIndexGetStreamSize(index, 1, &size), 1);
    EXPECT_EQ(size, 500);
    ASSERT_EQ(BackupIndexGetStreamSize(index, 2, &size), 1);
    EXPECT_EQ(size, 70);
    BackupIndexUpdateStreamSize(index, 2, 10);
    BackupIndexGetStreamSize(index, 2, &size);
    EXPECT_EQ(size, 70) << "a smaller value leaves the size";
    BackupIndexRelease(&index);
    // The list of new streams belongs to the caller, who releases it and asks again after a
    // further step.
    ListO* fresh = BackupIndexNewStreams(map);
    EXPECT_EQ(fresh->count, 2);
    ObjRelease(&fresh);
    // The append is given the id of the first stream and must show it as its own backup id.
    ASSERT_EQ(BackupIndexAppend(&index, path("append.idx").c_str(), map, nullptr, &one), 1);
    UniqueT id;
    BackupIndexId(&id, index);
    EXPECT_EQ(UniqueEqual(&id, &one), 1);
    BackupIndexRelease(&index);
    fresh = BackupIndexNewStreams(map);
    EXPECT_EQ(fresh->count, 2) << "an append leaves the flags";
    ObjRelease(&fresh);
    // The first create came before the streams were added, so this is the one that clears their
    // flags.
    ASSERT_EQ(BackupIndexCreate(&index, path("next.idx").c_str(), map, nullptr), 1);
    BackupIndexRelease(&index);
    fresh = BackupIndexNewStreams(map);
    EXPECT_EQ(fresh->count, 0) << "a new index clears them";
    ObjRelease(&fresh);
    ObjRelease(&map);
}

TEST_F(BackupIndexTree, RewritingARecordKeepsItsExtentAndRefusesALongerOne) {
    const std::string file = path("update.idx");
    ASSERT_TRUE(idxtest::WriteIndex(file, {{0, ""}, {1, "medium-name", 2}, {1, "next", 2}, {0, ""}}));
    std::vector<Seen> before = idxtest::ReadAll(file);
    BackupIndexCursorO* cursor = nullptr;
    ASSERT_EQ(BackupIndexCursorCreate(&cursor, file.c_str(), nullptr), 1);
    BackupIndexEntry e{};
    e.lDepth = 1;
    e.lType = 2;
    e.pszName = StrDuplicateIntoPool("a-name-much-longer-than-the-old-one", MemGetDefaultPoolId());
    // The record cannot grow, as the next one follows directly behind it; a longer name gives 0.
    EXPECT_EQ(BackupIndexCursorUpdateEntry(cursor, before[1].offset, &e), 0);
    // Frees the name alone; the other fields serve the second attempt.
    MemFree(&e.pszName);
    e.pszName = StrDuplicateIntoPool("short", MemGetDefaultPoolId());
    EXPECT_EQ(BackupIndexCursorUpdateEntry(cursor, before[1].offset, &e), 1);
    BackupIndexEntryRelease(&e);
    BackupIndexCursorRelease(&cursor);
    std::vector<Seen> after = idxtest::ReadAll(file);
    ASSERT_EQ(after.size(), before.size());
    // The shortened record keeps its old length, or a reader stepping by length would miss the
    // next one.
    EXPECT_EQ(after[1].name, "short");
    EXPECT_EQ(after[2].offset, before[2].offset) << "the next record did not move";
    EXPECT_EQ(after[2].name, "next");
}

/* ---- A legacy index ---- */

std::string legacyRecord(int depth, const std::string& name, int type) {
    // The fixed part takes 49 bytes: record length at 0, depth at 2, type at 32 and, at 36, a word
    // that is 1 for entries and 0 for markers. Name, zero byte and null reference follow, so etc
    // gives 49 + 3 + 2 = 54 bytes.
    std::string r(49, '\0');
    auto* p = reinterpret_cast<uint8_t*>(r.data());
    hv::PutLe16(p + 2, uint16_t(depth));
    hv::PutLe32(p + 32, uint32_t(type));
    hv::PutLe16(p + 36, depth ? 1 : 0);
    r += name;
    r.push_back('\0');
    r.push_back('\0'); /* the plug-in data: a null reference */
    // The length counts the whole record and so comes last. The data pointer is fetched again
    // because appending may have moved the string.
    hv::PutLe16(r.data(), uint16_t(r.size()));
    return r;
}

TEST_F(BackupIndexTree, ALegacyIndexHasItsMetaTreeRebuiltByTheFirstCursor) {
    UniqueT id;
    UniqueCreate(&id);
    // The old header is 32 bytes of id, four more bytes and a null reference: 37 bytes in front of
    // the first record.
    std::string bytes(reinterpret_cast<const char*>(id.bytes), 32);
    bytes += std::string("\x01\x00\x00\x00", 4) + std::string(1, '\0'); /* rules: a null reference */
    for (auto& [depth, name, type] : std::vector<std::tuple<int, std::string, int>>{
             {0, "", 0}, {1, "etc", 1}, {2, "passwd", 2}, {2, "hosts", 2}, {1, "var", 1}, {0, "", 0}})
        bytes += legacyRecord(depth, name, type);
    // A stored meta-tree without the version object: an empty tree.
    TreeO* old = TreeNewFromPool(MemGetDefaultPoolId());
    int32_t size = ObjSerializedSize(old);
    std::string tree(size_t(size), '\0');
    ObjSerializeToMemorySized(old, tree.data(), size);
    ObjRelease(&old);
    bytes += tree;
    uint8_t count[4];
    hv::PutLe32(count, uint32_t(tree.size()));
    bytes.append(reinterpret_cast<char*>(count), 4);
    const std::string file = path("legacy.idx");
    hvtest::WriteFile(file, bytes);

    BackupIndexCursorO* cursor = nullptr;
    // Creating the cursor both rebuilds the tree and writes it into the file, so browsing a legacy
    // index can change it on disk although nothing was added.
    ASSERT_EQ(BackupIndexCursorCreate(&cursor, file.c_str(), nullptr), 1);
    EXPECT_EQ(BackupIndexCursorGetIndex(cursor)->version, 0);
    EXPECT_EQ(idxtest::Names(idxtest::Children(cursor)), (std::vector<std::string>{"etc", "var"}));
    ASSERT_TRUE(idxtest::Find(cursor, "etc"));
    EXPECT_EQ(idxtest::Names(idxtest::Children(cursor)), (std::vector<std::string>{"passwd", "hosts"}));
    BackupIndexCursorRelease(&cursor);
    std::string rebuilt = hvtest::ReadFile(file);
    EXPECT_NE(rebuilt, bytes) << "the rebuilt meta-tree was written back";
    // The first 37 bytes are the header, which the write-back leaves alone.
    EXPECT_EQ(rebuilt.substr(0, 36 + 1), bytes.substr(0, 37));
    // The second cursor loads the versioned tree as it is.
    ASSERT_EQ(BackupIndexCursorCreate(&cursor, file.c_str(), nullptr), 1);
    EXPECT_TRUE(idxtest::Find(cursor, "etc/hosts"));
    BackupIndexCursorRelease(&cursor);
    // No byte changes this time, because the tree now stored has its version object.
    EXPECT_EQ(hvtest::ReadFile(file), rebuilt);
}

} // namespace

namespace {

TEST_F(BackupIndexTree, NamesAndRecordsTooLongForTheirFieldsAreRefused) {
    const std::string file = path("long.idx");
    BackupIndexO* index = nullptr;
    ASSERT_EQ(BackupIndexCreate(&index, file.c_str(), nullptr, nullptr), 1);
    // 65535 letters and the zero byte make 65536, one more than 16 bits hold; the next row, one
    // letter shorter, just fits.
    EXPECT_FALSE(idxtest::AddRow(index, {1, std::string(65535, 'n'), 2}))
        << "65,536 bytes with the zero byte";
    EXPECT_TRUE(idxtest::AddRow(index, {1, std::string(65534, 'n'), 2}));
    BackupIndexEntry e{};
    e.lDepth = 1;
    e.pszName = StrDuplicateIntoPool("big", MemGetDefaultPoolId());
    ObjDataFieldO* data = nullptr;
    ASSERT_EQ(
        ObjCreate(&data, ObjDataFieldO, OBJ_DATA_FIELD_MAGIC, OBJ_DATA_FIELD_FORMAT, MemGetDefaultPoolId()),
        1);
    // 0x1000000 is 16777216, one above the largest 24-bit value, so the data alone already exceeds
    // the record length.
    data->size = 0x1000000;
    data->data = MemAllocateFromPool(data->size, MemGetDefaultPoolId());
    memset(data->data, 0, size_t(data->size));
    e.oPluginData = data;
    EXPECT_EQ(BackupIndexAddEntry(index, &e), 0) << "longer than a 24-bit length";
    BackupIndexEntryRelease(&e);
    ASSERT_EQ(BackupIndexRelease(&index), 1);
    std::vector<Seen> all = idxtest::ReadAll(file);
    // These are the accepted entry and the two markers from the close. A refusal may not leave a
    // partial record, or the count and the positions would be off.
    ASSERT_EQ(all.size(), 3u) << "the refused entries left nothing behind";
    EXPECT_EQ(all[0].name.size(), 65534u);
}

} // namespace
