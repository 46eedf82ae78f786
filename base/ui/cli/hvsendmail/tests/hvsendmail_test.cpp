// hvsendmail against a real SMTP server (aiosmtpd on loopback, inside the machine's own network
// namespace): what arrives is judged by python's email package (every defect an error) and by
// munpack; the sender joins a running machine of its own home for its start-up and traces.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hvmachine.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

// Runs hvsendmail as a child process against a local SMTP peer and checks exit status, error text,
// trace, SMTP envelope and the message as received. A typical case writes mail.cfg with configure,
// starts the peer in some mode with startPeer, calls send, then reads what the peer left behind:
// notes for the SMTP dialogue, spool/1.env for the envelope and spool/1.eml for the message. The
// fixture's home directory and port tie these steps together, so configuration and peer must be in
// place before send. Restarting the peer wipes notes and spool, which is what separates one
// session from the next inside a test.
const std::string kTests = std::string(HV_SOURCE_DIR) + "/base/ui/cli/hvsendmail/tests";
// The length 16 has to be given because the literal holds zero bytes; built from the pointer
// alone, the string would stop after the first 8. With the filler the image is 516 bytes, compared
// byte for byte after unpacking.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(500, '\x05');
constexpr char kUser[] = "notify";
constexpr char kPassword[] = "s3cret-Pass";

// Fixture holding one running machine, one port and at most one peer process. The helpers work on
// files below the machine's home, so what a test reads belongs to the latest startPeer and the
// latest send.
class SendMail : public ::testing::Test {
protected:
    // The machine comes first because its home directory holds the spool and everything else. A
    // failed start is fatal here, so gtest skips the test body. The port is picked once, and
    // configure and startPeer both default to it, which keeps client and server in agreement.
    void SetUp() override {
        ASSERT_TRUE(machine_.Start()) << machine_.TraceText();
        port_ = hvtest::FreeTcpPort();
        mkdir(home().file("spool").c_str(), 0755);
    }
    // The peer is stopped before its log is read, so that its last output is in the file. On
    // failure the trace is cut down to lines with the " HVSENDMA:" marker, dropping whatever else
    // was written to the same trace files.
    void TearDown() override {
        stopPeer();
        if (HasFailure()) {
            std::string own;
            std::istringstream lines(trace());
            for (std::string line; std::getline(lines, line);)
                if (line.find(" HVSENDMA:") != std::string::npos)
                    own += line + "\n";
            fprintf(stderr, "hvsendmail trace:\n%s\npeer:\n%s\n", own.c_str(),
                    hvtest::ReadFile(home().file("peer.log")).c_str());
        }
    }
    const hvtest::TempHome& home() const { return machine_.home; }

    /* configure - mail.cfg [MailService] for the peer's port */
    void configure(bool authenticate, const std::string& password = kPassword, const std::string& port = "") {
        // The port is passed as text so that a value that is no number can be written too:
        // configure(false, kPassword, "smtp") gives "SMTP Port=smtp", while the empty default
        // gives port_. The file must be written before the send that is to use it.
        home().write("config/mail.cfg", std::string("[MailService]\nAddress=") + kUser +
                                            "@halvoren.test\nReal Name=Backup Server\nSMTP Host=127.0.0.1\n"
                                            "SMTP Port=" +
                                            (port.empty() ? std::to_string(port_) : port) +
                                            "\nAuthenticate=" + (authenticate ? "true" : "false") +
                                            "\nPassword=" + password + "\n");
    }
    /* startPeer - the SMTP server in a mode (see smtp_peer.py) on the port */
    void startPeer(const std::string& mode, int port = 0) {
        // The old peer has to be gone first, since it may hold the same port and still write to
        // the files removed next.
        stopPeer();
        // A LISTENING line left from an earlier peer would satisfy the wait below at once, and old
        // AUTH or MAIL notes would be counted for the new session.
        fs::remove(home().file("peer.notes"));
        // The helpers read message number 1 by name, so a message from an earlier session must not
        // remain in the spool.
        fs::remove_all(home().file("spool"));
        mkdir(home().file("spool").c_str(), 0755);
        peer_ =
            hvtest::StartProgram("/usr/bin/python3",
                                 {kTests + "/smtp_peer.py", std::to_string(port != 0 ? port : port_),
                                  home().file("peer.notes"), home().file("spool"), mode, kUser, kPassword},
                                 home().file("peer.log"));
        // Waits up to 30 seconds for the peer's own note that it listens; sending earlier could
        // fail to connect. The peer's log is printed when the note does not come.
        ASSERT_TRUE(hvtest::WaitFor([&] { return !noted("LISTENING").empty(); }, std::chrono::seconds(30)))
            << hvtest::ReadFile(home().file("peer.log"));
    }
    // May be called repeatedly: -1 marks that no peer runs, and the call then does nothing. The
    // guard matters, because kill with a pid of -1 signals every process the caller may signal.
    // Waiting for the exit frees the port for the next peer.
    void stopPeer() {
        if (peer_ > 0) {
            kill(peer_, SIGTERM);
            hvtest::WaitExit(peer_, std::chrono::seconds(20));
            peer_ = -1;
        }
    }
    // Gives whole lines and not just the remainder after the prefix, so callers compare with texts
    // such as "AUTH LOGIN notify ok" or take the size as the number of MAIL commands noted.
    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(home().file("peer.notes"), prefix);
    }
    /* send - one run of hvsendmail, its earlier trace files removed first */
    hvtest::RunResult send(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {}) {
        // Files anywhere in the home whose name begins with "hvsendmail" go first, so that trace
        // and traced speak of this run alone. Without this, a text traced by an earlier session
        // would satisfy a later check.
        for (const auto& entry : fs::recursive_directory_iterator(home().path()))
            if (entry.is_regular_file() && entry.path().filename().string().rfind("hvsendmail", 0) == 0)
                fs::remove(entry.path());
        // In env, a name with a leading '-' stands for a variable that is to be absent: the
        // notification test passes -HVEMAIL1 and expects the "unset" error.
        return hvtest::RunProgram(hvtest::BuiltProgram("hvsendmail"), args, env);
    }
    std::string trace() const { return hvtest::TraceTextIn(home().path(), "hvsendmail"); }
    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }
    /* judge - python's email package on the first message received: its lines */
    std::vector<std::string> judge() {
        // The judge writes decoded leaves to out/ under their part number; emptying it first keeps
        // a leaf of an earlier message from being read as one of this message.
        fs::remove_all(home().file("out"));
        mkdir(home().file("out").c_str(), 0755);
        auto result = hvtest::RunProgram(
            "/usr/bin/python3", {kTests + "/mimejudge.py", home().file("spool/1.eml"), home().file("out")});
        EXPECT_EQ(result.status, 0) << result.out << result.err << received();
        std::vector<std::string> lines;
        // Splits at line feeds; a tail without one is dropped. Header lines start with "H ". The
        // others describe one part each: number, depth in the tree, type, encoding, file name and
        // content id, with '-' where there is none.
        size_t start = 0;
        for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(result.out.substr(start, end - start));
        return lines;
    }
    // The message as the peer stored it, line ends included, for checks that the judge's unfolding
    // and decoding would hide.
    std::string received() { return hvtest::ReadFile(home().file("spool/1.eml")); }
    // The envelope as text: one FROM line, then the RCPT lines in the order given. It is checked
    // apart from the To header, as the two are separate in SMTP.
    std::string envelope() { return hvtest::ReadFile(home().file("spool/1.env")); }

    hvtest::Machine machine_;
    int port_ = 0;
    // Process id of the running peer, or -1 when there is none; startPeer sets it and stopPeer
    // resets it.
    int peer_ = -1;
};

/* header - the value of a top-level header among the judge's lines, or "(none)" */
std::string header(const std::vector<std::string>& lines, const std::string& name) {
    // The first match wins. The 4 added to the name's length covers "H " before it and ": " after
    // it: in "H Subject: T" the value starts at 7 + 4 = 11.
    for (const auto& line : lines)
        if (line.rfind("H " + name + ": ", 0) == 0)
            return line.substr(name.size() + 4);
    return "(none)";
}

// The complement of header: keeps the part lines in order, so that an index into the result equals
// the part's number in its line and in out/.
std::vector<std::string> partLines(const std::vector<std::string>& lines) {
    std::vector<std::string> parts;
    for (const auto& line : lines)
        if (line.rfind("H ", 0) != 0)
            parts.push_back(line);
    return parts;
}

TEST_F(SendMail, AnHtmlPageWithAnImageAndAnAttachmentArrivesWholeAfterLogin) {
    configure(true);
    startPeer("normal");
    home().write("mail/img/chart.png", kPng);
    home().write("mail/page.html",
                 "<html><body><h1>Nightly</h1>\n<img SRC=\"img/chart.png\"></body></html>\n");
    std::string data;
    // 31 is odd, so any 256 consecutive steps run through all byte values (0, 31, 62 and so on,
    // with i = 9 giving 279 - 256 = 23). The attachment therefore has zero bytes, line ends and
    // top-bit bytes that must survive the transfer.
    for (int i = 0; i < 5000; ++i)
        data += char((i * 31) & 0xff);
    home().write("mail/data.bin", data);
    // The blank after the comma belongs to the list's separator and not to the second address, as
    // the envelope check shows. The image is not named on the command line; it gets into the mail
    // through the page's reference.
    auto run = send({"-d", "a@x.test, b@x.test", "-s", "T", "-f", home().file("mail/page.html"), "-a",
                     home().file("mail/data.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(noted("AUTH"), std::vector<std::string>{"AUTH LOGIN notify ok"});
    EXPECT_EQ(envelope(), "FROM notify@halvoren.test\nRCPT a@x.test\nRCPT b@x.test\n");

    auto lines = judge();
    EXPECT_EQ(header(lines, "Subject"), "T");
    EXPECT_EQ(header(lines, "From"), "Backup Server <notify@halvoren.test>");
    EXPECT_EQ(header(lines, "To"), "a@x.test, b@x.test");
    auto parts = partLines(lines);
    // Fatal, because the lines below index parts 0 to 6.
    ASSERT_EQ(parts.size(), 7u) << ::testing::PrintToString(parts) << received();
    // The second number is the depth, so these lines spell out the nesting: mixed holds related
    // and data.bin, related holds alternative and the image, alternative holds the plain and the
    // HTML text.
    EXPECT_EQ(parts[0], "0 0 multipart/mixed - - -");
    EXPECT_EQ(parts[1], "1 1 multipart/related - - -");
    EXPECT_EQ(parts[2], "2 2 multipart/alternative - - -");
    EXPECT_EQ(parts[3], "3 3 text/plain 7bit - -");
    EXPECT_EQ(parts[4], "4 3 text/html quoted-printable - -");
    ASSERT_EQ(parts[5].rfind("5 2 image/png base64 chart.png <", 0), 0u) << parts[5];
    EXPECT_EQ(parts[6], "6 1 application/octet-stream base64 data.bin -");
    // The content id differs from run to run, so it is taken from the image's part line, without
    // its angle brackets, and then looked for in the decoded HTML. The attribute keeps its upper
    // case SRC; just the value is replaced.
    std::string cid = parts[5].substr(parts[5].rfind('<') + 1);
    cid.pop_back();
    EXPECT_NE(hvtest::ReadFile(home().file("out/4")).find("SRC=\"cid:" + cid + "\""), std::string::npos);

    /* munpack, a standard unpacker, gives both files back */
    mkdir(home().file("unpacked").c_str(), 0755);
    auto unpacked = hvtest::RunProgram("/usr/bin/munpack",
                                       {"-q", "-C", home().file("unpacked"), home().file("spool/1.eml")});
    EXPECT_EQ(unpacked.status, 0) << unpacked.out << unpacked.err;
    // cmp exits with 0 only when both files have the same bytes, so this also catches a lost or
    // added line end at the end of a part.
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp",
                                 {home().file("unpacked/chart.png"), home().file("mail/img/chart.png")})
                  .status,
              0);
    EXPECT_EQ(
        hvtest::RunProgram("/usr/bin/cmp", {home().file("unpacked/data.bin"), home().file("mail/data.bin")})
            .status,
        0);

    /* what authenticated is not in the trace */
    EXPECT_TRUE(traced("successful LOGIN authentication"));
    // LOGIN sends the password in base64, so the trace is searched for the plain and the encoded
    // form. The check before this one proves that a trace was found at all.
    EXPECT_FALSE(traced(kPassword));
    EXPECT_FALSE(traced("czAaztH8NNUyf7A=")); /* base64 of the password */
}

// Sessions share one machine and run in sequence. The table sets its own configuration for each
// row; the blocks after it build on the configuration left by the block before, so their order
// counts.
TEST_F(SendMail, SessionsAgainstTheServer) {
    // The lines end in bare line feeds, and two of them start with a dot, which SMTP treats
    // specially in message data.
    home().write("text/dots.txt", "first line\n.\n..two\nlast line\n");
    // 2000 octets is beyond the 1000 that SMTP allows for a text line, so the line cannot be sent
    // as it stands.
    home().write("text/long.txt", "short\n" + std::string(2000, 'L') + "\nend\n");
    const struct {
        const char* what;
        const char* mode;
        bool authenticate;
        const char* password;
        std::vector<std::string> args;
        int status;
        const char* trace;    /* a trace text the run must leave, or "" */
        const char* authNote; /* the peer's AUTH note, or "" for none */
    } sessions[] = {
        {"wrong password",
         "normal",
         true,
         "wrong",
         {"-d", "a@x.test"},
         1,
         "LOGIN authentication failed: 535",
         "AUTH LOGIN notify fail"},
        {"AUTH on the final EHLO line",
         "authlast",
         true,
         kPassword,
         {"-d", "a@x.test"},
         0,
         "successful LOGIN authentication",
         "AUTH LOGIN notify ok"},
        {"PLAIN only",
         "plainonly",
         true,
         kPassword,
         {"-d", "a@x.test"},
         0,
         "successful PLAIN authentication",
         "AUTH PLAIN notify ok"},
        {"CRAM-MD5 only",
         "crammd5",
         true,
         kPassword,
         {"-d", "a@x.test"},
         1,
         "server only offered unknown authentication types: CRAM-MD5",
         ""},
        {"final EHLO reply not 250",
         "badehlo",
         false,
         kPassword,
         {"-d", "a@x.test"},
         1,
         "service didn't say hello back",
         ""},
        {"authentication off",
         "normal",
         false,
         kPassword,
         {"-d", "a@x.test"},
         0,
         "authentication not enabled",
         ""},
    };
    {
        SCOPED_TRACE("the fixture serves a standard client");
        startPeer("normal");
        // Tries the peer with an independent client before hvsendmail is judged by it: a failure
        // here points at the fixture. No mail.cfg is needed, since swaks gets everything on its
        // command line.
        auto swaks = hvtest::RunProgram("/usr/bin/swaks",
                                        {"--server", "127.0.0.1:" + std::to_string(port_), "--to", "a@x.test",
                                         "--from", "s@x.test", "--auth", "LOGIN", "--auth-user", kUser,
                                         "--auth-password", kPassword, "--silent", "2"});
        EXPECT_EQ(swaks.status, 0) << swaks.out << swaks.err;
        EXPECT_EQ(noted("AUTH"), std::vector<std::string>{"AUTH LOGIN notify ok"});
        EXPECT_EQ(noted("MAIL").size(), 1u);
    }
    for (const auto& s : sessions) {
        SCOPED_TRACE(s.what);
        // The password goes into mail.cfg alone; the peer is started with kPassword regardless.
        // That is how the first row gets its refused login.
        configure(s.authenticate, s.password);
        startPeer(s.mode);
        auto run = send(s.args);
        EXPECT_EQ(run.status, s.status) << run.err;
        EXPECT_TRUE(traced(s.trace)) << trace();
        // An empty note means that no AUTH note may exist, not that an empty one is expected. For
        // CRAM-MD5 this shows that the sender gives up without an attempt.
        EXPECT_EQ(noted("AUTH"), std::string(s.authNote).empty() ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{s.authNote});
        // The failing rows must end before a mail transaction begins: no MAIL at all, and exactly
        // one in the rows that succeed.
        EXPECT_EQ(noted("MAIL").size(), s.status == 0 ? 1u : 0u);
    }

    // Authentication stays off for the blocks that follow, which are about the message and the
    // command line.
    configure(false);
    startPeer("normal");
    {
        SCOPED_TRACE("dot lines and bare line feeds");
        auto run = send({"-d", "a@x.test", "-s", "dots", "-f", home().file("text/dots.txt")});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string body = received();
        // A line with a lone dot would end the message data, so the sender has to double leading
        // dots and the server removes one again. "." and "..two" must thus arrive unchanged,
        // directly after the blank line that ends the headers.
        EXPECT_NE(body.find("\r\n\r\nfirst line\r\n.\r\n..two\r\nlast line\r\n"), std::string::npos) << body;
        // Both "first line" and "last line" end in e; with proper line ends an e is followed by a
        // carriage return, so "e\n" must not occur.
        EXPECT_EQ(body.find("e\n"), std::string::npos) << "a bare line feed arrived";
    }
    {
        SCOPED_TRACE("a 2000-octet line");
        startPeer("normal");
        auto run = send({"-d", "a@x.test", "-f", home().file("text/long.txt")});
        ASSERT_EQ(run.status, 0) << run.err;
        auto parts = partLines(judge());
        ASSERT_EQ(parts.size(), 1u);
        // The long line makes the text quoted-printable, whose soft breaks keep the transmitted
        // lines short.
        EXPECT_EQ(parts[0], "0 0 text/plain quoted-printable - -");
        std::string text = hvtest::ReadFile(home().file("out/0"));
        // After decoding, the 2000 letters are again one line. The comparison covers the beginning
        // only, leaving room for line ends added after the text.
        EXPECT_EQ(text.rfind("short\r\n" + std::string(2000, 'L') + "\r\nend\r\n", 0), 0u) << text;
    }
    {
        SCOPED_TRACE("two addresses and a name, a subject with a line end");
        startPeer("normal");
        // The name from -r does not appear in To when there are two addresses. In the subject,
        // carriage return and line feed become a blank each, giving the two blanks before "Bcc:";
        // kept as they are, they would start a header of their own.
        auto run = send({"-d", "a@x.test,b@x.test", "-r", "Ops Team", "-s", "T\r\nBcc: x@x.test"});
        ASSERT_EQ(run.status, 0) << run.err;
        auto lines = judge();
        EXPECT_EQ(header(lines, "To"), "a@x.test, b@x.test");
        EXPECT_EQ(header(lines, "Bcc"), "(none)");
        EXPECT_EQ(header(lines, "Subject"), "T  Bcc: x@x.test");
        EXPECT_EQ(envelope(), "FROM notify@halvoren.test\nRCPT a@x.test\nRCPT b@x.test\n");
        // The raw text is needed here: To is folded after the comma with a tab on the next line,
        // which the judge shows as a single blank.
        EXPECT_NE(received().find("To: a@x.test,\r\n\tb@x.test\r\n"), std::string::npos);
    }
    {
        SCOPED_TRACE("a To: list longer than 2025 bytes is whole");
        startPeer("normal");
        std::string list, wanted, rcpts;
        // 120 addresses have 10 x 17 + 90 x 18 + 20 x 19 = 2170 characters, and 119 commas bring
        // the argument to 2289, above the 2025 named in the trace text. The same loop builds the
        // expected header and envelope.
        for (int i = 0; i < 120; ++i) {
            std::string address = "recipient" + std::to_string(i) + "@x.test";
            list += (i ? "," : "") + address;
            wanted += (i ? ", " : "") + address;
            rcpts += "RCPT " + address + "\n";
        }
        auto run = send({"-d", list, "-s", "many"});
        ASSERT_EQ(run.status, 0) << run.err;
        auto lines = judge();
        EXPECT_EQ(header(lines, "To"), wanted);
        // The subject is checked too, to show that the long list did not disturb another header.
        EXPECT_EQ(header(lines, "Subject"), "many");
        EXPECT_EQ(envelope(), "FROM notify@halvoren.test\n" + rcpts);
    }
    {
        SCOPED_TRACE("refused command lines");
        startPeer("normal");
        // In order: a line end inside an address, -a without its value, no -d, an unknown option,
        // a blank inside an address, and a trailing comma that leaves an empty last address.
        const std::vector<std::vector<std::string>> refused = {
            {"-d", "a@x>\r\nRCPT TO:<b@x"}, {"-d", "a@x.test", "-a"}, {"-s", "no recipient"},
            {"-d", "a@x.test", "-q"},       {"-d", "a b@x.test"},     {"-d", "a@x.test,"},
        };
        for (const auto& args : refused) {
            auto run = send(args);
            EXPECT_EQ(run.status, 1) << args.back();
            EXPECT_NE(run.err.find("USAGE: "), std::string::npos) << run.err;
        }
        // One check after the loop is enough, since the notes add up over the six runs. The peer
        // was listening throughout, so their absence is the sender's doing.
        EXPECT_TRUE(noted("MAIL").empty());
        EXPECT_FALSE(fs::exists(home().file("spool/1.env")));
    }
    {
        SCOPED_TRACE("an attachment that cannot be read is named, and nothing is sent");
        startPeer("normal");
        auto missing = home().file("nonexistent");
        auto run = send({"-d", "a@x.test", "-a", missing});
        EXPECT_EQ(run.status, 1);
        // The message carries the path and the system's own error text, so the user can tell which
        // of several attachments failed and why.
        EXPECT_NE(run.err.find("Could not read attachment " + missing + ": No such file or directory"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(noted("MAIL").empty());
    }
    {
        SCOPED_TRACE("a port that is not a number is 25");
        configure(false, kPassword, "smtp");
        // The peer has to listen on 25 itself for the fallback to be seen as a delivery. Ports
        // below 1024 normally need a privilege to bind, which the network namespace has to grant.
        startPeer("normal", 25);
        auto run = send({"-d", "a@x.test", "-s", "port"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(traced("mail server is 127.0.0.1 on port 25"));
    }
    {
        SCOPED_TRACE("no server listening");
        stopPeer();
        // Puts port_ back into mail.cfg after the previous block's "smtp". With the peer stopped,
        // the connection to loopback finds no listener.
        configure(false);
        auto run = send({"-d", "a@x.test"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Failed to connect to server."), std::string::npos) << run.err;
    }
}

// With -n, recipient, name, subject and content come from HV... variables. An HTML event file is
// mailed as a page with its images, otherwise a fixed text is built from the event's values.
TEST_F(SendMail, NotificationModeMailsTheEventFromTheEnvironment) {
    configure(false);
    startPeer("normal");
    home().write("event/img/chart.png", kPng);
    home().write("event/report.html",
                 "<HTML><body><img src=\"img/chart.png\"><p>Job failed</p></body></HTML>");
    auto run = send({"-n"}, {{"HVEMAIL1", "ops@x.test"},
                             {"HVREALNAME", "Ops"},
                             {"HVEVENTNAME", "Job Failed\r\nBcc: x@x.test"},
                             {"HVEVENTCLASS", "Jobs"},
                             {"-HVEVENTMSG", ""},
                             {"HVEVENTFILE", home().file("event/report.html")}});
    ASSERT_EQ(run.status, 0) << run.err;
    auto lines = judge();
    // The event name gets the same treatment as -s: its carriage return and line feed turn into
    // two blanks, and no Bcc header arises.
    EXPECT_EQ(header(lines, "Subject"), "testhost: Job Failed  Bcc: x@x.test");
    EXPECT_EQ(header(lines, "To"), "Ops <ops@x.test>");
    auto parts = partLines(lines);
    // Five parts instead of the seven of the first test: without an attachment there is no
    // multipart/mixed around the related part, so the image is number 4 and the HTML number 3.
    ASSERT_EQ(parts.size(), 5u) << received();
    EXPECT_EQ(parts[0], "0 0 multipart/related - - -");
    EXPECT_EQ(parts[4].rfind("4 1 image/png base64 chart.png <", 0), 0u) << parts[4];
    EXPECT_NE(hvtest::ReadFile(home().file("out/3")).find("src=\"cid:"), std::string::npos);

    /* a plain event: the fixed text, with the message */
    startPeer("normal");
    // The peer was restarted just before, so received and envelope below refer to this second
    // message. Class and file are absent here, and HVREALNAME is not given.
    run = send({"-n"}, {{"HVEMAIL1", "ops@x.test,dev@x.test"},
                        {"HVEVENTNAME", "Disk Low"},
                        {"-HVEVENTCLASS", ""},
                        {"HVEVENTMSG", "Only 2% left"},
                        {"-HVEVENTFILE", ""}});
    ASSERT_EQ(run.status, 0) << run.err;
    // An absent class is printed as '(null)', and the percent sign in the message arrives as it
    // is. The bare text follows the headers directly, with CR LF line ends.
    EXPECT_NE(received().find("\r\n\r\nAutomatic Halvoren Event Notification:\r\nEvent name = 'Disk Low'\r\n"
                              "Event class = '(null)'\r\n\r\nOnly 2% left\r\n"),
              std::string::npos)
        << received();
    // A comma list in HVEMAIL1 is split like the one given to -d, one RCPT per address.
    EXPECT_EQ(envelope(), "FROM notify@halvoren.test\nRCPT ops@x.test\nRCPT dev@x.test\n");

    // The recipient is the one variable this test shows to be required: without it the run ends
    // with status 1 before mailing.
    run = send({"-n"}, {{"-HVEMAIL1", ""}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error, env HVEMAIL1 unset.\n"), std::string::npos) << run.err;
}

} // namespace
