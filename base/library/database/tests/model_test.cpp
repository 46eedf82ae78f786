// A long random run of adds, modifies and deletes against a plain in-memory map: every
// hundred operations the trees are checked and the table must equal the model, and so must
// the table after reopening and after compaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "database/dbcompact.h"
#include "database/indexwrappers.h"
#include "dbfixture.h"

using dbtest::DbTest;
using dbtest::Media;
using dbtest::MediaO;

namespace {

struct Row {
    std::string barcode;
    int32_t mid;
    std::string extension;
    bool operator==(const Row&) const = default;
};

using Model = std::map<int32_t, Row>;

int32_t collect(void* object, void* data) {
    auto* m = static_cast<MediaO*>(object);
    (*static_cast<Model*>(data))[m->id] =
        Row{m->barcode != nullptr ? m->barcode : "", m->mid, m->extension != nullptr ? m->extension : ""};
    return 1;
}

class ModelRun : public DbTest {
protected:
    void expectEqual(const Model& model, int step) {
        for (const char* field : {"Barcode", "Mid", "Id"})
            ASSERT_TRUE(treeHolds(field, int64_t(model.size()))) << field << " after step " << step;
        Model stored;
        ASSERT_EQ(IndxWalkTable(table_, "Id", collect, &stored), 1);
        ASSERT_EQ(stored, model) << "after step " << step;
        std::vector<std::pair<std::string, int32_t>> byBarcode;
        std::vector<std::pair<int32_t, int32_t>> byMid;
        for (const auto& [id, row] : model) {
            byBarcode.emplace_back(row.barcode, id);
            byMid.emplace_back(row.mid, id);
        }
        std::sort(byBarcode.begin(), byBarcode.end());
        std::sort(byMid.begin(), byMid.end());
        std::vector<int32_t> barcodeIds, midIds;
        for (auto& p : byBarcode)
            barcodeIds.push_back(p.second);
        for (auto& p : byMid)
            midIds.push_back(p.second);
        ASSERT_EQ(order("Barcode"), barcodeIds) << "after step " << step;
        ASSERT_EQ(order("Mid"), midIds) << "after step " << step;
        ASSERT_EQ(order("Mid", true), std::vector<int32_t>(midIds.rbegin(), midIds.rend())) << step;
    }
};

TEST_F(ModelRun, RandomAddsModifiesAndDeletesNeverDiffer) {
    constexpr int kSteps = 6000;
    std::mt19937 random(1226);
    Model model;
    int32_t nextId = 1;
    auto barcode = [&] { return "B" + std::to_string(random() % 3000); }; // clashes happen
    auto extension = [&] { return std::string(random() % 120, char('a' + random() % 26)); };
    auto taken = [&](const std::string& text, int32_t except) {
        for (const auto& [id, row] : model)
            if (row.barcode == text && id != except)
                return true;
        return false;
    };
    auto anyId = [&] {
        auto it = model.begin();
        std::advance(it, long(random() % model.size()));
        return it->first;
    };
    for (int step = 1; step <= kSteps; step++) {
        unsigned op = random() % 8;
        if (model.empty() || op < 4) {
            Row row{barcode(), int32_t(random() % 50) - 25, extension()};
            MediaO* m = Media(row.barcode.c_str(), 0, row.mid, row.extension.c_str());
            int32_t id = 0;
            int32_t ok = IndxAddObjectToTable(&id, table_, m);
            ObjRelease(&m);
            ASSERT_EQ(ok, taken(row.barcode, 0) ? 0 : 1) << "add at step " << step;
            if (ok) {
                ASSERT_EQ(id, nextId);
                model[id] = row;
            }
            nextId++;
        } else if (op < 6) {
            int32_t id = anyId();
            Row row{random() % 2 ? model[id].barcode : barcode(), int32_t(random() % 50) - 25, extension()};
            MediaO* m = Media(row.barcode.c_str(), 0, row.mid, row.extension.c_str(), id);
            int32_t ok = IndxModifyObject(table_, m);
            ObjRelease(&m);
            ASSERT_EQ(ok, taken(row.barcode, id) ? 0 : 1) << "modify at step " << step;
            if (ok)
                model[id] = row;
        } else {
            int32_t id = anyId();
            ASSERT_EQ(IndxDeleteObjectFromTable(table_, "Id", id, nullptr), 1) << "delete at step " << step;
            model.erase(id);
        }
        if (step % 100 == 0) {
            expectEqual(model, step);
            if (HasFatalFailure())
                return;
        }
    }
    reopen();
    expectEqual(model, kSteps);
    EXPECT_EQ(IndxNextId(table_), nextId);
    close();
    ASSERT_EQ(DbCompactDatabase("TestDatabase", nullptr), 1);
    ASSERT_TRUE(open());
    expectEqual(model, kSteps);
    EXPECT_EQ(IndxNextId(table_), nextId);
}

} // namespace
