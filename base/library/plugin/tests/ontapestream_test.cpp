// The on-tape index at the end of a backup, written by our data plug-in onto the file-backed
// stand-in drive: its segment holds the index's saveset, padding to the block, the two tagged
// records and the index file, whose bytes cut from the segment are those of the file (cmp
// judges), in both formats and in an encrypted backup; an index the media cannot hold goes to
// new media asked for with the space it needs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "cpiotree.h"
#include "plugin/mtf.h"
#include "plugin/ontapeindex.h"
#include "plugin/tapefmt.h"
#include "plugin/plgjobmedia.h"
#include "streamtest.h"

namespace {

constexpr int32_t kBlock = 16384;

class OnTapeStreams : public streamtest::StreamFixture {
protected:
    void SetUp() override {
        streamtest::StreamFixture::SetUp();
        ASSERT_EQ(ContextInitialize(), 1);
        index_ = home().file("backup.index");
    }

    /* job - a job manager that names index_ as the job's index and lists two segments */
    hvtest::FakeJobMgrScript job(int32_t format) const {
        hvtest::FakeJobMgrScript j;
        j.mediaFormat = format;
        std::string path = index_;
        j.answers.push_back({JMGR_REQUEST_INDEX_DETAILS_MSG, JMGR_INDEX_DETAILS_MSG, [path]() -> void* {
                                 JmgrIndexDetailsO* d = nullptr;
                                 if (!ObjCreate(&d, JmgrIndexDetailsO, JMGR_INDEX_DETAILS_MAGIC,
                                                JMGR_INDEX_DETAILS_FORMAT, MemGetDefaultPoolId()))
                                     return nullptr;
                                 d->success = 1;
                                 d->text = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
                                 return d;
                             }});
        j.answers.push_back({JMGR_REQUEST_SEGMENT_LIST_MSG, JMGR_SEGMENT_LIST_MSG, []() -> void* {
                                 ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
                                 for (int32_t n : {1, 2}) {
                                     ObjIntegerO* i = ObjIntegerNew(n);
                                     ListAddLastItem(list, i);
                                     ObjRelease(&i);
                                 }
                                 return list;
                             }});
        return j;
    }

    /* backup - a tree in the format, its saveset ended, then the job's index */
    void backup(int32_t format, int64_t mediaSize, int64_t indexSize) {
        const std::string root = home().file("tree");
        if (!std::filesystem::exists(root))
            cpiotree::makeTree(root);
        streamtest::randomFile(index_, indexSize, 11);
        std::remove(home().file("dataplugin/notes").c_str());
        std::remove(jobNotes_.c_str());
        std::remove(devNotes_.c_str());
        run(drive(DATA_CHANNEL_TCP, kBlock, mediaSize),
            {"backup", "fmtbegin " + std::to_string(format), "fmttree " + root, "fmtend", "fmtindex",
             "close"},
            job(format));
    }

    /* indexSegment - the one segment of the drive that holds an on-tape index, cut to a file */
    std::string indexSegment(int32_t format, OnTapeIndexPartsT* parts) const {
        std::string found;
        for (const hvtest::FakeSegment& s : hvtest::ReadFakeCatalog(media_)) {
            std::string bytes = hvtest::ReadFile(media_ + "/" + s.file);
            OnTapeIndexPartsT p = {};
            if (OnTapeIndexLocate(&p, reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()),
                                  kBlock, format) == 1) {
                EXPECT_TRUE(found.empty()) << "a second index in " << s.file;
                found = media_ + "/" + s.file;
                *parts = p;
            }
        }
        return found;
    }

    /* cutIndex - the index bytes of the segment into a file of their own */
    std::string cutIndex(const std::string& segment, const OnTapeIndexPartsT& parts) const {
        const std::string cut = home().file("cut.index");
        hvtest::RunResult dd = hvtest::RunProgram(
            "/bin/sh", {"-c", "tail -c +" + std::to_string(parts.indexAt + 1) + " '" + segment +
                                  "' | head -c " + std::to_string(parts.indexSize) + " > '" + cut + "'"});
        EXPECT_EQ(dd.status, 0) << dd.err;
        return cut;
    }

    /* haveAndNeed - the space the last run's index had and needed, as the plug-in traced them */
    std::pair<int64_t, int64_t> haveAndNeed() const {
        std::string traces = plgtest::HomeTraces(home());
        static const std::regex re("Have (-?[0-9]+) Bytes for available for on-tape index, Need ([0-9]+)");
        std::pair<int64_t, int64_t> last{-1, -1};
        for (std::sregex_iterator m(traces.begin(), traces.end(), re), end; m != end; ++m)
            last = {std::stoll((*m)[1]), std::stoll((*m)[2])};
        return last;
    }

    std::string index_;
};

// In both formats the index follows the backup in a segment of its own: the saveset of the
// index file, the records and the index, whose bytes are the index file's; the job manager
// hears of it with the segment's length.
TEST_F(OnTapeStreams, TheIndexOnTheMediaIsTheIndexFile) {
    for (int32_t format : {1, 2}) {
        SCOPED_TRACE("format " + std::to_string(format));
        for (const auto& e : std::filesystem::directory_iterator(media_))
            std::filesystem::remove(e.path());
        backup(format, int64_t(64) << 20, 100003);
        EXPECT_EQ(plugin("fmtindex "), std::vector<std::string>{"fmtindex 1"}) << plgtest::HomeTraces(home());
        OnTapeIndexPartsT parts = {};
        std::string segment = indexSegment(format, &parts);
        ASSERT_FALSE(segment.empty()) << plgtest::HomeTraces(home());
        EXPECT_EQ(parts.indexSize, 100003);
        EXPECT_EQ(parts.recordAt, kBlock + 8) << "the records start on the block after the saveset";
        EXPECT_TRUE(streamtest::sameFiles(cutIndex(segment, parts), index_));
        std::string bytes = hvtest::ReadFile(segment);
        void* record = nullptr;
        EXPECT_EQ(ObjReconstructObjectFromMemory(&record, bytes.data() + parts.recordAt, parts.recordSize,
                                                 MEDMGR_BACKUP_RECORD_MAGIC),
                  1);
        ObjRelease(&record);
        std::vector<std::string> written = jobNoted("indexwritten ");
        ASSERT_EQ(written.size(), 1u);
        EXPECT_FALSE(traced("Need new media for on-tape index"));
    }
}

// An encrypted backup: its data is enciphered, its index is not.
TEST_F(OnTapeStreams, TheIndexOfAnEncryptedBackupIsPlain) {
    hvtest::WriteFile(home().file("config/encryption.cfg"),
                      "[Client]\nIs Secure=TRUE\nKey String=Open sesame\n");
    chmod(home().file("config/encryption.cfg").c_str(), 0600);
    backup(1, int64_t(64) << 20, 40000);
    EXPECT_EQ(plugin("fmtindex "), std::vector<std::string>{"fmtindex 1"}) << plgtest::HomeTraces(home());
    std::vector<hvtest::FakeSegment> catalog = hvtest::ReadFakeCatalog(media_);
    ASSERT_FALSE(catalog.empty());
    EXPECT_NE(hvtest::ReadFile(media_ + "/" + catalog[0].file).substr(0, 6), "070701")
        << "the data segment is enciphered";
    OnTapeIndexPartsT parts = {};
    std::string segment = indexSegment(1, &parts);
    ASSERT_FALSE(segment.empty());
    EXPECT_TRUE(streamtest::sameFiles(cutIndex(segment, parts), index_));
}

// An index that needs exactly what the media has left stays on it; one byte more goes to new
// media asked for with what it needs.
TEST_F(OnTapeStreams, AnIndexTooLargeForTheMediaAsksForNewMedia) {
    const int64_t media = 40 * kBlock;
    backup(1, media, 1000);
    auto [have, need] = haveAndNeed();
    ASSERT_GT(have, need) << plgtest::HomeTraces(home());
    for (int64_t over : {0, 1}) {
        SCOPED_TRACE("over " + std::to_string(over));
        for (const auto& e : std::filesystem::directory_iterator(media_))
            std::filesystem::remove(e.path());
        const int64_t size = 1000 + (have - need) + over;
        backup(1, media, size);
        auto [haveNow, needNow] = haveAndNeed();
        EXPECT_EQ(needNow, haveNow + over);
        EXPECT_EQ(plugin("fmtindex "), std::vector<std::string>{"fmtindex 1"}) << plgtest::HomeTraces(home());
        EXPECT_EQ(traced("Need new media for on-tape index"), over == 1);
        std::vector<std::string> asked = jobNoted("media ");
        ASSERT_FALSE(asked.empty());
        if (over == 1) {
            EXPECT_NE(asked.back().find(" " + std::to_string(needNow) + " 1"), std::string::npos)
                << asked.back();
            EXPECT_EQ(asked.size(), 2u);
        } else {
            EXPECT_EQ(asked.size(), 1u);
        }
        OnTapeIndexPartsT parts = {};
        std::string segment = indexSegment(1, &parts);
        ASSERT_FALSE(segment.empty());
        EXPECT_TRUE(streamtest::sameFiles(cutIndex(segment, parts), index_));
    }
}

// A plug-in with data of its own format frames it in a dummy saveset of the media's format:
// the saveset first, the data from the next block on, and in MTF the end of set after it in a
// segment of its own.
TEST_F(OnTapeStreams, ADummyHeaderFramesAPluginsOwnData) {
    const std::string data = home().file("payload.bin");
    streamtest::randomFile(data, 30000, 5);
    for (int32_t format : {1, 2}) {
        SCOPED_TRACE("format " + std::to_string(format));
        for (const auto& e : std::filesystem::directory_iterator(media_))
            std::filesystem::remove(e.path());
        std::remove(home().file("dataplugin/notes").c_str());
        std::remove(devNotes_.c_str());
        run(drive(DATA_CHANNEL_TCP, kBlock, int64_t(64) << 20),
            {"backup", "fmtdummy Payload payload.bin", "send " + data + " 3 7000", "fmtdummyend", "close"},
            job(format));
        EXPECT_EQ(plugin("fmtdummy"), (std::vector<std::string>{"fmtdummy 1", "fmtdummyend 1"}))
            << plgtest::HomeTraces(home());
        std::vector<hvtest::FakeSegment> catalog = hvtest::ReadFakeCatalog(media_);
        ASSERT_EQ(catalog.size(), format == 1 ? 1u : 2u);
        std::string seg = hvtest::ReadFile(media_ + "/" + catalog[0].file);
        ASSERT_GE(seg.size(), size_t(kBlock) + 30000);
        EXPECT_TRUE(seg.substr(kBlock, 30000) == hvtest::ReadFile(data)) << "the data on the next block";
        TapeDataO* built = nullptr;
        TapeDataO* end = nullptr;
        ASSERT_EQ(
            TapeCreateDummySaveset(&built, &end, format, catalog[0].filePosition, "Payload", "payload.bin"),
            1);
        std::string header(static_cast<const char*>(built->data.data), size_t(built->data.size));
        ObjRelease(&built);
        ObjRelease(&end);
        if (format == 1) {
            EXPECT_TRUE(seg.substr(0, header.size()) == header);
        } else {
            std::vector<std::string> types;
            for (size_t at = 0; at < header.size(); at += MTF_LOGICAL_BLOCK)
                if (MtfValidateDblckStructure(reinterpret_cast<const uint8_t*>(seg.data()) + at) == 1)
                    types.push_back(seg.substr(at, 4));
            EXPECT_EQ(types, (std::vector<std::string>{"SSET", "VOLB", "FILE", "ESPB"}));
            EXPECT_EQ(hvtest::ReadFile(media_ + "/" + catalog[1].file).substr(0, 4), "ESET");
        }
    }
}

} // namespace
