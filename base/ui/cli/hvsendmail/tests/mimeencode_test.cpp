// The MIME builder and its encoders, judged by coreutils base64, python3 quopri and python3's
// email package (with every defect an error).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "coretest.h"
#include "hvtest.h"
#include "mimeencode.h"

namespace {

// Tests the encoders, the choice of an encoding, the tree of parts and the boundary generator,
// mostly against independent decoders. EncodeContent and MimeGuessEnc are called directly on byte
// strings; the message test builds parts, joins them, renders them and has the result parsed
// again. encode, render and judge turn the library's buffers into strings and free them. As in any
// use of these objects, parts are released by whoever created them, and the fixture warms up the
// object kinds before the base class counts.
const std::string kTests = std::string(HV_SOURCE_DIR) + "/base/ui/cli/hvsendmail/tests";

class Mime : public hvtest::CoreTest {
protected:
    /* The kinds' templates are made once per process, on first use: before the count. */
    void SetUp() override {
        // The context comes before the first object. A part and a message are then made and
        // released once, which leaves their kinds in place for the rest of the process.
        ASSERT_EQ(ContextInitialize(), 1);
        HVMimePartO* part = nullptr;
        ASSERT_EQ(MimeCreatePart(&part, "", 0, "multipart", "mixed", "n", MIME_ENC_7BIT), 1);
        HVMimeMsgO* msg = nullptr;
        ASSERT_EQ(MimeCreateMsg(&msg, part), 1);
        ObjRelease(&msg);
        ObjRelease(&part);
        // Called after the warm-up, so that what it created is not charged to the test.
        hvtest::CoreTest::SetUp();
    }
    /* encode - the content in the encoding, as the builder writes it */
    std::string encode(const std::string& content, int32_t encoding) {
        // Content goes in with its length, so zero bytes are data. A null result counts as empty
        // text, and the buffer is freed before returning.
        char* out = nullptr;
        EXPECT_EQ(EncodeContent(&out, content.data(), int32_t(content.size()), encoding), 1);
        std::string text = out != nullptr ? out : "";
        MemFree(&out);
        return text;
    }
    /* render - the message around the root as one string (the root's reference stays ours) */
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
    /* judge - python's email package on the text: its lines, the decoded leaves in out/ */
    std::vector<std::string> judge(const std::string& text) {
        home_.write("msg.eml", text);
        mkdir(home_.file("out").c_str(), 0755);
        auto result = hvtest::RunProgram(
            "/usr/bin/python3", {kTests + "/mimejudge.py", home_.file("msg.eml"), home_.file("out")});
        EXPECT_EQ(result.status, 0) << result.out << result.err << text;
        std::vector<std::string> lines;
        size_t start = 0;
        // Header lines are skipped and an unfinished last line is dropped; the rest is one line
        // per part in tree order.
        for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
            if (result.out.compare(start, 2, "H ") != 0)
                lines.push_back(result.out.substr(start, end - start));
        return lines;
    }
    hvtest::TempHome home_;
};

TEST_F(Mime, Base64MatchesTheRfcVectorsAndBreaksLinesAt72) {
    const std::vector<std::pair<std::string, std::string>> vectors = {{"", ""},
                                                                      {"f", "Zg=="},
                                                                      {"fo", "Zm8="},
                                                                      {"foo", "Zm9v"},
                                                                      {"foob", "Zm9vYg=="},
                                                                      {"fooba", "Zm9vYmE="},
                                                                      {"foobar", "Zm9vYmFy"}};
    for (const auto& [in, out] : vectors)
        EXPECT_EQ(encode(in, MIME_ENC_BASE64), out) << in;

    // 54 bytes are 18 groups of three and give 72 characters, exactly one full line. It gets its
    // CR LF even with nothing after it, hence 74; the short "abc" gets none.
    std::string line54(54, 'x');
    std::string encoded = encode(line54, MIME_ENC_BASE64);
    EXPECT_EQ(encoded.size(), 74u);
    EXPECT_EQ(encoded.substr(72), "\r\n");
    EXPECT_EQ(encode("abc", MIME_ENC_BASE64), "YWJj");

    /* every byte value, several lines: coreutils base64 gives the bytes back */
    std::string all;
    // Five rounds of 256 and the two extra bytes make 1282, which is 1 more than a multiple of 3.
    // The text therefore ends in a padded group as well as spanning several lines.
    for (int round = 0; round < 5; ++round)
        for (int b = 0; b < 256; ++b)
            all += char(b);
    all += "\x01\x02";
    encoded = encode(all, MIME_ENC_BASE64);
    home_.write("b64.txt", encoded);
    home_.write("raw.bin", all);
    // base64 -d skips line feeds but rejects carriage returns, so tr removes those first. The
    // status is that of cmp, the last command of the pipe.
    auto decoded = hvtest::RunProgram("/bin/sh", {"-c", "tr -d '\\r' < " + home_.file("b64.txt") +
                                                            " | base64 -d | cmp - " + home_.file("raw.bin")});
    EXPECT_EQ(decoded.status, 0) << decoded.out << decoded.err;
    // Visits full lines only: the 1282 bytes give 23 of them, and the last line of 56 characters
    // is left out by the bound. Searching from the start of the line also shows that no break
    // comes earlier than 72.
    for (size_t at = 0; at + 74 <= encoded.size(); at += 74)
        EXPECT_EQ(encoded.find("\r\n", at), at + 72);
}

TEST_F(Mime, QuotedPrintableDecodesToTheInputWithShortLinesAndNoTrailingBlanks) {
    // Each input aims at one rule: blanks and tabs before a line end or at the very end, the
    // equals sign itself, lines over the limit, a lone carriage return, bytes outside printable
    // ASCII, and long runs that need both breaks and escapes.
    const std::vector<std::string> inputs = {
        "a line ending in a space \nnext line\n",
        "tab at the end\t\nand a space before CR LF \r\nend",
        "equals = signs == and =3D",
        std::string(200, 'q'),
        "a bare\rcarriage return",
        "last byte is a space ",
        "top bit \xe9t\xe9 and \x7f and \x01",
        std::string(90, ' ') + "\n" + std::string(80, '=') + "\n",
    };
    for (const std::string& input : inputs) {
        std::string encoded = encode(input, MIME_ENC_QP);
        home_.write("qp.txt", encoded);
        home_.write("in.txt", input);
        /* encoded line ends are CR LF: both sides are compared with LF */
        auto result = hvtest::RunProgram(
            "/usr/bin/python3",
            {"-c",
             "import quopri,sys\n"
             "got = quopri.decodestring(open(sys.argv[1],'rb').read()).replace(b'\\r\\n', b'\\n')\n"
             "want = open(sys.argv[2],'rb').read().replace(b'\\r\\n', b'\\n')\n"
             "sys.exit(0 if got == want else print(repr(got), repr(want)) or 1)\n",
             home_.file("qp.txt"), home_.file("in.txt")});
        EXPECT_EQ(result.status, 0) << input << "\n" << encoded << result.out << result.err;
        size_t start = 0;
        // The remainder after the last CR LF is checked as a line too, which covers "last byte is
        // a space ". For it end is the full size, and start = end + 2 then ends the loop.
        for (size_t end; start < encoded.size(); start = end + 2) {
            end = encoded.find("\r\n", start);
            if (end == std::string::npos)
                end = encoded.size();
            std::string line = encoded.substr(start, end - start);
            // 76 characters is the limit quoted-printable sets for an encoded line, the soft
            // break's equals sign included.
            EXPECT_LE(line.size(), 76u) << line;
            if (!line.empty()) {
                EXPECT_TRUE(line.back() != ' ' && line.back() != '\t') << "trailing blank: " << line;
            }
        }
    }
    /* a 200-letter line is softly broken after 73 characters of each encoded line */
    std::string encoded = encode(std::string(200, 'q'), MIME_ENC_QP);
    // 200 = 73 + 73 + 54. With its equals sign a broken line has 74 characters, and the remainder
    // gets no break.
    EXPECT_EQ(encoded,
              std::string(73, 'q') + "=\r\n" + std::string(73, 'q') + "=\r\n" + std::string(54, 'q'));
    // A blank in front of a line end may be stripped on the way, so it is written as =20. The bare
    // line feed itself becomes CR LF, whereas the lone carriage return below is data and is
    // escaped.
    EXPECT_EQ(encode("end \nx", MIME_ENC_QP), "end=20\r\nx");
    EXPECT_EQ(encode("a\rb", MIME_ENC_QP), "a=0Db");
}

TEST_F(Mime, TheGuessFollowsZerosTopBitsLineLengthsAndBareLineFeeds) {
    std::string hundred(100, 'a');
    for (int i = 0; i < 10; ++i)
        hundred[size_t(i) * 10] = char(0xe9);
    std::string hundredLf = hundred;
    hundredLf[50] = '\n';
    // Copied before hundred gets its line end, so this one stays a single line of 100 bytes. Index
    // 5 is not a multiple of 10, so the byte adds to the ten set by the loop.
    std::string eleven = hundred;
    eleven[5] = char(0xe9);
    // The line end at 40 and 41 splits the text into lines of 40 and 58 bytes, both short enough
    // to need no soft break.
    hundred[40] = '\r';
    hundred[41] = '\n';
    const struct {
        std::string content;
        int32_t encoding;
    } cases[] = {
        {"short line\r\nanother\r\n", MIME_ENC_7BIT},
        {"short line\nanother\r\n", MIME_ENC_QP},
        {std::string("nul\0byte\r\n", 10), MIME_ENC_BASE64},
        {hundred, MIME_ENC_8BIT},  /* 10 of 100 is not more than a tenth; lines short */
        {hundredLf, MIME_ENC_QP},  /* the same with a bare line feed */
        {eleven, MIME_ENC_BASE64}, /* 11 of 100 */
        {std::string(76, 'x') + "\r\n", MIME_ENC_QP},
        {std::string(74, 'x') + "\r\n", MIME_ENC_7BIT},     /* the carriage return counts */
        {"first\r\n" + std::string(200, 'x'), MIME_ENC_QP}, /* a long last line counts too */
        {"", MIME_ENC_7BIT},
    };
    // Two rows fix the length limit: 74 letters and the carriage return make 75 and pass as 7bit,
    // 76 letters make 77 and do not. The size is passed explicitly, as the row with a zero byte
    // needs.
    for (const auto& c : cases)
        EXPECT_EQ(MimeGuessEnc(c.content.data(), int32_t(c.content.size())), c.encoding) << c.content;
}

TEST_F(Mime, AMixedMessageParsesWithoutDefectsAndGivesItsPartsBack) {
    // Contains what a mail text can stumble over: bare line feeds, a line with a lone dot and one
    // beyond the length limit. The guess must come out as quoted-printable.
    std::string text = "Hello\nA line . and\n.\na long one " + std::string(120, 'z') + "\n";
    std::string binary;
    // 7 is odd, so the bytes run through all 256 values over and over; the zeros among them make
    // the guess base64 in spite of the name report.txt.
    for (int i = 0; i < 3000; ++i)
        binary += char((i * 7) & 0xff);
    HVMimePartO* mixed = nullptr;
    HVMimePartO* body = nullptr;
    HVMimePartO* file = nullptr;
    // 34 is the length of the preamble, the text shown by readers that do not know MIME. It is no
    // part of its own and does not turn up among the judge's lines.
    ASSERT_EQ(MimeCreatePart(&mixed, "Multi-part message in MIME format.", 34, "multipart", "mixed", nullptr,
                             MIME_ENC_7BIT),
              1);
    ASSERT_EQ(
        MimeCreatePart(&body, text.data(), int32_t(text.size()), "text", "plain", nullptr, MIME_ENC_GUESS),
        1);
    ASSERT_EQ(MimeCreatePart(&file, binary.data(), int32_t(binary.size()), "application", "octet-stream",
                             "report.txt", MIME_ENC_GUESS),
              1);
    ASSERT_EQ(MimePartAddAtt(file, "Content-Disposition", "attachment;\r\n filename=\"report.txt\""), 1);
    // A refused append returns 0 and leaves file usable, since the next line appends the same part
    // to mixed.
    EXPECT_EQ(MimeAppendPart(body, file, 0), 0); /* not multipart */
    ASSERT_EQ(MimeAppendPart(mixed, file, 0), 1);
    // The last argument 1 inserts at the front, so body becomes part 1 although file was appended
    // first.
    ASSERT_EQ(MimeAppendPart(mixed, body, 1), 1); /* in front */
    std::string rendered = render(mixed);
    // Appending did not take over the test's references, so all three parts are released here,
    // after rendering.
    ObjRelease(&body);
    ObjRelease(&file);
    ObjRelease(&mixed);

    // The comparison stops after the fixed start of the boundary, as the rest is new for each one.
    EXPECT_EQ(rendered.rfind("MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"---=_", 0),
              0u)
        << rendered;
    /* the named part: Content-Transfer-Encoding before its folded Content-Type */
    EXPECT_NE(rendered.find("Content-Disposition: attachment;\r\n filename=\"report.txt\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n"
                            "Content-Type: application/octet-stream;\r\n\tname=\"report.txt\"\r\n\r\n"),
              std::string::npos)
        << rendered;
    auto parts = judge(rendered);
    ASSERT_EQ(parts.size(), 3u) << rendered;
    EXPECT_EQ(parts[0], "0 0 multipart/mixed - - -");
    EXPECT_EQ(parts[1], "1 1 text/plain quoted-printable - -");
    EXPECT_EQ(parts[2], "2 1 application/octet-stream base64 report.txt -");
    std::string crlfText = "Hello\r\nA line . and\r\n.\r\na long one " + std::string(120, 'z') + "\r\n";
    // Bare line feeds arrive as CR LF because the text was encoded as text. The base64 part below
    // must match exactly, with no line end changed.
    EXPECT_EQ(hvtest::ReadFile(home_.file("out/1")), crlfText);
    EXPECT_EQ(hvtest::ReadFile(home_.file("out/2")), binary);
}

TEST_F(Mime, BoundariesAreFreshAndOfTheSafeAlphabet) {
    // One byte more than the boundary's length, for the terminating zero.
    char first[MIME_BOUNDARY_LENGTH + 1], second[MIME_BOUNDARY_LENGTH + 1];
    ASSERT_EQ(MimeNewBoundary(first, sizeof first), 1);
    ASSERT_EQ(MimeNewBoundary(second, sizeof second), 1);
    EXPECT_STRNE(first, second);
    for (const char* b : {first, second}) {
        std::string s = b;
        // 45 characters are the 5 of the fixed start and 40 that vary. "=_" cannot occur in
        // quoted-printable or base64 text, so encoded content cannot look like a boundary line.
        ASSERT_EQ(s.size(), 45u);
        EXPECT_EQ(s.substr(0, 5), "---=_");
        // The search begins at 5, behind the fixed start, whose '-', '=' and '_' are not in the
        // alphabet.
        EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+", 5),
                  std::string::npos)
            << s;
    }
    // A buffer of 45 has no room for the terminating zero and is refused; 46 is the smallest that
    // fits.
    EXPECT_EQ(MimeNewBoundary(first, 45), 0);
    char* out = nullptr;
    // An encoding number that EncodeContent does not know gives 0 and not a silent copy of the
    // input.
    EXPECT_EQ(EncodeContent(&out, "x", 1, 6), 0);
    // The null here is the place for the result; a null root alone is allowed.
    EXPECT_EQ(MimeCreateMsg(nullptr, nullptr), 0);
}

} // namespace
