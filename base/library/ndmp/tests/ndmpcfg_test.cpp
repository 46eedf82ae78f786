// The server file and the versions file: which stanzas are servers, names without case, the
// reserved "Default Values", the owner-only server file, and server types recognised from
// the identity a server reports, with their option stanzas.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "coretest.h"
#include "hvtest.h"
#include "ndmp/ndmp.h"

namespace {

// Copies a literal into the default memory pool, the pool the channel object of these tests is
// also created from, so that the identity strings can be hung on its fields.
char* poolString(const char* text) {
    size_t n = strlen(text);
    auto* s = static_cast<char*>(MemAllocateFromPool(int64_t(n) + 1, MemGetDefaultPoolId()));
    memcpy(s, text, n);
    return s;
}

// Each test writes its files under "config/" of the temporary home but hands the calls the bare
// file name, so the name has to resolve to that directory. At most one channel is held at a time,
// in channel_.
class NdmpCfgTest : public hvtest::CoreTest {
protected:
    NdmpCfgTest() { checkBlocks_ = false; }
    void TearDown() override {
        // Runs before the base class is torn down. Tests that work on the server file alone never
        // make a connection and get here with a null pointer.
        ObjRelease(&channel_);
        hvtest::CoreTest::TearDown();
    }
    /* A connection of a version with the identity a server reported. */
    NdmpChannelO* connection(int32_t version, const char* host, const char* osType) {
        // The fixture keeps the reference and the caller only borrows the result. The old pointer
        // is overwritten without being released, so a test that wants a second connection must
        // release channel_ first.
        channel_ = ObjNew(NdmpChannelO, NDMP_CHANNEL_MAGIC, NDMP_CHANNEL_FORMAT, MemGetDefaultPoolId());
        // The table ends at the entry with version -1. The channel points into the table itself,
        // so the entry is not copied.
        for (const NdmpVersionEntryT* v = gNdmpVersions; v->version != -1; ++v)
            if (v->version == version)
                channel_->version = v;
        channel_->hostName = poolString(host);
        channel_->hostId = poolString("0x1234");
        channel_->osType = poolString(osType);
        channel_->osVersion = poolString("7.1");
        channel_->vendor = poolString("Acme");
        channel_->product = poolString("Box");
        channel_->revision = poolString("1.0");
        return channel_;
    }
    hvtest::TempHome home_;
    NdmpChannelO* channel_ = nullptr;
};

TEST_F(NdmpCfgTest, OnlyTitledStanzasWithAnAccountAreServersAndNamesIgnoreCase) {
    // Filer4 has no Account of its own and counts through "Use Default Account"; filer2 drops out
    // for its category and filer3 for its missing account. That leaves two servers, listed in file
    // order.
    home_.write("config/ndmp.cfg", "[Default Values]\nAccount=ndmp\nPassword=x\n\n"
                                   "[filer1]\nAccount=root\nPort=10001\n\n"
                                   "[Cat:filer2]\nAccount=root\n\n"
                                   "[filer3]\nPort=4\n\n"
                                   "[Filer4]\nUse Default Account=true\n\n");
    ListO* servers = nullptr;
    ASSERT_EQ(NdmpServerList(&servers, "ndmp.cfg"), 1);
    ASSERT_EQ(servers->count, 2);
    EXPECT_STREQ(ObjGetStanza(servers->first->item)->title, "filer1");
    EXPECT_STREQ(ObjGetStanza(servers->last->item)->title, "Filer4");
    ObjRelease(&servers);

    StnzT* stanza = nullptr;
    ASSERT_EQ(NdmpGetServer(&stanza, "FILER1", "ndmp.cfg"), 1);
    int32_t port = 0;
    // The default, 10000, differs from the 10001 in the file, so the result shows that the value
    // was read from the stanza.
    StnzGetInteger(stanza, "Port", 10000, &port);
    EXPECT_EQ(port, 10001);
    StnzRelease(&stanza);
    // A null result pointer turns the lookup into a mere test of existence.
    EXPECT_EQ(NdmpGetServer(nullptr, "filer4", "ndmp.cfg"), 1);
    EXPECT_EQ(NdmpGetServer(nullptr, "filer2", "ndmp.cfg"), 0);
    EXPECT_EQ(NdmpGetServer(nullptr, "filer3", "ndmp.cfg"), 0);
    // This stanza does have an account, so only its reserved title can be the ground for refusing
    // it.
    EXPECT_EQ(NdmpGetServer(nullptr, "default values", "ndmp.cfg"), 0);
    EXPECT_EQ(NdmpGetServer(nullptr, "", "ndmp.cfg"), 0);

    // A missing file gives an empty list, not a failure.
    ASSERT_EQ(NdmpServerList(&servers, "missing.cfg"), 1);
    EXPECT_EQ(servers->count, 0);
    ObjRelease(&servers);
    EXPECT_EQ(NdmpServerList(&servers, ""), 0);
}

TEST_F(NdmpCfgTest, TheReservedStanzaIsNeverWrittenAndTheFileIsOwnerOnly) {
    home_.write("config/ndmp.cfg", "[Default Values]\nAccount=ndmp\n\n");
    std::string before = hvtest::ReadFile(home_.file("config/ndmp.cfg"));
    StnzT* reserved = nullptr;
    // The title is in lower case here and in capitals for the removal below: the reserved name is
    // recognised without case in both directions.
    StnzCreate(&reserved, nullptr, "default values", 2);
    StnzSetKeywordFromString(&reserved, "Account", "other", 1);
    EXPECT_EQ(NdmpAddServer(reserved, "ndmp.cfg"), 0);
    EXPECT_EQ(NdmpRemoveServer("DEFAULT VALUES", "ndmp.cfg"), 0);
    EXPECT_EQ(hvtest::ReadFile(home_.file("config/ndmp.cfg")), before);
    StnzRelease(&reserved);

    // The mode is widened first, so the 0600 found afterwards must come from NdmpAddServer and not
    // from how the file was created.
    chmod(home_.file("config/ndmp.cfg").c_str(), 0644);
    StnzT* server = nullptr;
    StnzCreate(&server, nullptr, "filer9", 2);
    StnzSetKeywordFromString(&server, "Account", "root", 1);
    StnzSetKeywordFromString(&server, "Password", "encrypted", 1);
    ASSERT_EQ(NdmpAddServer(server, "ndmp.cfg"), 1);
    StnzRelease(&server);
    struct stat st {};
    ASSERT_EQ(stat(home_.file("config/ndmp.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(NdmpGetServer(nullptr, "filer9", "ndmp.cfg"), 1);
    ASSERT_EQ(NdmpRemoveServer("FILER9", "ndmp.cfg"), 1);
    EXPECT_EQ(NdmpGetServer(nullptr, "filer9", "ndmp.cfg"), 0);
}

// The values of a type are compared by position: the third with the host name, the fifth with the
// OS type, and empty ones are passed over. For "PlanetOS" both "P" of FILER and "Plan" of LATER
// fit, and the earlier line wins.
const char kVersions[] = "[Version 3]\n"
                         "SHORT=a,b\n"
                         "FILER=free text,more text,,,P\n"
                         "LATER=x,y,,,Plan\n\n"
                         "[Version 4]\n"
                         "BYHOST=,,host\n\n"
                         "[FILER:Mover Server]\nTape Prefix=/dev/n\nRaw Mode=true\n\n"
                         "[filer:data server]\nDoes Direct Backup=false\n\n"
                         "[BYHOST:Mover Server]\nRestore Window=5\n\n";

TEST_F(NdmpCfgTest, AServerTypeIsRecognisedFromTheIdentityAndItsOptionsAttached) {
    home_.write("config/ndmpversions.cfg", kVersions);
    NdmpChannelO* c = connection(3, "anyhost", "PlanetOS");
    ASSERT_EQ(NdmpSetServerType(c, "ndmpversions.cfg", "FALLBACK"), 1);
    EXPECT_STREQ(NdmpServerType(c), "FILER"); // SHORT has two values and never matches; FILER comes first
    ListO* options = NdmpGetOptions(c);
    ASSERT_NE(options, nullptr);
    // The stanza written "[filer:data server]" counts for FILER as well, so option categories are
    // matched without case, unlike the patterns.
    ASSERT_EQ(options->count, 2);
    // The file has "Mover Server" first, so the options do not come in file order; look them up by
    // title.
    EXPECT_STREQ(ObjGetStanza(options->first->item)->title, "data server");
    EXPECT_EQ(ObjGetStanza(options->first->item)->category, nullptr);
    char* prefix = nullptr;
    // The category was taken off when the options were attached, hence the null category in this
    // lookup. The string returned is the caller's to free.
    StnzListGetString(&prefix, options, nullptr, "Mover Server", "Tape Prefix", nullptr);
    EXPECT_STREQ(prefix, "/dev/n");
    MemFree(&prefix);
}

TEST_F(NdmpCfgTest, WithoutAMatchTheStanzaTypeIsUsedAndWithoutEitherThereIsNone) {
    home_.write("config/ndmpversions.cfg", kVersions);
    NdmpChannelO* c = connection(3, "anyhost", "Linux");
    // "Linux" starts with neither "P" nor "Plan", so the type passed in is taken. BYHOST is listed
    // only under version 4, yet it is accepted here and brings its option stanza along.
    ASSERT_EQ(NdmpSetServerType(c, "ndmpversions.cfg", "BYHOST"), 1);
    EXPECT_STREQ(NdmpServerType(c), "BYHOST");
    ASSERT_NE(NdmpGetOptions(c), nullptr);
    EXPECT_EQ(NdmpGetOptions(c)->count, 1); // only a "Mover Server" stanza
    ObjRelease(&channel_);

    c = connection(3, "anyhost", "Linux");
    // With no match and no type to fall back on the call returns 0, and both type and options stay
    // null.
    EXPECT_EQ(NdmpSetServerType(c, "ndmpversions.cfg", nullptr), 0);
    EXPECT_EQ(NdmpServerType(c), nullptr);
    EXPECT_EQ(NdmpGetOptions(c), nullptr);
    ObjRelease(&channel_);

    // Patterns match as prefixes, with case.
    c = connection(4, "hostess", "Linux");
    ASSERT_EQ(NdmpSetServerType(c, "ndmpversions.cfg", nullptr), 1);
    EXPECT_STREQ(NdmpServerType(c), "BYHOST");
    ObjRelease(&channel_);
    c = connection(4, "Hostess", "Linux");
    EXPECT_EQ(NdmpSetServerType(c, "ndmpversions.cfg", nullptr), 0);
    ObjRelease(&channel_);
    c = connection(2, "host", "Linux"); // no "Version 2" stanza
    // The type passed in does not help here: without a stanza for the connection's version the
    // call fails before any fallback counts.
    EXPECT_EQ(NdmpSetServerType(c, "ndmpversions.cfg", "BYHOST"), 0);
}

} // namespace
