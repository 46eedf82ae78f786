/*
 * The drive and media types of a library from its "Mixed Media" section: numbering, the
 * slot, port and bay ranges, refused and shortened configurations, and compatibility.
 */
#include "../../tests/selfixture.h"

namespace medtest {
namespace {

// Writes "Mixed Media" options for a library, applies them to its changer and checks the type
// numbers that end up on slots, ports, bays and media. Media types are kept in lMixedType, while a
// bay keeps its drive type in lSuspectBy. Positive numbers are positions in the configured lists,
// -1 means that a configured changer assigned no type, and -2 means that there is no configuration
// and everything fits. Most tests build the slots and bays first and apply the configuration
// afterwards, so that there are nodes to receive the types.
class MixedMediaTest : public SelTest {
protected:
    // A null argument leaves its key out. With all three null the library gets no options at all,
    // which is the unconfigured case.
    TreeNodeO* mixedLibrary(const char* driveTypes, const char* slots, const char* drives) {
        std::vector<std::array<const char*, 3>> rows;
        if (driveTypes != nullptr)
            rows.push_back({"Mixed Media", "DriveTypes", driveTypes});
        if (slots != nullptr)
            rows.push_back({"Mixed Media", "Slots", slots});
        if (drives != nullptr)
            rows.push_back({"Mixed Media", "Drives", drives});
        return onlineLibrary("Lib", rows.empty() ? nullptr : Options(rows));
    }

    // Flattens a type list into comparable values: number and name joined as "1:t3", then the
    // numbers of the types it is compatible with. A null list gives an empty result.
    std::vector<std::pair<std::string, std::vector<int>>> lists(ListO* list) {
        std::vector<std::pair<std::string, std::vector<int>>> out;
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
            auto* d = static_cast<MedMgrMixedMediaDataO*>(n->item);
            std::vector<int> types;
            for (ListNodeO* t = d->oTypes->first; t != nullptr; t = t->next)
                types.push_back(ObjGetInteger(t->item));
            out.push_back({std::to_string(d->lNumber) + ":" + d->pszName, types});
        }
        return out;
    }

    using Lists = std::vector<std::pair<std::string, std::vector<int>>>;
};

TEST_F(MixedMediaTest, NumbersTypesAndTypesSlotsPortsAndBays) {
    // Drive type t3 takes both media types and t2 takes only T2. Slots, one port range and bays 1
    // to 3 are then assigned by type name.
    TreeNodeO* lib =
        mixedLibrary("T3 = T2, T3; T2 = T2", "T3 = 1-20; T2 = 21-40; T2 = P1-2", "t3 = 1; t2 = 2-3");
    TreeNodeO* m5 = slotMedia(lib, 5);
    TreeNodeO* m30 = slotMedia(lib, 30);
    TreeNodeO* port = nullptr;
    ASSERT_EQ(MedDevTreePortNodeCreate(&port, lib, 3, 2, 2, 2, MEDMGR_CLASS_TAPE_MEDIA, -1, 1, nullptr, 0, 0),
              1);
    // Four bays against a "Drives" text that covers three, so the last one shows what an
    // unassigned bay gets.
    TreeNodeO* bays[4];
    for (int i = 0; i < 4; ++i)
        bays[i] = bay(lib, i + 1);
    TreeNodeO* d1 = drive(bays[0], "medhost");
    TreeNodeO* inDrive = driveMedia(d1);

    ASSERT_EQ(MedMgrMixedMediaApplyToChanger(lib, 1), 1);
    MedMgrItemO* c = MedDevTreeItem(lib);
    // Drive types are numbered as written and stored in lower case: t3 is 1, t2 is 2. Media types
    // keep their case, with T2 as 1 and T3 as 2. The two lists mirror each other: t3 lists media
    // types 1 and 2, so drive type 1 appears under both T2 and T3.
    EXPECT_EQ(lists(c->oDriveTypes), (Lists{{"1:t3", {1, 2}}, {"2:t2", {1}}}));
    EXPECT_EQ(lists(c->oMediaTypes), (Lists{{"1:T2", {1, 2}}, {"2:T3", {1}}}));

    // Slot 5 lies in 1-20, which is T3 and so number 2. Slot 30 lies in 21-40, which is T2 and so
    // number 1. The slot and the media in it both get the number.
    EXPECT_EQ(MedDevTreeItem(m5->parent)->lMixedType, 2);
    EXPECT_EQ(MedDevTreeItem(m5)->lMixedType, 2);
    EXPECT_EQ(MedDevTreeItem(m30)->lMixedType, 1);
    EXPECT_EQ(MedDevTreeItem(port)->lMixedType, 1);
    EXPECT_EQ(MedDevTreeItem(port->firstChild)->lMixedType, 1);
    std::vector<int> driveTypes;
    for (TreeNodeO* b : bays)
        driveTypes.push_back(MedMgrMixedMediaGetBayDriveType(MedDevTreeItem(b)));
    EXPECT_EQ(driveTypes, (std::vector<int>{1, 2, 2, -1}));
    /* Media found in bay 1's drive takes the first media type of drive type t3. */
    EXPECT_EQ(MedDevTreeItem(inDrive)->lMixedType, 1);

    struct Case {
        TreeNodeO* media;
        int bay;
        // The bay index counts from 0. Media m5 is T3 and fits only bay 1's t3 drive type, while
        // m30 is T2 and fits both t3 and t2. Bay 4 has drive type -1 and takes neither.
        bool fits;
    } cases[] = {{m5, 0, true},  {m30, 0, true}, {m5, 1, false},
                 {m30, 1, true}, {m5, 3, false}, {m30, 3, false}};
    for (const Case& k : cases)
        EXPECT_EQ(MedMgrMixedMediaIsMediaCompatableWithDriveType(MedDevTreeItem(k.media), lib,
                                                                 MedDevTreeItem(bays[k.bay])->lSuspectBy),
                  k.fits)
            << "slot media " << MedDevTreeItem(k.media->parent)->lNumber << " bay " << k.bay + 1;
    int32_t type = 0;
    EXPECT_EQ(MedMgrMixedMediaFindMediaTypeByName(&type, c, "T3"), 1);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(MedMgrMixedMediaFindMediaTypeByName(&type, c, "t3"), 0) << "lookups by name keep case";
    TreeNodeO* slot = nullptr;
    // Type 1 is T2. Slot 5 is T3, so slot 30 is the match, although it already holds media.
    EXPECT_EQ(MedMgrMixedMediaFindSlotForType(&slot, lib, 1), 1);
    EXPECT_EQ(MedDevTreeItem(slot)->lNumber, 30);
}

// The two texts fail differently. An error in "DriveTypes" refuses the whole configuration, while
// an error in "Slots" only ends that list and keeps the entries read before it.
TEST_F(MixedMediaTest, ConfigurationTextsTheReaderRefusesOrShortens) {
    struct Case {
        const char* driveTypes;
        const char* slots;
        bool read;
        // In the first case slot 5 keeps T2, number 1, because its entry was finished before the
        // junk, and slot 15 gets -1. In the second the junk follows the first range directly, so
        // that entry is lost too and both slots get -1.
        std::vector<int> slotTypes; /* slots 5 and 15 */
    } cases[] = {
        {"T3 = T2, T3; T2 = T2", "T2 = 1-10; junk; T3 = 11-20", true, {1, -1}},
        {"T2 = T2", "T2 = 1-10 T3 = 11-20", true, {-1, -1}}, /* junk after a range ends the list */
        {"T2 ; = T2", "T2 = 1-20", false, {}},               /* ";" inside a name */
        {"T2 = ", "T2 = 1-20", false, {}},                   /* nothing after "=" */
        {"T2 = T2;\nT3 =", "T2 = 1-20", false, {}},
        {"# old drives\nT2 = T2", "T2 = 1-20", true, {1, 1}},
    };
    for (const Case& k : cases) {
        // Starts each case with an empty tree, so that libraries from earlier cases don't pile up.
        // Node pointers from the previous round are invalid from here on.
        MedDevTreeRelease();
        TreeNodeO* lib = mixedLibrary(k.driveTypes, k.slots, nullptr);
        TreeNodeO* a = slotMedia(lib, 5);
        TreeNodeO* b = slotMedia(lib, 15);
        MedMgrMixedMediaContextO* context = nullptr;
        EXPECT_EQ(MedMgrMixedMediaInitialize(&context, MedDevTreeItem(lib)), k.read) << k.driveTypes;
        // The return value and the context must agree: a refused configuration leaves the context
        // null.
        EXPECT_EQ(context != nullptr, k.read);
        ObjRelease(&context);
        // A refused configuration has no slot types to compare.
        if (!k.read)
            continue;
        MedMgrMixedMediaApplyToChanger(lib, 1);
        EXPECT_EQ((std::vector<int>{MedDevTreeItem(a)->lMixedType, MedDevTreeItem(b)->lMixedType}),
                  k.slotTypes)
            << k.driveTypes << " / " << k.slots;
    }
}

TEST_F(MixedMediaTest, BlanksBeforeTheEqualsSignAreNotPartOfANameInAnyKey) {
    // Spaces and a tab stand before the equals signs, and one name has a blank inside. The inner
    // blank must survive. If the trailing ones did too, "T2   " would not match media type T2 and
    // slot 2 would stay without a type.
    TreeNodeO* lib = mixedLibrary("Fast Drive  = T2", "T2   = 1-4", "fast drive\t= 1");
    TreeNodeO* media = slotMedia(lib, 2);
    TreeNodeO* b = bay(lib, 1);
    ASSERT_EQ(MedMgrMixedMediaApplyToChanger(lib, 1), 1);
    EXPECT_EQ(lists(MedDevTreeItem(lib)->oDriveTypes), (Lists{{"1:fast drive", {1}}}));
    EXPECT_EQ(lists(MedDevTreeItem(lib)->oMediaTypes), (Lists{{"1:T2", {1}}}));
    EXPECT_EQ(MedDevTreeItem(b)->lSuspectBy, 1);
    EXPECT_EQ(MedDevTreeItem(media)->lMixedType, 1);
}

TEST_F(MixedMediaTest, WithoutTheSectionEveryTypeIsAnyAndEveryMediaFitsEveryDrive) {
    TreeNodeO* lib = mixedLibrary(nullptr, nullptr, nullptr);
    TreeNodeO* media = slotMedia(lib, 1);
    TreeNodeO* b1 = bay(lib, 1);
    TreeNodeO* b2 = bay(lib, 2);
    TreeNodeO* loaded = driveMedia(drive(b2, "medhost"));
    ASSERT_EQ(MedMgrMixedMediaApplyToChanger(lib, 1), 1);
    EXPECT_EQ(MedMgrMixedMediaIsConfigured(lib), 0);
    for (TreeNodeO* n : {media->parent, media, b1, b2, loaded})
        EXPECT_EQ(MedDevTreeItem(n)->lMixedType, -2) << MedUtilGetItemName(MedDevTreeItem(n));
    EXPECT_EQ(MedDevTreeItem(b1)->lSuspectBy, -2);
    // Even drive type -1, which refuses media in a configured library, accepts media here, because
    // the media's own type is -2.
    for (int32_t driveType : {-2, -1, 1})
        EXPECT_EQ(MedMgrMixedMediaIsMediaCompatableWithDriveType(MedDevTreeItem(media), lib, driveType), 1);
    int32_t type = 0;
    EXPECT_EQ(MedMgrMixedMediaDefaultTypeForBay(&type, b1), 1);
    EXPECT_EQ(type, -2);
}

TEST_F(MixedMediaTest, EntryExitPortTypeIsRememberedOnlyByAConfiguredChanger) {
    TreeNodeO* plain = mixedLibrary(nullptr, nullptr, nullptr);
    MedMgrMixedMediaApplyToChanger(plain, 0);
    // Without a configuration the port type is not stored, hence 0. Applying it below still
    // returns 1, since the media can simply be given -2.
    EXPECT_EQ(MedMgrMixedMediaSetPortMediaType(MedDevTreeItem(plain), 1, 1), 0);
    TreeNodeO* media = slotMedia(plain, 1);
    EXPECT_EQ(MedMgrMixedMediaApplyPortMediaType(MedDevTreeItem(media), MedDevTreeItem(plain)), 1);
    EXPECT_EQ(MedDevTreeItem(media)->lMixedType, -2);

    // Frees the first library together with its media, so media has to be assigned again before
    // its next use.
    MedDevTreeRelease();
    TreeNodeO* lib = mixedLibrary("T3 = T2, T3", nullptr, nullptr);
    MedMgrMixedMediaApplyToChanger(lib, 0);
    media = slotMedia(lib, 1);
    MedMgrItemO* c = MedDevTreeItem(lib);
    // A configured changer with no remembered port type returns 0 and leaves the media at -1, so
    // callers can tell that the type is still open.
    EXPECT_EQ(MedMgrMixedMediaApplyPortMediaType(MedDevTreeItem(media), c), 0);
    EXPECT_EQ(MedDevTreeItem(media)->lMixedType, -1);
    // Type 2 is T3 in this configuration. It is remembered on the changer and reaches the media
    // only through the apply call that follows.
    EXPECT_EQ(MedMgrMixedMediaSetPortMediaType(c, 2, 1), 1);
    EXPECT_EQ(MedMgrMixedMediaApplyPortMediaType(MedDevTreeItem(media), c), 1);
    EXPECT_EQ(MedDevTreeItem(media)->lMixedType, 2);
    // After clearing, the changer is back to having no remembered type, and applying returns 0
    // again.
    MedMgrMixedMediaClearPortMediaType(c);
    EXPECT_EQ(MedMgrMixedMediaApplyPortMediaType(MedDevTreeItem(media), c), 0);
}

} // namespace
} // namespace medtest
