// The job library and selection sets: a backup form with a 10,000-node selection tree to a job
// record and back to a form (with and without the legacy copy of the form in the record), and
// selection sets of a 100,000-node tree with 1 % of its nodes excluded. Each stands next to
// ObjDuplicate of the same tree, the floor: a pass over every node that makes each one again.
#include <benchmark/benchmark.h>

#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "jobs/jobform.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "plugin/plgpath.h"
#include "plugin/plgseltree.h"

namespace {

// Times job-form conversion and selection-set building on synthetic trees, with plain tree
// duplication beside them as a yardstick. The global's constructor initializes the context before
// main, so it is ready when the benchmarks allocate from the default pool. Each benchmark builds
// its input once before the loop and releases it after. The results are made and released inside
// the loop, so the times include freeing them.
struct Start {
    Start() { ContextInitialize(); }
} gStart;

// The size comes from T, but nothing checks that magic and format belong to T; callers must pass
// the matching pair. The caller owns the returned reference.
template <typename T> T* make(uint32_t magic, const char* format) {
    return static_cast<T*>(ObjNewInternal(int32_t(sizeof(T)), magic, format, nullptr, MemGetDefaultPoolId()));
}

GuiTreeDataO* nodeData(int32_t type, const std::string& name) {
    auto* data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    data->view.value = type;
    // Copied into the pool because callers pass temporary strings that die when the call ends.
    data->view.text = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    return data;
}

// Uses up the caller's reference to data, so fields such as selection or excluded must be set
// before the call. A null parent makes the node a root item.
TreeNodeO* add(TreeO* tree, TreeNodeO* parent, GuiTreeDataO* data) {
    TreeNodeO* node =
        parent == nullptr ? TreeAddRootItem(data, tree) : TreeAddItem(data, parent, TREE_LAST_CHILD);
    ObjRelease(&data);
    return node;
}

/* client -> plug-in node -> folders of 99 files each; the plug-in node is ticked and every
 * hundredth file excluded. nodes counts every node of the tree. */
TreeO* selectionTree(int32_t nodes) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* client = add(tree, nullptr, nodeData(2, "client"));
    GuiTreeDataO* pluginData = nodeData(1003, "Files");
    pluginData->selection = 1;
    TreeNodeO* plugin = add(tree, client, pluginData);
    TreeNodeO* folder = nullptr;
    // Starts at 2 because client and plug-in node already count. With 10,000 nodes the other 9,998
    // become 100 folders and 9,898 files, the last folder holding only 97.
    for (int32_t i = 2, file = 0; i < nodes; i++) {
        if (folder == nullptr || TreeNodeChildCount(folder) == 99) {
            folder = add(tree, plugin, nodeData(100, "folder" + std::to_string(i)));
            continue;
        }
        GuiTreeDataO* data = nodeData(101, "file" + std::to_string(i));
        // Counts files, not nodes: the first one excluded is the 100th file, "file103", which
        // opens the second folder.
        data->excluded = ++file % 100 == 0;
        add(tree, folder, data);
    }
    return tree;
}

// Each sub-object is stored without an extra reference, so the form takes over the one make
// returned and callers release only the form.
BackupArgsO* backupForm(int32_t nodes) {
    auto* form = make<BackupArgsO>(BACKUP_ARGS_MAGIC, BACKUP_ARGS_FORMAT);
    form->title = StrDuplicateIntoPool("Bench", MemGetDefaultPoolId());
    form->selections = make<BackupSelectionsO>(BACKUP_SELECTIONS_MAGIC, BACKUP_SELECTIONS_FORMAT);
    form->selections->tree = selectionTree(nodes);
    auto* schedule = make<ScheduleArgsO>(SCHEDULE_ARGS_MAGIC, SCHEDULE_ARGS_FORMAT);
    schedule->type = JOB_SCHEDULE_REPEATING;
    schedule->method = JOB_REPEAT_EVERY;
    schedule->unit = JOB_UNIT_DAYS;
    schedule->count = 1;
    form->schedule = schedule;
    auto* target = make<BackupTargetO>(BACKUP_TARGET_MAGIC, BACKUP_TARGET_FORMAT);
    target->anyDevice = 1;
    form->target = target;
    auto* options = make<AdvOptionsO>(ADVOPTIONS_MAGIC, ADVOPTIONS_FORMAT);
    options->verify = 1;
    options->preScript = 1;
    options->preScriptName = StrDuplicateIntoPool("pre.sh", MemGetDefaultPoolId());
    form->options = options;
    return form;
}

// The first argument is the node count, the second the legacy switch, which goes only to the
// form-to-record step.
void BM_FormToRecordToForm(benchmark::State& state) {
    BackupArgsO* form = backupForm(int32_t(state.range(0)));
    int32_t legacy = int32_t(state.range(1));
    for (auto _ : state) {
        JobRecordO* record = nullptr;
        BackupArgsO* back = nullptr;
        GuiConvertGuiBackupJobToJobRecord(&record, form, legacy);
        GuiConvertJobRecordToGuiBackupJob(&back, record, "server");
        benchmark::DoNotOptimize(back);
        ObjRelease(&back);
        ObjRelease(&record);
    }
    ObjRelease(&form);
}
BENCHMARK(BM_FormToRecordToForm)
    ->ArgNames({"nodes", "legacy"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);

// The cookie of the five callbacks below, which keep the walk's current path as one string.
struct Path {
    std::string text;
};
int32_t reset(void* cookie) {
    static_cast<Path*>(cookie)->text.clear();
    return 1;
}
int32_t setPath(void* cookie, int32_t, const char* location) {
    static_cast<Path*>(cookie)->text = location;
    return 1;
}
// The slash always comes first: "/a" plus "b" gives "/a/b", and an empty path plus "a" gives "/a".
int32_t append(void* cookie, int32_t, const char* name) {
    static_cast<Path*>(cookie)->text.append("/").append(name);
    return 1;
}
// The pointer goes stale once another callback changes the text.
const char* current(void* cookie) {
    return static_cast<Path*>(cookie)->text.c_str();
}
// The type check must come first, as the cast holds only for a path component.
int32_t compare(void*, void* item, PathComponentO* component) {
    return ObjCheckType(item, PATH_COMPONENT_MAGIC) &&
           PathComponentEqual(static_cast<PathComponentO*>(item), component);
}

void BM_SelectionSets(benchmark::State& state) {
    TreeO* tree = selectionTree(int32_t(state.range(0)));
    Path path;
    for (auto _ : state) {
        ListO* sets = nullptr;
        PlgSelTreeGetSelections(&sets, tree, &path, reset, setPath, append, current, compare);
        benchmark::DoNotOptimize(sets);
        ObjRelease(&sets);
    }
    ObjRelease(&tree);
}
BENCHMARK(BM_SelectionSets)->ArgName("nodes")->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_DuplicateTree(benchmark::State& state) {
    TreeO* tree = selectionTree(int32_t(state.range(0)));
    for (auto _ : state) {
        void* copy = nullptr;
        ObjDuplicate(&copy, tree);
        benchmark::DoNotOptimize(copy);
        ObjRelease(&copy);
    }
    ObjRelease(&tree);
}
// 10,000 nodes pair with the form conversion, 100,000 with the selection sets.
BENCHMARK(BM_DuplicateTree)->ArgName("nodes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
