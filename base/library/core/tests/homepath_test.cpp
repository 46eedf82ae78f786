// Paths that must lie inside the home: judged after their symbolic links are resolved, a path
// that does not exist yet by its nearest existing parent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/context.h"
#include "core/homepath.h"
#include "hvtest.h"

namespace {

class HomePath : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        outside = home.path() + "-outside";
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        hvtest::WriteFile(outside + "/victim", "x");
        home.write("config/a.cfg", "[A]\n");
        link(outside, "out");                // in the home, to outside
        link(outside + "/none", "dangling"); // to nothing outside: a write would follow it
        link(home.file("config"), "in");     // in the home, to inside
        link("config", "relative");          // relative, to inside
        link("..", "up");                    // relative, to the home's parent
        link(home.file("config/a.cfg"), "config/alias");
    }
    void TearDown() override { hvtest::RunProgram("/bin/rm", {"-rf", outside}); }
    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(target.c_str(), home.file(name).c_str()), 0) << name;
    }
    hvtest::TempHome home;
    std::string outside;
};

TEST_F(HomePath, LinksAreResolvedBeforeThePathIsJudged) {
    struct Case {
        std::string path; /* relative ones are taken under the home */
        bool inside;
    };
    const Case cases[] = {
        {"config/a.cfg", true},
        {"config", true},
        {"", false},
        {".", true},
        {"in/a.cfg", true},
        {"relative/a.cfg", true},
        {"config/alias", true},
        {"new/dir/file", true}, // nothing of it exists: judged by the home itself
        {"config/new.cfg", true},
        {"out", false},
        {"out/victim", false},
        {"out/new/file", false}, // judged by its nearest existing parent, outside
        {"dangling", false},
        {"up/x", false},
        {"../x", false},
        {"config/../../x", false},
        {"new/../config/a.cfg", false}, // a missing component followed by ".." is not taken on trust
        {home.file("config/a.cfg"), true},
        {home.file("out/victim"), false},
        {outside + "/victim", false},
        {"/etc/passwd", false},
        {home.path() + "-outside", false}, // shares the home's text as a prefix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathIsInsideHome(c.path.c_str()), c.inside ? 1 : 0);
    }
    EXPECT_EQ(PathIsInsideHome(nullptr), 0);
}

TEST_F(HomePath, AnyDirectoryCanBeTheBoundary) {
    EXPECT_EQ(PathResolvesInside(home.file("config").c_str(), "a.cfg"), 1);
    EXPECT_EQ(PathResolvesInside(home.file("config").c_str(), home.file("in/a.cfg").c_str()), 1);
    EXPECT_EQ(PathResolvesInside(home.file("config").c_str(), home.file("out").c_str()), 0);
    EXPECT_EQ(PathResolvesInside(home.file("in").c_str(), "a.cfg"), 1) << "the boundary is resolved too";
    EXPECT_EQ(PathResolvesInside(home.file("missing").c_str(), "a.cfg"), 0);
    EXPECT_EQ(PathResolvesInside(nullptr, "a.cfg"), 0);
}

} // namespace
