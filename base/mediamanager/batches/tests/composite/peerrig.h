/*
 * peerrig - in-process peers for composite batches: each device or changer manager is a
 * channel of this process over a socket pair whose far end the test reads. A batch's
 * requests are noted in order as the peers see them ("c:2551", "chg:2563 4096>2") and
 * answered from a script (status per type; moves answer with the element records the
 * request names), until the batch ends or waits for something no peer answers.
 *
 * The library "lib" (robot, online): bay1 with drives a (offline) and b (online) sharing
 * it, bay2 with drive c (online), slots s1 to s3 at element addresses 4096 to 4098.
 */
#ifndef HV_MEDIAMANAGER_TESTS_COMPOSITE_PEERRIG_H
#define HV_MEDIAMANAGER_TESTS_COMPOSITE_PEERRIG_H

#include <array>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "../../../tests/medfixture.h"
#include "core/msgbase.h"
#include "logonchannel.h"
#include "medbatch.h"
#include "medbatchcomposite.h"
#include "medbatchdevice.h"
#include "medbatchdrive.h"
#include "medbatchheader.h"
#include "medmgr.h"
#include "medqueue.h"
#include "messages/msgdevmgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"

namespace rig {

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

struct Peer {
    explicit Peer(const std::string& n) : name(n) {
        MsgMessageO* m = channel.Request(0, nullptr);
        if (m != nullptr) {
            address = m->source;
            ObjIncRefCount(address);
        }
        ObjRelease(&m);
    }
    ~Peer() { ObjRelease(&address); }
    std::string name;
    hvtest::LogonChannel channel;
    MsgAddressO* address = nullptr;
    std::map<int32_t, int32_t> status; /* request type -> the status answered */
    std::set<int32_t> bare;            /* request types answered without their result */
};

/* The answer type of a request the batch waits on; 0 for requests that get none. */
inline int32_t answerType(int32_t type) {
    switch (type) {
    case DEVMGR_OPEN_WITH_POSITION_MSG:
        return DEVMGR_OPEN_DEVICE_RETURN_MSG;
    case DEVMGR_VLS_PREPARED_MSG:
    case DEVMGR_MOVE_MEDIA_MSG:
        return DEVMGR_MOVE_MEDIA_RETURN_MSG;
    case DEVMGR_VLS_UNLOAD_FAILED_MSG:
    case DEVMGR_ABORT_DATA_TRANSFER_MSG:
    case PMGR_KILL_YOURSELF_MSG:
    case MMGR_MEDIA_ALLOCATION_MSG:
    case MMGR_SEGMENT_INFO_MSG:
    case MMGR_STREAM_FAILED_MSG:
        return 0;
    default:
        return type + 1;
    }
}

inline ChgElementStatusResultO* element(int32_t address, int32_t state) {
    auto* e =
        make<ChgElementStatusResultO>(CHG_ELEMENT_STATUS_RESULT_MAGIC, CHG_ELEMENT_STATUS_RESULT_FORMAT);
    e->lType = 1;
    e->lState = 1;
    e->lAddress = address;
    e->lHome = -1;
    e->lBarcodeState = state;
    e->pszBarcode = StrDuplicateIntoPool("", MemGetDefaultPoolId());
    return e;
}

/* moveResult - the element records after the move the request names */
inline void* moveResult(DevMgrMoveMediaO* move) {
    auto* r = make<DevMgrMoveMediaResultO>(DEVMGR_MOVE_MEDIA_RESULT_MAGIC, DEVMGR_MOVE_MEDIA_RESULT_FORMAT);
    r->oSource = element(move != nullptr ? move->lSource : -1, 0);
    r->oDestination = element(move != nullptr ? move->lDestination : -1, 0);
    return r;
}

inline MsgMessageO* reply(Peer& peer, int32_t type, int32_t batchId, int32_t status, void* result) {
    auto* body = make<DevMgrReturnO>(DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT);
    body->batchId = batchId;
    body->status = status;
    body->result = result;
    MsgMessageO* m = peer.channel.Request(type, body);
    ObjRelease(&body);
    return m;
}

class RigTest : public medtest::MedTest {
public: /* the cases of a table reach the rig through a reference */
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        MedBatchSetNextId(0);
        goMedMgrRequestQueue = ListNewFromPool(MEDMGR_REQUEST_MAGIC, MemGetDefaultPoolId());
        /* the peers' messages come from this process, under the machine name the fixture set */
        MsgCreateLocalAddress();
        MsgAddressO* local = MsgLocalAddress();
        if (local != nullptr &&
            (local->machineName == nullptr || strcmp(local->machineName, SysLocalMachineName()) != 0)) {
            MemFree(&local->machineName);
            local->machineName = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
        }
        for (const char* n : {"a", "b", "c", "chg", "job"})
            peers_[n] = std::make_unique<Peer>(n);
        for (auto& [n, p] : peers_)
            ASSERT_NE(p->address, nullptr) << n;
    }
    void TearDown() override {
        ObjRelease(&entry_);
        MedBatchListRelease();
        ObjRelease(&goMedMgrRequestQueue);
        for (void* body : bodies_)
            ObjRelease(&body);
        for (auto& [type, body] : posted_)
            ObjRelease(&body);
        peers_.clear();
        /* the closed channels linger for a wait loop this process never runs */
        ListO* lingering = MsgChannelLingerList();
        while (lingering != nullptr && lingering->first != nullptr) {
            MsgChannelDown(static_cast<MsgChannelO*>(lingering->first->item));
            ListRemoveItem(lingering->first);
        }
        MedTest::TearDown();
    }

    /* build - the library of the header; options go to its "Library" stanza */
    void build(std::vector<std::array<const char*, 3>> options = {}) {
        lib_ = library("lib", options.empty() ? nullptr : medtest::Options(options));
        MedMgrItemO* l = MedDevTreeItem(lib_);
        l->head.value = MEDMGR_CLASS_ROBOT_CHANGER;
        l->lStatus = MEDMGR_STATUS_ONLINE;
        UniqueCreate(&l->uChangerInstance);
        serve(lib_, "chg");
        bay1_ = bay(lib_, 1);
        bay2_ = bay(lib_, 2);
        a_ = drive(bay1_, "medhost");
        b_ = drive(bay1_, "medhost");
        c_ = drive(bay2_, "medhost");
        MedDevTreeItem(bay1_)->lElementAddress = 1;
        MedDevTreeItem(bay2_)->lElementAddress = 2;
        MedDevTreeItem(a_)->lStatus = MEDMGR_STATUS_OFFLINE;
        MedDevTreeItem(b_)->lStatus = MEDMGR_STATUS_ONLINE;
        MedDevTreeItem(c_)->lStatus = MEDMGR_STATUS_ONLINE;
        serve(a_, "a");
        serve(b_, "b");
        serve(c_, "c");
        for (int i = 0; i < 3; ++i)
            MedDevTreeSlotNodeCreate(&slots_[i], lib_, i + 1, 4096 + i, MEDMGR_CLASS_TAPE_MEDIA, 0, -1, 2, 0,
                                     nullptr, 0, 0);
        names_ = {{lib_, "lib"}, {bay1_, "bay1"},   {bay2_, "bay2"},   {a_, "a"},        {b_, "b"},
                  {c_, "c"},     {slots_[0], "s1"}, {slots_[1], "s2"}, {slots_[2], "s3"}};
    }

    /* queue - entry_ now a request of the kind and session from the job peer, with the
     * details (taken), at the end of the media manager's queue */
    MedMgrRequestO* queue(int32_t kind, const UniqueT& session, void* details) {
        ObjRelease(&entry_);
        entry_ = make<MedMgrRequestO>(MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT);
        entry_->session = session;
        entry_->kind = kind;
        entry_->status = 10;
        entry_->details = details;
        ObjIncRefCount(peers_["job"]->address);
        entry_->requester = peers_["job"]->address;
        ListAddLastItem(goMedMgrRequestQueue, entry_);
        return entry_;
    }

    void serve(TreeNodeO* node, const char* peer) {
        MedMgrItemO* item = MedDevTreeItem(node);
        ObjRelease(&item->oAddress);
        ObjIncRefCount(peers_[peer]->address);
        item->oAddress = peers_[peer]->address;
    }

    TreeNodeO* media(TreeNodeO* holder, const char* barcode, int32_t home = -1) {
        TreeNodeO* m = nullptr;
        MedDevTreeMediaNodeCreate(&m, holder, MEDMGR_CLASS_TAPE_MEDIA, -1, home, 6, barcode, 0);
        names_[m] = barcode;
        return m;
    }

    TreeNodeO* cleaning(TreeNodeO* holder, const char* barcode) {
        TreeNodeO* m = nullptr;
        MedDevTreeMediaCleanNodeCreate(&m, holder, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 6, barcode);
        names_[m] = barcode;
        return m;
    }

    Peer* peerAt(MsgAddressO* address) {
        for (auto& [n, p] : peers_)
            if (address != nullptr && p->address != nullptr && MsgAddressEqual(address, p->address))
                return p.get();
        return nullptr;
    }

    /* note - what a peer saw, and the answer when the request is awaited */
    MsgMessageO* note(Peer& peer, hvtest::ChannelReply& got) {
        std::string line = peer.name + ":" + std::to_string(got.type);
        auto* header = ObjCheckType(got.body, DEVMGR_REQUEST_HEADER_MAGIC)
                           ? static_cast<DevMgrRequestHeaderO*>(got.body)
                           : nullptr;
        auto* move = header != nullptr && ObjCheckType(header->body, DEVMGR_MOVE_MEDIA_MAGIC)
                         ? static_cast<DevMgrMoveMediaO*>(header->body)
                         : nullptr;
        if (move != nullptr)
            line += " " + std::to_string(move->lSource) + ">" + std::to_string(move->lDestination);
        seen_.push_back(line);
        if (got.type == MMGR_MEDIA_ALLOCATION_MSG || got.type == MMGR_SEGMENT_INFO_MSG ||
            got.type == MMGR_STREAM_FAILED_MSG) {
            bodies_.push_back(got.body);
            ObjIncRefCount(got.body);
        }
        if (header == nullptr && got.body != nullptr) {
            posted_.emplace_back(got.type, got.body);
            ObjIncRefCount(got.body);
        }
        int32_t type = answerType(got.type);
        if (header == nullptr || type == 0)
            return nullptr;
        int32_t status = peer.status.count(got.type) != 0     ? peer.status[got.type]
                         : got.type == DEVMGR_READ_HEADER_MSG ? DEV_BLANK_MEDIA
                                                              : 0;
        void* result = nullptr;
        if (peer.bare.count(got.type) != 0) {
        } else if (type == DEVMGR_MOVE_MEDIA_RETURN_MSG) {
            result = moveResult(move);
        } else if (got.type == DEVMGR_CLOSE_DEVICE_MSG) {
            auto* p = make<DevMgrPositionO>(DEVMGR_POSITION_MAGIC, DEVMGR_POSITION_FORMAT);
            *p = DevMgrPositionO{1, 4, 9, 65536, nullptr};
            result = p;
        }
        return reply(peer, type, header->batchId, status, result);
    }

    /* run - answers the batch's requests until it ends or waits on no peer; what was seen */
    std::vector<std::string> run(int32_t id, int32_t limit = 40) {
        for (int i = 0; i < limit && MedBatchIdInUse(id); ++i) {
            ListNodeO* node = nullptr;
            MedBatchFind(&node, id);
            Peer* peer = peerAt(static_cast<MedBatchO*>(node->item)->RequestAddress);
            if (peer == nullptr)
                break;
            std::vector<hvtest::ChannelReply> got = peer->channel.Replies(1, 5000);
            if (got.empty())
                break;
            std::vector<MsgMessageO*> answers;
            for (auto& g : got) {
                MsgMessageO* m = note(*peer, g);
                if (m != nullptr)
                    answers.push_back(m);
            }
            for (MsgMessageO* m : answers) {
                MedBatchProcessReturnMessage(m);
                ObjRelease(&m);
            }
        }
        drain();
        return seen_;
    }

    /* drain - what the peers got that nobody waits for */
    void drain() {
        for (auto& [n, p] : peers_)
            for (auto& g : p->channel.Replies(64, 0)) {
                MsgMessageO* m = note(*p, g);
                ObjRelease(&m);
            }
    }

    /* steps - a batch's program in words: "lock c", "move s1>c", "[ABORT]" ... */
    std::vector<std::string> steps(MedBatchO* batch);

    std::string name(void* node) {
        auto found = names_.find(static_cast<TreeNodeO*>(node));
        return node == nullptr ? "-" : found != names_.end() ? found->second : "?";
    }

    int32_t lockOf(TreeNodeO* node) { return MedDevTreeItem(node)->lLock; }

    std::map<std::string, std::unique_ptr<Peer>> peers_;
    MedMgrRequestO* entry_ = nullptr; /* the request queue() made last */
    std::map<TreeNodeO*, std::string> names_;
    std::vector<std::string> seen_;
    std::vector<void*> bodies_;
    std::vector<std::pair<int32_t, void*>> posted_; /* what came without a request header, by type */
    TreeNodeO* lib_ = nullptr;
    TreeNodeO* bay1_ = nullptr;
    TreeNodeO* bay2_ = nullptr;
    TreeNodeO* a_ = nullptr;
    TreeNodeO* b_ = nullptr;
    TreeNodeO* c_ = nullptr;
    TreeNodeO* slots_[3] = {};
};

inline std::vector<std::string> RigTest::steps(MedBatchO* batch) {
    struct Known {
        MedBatchDoT routine;
        const char* word;
    };
    static const Known known[] = {
        {MedBatchDoOpenDevice, "open"},          {MedBatchDoCloseDevice, "close"},
        {MedBatchDoDriverOnline, "online"},      {MedBatchDoLoadMedia, "load"},
        {MedBatchDoUnloadMedia, "unload"},       {MedBatchDoRelocateMedia, "relocate"},
        {MedBatchDoMoveMedia, "move"},           {MedBatchDoVlsPrepare, "prepare"},
        {MedBatchDoVlsPrepared, "prepared"},     {MedBatchDoReleaseChanger, "release"},
        {MedBatchDoVerifyMediaHeader, "verify"}, {MedBatchDoPositionMedia, "position"},
    };
    std::vector<std::string> out;
    for (ListNodeO* n = batch->Steps->first; n != nullptr; n = n->next) {
        auto* step = static_cast<MedBatchStepO*>(n->item);
        auto* data = ObjCheckType(step->Argument, MEDMGR_BATCH_DATA_MAGIC)
                         ? static_cast<MedBatchDataO*>(step->Argument)
                         : nullptr;
        if (step->Label != nullptr) {
            out.push_back(std::string("[") + step->Label + "]");
            continue;
        }
        std::string word = step->Name != nullptr ? step->Name : "?";
        if (word == "Locking Batch")
            word = "lock";
        else if (word == "Unlocking Batch")
            word = "unlock";
        for (const Known& k : known)
            if (k.routine == step->Do)
                word = k.word;
        std::string line = word;
        if (data == nullptr) {
        } else if (step->Do == MedBatchDoMoveMedia || step->Do == MedBatchDoVlsPrepare ||
                   step->Do == MedBatchDoVlsPrepared) {
            line += " " + name(data->Slot[0]) + ">" + name(data->Slot[1]);
            if (step->Do == MedBatchDoVlsPrepared)
                line += static_cast<ObjBooleanO*>(data->Slot[2])->value ? " 1" : " 0";
        } else if (step->Do == MedBatchDoVerifyMediaHeader) {
            line += " " + name(data->Slot[0]);
        } else if (ObjCheckType(data->Slot[0], TREENODE_MAGIC)) {
            line += " " + name(data->Slot[0]);
            if ((step->Do == MedBatchDoOpenDevice || step->Do == MedBatchDoCloseDevice) &&
                data->Slot[1] != nullptr)
                line += "@pos";
        }
        out.push_back(line);
    }
    return out;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += (out.empty() ? "" : ", ") + l;
    return out;
}

} // namespace rig

#endif
