// hvsvdl started by the process manager of a test machine, under sgsim's shim, for the headless
// GUI script client: the settings screen, a recalculation, 10000 media refused, the confirmation
// screen with a wrong password and a lower-case phrase refused, the right ones formatting the
// chosen disk (judged by the struct walker), and a second dialogue cancelled on the
// confirmation screen that formats nothing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/security.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plgscreen.h"
#include "guiscript.h"
#include "svdlcreate.h"
#include "svdltest.h"

namespace {

using namespace std::chrono_literals;

constexpr long long kMiB = 1 << 20;

// Builds the message body that opens a dialogue. The script runs it twice, once for each disk.
void* createAction(void*) {
    PluginDoActionO* action = nullptr;
    ObjCreate(&action, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
              MemGetDefaultPoolId());
    action->action = SVDL_CREATE_LIBRARY;
    return action;
}

/* The last full screen received: updates and error texts leave it in place. */
void* gScreen = nullptr;

// Picks the screen to answer. A refusal comes back as something other than a full display, so the
// next answer is filled into the last display kept here. The result is borrowed: the reference
// belongs to gScreen, and callers must not release it.
void* screenOf(void* last) {
    auto* screen = static_cast<PlgScreenO*>(last);
    if (ObjCheckType(screen, PLG_SCREEN_MAGIC) && screen->kind == PLG_SCREEN_DISPLAY) {
        // The old screen's reference is dropped before the pointer is overwritten, and the new one
        // gets a reference of its own, because it must outlive the reply that carried it.
        ObjRelease(&gScreen);
        gScreen = screen;
        ObjIncRefCount(gScreen);
    }
    return gScreen;
}

// Returns a closure that captures its arguments by value, since it runs only when the script
// reaches its step, long after the temporary strings are gone. The media count is text, as typed
// into the field, so the same helper can send both "10" and "10000".
std::function<void*(void*)> settings(const std::string& device, const std::string& media, int32_t pressed) {
    return [=](void* last) {
        hvtest::GuiAnswer answer;
        answer.pressed = pressed;
        answer.texts = {{SVDL_TAG_PREFIX, "TSTABCD"},
                        {SVDL_TAG_DRIVES, "2"},
                        {SVDL_TAG_MEDIA, media},
                        {SVDL_TAG_MEDIA_MB, "16"}};
        return hvtest::GuiScreenAnswerTyped(screenOf(last), answer, {{SVDL_TAG_DEVICE, device}}, {});
    };
}

// The phrase travels with the ordinary texts, while the password goes in a separate argument, so
// each can be wrong on its own.
std::function<void*(void*)> confirm(const std::string& phrase, const std::string& password, int32_t pressed) {
    return [=](void* last) {
        hvtest::GuiAnswer answer;
        answer.pressed = pressed;
        answer.texts = {{SVDL_TAG_PHRASE, phrase}};
        return hvtest::GuiScreenAnswerTyped(screenOf(last), answer, {}, {{SVDL_TAG_PASSWORD, password}});
    };
}

TEST(SvdlGui, CreationThroughTheScreensFormatsOnlyWhenConfirmed) {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("SVDL Plugin", "bin/hvsvdl-shim.sh") + hvtest::GuiProxyStanza();
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    const std::string home = machine.home.path();
    // Declared after the machine and therefore destroyed before it. On the first disk 10 media of
    // 16 MiB need 160 MiB of 256, while 10000 cannot fit. On the second, 2 media need 32 MiB of
    // 64, so size is no reason for it to stay unformatted.
    svdltest::Rig rig({256 * kMiB, 64 * kMiB});
    ASSERT_TRUE(rig.ok());
    // Set again once the rig exists, so that this process and its children use the machine's home
    // and not the rig's.
    setenv("HVHOME", home.c_str(), 1);
    /* The plug-in under the shim, its standard error kept for the failure messages. */
    ASSERT_TRUE(rig.sim().WriteWrapper(home + "/bin/hvsvdl-inner.sh", hvtest::BuiltProgram("hvsvdl")));
    // The outer script replaces itself with the inner wrapper, passes the arguments on unchanged
    // and appends standard error to a file.
    hvtest::WriteFile(home + "/bin/hvsvdl-shim.sh", "#!/bin/sh\nexec \"" + home +
                                                        "/bin/hvsvdl-inner.sh\" \"$@\" 2>>\"" + home +
                                                        "/hvsvdl.err\"\n");
    ASSERT_EQ(chmod((home + "/bin/hvsvdl-shim.sh").c_str(), 0755), 0);
    /* The smallest tables, so that the walker's layout check applies; the master password. */
    machine.home.write("config/svdl.cfg", "[SVDLCreate]\nLibHeaderKB=0\nDriveTableKB=0\nMediaTableKB=0\n");
    char* stored = nullptr;
    ASSERT_EQ(SecurityEncryptPassword(&stored, "Kettle 42", "Kettle 42"), 1);
    std::string value;
    // Puts a '!' before each '!' or ',' of the encrypted password, the escaped form for the
    // configuration file: a stored "a,b!" would be written as "a!,b!!".
    for (const char* p = stored; *p != '\0'; ++p)
        value += (*p == '!' || *p == ',') ? std::string("!") + *p : std::string(1, *p);
    MemFree(&stored);
    const std::string security = home + "/config/security.cfg";
    // The section is added after the file's existing text, which must survive, and before Start,
    // so that the programs find the password when they come up.
    hvtest::WriteFile(security, hvtest::ReadFile(security) + "\n[Passwords]\nMaster=" + value + "\n");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();

    const std::string raw1 = svdltest::RawDevice(1), raw2 = svdltest::RawDevice(2);
    hvtest::GuiScript script;
    script.service = "SVDL Plugin";
    script.notes = home + "/gui.notes";
    script.replies = home + "/replies";
    mkdir(script.replies.c_str(), 0755);
    hvtest::WriteFile(script.notes, "");
    script.seconds = 60;
    // A third field of 2 means the step draws two replies. Eleven steps, three of them with 2,
    // give the 14 replies checked below. The wrong password is the right one less its last
    // character, so a comparison that accepted a mere prefix would show up here.
    script.steps = {
        {PLUGIN_DO_ACTION_MSG, createAction},
        {PLUGIN_SCREEN_CALLBACK_MSG, settings(raw1, "10", SVDL_TAG_CALCULATE)},
        {PLUGIN_SCREEN_CALLBACK_MSG, settings(raw1, "10000", SVDL_TAG_OK)},
        {PLUGIN_SCREEN_CALLBACK_MSG, settings(raw1, "10", SVDL_TAG_OK), 2},
        {PLUGIN_SCREEN_CALLBACK_MSG, confirm(SVDL_CONFIRM_PHRASE, "Kettle 4", SVDL_TAG_FORMAT)},
        {PLUGIN_SCREEN_CALLBACK_MSG, confirm("hqssuu hybt", "Kettle 42", SVDL_TAG_FORMAT)},
        {PLUGIN_SCREEN_CALLBACK_MSG, confirm(SVDL_CONFIRM_PHRASE, "Kettle 42", SVDL_TAG_FORMAT), 2},
        /* A second dialogue on the other disk, cancelled on the confirmation screen. */
        {PLUGIN_DO_ACTION_MSG, createAction},
        {PLUGIN_SCREEN_CALLBACK_MSG, settings(raw2, "2", SVDL_TAG_DEVICE)},
        {PLUGIN_SCREEN_CALLBACK_MSG, settings(raw2, "2", SVDL_TAG_OK), 2},
        {PLUGIN_SCREEN_CALLBACK_MSG, confirm(SVDL_CONFIRM_PHRASE, "Kettle 42", SVDL_TAG_CANCEL)},
    };
    // The client runs in a child process with its own copy of the script, and gScreen is filled
    // there. Only the exit status and the files under home come back to the test.
    int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
    ASSERT_EQ(hvtest::WaitExit(pid, 120s), 0)
        << hvtest::ReadFile(script.notes) << hvtest::ReadFile(home + "/hvsvdl.err");
    // Replies 4 and 5 answer the accepted settings, 6 and 7 the two refused confirmations, 8 and 9
    // the accepted one. Replies 10 to 14 belong to the second dialogue.
    EXPECT_EQ(hvtest::LinesStartingWith(script.notes, "reply "),
              (std::vector<std::string>{"reply 1 1707", "reply 2 1708", "reply 3 1726", "reply 4 1710",
                                        "reply 5 1707", "reply 6 1726", "reply 7 1726", "reply 8 1710",
                                        "reply 9 1715", "reply 10 1707", "reply 11 1708", "reply 12 1710",
                                        "reply 13 1707", "reply 14 1709"}))
        << hvtest::ReadFile(script.notes) << hvtest::TraceTextIn(home, "hvsvdl");
    // Only the three refusals and the success carry text; the cancelled dialogue adds none.
    EXPECT_EQ(hvtest::LinesStartingWith(script.notes, "text "),
              (std::vector<std::string>{"text 3 Invalid creation parameters", "text 6 Password Required",
                                        "text 7 Confirmation Phrase Required", "text 9 Library created"}));
    // The arguments repeat what the settings screen sent: 2 drives, 10 media, 16 MiB each in
    // bytes, and the prefix.
    hvtest::RunResult w =
        svdltest::Walk(rig.loop(0), {"check", "2", "10", std::to_string(16 * kMiB), "TSTABCD"});
    EXPECT_EQ(w.out, "OK R=10485760 B=512 H=512\n") << w.err;
    // Asks for exactly the layout the second dialogue had entered, so the check would pass if
    // cancelling had still formatted the disk.
    hvtest::RunResult other =
        svdltest::Walk(rig.loop(1), {"check", "2", "2", std::to_string(16 * kMiB), "TSTABCD"});
    EXPECT_NE(other.status, 0) << other.out; // cancelled: nothing on it
    const std::string trace = hvtest::TraceTextIn(home, "hvsvdl");
    // Finding the action first shows that the trace has content, without which the next check
    // would prove nothing. "Kettle" begins both the right and the wrong password, so one search
    // covers both.
    EXPECT_NE(trace.find("Action = SVDL_CREATE_LIBRARY"), std::string::npos);
    EXPECT_EQ(trace.find("Kettle"), std::string::npos); // the clear password is never traced
}

} // namespace
