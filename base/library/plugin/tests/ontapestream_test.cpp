// The on-tape index at the end of a backup, written by our data plug-in under the real job
// manager onto a disk-file medium of the real media and device managers: its segment, found
// on the medium by the python walker of the disk format, holds the index's saveset, padding to
// the block, the two tagged records and the index file, whose bytes cut from the medium are
// those of the index the job manager stored (cmp judges), in both formats and in an encrypted
// backup; a plug-in's own data is framed in a dummy saveset of the media's format.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../../devicemanager/drivers/tests/diskwalk.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "cpiotree.h"
#include "plugin/mtf.h"
#include "plugin/ontapeindex.h"
#include "plugin/tapefmt.h"
#include "streamtest.h"

namespace {

/* A segment's data cut from its medium, with where it lies. */
struct Cut {
    std::string medium;
    int64_t data = 0;
    int32_t block = 0;
    std::string bytes;
};

/* Every data segment of the media, cut out, in medium order. */
std::vector<Cut> segmentsOf(const std::vector<std::string>& media) {
    std::vector<Cut> out;
    static const std::regex label("label B=([0-9]+) .*");
    static const std::regex segment("segment ([0-9]+) slot=([0-9]+) length=([0-9]+) .*");
    for (const std::string& m : media) {
        int32_t block = 0;
        std::string whole;
        for (const std::string& line : disktest::Walk(m)) {
            std::smatch got;
            if (std::regex_match(line, got, label)) {
                block = std::stoi(got[1]);
            } else if (std::regex_match(line, got, segment) && std::stoi(got[1]) > 0) {
                if (whole.empty())
                    whole = hvtest::ReadFile(m);
                Cut c{m, std::stoll(got[2]) + block, block, {}};
                c.bytes = whole.substr(size_t(c.data), size_t(std::stoll(got[3])));
                out.push_back(c);
            }
        }
    }
    return out;
}

class OnTapeBase : public streamtest::StreamFixture {
protected:
    void SetUp() override {
        streamtest::StreamFixture::SetUp();
        index_ = home().file("dataplugin/backup.idx"); /* the index the plug-in stores */
    }

    /* backup - a tree in the format, its saveset ended, the backup index stored through the job
     * manager and then written onto the media */
    void backup(int32_t format) {
        const std::string root = home().file("tree");
        cpiotree::makeTree(root);
        /* MTF names a file by its volume: the tree goes in under one */
        const std::string volume = format == 2 ? " C:/" : "";
        run({"backup", "fmtbegin " + std::to_string(format), "fmttree " + root + volume, "fmtend", "storeindex",
             "fmtindex", "close"});
    }

    /* indexSegment - the one segment of the media that holds an on-tape index, found by the
     * plug-in library's reader in a child (this process keeps its context free for the jobs it
     * forks); its parts and whether its record reads back go to parts and recordOk */
    Cut indexSegment(int32_t format, OnTapeIndexPartsT* parts, bool* recordOk = nullptr) const {
        std::vector<Cut> segments = segmentsOf(media());
        const std::string found = home().file("located.txt");
        unlink(found.c_str());
        int child = hvtest::StartChild([&] {
            if (ContextInitialize() != 1)
                return 20;
            std::string lines;
            for (size_t i = 0; i < segments.size(); i++) {
                const std::string& b = segments[i].bytes;
                OnTapeIndexPartsT p = {};
                if (OnTapeIndexLocate(&p, reinterpret_cast<const uint8_t*>(b.data()), int64_t(b.size()),
                                      segments[i].block, format) != 1)
                    continue;
                void* record = nullptr;
                int32_t read = ObjReconstructObjectFromMemory(&record, b.data() + p.recordAt, p.recordSize,
                                                              MEDMGR_BACKUP_RECORD_MAGIC);
                ObjRelease(&record);
                lines += std::to_string(i) + " " + std::to_string(p.indexAt) + " " +
                         std::to_string(p.indexSize) + " " + std::to_string(p.recordAt) + " " +
                         std::to_string(read) + "\n";
            }
            hvtest::WriteFile(found, lines);
            return 0;
        });
        EXPECT_EQ(hvtest::WaitExit(child, std::chrono::seconds(60)), 0);
        std::vector<std::string> located = hvtest::LinesStartingWith(found, "");
        EXPECT_EQ(located.size(), 1u) << "one segment holds the index";
        if (located.empty())
            return {};
        std::istringstream in(located[0]);
        size_t i = 0;
        int32_t read = 0;
        in >> i >> parts->indexAt >> parts->indexSize >> parts->recordAt >> read;
        if (recordOk != nullptr)
            *recordOk = read == 1;
        return segments[i];
    }

    /* sameAsIndex - the index bytes of the segment, written to a file, against the index file */
    bool sameAsIndex(const Cut& segment, const OnTapeIndexPartsT& parts) const {
        const std::string cut = home().file("cut.index");
        hvtest::WriteFile(cut, segment.bytes.substr(size_t(parts.indexAt), size_t(parts.indexSize)));
        return streamtest::sameFiles(cut, index_);
    }

    std::string index_;
};

/* The media are labelled in the format of the case. */
class OnTapeStreams : public OnTapeBase, public ::testing::WithParamInterface<int32_t> {
protected:
    std::string labelFormat() const override { return GetParam() == 2 ? "MTF" : "CPIO"; }
};

// The index follows the backup in a segment of its own: the saveset of the index file, the
// records from the block after it, and the index, whose bytes are the stored index file's.
TEST_P(OnTapeStreams, TheIndexOnTheMediaIsTheStoredIndexFile) {
    const int32_t format = GetParam();
    backup(format);
    EXPECT_EQ(plugin("fmtindex "), std::vector<std::string>{"fmtindex 1"}) << plgtest::HomeTraces(home());
    OnTapeIndexPartsT parts = {};
    bool recordOk = false;
    Cut segment = indexSegment(format, &parts, &recordOk);
    ASSERT_FALSE(segment.bytes.empty()) << plgtest::HomeTraces(home());
    EXPECT_EQ(parts.indexSize, int64_t(std::filesystem::file_size(index_)));
    EXPECT_EQ(parts.recordAt, segment.block + 8) << "the records start on the block after the saveset";
    EXPECT_TRUE(sameAsIndex(segment, parts));
    EXPECT_TRUE(recordOk) << "the backup record reads back";
    EXPECT_FALSE(traced("Need new media for on-tape index"));
}

INSTANTIATE_TEST_SUITE_P(Formats, OnTapeStreams, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "cpio" : "mtf"; });

class OnTapeEncrypted : public OnTapeBase {
protected:
    void SetUp() override {
        OnTapeBase::SetUp();
        if (HasFatalFailure())
            return;
        hvtest::WriteFile(home().file("config/encryption.cfg"),
                          "[Client]\nIs Secure=TRUE\nKey String=Open sesame\n");
        chmod(home().file("config/encryption.cfg").c_str(), 0600);
    }
};

// An encrypted backup: its data is enciphered, its index is not.
TEST_F(OnTapeEncrypted, TheIndexOfAnEncryptedBackupIsPlain) {
    backup(1);
    EXPECT_EQ(plugin("fmtindex "), std::vector<std::string>{"fmtindex 1"}) << plgtest::HomeTraces(home());
    std::vector<Cut> segments = segmentsOf(media());
    ASSERT_FALSE(segments.empty());
    EXPECT_NE(segments[0].bytes.substr(0, 6), "070701") << "the data segment is enciphered";
    OnTapeIndexPartsT parts = {};
    Cut segment = indexSegment(1, &parts);
    ASSERT_FALSE(segment.bytes.empty());
    EXPECT_TRUE(sameAsIndex(segment, parts));
}

// A plug-in with data of its own format frames it in a dummy saveset of the media's format:
// the saveset first and the data from the next block on; in MTF the end of set follows in a
// segment of its own.
TEST_P(OnTapeStreams, ADummyHeaderFramesAPluginsOwnData) {
    const int32_t format = GetParam();
    const std::string data = home().file("payload.bin");
    streamtest::randomFile(data, 30000, 5);
    run({"backup", "fmtdummy Payload payload.bin", "send " + data + " 3 7000", "fmtdummyend", "close"});
    EXPECT_EQ(plugin("fmtdummy"), (std::vector<std::string>{"fmtdummy 1", "fmtdummyend 1"}))
        << plgtest::HomeTraces(home());
    std::vector<Cut> segments = segmentsOf(media());
    ASSERT_EQ(segments.size(), format == 1 ? 1u : 2u);
    const Cut& seg = segments[0];
    ASSERT_GE(seg.bytes.size(), size_t(seg.block) + 30000);
    EXPECT_TRUE(seg.bytes.substr(size_t(seg.block), 30000) == hvtest::ReadFile(data))
        << "the data on the next block";
    // the saveset the plug-in library makes for that name, and which blocks of the segment's
    // start the MTF parser takes for valid ones, found in a child
    const std::string made = home().file("dummy.header"), types = home().file("dummy.types");
    int child = hvtest::StartChild([&] {
        TapeDataO* built = nullptr;
        TapeDataO* end = nullptr;
        if (ContextInitialize() != 1 ||
            TapeCreateDummySaveset(&built, &end, format, 1, "Payload", "payload.bin") != 1)
            return 20;
        const std::string header(static_cast<const char*>(built->data.data), size_t(built->data.size));
        hvtest::WriteFile(made, header);
        std::string valid;
        for (size_t at = 0; at + MTF_LOGICAL_BLOCK <= header.size(); at += MTF_LOGICAL_BLOCK)
            if (MtfValidateDblckStructure(reinterpret_cast<const uint8_t*>(seg.bytes.data()) + at) == 1)
                valid += seg.bytes.substr(at, 4) + " ";
        hvtest::WriteFile(types, valid);
        ObjRelease(&built);
        ObjRelease(&end);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(child, std::chrono::seconds(60)), 0);
    const std::string header = hvtest::ReadFile(made);
    ASSERT_FALSE(header.empty());
    if (format == 1) {
        EXPECT_TRUE(seg.bytes.substr(0, header.size()) == header);
    } else {
        EXPECT_EQ(hvtest::ReadFile(types), "SSET VOLB FILE ESPB ");
        EXPECT_EQ(segments[1].bytes.substr(0, 4), "ESET");
    }
}

} // namespace
