// Machine information: the local machine from configure.cfg and version.cfg, other machines
// from machines.dat, virtual clients from vmachines.cfg, and the version texts.
#include <gtest/gtest.h>

#include <string>

#include "core/machinfo.h"
#include "core/memory.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

// Copies the text before freeing it, because the tests own what the getters hand back. A null
// becomes "<absent>", so a missing text shows up as a readable mismatch. The pointer comes by
// value, so the caller's variable still holds the freed address afterwards; the tests set it back
// to null before reusing it.
std::string take(char* text) {
    std::string out = text != nullptr ? text : "<absent>";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

class MachInfo : public hvtest::CoreTest {
protected:
    // GoogleTest builds the fixture anew for each test and runs this constructor before SetUp, so
    // every test starts from these same files, whatever an earlier test rewrote.
    MachInfo() {
        traceLevel_ = 3;
        // Name=testhost decides which machine counts as local. There is a Contact Address but
        // deliberately no Preferred Address: the local test depends on that gap.
        home.write("config/configure.cfg", "[Machine]\nName=testhost\n\n[Details]\nServer=TRUE\n"
                                           "Description=Local box\nContact Address=10.1.1.1\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=7040\nHVBuildLevel=12\n\n");
        // The testhost stanza contradicts the local files on purpose: a lookup that used this
        // table would give 5001 instead of 7040. [bare] has no keys and so shows the defaults, and
        // [oddball] has a Type that is not recognised.
        home.write("etc/machines.dat", "[testhost]\nHVVersion=5001\nPreferred Address=wrong\n\n"
                                       "[bare]\n\n"
                                       "[peer]\nType=WinNT\nServer=true\nDescription=Peer box\n"
                                       "HVVersion=7040\nHVBuildLevel=12\nPreferred Address=10.2.2.2\n\n"
                                       "[oddball]\nType=linux\n\n"
                                       "[vm2]\nType=unix\n\n");
        // vm1 is listed only here, while vm2 also has a stanza in machines.dat, so the type test
        // can tell which source wins.
        home.write("config/vmachines.cfg", "[vm1]\nPlugin=oracle\nNetwork=10.0.0.9\nType=3\nClients=a,b\n"
                                           "Plugin Id=1\n\n"
                                           "[vm2]\nPlugin=oracle\nNetwork=10.0.0.8\nType=3\nClients=a\n"
                                           "Plugin Id=1\n\n");
    }
    // Members are constructed before the constructor body runs, which is why the body can already
    // write through this one.
    hvtest::TempHome home;
};

TEST_F(MachInfo, LocalMachineReadsItsOwnFilesNotTheMachineTable) {
    int32_t version = 0, build = 0, both = 0, server = 0;
    // The name is written in capitals to show that matching the local machine ignores case.
    EXPECT_EQ(MachInfoGetHVVersion(&version, "TESTHOST"), 1);
    EXPECT_EQ(version, 7040);
    EXPECT_EQ(MachInfoGetHVPatchLevel(&build, "testhost"), 1);
    EXPECT_EQ(build, 12);
    EXPECT_EQ(MachInfoGetHVVersionAndBuild(&both, "testhost"), 1);
    // Version and build are packed as version * 1000 + build: 7040 * 1000 + 12 = 7040012.
    EXPECT_EQ(both, 7040012);
    EXPECT_EQ(MachInfoIsHVServer(&server, "testhost"), 1);
    EXPECT_EQ(server, 1);
    // The version splits at the thousands: 7040 / 1000 = 7 is the major part and the remainder 40
    // the minor part.
    EXPECT_STREQ(MachInfoHVVersionString("testhost"), "7.40");
    EXPECT_EQ(MachInfoHVVersionMajor("testhost"), 7);
    EXPECT_EQ(MachInfoHVVersionMinor("testhost"), 40);

    int32_t type = 77; /* the local machine leaves the caller's value */
    EXPECT_EQ(MachInfoGetSystemType(&type, "testhost"), 1);
    EXPECT_EQ(type, 77);
    EXPECT_EQ(MachInfoFind("testhost"), 1);
    EXPECT_TRUE(hvtest::Traced("Always have details for local machine"));

    char* text = nullptr;
    EXPECT_EQ(MachInfoGetDescription(&text, "testhost"), 1);
    EXPECT_EQ(take(text), "Local box");
    text = nullptr;
    EXPECT_EQ(MachInfoGetContactAddr(&text, "testhost"), 1);
    EXPECT_EQ(take(text), "10.1.1.1");
    // No Preferred Address locally: the name is stored, but the result says the key is missing.
    text = nullptr;
    EXPECT_EQ(MachInfoGetPreferredAddr(&text, "testhost"), 0);
    EXPECT_EQ(take(text), "testhost");
}

TEST_F(MachInfo, LocalDefaultsWhenFilesAreSilent) {
    home.write("config/version.cfg", "");
    home.write("config/configure.cfg", "[Machine]\nName=testhost\n\n");
    // Server starts at 5, a value that is neither answer, so the 0 below must have been written by
    // the call.
    int32_t version = 0, both = 0, server = 5;
    EXPECT_EQ(MachInfoGetHVVersion(&version, "testhost"), 1);
    // With no HVVersion key the version falls back to 6003, and with no build level the build
    // counts as 0, which gives 6003 * 1000 + 0 = 6003000 for the pair.
    EXPECT_EQ(version, 6003);
    EXPECT_EQ(MachInfoGetHVVersionAndBuild(&both, "testhost"), 1);
    EXPECT_EQ(both, 6003000);
    EXPECT_EQ(MachInfoIsHVServer(&server, "testhost"), 1);
    EXPECT_EQ(server, 0);
    char* text = nullptr;
    // A missing local description is a failure with a trace, whereas a machine with a bare stanza
    // succeeds with an empty text. What is stored in the pointer is not checked here; take() copes
    // with null and frees anything else.
    EXPECT_EQ(MachInfoGetDescription(&text, "testhost"), 0);
    take(text);
    EXPECT_TRUE(hvtest::Traced("Machine info for testhost has no description key"));
}

TEST_F(MachInfo, OtherMachinesComeFromTheirStanza) {
    int32_t version = 0, both = 0, build = 0, server = 0;
    EXPECT_EQ(MachInfoGetHVVersion(&version, "peer"), 1);
    EXPECT_EQ(version, 7040);
    EXPECT_EQ(MachInfoGetHVVersionAndBuild(&both, "peer"), 1);
    EXPECT_EQ(both, 7040 * 1000 + 12);
    // Stanza names are matched without regard to case as well.
    EXPECT_EQ(MachInfoGetHVPatchLevel(&build, "PEER"), 1);
    EXPECT_EQ(build, 12);
    EXPECT_EQ(MachInfoIsHVServer(&server, "peer"), 1);
    EXPECT_EQ(server, 1);
    char* text = nullptr;
    EXPECT_EQ(MachInfoGetDescription(&text, "peer"), 1);
    EXPECT_EQ(take(text), "Peer box");
    text = nullptr;
    EXPECT_EQ(MachInfoGetPreferredAddr(&text, "peer"), 1);
    EXPECT_EQ(take(text), "10.2.2.2");

    // A bare stanza: every default, still a success.
    version = both = 0;
    // Preset to 1 so that the default of 0 is seen to be stored, not merely left over.
    server = 1;
    EXPECT_EQ(MachInfoGetHVVersion(&version, "bare"), 1);
    EXPECT_EQ(version, 6003);
    EXPECT_STREQ(MachInfoHVVersionString("bare"), "6.03");
    EXPECT_EQ(MachInfoGetHVVersionAndBuild(&both, "bare"), 1);
    EXPECT_EQ(both, 6003000);
    EXPECT_EQ(MachInfoIsHVServer(&server, "bare"), 1);
    EXPECT_EQ(server, 0);
    text = nullptr;
    // The name stands in for a missing address and the result is 1. For the local machine the same
    // gap stores the name too, but returns 0.
    EXPECT_EQ(MachInfoGetPreferredAddr(&text, "bare"), 1);
    EXPECT_EQ(take(text), "bare");
    text = nullptr;
    EXPECT_EQ(MachInfoGetContactAddr(&text, "bare"), 1);
    EXPECT_EQ(take(text), "bare");
    text = nullptr;
    EXPECT_EQ(MachInfoGetDescription(&text, "bare"), 1);
    // The text is present but empty; a null pointer would have come out of take() as "<absent>".
    EXPECT_EQ(take(text), "");
}

TEST_F(MachInfo, UnknownMachineFailsAndKeepsOutputs) {
    // The 42s are markers: a failing call must leave the caller's variables alone, so they are
    // checked again after all the calls.
    int32_t version = 42, server = 42, build = 42, both = 42;
    char* text = nullptr;
    EXPECT_EQ(MachInfoGetHVVersion(&version, "ghost"), 0);
    EXPECT_EQ(MachInfoGetHVPatchLevel(&build, "ghost"), 0);
    EXPECT_EQ(MachInfoGetHVVersionAndBuild(&both, "ghost"), 0);
    EXPECT_EQ(MachInfoIsHVServer(&server, "ghost"), 0);
    EXPECT_EQ(MachInfoGetPreferredAddr(&text, "ghost"), 0);
    EXPECT_EQ(MachInfoGetDescription(&text, "ghost"), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(version, 42);
    EXPECT_EQ(server, 42);
    EXPECT_EQ(build, 42);
    EXPECT_EQ(both, 42);
    EXPECT_TRUE(hvtest::Traced("Have no info for machine 'ghost'"));
    EXPECT_TRUE(hvtest::Traced("Machine info for ghost has no description key"));
    // These three have no result code, so an unknown machine can be recognised only by zero parts
    // and the text "0.00".
    EXPECT_EQ(MachInfoHVVersionMajor("ghost"), 0);
    EXPECT_EQ(MachInfoHVVersionMinor("ghost"), 0);
    EXPECT_STREQ(MachInfoHVVersionString("ghost"), "0.00");
    // A null name is refused like an unknown one.
    EXPECT_EQ(MachInfoGetHVVersion(&version, nullptr), 0);
}

TEST_F(MachInfo, SystemTypes) {
    struct Case {
        const char* machine;
        int32_t result;
        int32_t type; /* after the call, starting from -1 */
        const char* trace;
    };
    // WinNT gives 1, and a stanza without Type counts as UNIX, 0. An unrecognised Type fails and
    // leaves the -1, just as an unknown machine does. vm1 has no stanza, so its entry among the
    // virtual clients makes it 2.
    const Case cases[] = {
        {"peer", 1, 1, "Machine is WINDOWS type"},
        {"bare", 1, 0, "Machine is UNIX type"},
        {"oddball", 0, -1, "Machine is of unknown type!"},
        {"vm1", 1, 2, "Machine is VIRTUAL type"},
        {"vm2", 1, 0, nullptr}, /* a virtual client with a stanza takes the stanza's Type */
        {"ghost", 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        // Reset for each case, otherwise a failing lookup would show the type of the machine
        // before it.
        int32_t type = -1;
        EXPECT_EQ(MachInfoGetSystemType(&type, c.machine), c.result) << c.machine;
        EXPECT_EQ(type, c.type) << c.machine;
        // A null trace means that the case makes no claim about the trace text.
        if (c.trace != nullptr) {
            EXPECT_TRUE(hvtest::Traced(c.trace)) << c.machine;
        }
    }
}

TEST_F(MachInfo, VersionTexts) {
    struct Case {
        int32_t number;
        const char* text;
        int32_t major, minor;
    };
    // The minor part is padded to at least two digits but never cut: 6009 gives "6.09", 6010 gives
    // "6.10" and 8105 gives "8.105". Without the padding, 6.1 could be read as either 6001 or
    // 6010.
    const Case cases[] = {
        {6003, "6.03", 6, 3}, {7040, "7.40", 7, 40}, {8105, "8.105", 8, 105},
        {0, "0.00", 0, 0},    {6010, "6.10", 6, 10}, {6009, "6.09", 6, 9},
    };
    for (const Case& c : cases) {
        // The text is compared before the next conversion is made, since it lives in the shared
        // buffer.
        EXPECT_STREQ(MachInfoHVVersionStringFromHVVersion(c.number), c.text);
        EXPECT_EQ(MachInfoHVVersionMajorFromHVVersion(c.number), c.major);
        EXPECT_EQ(MachInfoHVVersionMinorFromHVVersion(c.number), c.minor);
    }
    // One buffer: a later call overwrites the earlier text.
    const char* first = MachInfoHVVersionStringFromHVVersion(6003);
    // Called only for its effect on the buffer that first points to, so the result is dropped.
    MachInfoHVVersionStringFromHVVersion(7040);
    EXPECT_STREQ(first, "7.40");
}

TEST_F(MachInfo, RealMachineOfANameThatIsNotVirtualIsTheNameItself) {
    char* out = nullptr;
    EXPECT_EQ(MachInfoGetRealMachine(&out, "peer"), 1); /* no connection exists: nothing is sent */
    // The result is a block of its own that the caller frees, even though it only repeats the name
    // passed in.
    EXPECT_EQ(take(out), "peer");
    EXPECT_TRUE(hvtest::Traced("peer not a virtual machine"));
    out = nullptr;
    EXPECT_EQ(MachInfoGetRealMachine(&out, "testhost"), 1);
    EXPECT_EQ(take(out), "testhost");
    out = nullptr;
    // A null name fails with 0 and is traced, unlike a name that is simply not virtual, which
    // succeeds.
    EXPECT_EQ(MachInfoGetRealMachine(&out, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Attempt to ping null virtual machine name"));
}

} // namespace
