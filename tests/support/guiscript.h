/*
 * NAME
 *      guiscript - the GUI script client: a scripted client of a server's services through
 *      the real GUI foreman and GUI proxy, or through the real command-line proxy
 *
 * SYNOPSIS
 *      hvtest::GuiScript script;                     the service, steps, notes
 *      int status = hvtest::RunGuiScript(script);    the body of an adopted child
 *      hvtest::GuiForeman foreman;                   a foreman of the test's own, whose lines
 *      foreman.Start(out); foreman.Use(&script);     the test reads
 *
 * DESCRIPTION
 *      Test tooling: a scripted client that drives the real programs between a GUI and a
 *      server's services, the GUI foreman (hvguiforeman) and the server's GUI proxy
 *      (hvguiproxy), or the server's command-line proxy (cmdrelay), in place of a user at a
 *      screen or a command-line tool. There is no renderer: screens are judged as the objects
 *      they are.
 *
 *      Joins the running machine (adopted) and takes the GUI's road to the service: with an
 *      account it first asks the foreman for the machine's auditor, completes the channel to
 *      the listener of the GUI proxy that the foreman names (its port and token) and logs on
 *      as the account over it (noted "logon <success>"); the proxy keeps that logon and gives
 *      it to every service it joins for this foreman, as the GUI's own logon does. It then asks
 *      the foreman for the service on the interface (its request carrying the script's object,
 *      when one is set, as the GUI's job monitor carries its status row) and completes that
 *      channel the same way; a script for the auditor itself plays on the logon's channel.
 *      The logon's channel is noted "auditor ID", the one the steps go on "channel ID". The
 *      foreman is the test's (a GuiForeman, given by Use) or, without one, one that the
 *      script client starts and ends itself, printing into NOTES.foreman-PID (PID the script
 *      client's); a road that fails copies the foreman's lines into the notes as "foreman:
 *      LINE". The machine's programs.cfg needs GuiProxyStanza().
 *
 *      With cli set it takes a command-line tool's road instead: a session of that type
 *      (eCliSession*) through the machine's command-line proxy, logged on as the account
 *      (CliInitSession); programs.cfg needs CliProxyStanza(). A session refused is noted
 *      "session TEXT".
 *
 *      It then plays its steps in order: a step may first wait for a line in the notes file
 *      (a cue from the test), sends its message on the channel with the body its maker builds
 *      from the last reply (or none), and collects the number of replies it asks for from the
 *      channel (replies of the step's interim types, such as progress reports, are kept but
 *      not counted; the step's seen callback, when set, is given each reply with the time
 *      since the send). Every reply is noted as "reply N TYPE" (N from 1) and, with a body,
 *      written serialised to <replies>/reply-N.obj; an OBJ_STRING body is also noted as
 *      "text N TEXT". It ends after the last step, closing its channels and waiting (up to
 *      its time) until their far ends have closed, before its own foreman goes; 0, or 10 and
 *      more for a failed step.
 *
 *      GuiScreenAnswer builds the PLUGIN_SCREEN_CALLBACK of a received screen: the values of
 *      the answer set in the screen's item tree, and the item of the pressed tag as the one
 *      pressed (its id in the second field, its user tag in the third).
 */
#ifndef HV_TESTS_GUISCRIPT_H
#define HV_TESTS_GUISCRIPT_H

#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hvmachine.h"

namespace hvtest {

struct GuiScriptStep {
    int32_t type;                          /* the message sent on the channel */
    std::function<void*(void* last)> body; /* a new object from the last reply's body, or null */
    int replies = 1;                       /* replies to collect after sending */
    std::string cue;                       /* a notes line to wait for before sending, or "" */
    /* Called in the script client for every reply the step collects: its type, its body (borrowed,
     * or null) and the milliseconds since the step's message went. */
    std::function<void(int32_t type, void* body, int64_t ms)> seen{};
    /* Types of interim replies (progress before the answer): recorded and seen, not counted. */
    std::vector<int32_t> interim{};
    GuiScriptStep(int32_t t, std::function<void*(void*)> b = nullptr, int r = 1, std::string c = "")
        : type(t), body(std::move(b)), replies(r), cue(std::move(c)) {}
};

struct GuiScript {
    std::string machine = "testhost";
    std::string service;
    std::string notes;
    std::string replies; /* directory of the serialised reply bodies */
    std::vector<GuiScriptStep> steps;
    int seconds = 60;
    std::string account;  /* the account to log on as; empty for no logon */
    std::string password; /* its password, plain; empty for none */
    /* The machine whose auditor the logon goes to (through that machine's GUI proxy); empty
     * for the machine. */
    std::string logonMachine;
    /* The interface of the service asked for: 1 browse, 5 the local GUI's hello, 9 progress. */
    int32_t interfaceType = 1;
    /* The object the request carries for the service (FmanRequestPluginO::object), or none. */
    std::function<void*()> object{};
    /* A command-line session of this type (eCliSession*) through the command-line proxy
     * instead of the GUI's road; 0 for the GUI's road. */
    int32_t cli = 0;
    /* The GUI foreman's process id (on foremanMachine, the machine when empty) and the file of
     * the lines it prints (GuiForeman::Use sets them); 0 for a foreman of the script's own. */
    int32_t foreman = 0;
    std::string foremanMachine;
    std::string foremanOut;
};

int RunGuiScript(const GuiScript& script);

/* GuiForeman - the real GUI foreman run by the test in the machine of $HVHOME, printing its
 * lines into the file Start is given; Use points a script at it and at the service. Stop (and the
 * destructor) ends it by its pid, and with it the GUI proxies it started. The machine's
 * programs.cfg needs GuiProxyStanza(). */
class GuiForeman {
public:
    GuiForeman() = default;
    ~GuiForeman() { Stop(); }
    GuiForeman(const GuiForeman&) = delete;
    GuiForeman& operator=(const GuiForeman&) = delete;
    /* Start - runs it and waits until it has joined; whether it did */
    bool Start(const std::string& out);
    void Stop();
    void Use(GuiScript* script, const std::string& service = "Auditor") const;
    int32_t Id() const { return id_; }
    const std::string& Out() const { return out_; }

private:
    std::string out_;
    std::string machine_;
    int32_t id_ = 0;
    int pid_ = -1;
};
/* GuiScriptFor - a script for the service of the test machine at home: notes into the file,
 * reply bodies kept under home, logged on as the account (no logon when it is empty) */
GuiScript GuiScriptFor(const std::string& service, const std::string& notes, const std::string& home,
                       const std::string& account, const std::string& password);
/* PlayGuiScript - the script played in a child process; its exit status, or what WaitExit
 * gives when it does not end within the seconds */
int PlayGuiScript(const GuiScript& script, int seconds = 120);
/* NotedOnce - what follows "LABEL: " on the one line of the notes file that starts so, or
 * "lines N" when N lines do */
std::string NotedOnce(const std::string& notes, const std::string& label);

/* What the user does on a screen: the item pressed (by user tag), edit box texts and check
 * box and radio button states by user tag, and the entries selected in list boxes by the
 * list's tag (the rows of a multi-column list by the text of their first column). */
struct GuiAnswer {
    int32_t pressed = 0;
    std::vector<std::pair<int32_t, std::string>> texts;
    std::vector<std::pair<int32_t, bool>> flags;
    std::vector<std::pair<int32_t, std::vector<std::string>>> selected;
    bool closed = false; /* the window closed without a button */
};

/* GuiScreenAnswer - a new PLUGIN_SCREEN_CALLBACK for the PLG_SCREEN given */
void* GuiScreenAnswer(void* screen, const GuiAnswer& answer);

/* GuiScreenAnswerTyped - GuiScreenAnswer, with the texts of combo boxes and the passwords
 * typed into password boxes by user tag; a password goes in the stored form under the key its
 * box carries, as the GUI sends it. */
void* GuiScreenAnswerTyped(void* screen, const GuiAnswer& answer,
                           const std::vector<std::pair<int32_t, std::string>>& combos,
                           const std::vector<std::pair<int32_t, std::string>>& passwords);

} // namespace hvtest

#endif
