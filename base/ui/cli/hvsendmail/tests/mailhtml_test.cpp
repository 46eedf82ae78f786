// HTML mail: local images become related parts named by cid:, with a plain-text alternative;
// python's email package (every defect an error) judges the rendering.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "coretest.h"
#include "hvtest.h"
#include "mailhtml.h"
#include "mimeencode.h"

namespace {

// Turns HTML documents into mail parts with HandleHTML and checks the tree, the decoded leaves and
// the rewritten references. The tests pass the part to render, which wraps it in a message and
// gives its text, and judge then runs the external parser and returns its part lines.
// FindReferences, IsHTML and HTMLToPlainText are also tested directly. The fixture creates the
// needed object kinds before the base class starts its count, so a test must release what it
// creates.
const std::string kTests = std::string(HV_SOURCE_DIR) + "/base/ui/cli/hvsendmail/tests";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(300, '\x07');
// The count constructor keeps the zero bytes, for 206 bytes in total; an image cut at its first
// zero would fail the comparison with the decoded leaf.
const std::string kGif = "GIF89a" + std::string(200, '\0');

// Fixture with the conversions from objects to strings. The helpers release what they allocate,
// while parts made by a test stay the test's to release.
class MailHtml : public hvtest::CoreTest {
protected:
    /* The kinds' templates are made once per process, on first use: before the count. */
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        HVMimePartO* part = nullptr;
        // The image path cannot be read, yet the call must return 1. It sends the first conversion
        // through the search for references as well, so that the kinds used there exist early.
        ASSERT_EQ(HandleHTML(&part, "<html><img src=\"/nonexistent/x.png\"></html>", nullptr), 1);
        ObjRelease(&part);
        HVMimeMsgO* msg = nullptr;
        ASSERT_EQ(MimeCreateMsg(&msg, nullptr), 1);
        ObjRelease(&msg);
        // Has to stay last: objects made for good by the calls above would otherwise fall into the
        // base class's count.
        hvtest::CoreTest::SetUp();
    }
    // The caller's reference to root remains valid; only the message and the string buffer are
    // freed here. EXPECT is used because a fatal gtest check needs a function returning void.
    std::string render(HVMimePartO* root) {
        HVMimeMsgO* msg = nullptr;
        EXPECT_EQ(MimeCreateMsg(&msg, root), 1);
        char* out = nullptr;
        EXPECT_EQ(MimeWriteToString(&out, msg), 1);
        std::string text = out != nullptr ? out : "";
        MemFree(&out);
        ObjRelease(&msg);
        return text;
    }
    // Drops the "H " lines and keeps one line per part, so index and part number agree. The
    // decoded leaves stay in out/ for the test to read.
    std::vector<std::string> judge(const std::string& text) {
        home_.write("msg.eml", text);
        mkdir(home_.file("out").c_str(), 0755);
        auto result = hvtest::RunProgram(
            "/usr/bin/python3", {kTests + "/mimejudge.py", home_.file("msg.eml"), home_.file("out")});
        EXPECT_EQ(result.status, 0) << result.out << result.err << text;
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
            if (result.out.compare(start, 2, "H ") != 0)
                lines.push_back(result.out.substr(start, end - start));
        return lines;
    }
    // A null result is turned into an empty string, so the caller can compare without a check.
    std::string plain(const std::string& html) {
        char* out = nullptr;
        EXPECT_EQ(HTMLToPlainText(&out, html.c_str()), 1);
        std::string text = out != nullptr ? out : "";
        MemFree(&out);
        return text;
    }
    hvtest::TempHome home_;
};

TEST_F(MailHtml, LocalImagesBecomeRelatedPartsAndTheirReferencesCids) {
    home_.write("page/img/chart.png", kPng);
    home_.write("page/back.gif", kGif);
    // Five references: one on BODY, two to the same chart, one with a URL scheme and one to a file
    // that does not exist. Tag and attribute names vary in case.
    std::string doc = "<HTML><head><style>p {color: red}</style></head>\n"
                      "<BODY bgcolor=\"white\" BACKGROUND=\"back.gif\">\n"
                      "<p>Usage</p><IMG alt=\"x\" SRC=\"img/chart.png\">\n"
                      "<img src=\"http://example.invalid/logo.png\"> <img src=\"missing.png\">\n"
                      "<table><tr><td>again</td><td><img src=\"img/chart.png\"></td></tr></table>\n"
                      "</BODY></HTML>\n";
    home_.write("page/report.html", doc);
    HVMimePartO* part = nullptr;
    // The page's own path is passed so that "img/chart.png" is looked up next to report.html and
    // not in the working directory.
    ASSERT_EQ(HandleHTML(&part, doc.c_str(), home_.file("page/report.html").c_str()), 1);
    std::string rendered = render(part);
    ObjRelease(&part);

    auto parts = judge(rendered);
    // Related, alternative, its two texts and two images. The repeated chart adds no part, nor do
    // the remote and the missing image.
    ASSERT_EQ(parts.size(), 6u) << rendered;
    EXPECT_EQ(parts[0], "0 0 multipart/related - - -");
    EXPECT_EQ(parts[1], "1 1 multipart/alternative - - -");
    EXPECT_EQ(parts[2], "2 2 text/plain 7bit - -"); /* no line feed follows text */
    EXPECT_EQ(parts[3], "3 2 text/html quoted-printable - -");
    /* one part per image, in order of first occurrence; the unreadable one is left out */
    EXPECT_EQ(parts[4].rfind("4 1 image/gif base64 back.gif <---=_", 0), 0u) << parts[4];
    EXPECT_EQ(parts[5].rfind("5 1 image/png base64 chart.png <---=_", 0), 0u) << parts[5];
    EXPECT_EQ(hvtest::ReadFile(home_.file("out/4")), kGif);
    EXPECT_EQ(hvtest::ReadFile(home_.file("out/5")), kPng);

    // Takes what lies between the angle brackets. The 2 subtracted stands for '<' and '>': for
    // "<abc>" at the end, 5 - 2 = 3 characters remain.
    auto cidOf = [](const std::string& line) {
        size_t open = line.rfind('<');
        return line.substr(open + 1, line.size() - open - 2);
    };
    std::string gifCid = cidOf(parts[4]), pngCid = cidOf(parts[5]);
    EXPECT_EQ(gifCid.substr(gifCid.size() - 3), "--1");
    EXPECT_EQ(pngCid.substr(pngCid.size() - 3), "--2"); /* numbered over every reference */
    std::string html = hvtest::ReadFile(home_.file("out/3"));
    EXPECT_NE(html.find("BACKGROUND=\"cid:" + gifCid + "\""), std::string::npos) << html;
    // Both uses of the chart must point to the same content id, here the upper case SRC and below
    // the lower case one in the table.
    size_t first = html.find("SRC=\"cid:" + pngCid + "\"");
    EXPECT_NE(first, std::string::npos) << html;
    EXPECT_NE(html.find("<img src=\"cid:" + pngCid + "\">"), std::string::npos) << html;
    // References that were not turned into parts keep their text, so a reader can still fetch the
    // remote one.
    EXPECT_NE(html.find("src=\"http://example.invalid/logo.png\""), std::string::npos);
    EXPECT_NE(html.find("src=\"missing.png\""), std::string::npos);
    EXPECT_EQ(html.find("chart.png"), std::string::npos);

    // The style sheet's content is gone as well as its tags. "again" stands between two tabs, one
    // for its own cell and one for the cell with the image.
    std::string text = hvtest::ReadFile(home_.file("out/2"));
    EXPECT_EQ(text.find("color"), std::string::npos) << text;
    EXPECT_NE(text.find("Usage"), std::string::npos) << text;
    EXPECT_NE(text.find("\tagain\t"), std::string::npos) << text;
    EXPECT_TRUE(hvtest::TracedContaining("failed to load")) << "the missing image is traced";
}

TEST_F(MailHtml, ADocumentWithoutLocalImagesIsOneHtmlPart) {
    std::string doc =
        "<html><body><p>No pictures <img src=\"ftp://example.invalid/a.gif\"></p></body></html>";
    HVMimePartO* part = nullptr;
    // A null path is accepted for a document without a file of its own. ftp: counts as remote just
    // as http: does, so neither related nor alternative is built.
    ASSERT_EQ(HandleHTML(&part, doc.c_str(), nullptr), 1);
    std::string rendered = render(part);
    ObjRelease(&part);
    auto parts = judge(rendered);
    ASSERT_EQ(parts.size(), 1u) << rendered;
    EXPECT_EQ(parts[0], "0 0 text/html quoted-printable - -");
    /* a root leaf ends with its own line end and the message's */
    EXPECT_EQ(hvtest::ReadFile(home_.file("out/0")), doc + "\r\n\r\n");
}

TEST_F(MailHtml, ReferencesKeepEveryOccurrenceAndAnOverlongValueIsLeftOut) {
    std::string longUrl(5000, 'a');
    // The "<img" within the quoted value of x is no tag and must not confuse the search; the real
    // tag directly behind it has to be found. a.png occurs twice, in different case of tag and
    // attribute.
    std::string doc = "<html><img src=\"" + longUrl + "\"><IMG SRC=\"a.png\"><p x=\"<img\">" +
                      "<img src=\"a.png\"><img src=\"b.png\"></html>";
    ListO* refs = nullptr;
    ASSERT_EQ(FindReferences(&refs, doc.c_str()), 1);
    int32_t count = 0;
    ListGetItemCount(refs, &count);
    // a.png and b.png: one entry per distinct URL, in order of first occurrence, and none for the
    // 5000-character value.
    ASSERT_EQ(count, 2);
    auto* a = static_cast<MsgImageRefO*>(refs->first->item);
    auto* b = static_cast<MsgImageRefO*>(refs->first->next->item);
    EXPECT_STREQ(a->url, "a.png");
    EXPECT_STREQ(b->url, "b.png");
    ASSERT_EQ(a->offsets->count, 2);
    // An offset points at the opening quote of the value, not at the URL, so 7 characters are
    // compared: the 5 of a.png and both quotes.
    for (ListNodeO* node = a->offsets->first; node != nullptr; node = node->next)
        EXPECT_EQ(doc.compare(size_t(static_cast<ObjIntegerO*>(node->item)->value), 7, "\"a.png\""), 0);
    // a and b are borrowed from the list, so they are not released separately and must not be used
    // after this.
    ObjRelease(&refs);
    EXPECT_TRUE(hvtest::TracedContaining("left out"));
}

TEST_F(MailHtml, HtmlTestAndPlainText) {
    const struct {
        const char* text;
        int32_t html;
    } tests[] = {{"<html>x</html>", 1},
                 {"a <HtMl> b </hTmL>", 1},
                 {"</html><html>", 0},
                 {"<html> no end", 0},
                 {"plain", 0}};
    // Both tags are needed, the opening one ahead of the closing one; case is ignored and text in
    // front is allowed.
    for (const auto& t : tests)
        EXPECT_EQ(IsHTML(t.text), t.html) << t.text;
    // A cell, td or th, yields a tab before its text, and no tab follows the last one.
    EXPECT_EQ(plain("<table><tr><td>a</td><th>b</th></tr></table>"), "\ta\tb");
    // Line feeds directly after a tag vanish, so "more<br>\nnext" becomes "morenext", while the
    // one after "kept" stays. Entities are not decoded.
    EXPECT_EQ(plain("<STYLE>body {}</STYLE>\nkept\nline &amp; more<br>\nnext"), "kept\nline &amp; morenext");
}

} // namespace
