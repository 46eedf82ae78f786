/*
 * jobtest - what the job library's tests share: new objects of the library's kinds, GUI tree
 * nodes, and the in-process fixture (the core context, trace recording, no objects left).
 */
#ifndef HV_JOBS_TESTS_JOBTEST_H
#define HV_JOBS_TESTS_JOBTEST_H

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "coretest.h"
#include "jobs/jobform.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "plugin/plgpath.h"

namespace jobtest {

class JobTest : public hvtest::CoreTest {
protected:
    /* The kinds' templates are made on first use and stay for the process's life. */
    JobTest() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBNORMAL;
    }
};

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}
#define MAKE(T, KIND) jobtest::make<T>(KIND##_MAGIC, KIND##_FORMAT)

inline char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* Replaces a text field by a copy. */
inline void dupInto(char*& field, const char* text) {
    if (field != nullptr)
        MemFree(&field);
    field = dup(text);
}

inline GuiTreeDataO* TreeDataOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

inline std::string str(const char* text) {
    return text != nullptr ? text : "(null)";
}

/* A GUI tree node's data: node type, name, and optionally a "Plugin Name" in its stanza. */
inline GuiTreeDataO* treeData(int32_t type, const char* name, const char* pluginName = nullptr) {
    auto* data = MAKE(GuiTreeDataO, GUI_TREE_DATA);
    data->view.value = type;
    data->view.text = dup(name);
    if (pluginName != nullptr) {
        StnzCreate(&data->view.stanza, nullptr, "Info", 1);
        StnzSetKeywordFromString(&data->view.stanza, "Plugin Name", pluginName, 1);
    }
    return data;
}

/* Adds a node holding the data (the tree takes its own reference; the caller's is released). */
inline TreeNodeO* add(TreeO* tree, TreeNodeO* parent, GuiTreeDataO* data) {
    TreeNodeO* node =
        parent == nullptr ? TreeAddRootItem(data, tree) : TreeAddItem(data, parent, TREE_LAST_CHILD);
    ObjRelease(&data);
    return node;
}

inline const char* firstValue(const StnzT* stanza, const char* keyword) {
    StnzKeyT* key = nullptr;
    if (!StnzGetKey(&key, stanza, keyword) || key->valueCount == 0)
        return nullptr;
    return key->values[0];
}

} // namespace jobtest

#endif
