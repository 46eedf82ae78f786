/*
 * NAME
 *      repphdft - headers and footers of reports for the GUI
 *
 * DESCRIPTION
 *      Files are written through a ".new" file that is flushed and renamed over the old
 *      one, so a reader (a report job putting a header into its output) never sees half a
 *      text. A rename writes the new directory completely before the old one is removed.
 *      Every name that comes from the GUI names one directory entry: it is used only when
 *      it is a plain name.
 */
#include "repphdft.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/dirscan.h"
#include "core/file.h"
#include "core/filewrap.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "reppbrowse.h"
#include "reppshared.h"
#include "reports/reputil.h"

// Stores report headers and footers as directories holding a "content" file and optionally an
// "images" directory, and lets the GUI list, edit, clone, delete and create them and add images. A
// listing compares the counter the GUI holds with the one on disk and sends a tree when they
// differ, so saves and deletes raise the counter after changing the directories. Editing takes two
// steps: an action or request sends a screen and registers a callback with its own message as
// cookie, and the callback saves and answers that first message. The three screen callbacks share
// one save routine, whose result of 1 means the handler can go and 0 that the screen stays open.
HV_TRACE_MODULE("REPPHDFT")

namespace {

// The counter file sits beside the header or footer directories of its kind, so a directory scan
// meets it too and passes over it because it is not a directory.
constexpr char kCookie[] = "cookie.bin";
// These user tags tie the screen to its callback: the first two are compared with the callback's
// value to see which button was pressed, the last two fetch the typed text and name. The screen
// builder and the save routine must agree on them.
enum { kOk = 1, kCancel = 2, kText = 16, kName = 17 };

const char* text(const char* fallback, int32_t id) {
    return LocaleGetStaticString(fallback, id);
}

// A failed lookup and a null result both become "", which callers test as "no reports directory"
// before they touch the disk.
std::string reportsDir() {
    hv::PoolString dir;
    return RepGetReportsDir(dir.out()) == 1 && dir.p != nullptr ? dir.p : "";
}

/* RepPHeadFootItemPath - headers, footers, jobheaders or jobfooters of the reports directory, and below
 * it the named header or footer and further components; "" when there is no reports directory */
/* A qualifier's kind is 1 for a report job's headers and footers and 2 for a component's (an
   older sender's 0 is a component's too); only 1 names the job directories. */
std::string RepPHeadFootItemPath(int32_t job, int32_t header, const char* name = nullptr,
                                 std::initializer_list<const char*> components = {}) {
    // For example, job 1, header 1, name "A" and component "content" give
    // "<reports>/jobheaders/A/content", while job 0 or 2 with header 0 and no name gives
    // "<reports>/footers". The name is joined as it is, so a caller must have checked it with
    // plainName first.
    const std::string reports = reportsDir();
    if (reports.empty())
        return "";
    std::string path = reports + "/" + (job == 1 ? "job" : "") + (header ? "headers" : "footers");
    if (name != nullptr)
        path += std::string("/") + name;
    for (const char* component : components)
        path += std::string("/") + component;
    return path;
}

bool plainName(const char* name) {
    return RepPIsHeadFootName(name) == 1;
}

// Tells whether a name is one of the two built-in components of the given kind. The listing gives
// such a node status 2, which later makes the editor lock its name box.
bool isDefaultComponent(const char* name, int32_t job) {
    struct Default {
        const char* name;
        int32_t id;
    };
    const Default perReport[] = {{"HTMLDefault", 2937}, {"TextDefault", 2938}};
    const Default jobs[] = {{"HTMLJobDefault", 2935}, {"TextJobDefault", 2936}};
    // Either the fixed name or its localized text matches, without regard to case, so
    // "htmldefault" counts for job 0 or 2 but not for job 1, whose table holds the "JobDefault"
    // names.
    for (const Default& d : job == 1 ? jobs : perReport)
        if (StrCompareNoCase(name, d.name) == 0 || StrCompareNoCase(name, text(d.name, d.id)) == 0)
            return true;
    return false;
}

// "Default" is the name of the root node in the listing, so a stored item of that name could not
// be told apart from it. The localized word is refused as well as the English one.
bool isReserved(const char* name) {
    return StrCompareNoCase(name, "Default") == 0 || StrCompareNoCase(name, text("Default", 2915)) == 0;
}

/* syncDir - flushes a directory so that a rename in it lasts */
void syncDir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

/* writeSafely - the bytes as the whole new file: ".new", flushed, renamed over it */
bool writeSafely(const std::string& path, const void* data, size_t size) {
    // The temporary file lies in the same directory as the target, because rename can replace a
    // file in one step only within one file system.
    const std::string fresh = path + ".new";
    // A ".new" file left by an interrupted write would make the O_EXCL open below fail each time,
    // so it is removed first. O_EXCL and O_NOFOLLOW then guarantee that the bytes go into a newly
    // made file and not through a link.
    unlink(fresh.c_str());
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* at = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped: of 10
    // bytes with 4 taken, the next call gets the remaining 6. With size 0 the loop is skipped and
    // the result is an empty file.
    while (ok && left > 0) {
        ssize_t n = write(fd, at, left);
        ok = n > 0;
        if (ok) {
            at += n;
            left -= size_t(n);
        }
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // pointing at a file whose contents were never stored.
    ok = ok && fsync(fd) == 0;
    close(fd);
    // On failure the old file is still in place and only the temporary one is removed.
    if (!ok || rename(fresh.c_str(), path.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    // The rename is an entry in the parent directory, so that is what gets flushed: for
    // "/r/headers/A/content" it is "/r/headers/A". A path without a slash means the current
    // directory.
    const size_t slash = path.rfind('/');
    syncDir(slash == std::string::npos ? "." : path.substr(0, slash));
    return true;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a directory does not count as one,
    // neither in the listing nor before a delete.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* hasContent - a "content" file that holds more than nothing */
bool hasContent(const std::string& dir) {
    struct stat st {};
    // A save writes the text with its terminating zero byte, so even an empty text leaves a file
    // of 1 byte and the item stays in the list. A file of 0 bytes counts as having no content.
    return lstat((dir + "/content").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Builds one node of the listing. The status is 0 for the root, 2 for a built-in component and 3
// for others; openEditor reads it back from the node the GUI returns.
GuiTreeDataO* newNode(int32_t type, const char* name, int32_t status, bool inSelection, bool ticked) {
    GuiTreeDataO* node = nullptr;
    if (ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()) != 1)
        return nullptr;
    node->view.value = type;
    node->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    node->server = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    node->integer = status;
    node->flag1 = inSelection ? 1 : 0;
    node->flag2 = ticked ? 1 : 0;
    node->excluded = 1;
    return node;
}

// Gives null when the action is missing or its argument is of another type. Listing and deleting
// then fall back to job 0, the component directories, while the editor refuses to open.
ReppHeaderFooterQualifierO* qualifierOf(ReppDoActionO* action) {
    return action != nullptr && ObjCheckType(action->argument, REPP_HEADER_FOOTER_QUALIFIER_MAGIC)
               ? static_cast<ReppHeaderFooterQualifierO*>(action->argument)
               : nullptr;
}

/* The listing's scan context (REPP_LIST_HEADERS_FOOTERS_CONTEXT). */
struct ListContext {
    TreeNodeO* root;
    int32_t type;
    int32_t job;
    std::string select;
};

int32_t RepPListHeadFootCB(const char* directory, const char* name, void* cookie) {
    auto* context = static_cast<ListContext*>(cookie);
    const std::string path = std::string(directory) + "/" + name;
    // The kind directory also holds plain files such as the counter, so entries that are not
    // directories are expected and skipped. Skipping still returns 1, the same result as for an
    // added node.
    if (!isDirectory(path)) {
        ModuleTrace(1, 0, TRACE_VERBOSE, "Skip non-directory header/footer item ('%s')", name);
        return 1;
    }
    // A save makes the directory before it writes the content, so a directory can exist for a
    // moment without its text; it is left out of the list until the text is there.
    if (!hasContent(path)) {
        ModuleTrace(2, 0, TRACE_VERBOSE, "Skip header/footer dir with no content file ('%s')", name);
        return 1;
    }
    const bool builtIn = isDefaultComponent(name, context->job);
    ModuleTrace(3, 0, TRACE_VERBOSE,
                builtIn ? "Add default component '%s'" : "Add header/footer component '%s'", name);
    GuiTreeDataO* node =
        newNode(context->type, name, builtIn ? 2 : 3, !builtIn,
                !context->select.empty() && StrCompareNoCase(context->select.c_str(), name) == 0);
    if (node != nullptr)
        TreePushItem(reinterpret_cast<void**>(&node), context->root, TREE_LAST_CHILD);
    return 1;
}

// The cookie is the target images directory as a std::string. Subdirectories are not copied, and a
// failed copy is only traced, so one bad image does not stop the save.
int32_t RepPCopyImageCB(const char* directory, const char* name, void* cookie) {
    const std::string source = std::string(directory) + "/" + name;
    const std::string target = *static_cast<std::string*>(cookie) + "/" + name;
    if (isDirectory(source))
        return 1;
    if (FileCopy(source.c_str(), target.c_str()) != 1)
        ModuleTrace(4, 0, TRACE_ALWAYS, "Warning - failed to copy image '%s' to '%s'", source.c_str(),
                    target.c_str());
    return 1;
}

void closeScreen(MsgMessageO* message) {
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
}

// The returned 0 is handed on as the save routine's result: the callback then leaves its handler
// registered, and the user can correct the input on the same screen and press OK again.
int32_t keepOpen(MsgMessageO* message, const std::string& error) {
    PlgSendErrorReplyKeepConnection(message, error.c_str());
    return 0;
}

// Sets several attachments of one screen item through a single position object. Each inner array
// holds the five arguments of one PlgSetPosition call; after the first failure the rest are
// skipped, but the position is released either way.
bool attach(PlgScreenO* screen, int32_t id, std::initializer_list<std::array<int32_t, 5>> sides) {
    PositionO* position = nullptr;
    if (PlgCreatePosition(&position, screen, id) != 1)
        return false;
    bool ok = true;
    for (const auto& s : sides)
        ok = ok && PlgSetPosition(position, s[0], s[1], s[2], s[3], s[4]) == 1;
    ObjRelease(&position);
    return ok;
}

/* An open editing screen's cookie is the message it answers (the wait loop holds a
 * reference); what it edits is read from that message again. */
struct Edited {
    int32_t header = 0, job = 0;
    std::string name;
};

Edited editedBy(MsgMessageO* message) {
    Edited out;
    // For an action, the kind comes from the type of the node and the name from its label. Action
    // 24 forces a footer whatever the node's type. A creation request carries both numbers itself
    // and leaves the name empty, as there is no earlier item.
    if (ReppDoActionO* action = RepPActionOf(message)) {
        out.header =
            action->action != 24 && action->node != nullptr && action->node->view.value == REPP_NODE_HEADER;
        ReppHeaderFooterQualifierO* qualifier = qualifierOf(action);
        out.job = qualifier != nullptr ? qualifier->job : 0;
        out.name = action->node != nullptr ? hv::orNull(action->node->view.text) : "";
    } else if (auto* request = static_cast<ReppNewHeaderFooterRequestO*>(message->body);
               ObjCheckType(request, REPP_NEW_HEADER_FOOTER_REQUEST_MAGIC)) {
        out.header = request->header;
        out.job = request->job;
    }
    return out;
}

/* RepPReadHeadFootContent - the "content" text of a header or footer; 1 when it was loaded */
int32_t RepPReadHeadFootContent(std::string& out, const char* name, int32_t job, int32_t header) {
    const std::string path = RepPHeadFootItemPath(job, header, name, {"content"});
    hv::PoolString content;
    if (path.empty() || LoadTextFile(content.out(), path.c_str()) != 1 || content.p == nullptr)
        return 0;
    out = content.p;
    return 1;
}

/* openEditor - the editing screen of the node's header or footer, for an edit or a clone */
void openEditor(MsgMessageO* message, int32_t header, bool clone) {
    ReppDoActionO* action = RepPActionOf(message);
    ReppHeaderFooterQualifierO* qualifier = qualifierOf(action);
    const char* failed =
        clone ? text("Failed to clone header/footer", 2909) : text("Failed to edit header/footer", 2907);
    // A refusal sends two things: the error text for the user and a tree update with action 0, so
    // the GUI's pending action is still answered though nothing changed.
    auto fail = [&](const char* trace) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "%s", trace);
        PlgSendErrorReplyKeepConnection(message, failed);
        RepPSendTreeUpdate(message, 0, nullptr);
    };
    if (action == nullptr || action->node == nullptr)
        return fail(clone ? "Bad action object for clone header/footer"
                          : "Bad action object for edit header/footer");
    if (qualifier == nullptr)
        return fail(clone ? "Bad header/footer qualifier for clone action"
                          : "Bad header/footer qualifier for edit action");
    const char* name = action->node->view.text;
    std::string content;
    // The order matters: the name comes from the GUI and is used in a path only after plainName
    // has accepted it. A clone needs the text as well, because it becomes the starting text of the
    // copy.
    if (!plainName(name) || RepPReadHeadFootContent(content, name, qualifier->job, header) != 1) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Failed to read current contents of header/footer file '%s'",
                    hv::orNull(name));
        return fail("Cannot edit a header/footer without its contents");
    }
    hv::ScopedObject<PlgScreenO> screen;
    // A built-in component, status 2, may have its text edited but not its name. A clone of it
    // starts with an empty name that the user must fill in, so there the name box stays usable.
    const bool changeable = clone || action->node->integer != 2;
    if (RepPBuildHeadFootScreen(screen.out(), content.c_str(), clone ? "" : name, header,
                                changeable ? 1 : 0) != 1)
        return fail("Failed to build the header/footer screen");
    MsgWaitHandlerT callback = clone ? RepPCloneHeaderFooterCallback : RepPEditHeaderFooterCallback;
    // The handler is registered before the screen goes out, so that no callback can arrive without
    // one. The action's message is the cookie from which the callback later works out what is
    // edited.
    MsgWaitAddHandler(PLUGIN_SCREEN_CALLBACK_MSG, callback, message);
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    ModuleTrace(12, 0, TRACE_NORMAL,
                clone ? "Sent edit header/footer plugin screen for cloning"
                      : "Sent edit header/footer plugin screen");
}

} // namespace

extern "C" {

/* RepPIsHeadFootSaveName - a name a header or footer may be saved under */
int32_t RepPIsHeadFootSaveName(const char* name) {
    // Stricter than the check for opening an item, which needs only a plain name. The screen's
    // save routine makes the same two tests separately so that it can give each its own message.
    return plainName(name) && !isReserved(name) ? 1 : 0;
}

/* RepPReadChangeCounter - the kind's counter, or 0 when it cannot be read */
int32_t RepPReadChangeCounter(uint32_t* value, const char* kind) {
    // Despite its name, the second parameter is the path of a kind directory, such as
    // "<reports>/headers", and not a word for the kind. The value is left untouched on failure.
    const std::string path = std::string(kind) + "/" + kCookie;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ModuleTrace(20, 0, TRACE_NORMAL, "Cannot open cookie file '%s'", path.c_str());
        return 0;
    }
    unsigned char bytes[4];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    close(fd);
    // The counter is four bytes, least significant first, so 05 00 00 00 reads as 5. A shorter
    // file counts as unreadable, which makes the next listing start the counter anew.
    if (n != ssize_t(sizeof bytes)) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Failed to read contents of cookie file '%s'", path.c_str());
        return 0;
    }
    *value = hv::GetLe32(bytes);
    return 1;
}

/* RepPWriteChangeCounter - the kind's counter rewritten */
int32_t RepPWriteChangeCounter(uint32_t value, const char* kind) {
    unsigned char bytes[4];
    hv::PutLe32(bytes, value);
    // Going through writeSafely means a reader sees the old four bytes or the new four, never a
    // mixture, although readers take no lock.
    return writeSafely(std::string(kind) + "/" + kCookie, bytes, sizeof bytes) ? 1 : 0;
}

/* RepPBumpChangeCounter - one more change of the kind, under the kind directory's lock */
int32_t RepPBumpChangeCounter(const char* kind) {
    PathLockO* lock = nullptr;
    // The lock spans both the read and the write. Without it two savers could both read 7 and both
    // write 8, losing one change; with it the second reads 8 and writes 9.
    if (PathLock(&lock, kind, FILE_LOCK_EXCLUSIVE) != 1) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Cannot lock header/footer dir '%s'", kind);
        return 0;
    }
    uint32_t value = 0;
    int32_t done = 0;
    // When no counter can be read, none is written here. The next listing finds it missing,
    // creates it and sends the full list, so the change is still seen.
    if (RepPReadChangeCounter(&value, kind) == 1)
        done = RepPWriteChangeCounter(value + 1, kind);
    PathUnLock(&lock);
    return done;
}

/* RepPBuildHeadFootScreen - the editing screen of a header or footer */
int32_t RepPBuildHeadFootScreen(PlgScreenO** out, const char* content, const char* name, int32_t header,
                                int32_t changeable) {
    hv::ScopedObject<PlgScreenO> screen;
    int32_t group = -1, nameBox = -1, textBox = -1, rowCol = -1, ok = -1, cancel = -1;
    PlgScreenO* s = nullptr;
    // The chain stops at the first failure, and its order is fixed by the ids: the group must
    // exist before the boxes placed in it, the name box before the text box attached to it, and
    // the group before the button row attached to that.
    bool built =
        PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY) == 1 && (s = screen.p) != nullptr &&
        PlgSetScreenTitle(s, header ? text("Edit header", 2929) : text("Edit footer", 2930)) == 1 &&
        PlgCreateGroupBox(s, &group, 0,
                          header ? text("Header name and text", 2931) : text("Footer name and text", 2932)) ==
            1 &&
        attach(s, group, {{2, 2, 100, 0, 7}, {1, 2, 0, 0, 7}, {3, 2, 0, 0, 7}}) &&
        PlgCreateEditBox(s, &nameBox, group, 100, 100, 1, name) == 1 &&
        PlgAddUserTag(s, nameBox, kName) == 1 && attach(s, nameBox, {{2, 2, 100, 0, 7}, {1, 2, 0, 0, 7}}) &&
        PlgCreateEditBox(s, &textBox, group, 20000, 100, 36, content) == 1 &&
        PlgAddUserTag(s, textBox, kText) == 1 &&
        attach(s, textBox, {{2, 2, 100, 0, 7}, {1, 2, 0, 0, 7}, {3, 3, 0, nameBox, 7}}) &&
        PlgCreateRowColMgr(s, &rowCol, 0, 2, 0) == 1 &&
        attach(s, rowCol, {{2, 2, 100, 0, 0}, {4, 2, 100, 0, 0}, {3, 3, 0, group, 16}}) &&
        PlgCreatePushButton(s, &ok, rowCol, text("  OK  ", 2933)) == 1 && PlgAddUserTag(s, ok, kOk) == 1 &&
        PlgAddAction(s, ok, 0, 5) == 1 &&
        PlgCreatePushButton(s, &cancel, rowCol, text("Cancel", 2934)) == 1 &&
        PlgAddUserTag(s, cancel, kCancel) == 1 && PlgAddAction(s, cancel, 0, 5) == 1;
    if (!built)
        return 0;
    // Only the name box is disabled; the text box stays open for changes. The caller's pointer is
    // set after this, so it is written only when the whole screen was built.
    if (!changeable)
        PlgDisableScreenItem(s, nameBox);
    *out = screen.take();
    return 1;
}

/* RepPListHeadersFooters - actions 19 and 20: the list, unless the GUI's is current */
void RepPListHeadersFooters(MsgMessageO* message, int32_t header) {
    ReppDoActionO* action = RepPActionOf(message);
    if (action == nullptr) {
        ModuleTrace(30, 0, TRACE_ALWAYS,
                    "Bad/NULL object attached to list header footers action. Sending NO_ACTION tree reply.");
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    ReppHeaderFooterQualifierO* qualifier = qualifierOf(action);
    const int32_t job = qualifier != nullptr ? qualifier->job : 0;
    // A GUI that has no list yet sends no counter, which counts as 0. That value also decides
    // below whether a node may be ticked.
    const int32_t held = ObjCheckType(action->counter, OBJ_INTEGER_MAGIC)
                             ? static_cast<ObjIntegerO*>(action->counter)->value
                             : 0;
    const std::string dir = RepPHeadFootItemPath(job, header);
    if (dir.empty()) {
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    uint32_t counter = 0;
    // The counter is read before the directory is scanned. A change made during the scan raises
    // the counter past the value sent with this tree, so the next request sees a difference and
    // refreshes; reading it afterwards could hide that change.
    if (RepPReadChangeCounter(&counter, dir.c_str()) != 1) {
        ModuleTrace(31, 0, TRACE_NORMAL, "Refresh view. Cannot reconstruct disk cookie");
        // With no readable counter, the directory is made if needed and the file starts at 1, but
        // 0 is sent with the tree. The next request therefore holds 0 against 1 and gets the list
        // again, and from then on the two agree.
        PathCreateDirectory(dir.c_str());
        RepPWriteChangeCounter(1, dir.c_str());
        counter = 0;
    } else if (int32_t(counter) != held) {
        ModuleTrace(32, 0, TRACE_NORMAL, "Refresh view. Disk cookie %ld, action cookie %ld", long(counter),
                    long(held));
    } else {
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    ListContext context{nullptr, header ? REPP_NODE_HEADER : REPP_NODE_FOOTER, job, ""};
    bool selectDefault = false;
    // The qualifier's name is ticked only when the GUI holds no counter, that is for a first list.
    // Later refreshes send nothing ticked, so they do not bring back the earlier choice.
    if (held == 0 && qualifier != nullptr && qualifier->name != nullptr) {
        // "Default" stands for the root and not for a directory, so it ticks the root node. Any
        // other name is compared with the entries during the scan.
        if (StrCompareNoCase(qualifier->name, "Default") == 0 ||
            StrCompareNoCase(qualifier->name, text("Default", 2908)) == 0)
            selectDefault = true;
        context.select = qualifier->name;
    }
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    GuiTreeDataO* rootData =
        newNode(header ? REPP_NODE_HEADERS_LIST : REPP_NODE_FOOTERS_LIST, "Default", 0, true, selectDefault);
    context.root = tree.p != nullptr && rootData != nullptr
                       ? TreePushRootItem(reinterpret_cast<void**>(&rootData), tree.p)
                       : nullptr;
    ObjRelease(&rootData);
    // The root must be in the tree before the scan starts, because the callback hangs each entry
    // below it.
    if (context.root == nullptr || DirScan(dir.c_str(), RepPListHeadFootCB, &context) != 1) {
        ModuleTrace(33, 0, TRACE_ALWAYS, "Failed to scan header/footer dir '%s'", dir.c_str());
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    TreeNodeOpen(context.root);
    // The counter goes out through the update call's last argument, which is typed as a tree node,
    // hence the cast. It is the value the GUI hands back as held.
    hv::ScopedObject<ObjIntegerO> sent(ObjIntegerNew(int32_t(counter)));
    PlgUpdateTree(message, 2, tree.p, reinterpret_cast<TreeNodeO*>(sent.p));
}

/* RepPEditHeaderFooter - actions 21 and 24 */
void RepPEditHeaderFooter(MsgMessageO* message, int32_t header) {
    openEditor(message, header, false);
}

/* RepPCloneHeaderFooter - action 23 */
void RepPCloneHeaderFooter(MsgMessageO* message, int32_t header) {
    openEditor(message, header, true);
}

/* RepPDeleteHeaderFooter - action 22: the node's directory removed; the GUI relists by counter */
void RepPDeleteHeaderFooter(MsgMessageO* message, int32_t header) {
    ReppDoActionO* action = RepPActionOf(message);
    ReppHeaderFooterQualifierO* qualifier = qualifierOf(action);
    const char* name = action != nullptr && action->node != nullptr ? action->node->view.text : nullptr;
    const std::string dir = RepPHeadFootItemPath(qualifier != nullptr ? qualifier->job : 0, header);
    // The tests run from left to right: the name is checked before it enters a path, and the path
    // must be a real directory before it is removed. The counter is raised only after a successful
    // removal, so a listing that sees the new value no longer finds the item.
    if (plainName(name) && !dir.empty() && isDirectory(dir + "/" + name) &&
        PathRemoveDirectory((dir + "/" + name).c_str()) == 1)
        RepPBumpChangeCounter(dir.c_str());
    else
        ModuleTrace(40, 0, TRACE_ALWAYS, "Failed to delete dir '%s'", hv::orNull(name));
    RepPSendTreeUpdate(message, 0, nullptr);
}

/* RepPSaveHeadFootFromScreen - one callback of the editing screen; 1 when its work is over */
int32_t RepPSaveHeadFootFromScreen(MsgMessageO* message, int32_t header, int32_t job, int32_t edit,
                                   int32_t isNew, const char* previous) {
    auto* callback = message != nullptr ? static_cast<PluginScreenCallbackO*>(message->body) : nullptr;
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        closeScreen(message);
        PlgSendErrorReplyKeepConnection(message, text("Internal error", 2928));
        ModuleTrace(50, 0, TRACE_ALWAYS,
                    "Munged callback object attached to callback action for edit header/footer screen");
        return 1;
    }
    // A screen that was forced closed is already gone, so no close message is sent, unlike in the
    // cancel case below. Both return 1, which ends the callback without saving.
    if (callback->closed) {
        ModuleTrace(51, 0, TRACE_NORMAL, "Screen was forced closed");
        return 1;
    }
    if (callback->value == kCancel) {
        ModuleTrace(52, 0, TRACE_NORMAL, "Cancel pressed on header/footer editing screen");
        closeScreen(message);
        return 1;
    }
    if (callback->value != kOk) {
        ModuleTrace(53, 0, TRACE_ALWAYS, "Callback from unexpecetd control on header/footer editing screen");
        closeScreen(message);
        PlgSendErrorReplyKeepConnection(message, text("Unexpected header/footer editing callback", 2927));
        return 1;
    }
    ModuleTrace(54, 0, TRACE_NORMAL, "Header/footer editing OK button pressed.");
    hv::PoolString nameText, body;
    // The results are not tested: a value that is not delivered stays null and is treated as an
    // empty string, which the name check refuses and the text accepts.
    PlgGetStringByUserTag(nameText.out(), callback, kName);
    PlgGetStringByUserTag(body.out(), callback, kText);
    const char* name = nameText.p != nullptr ? nameText.p : "";
    if (name[0] == '\0')
        return keepOpen(message, text("The name field may not be empty", 2926));
    if (isReserved(name))
        return keepOpen(message, text("The name 'Default' is reserved", 2925));
    if (!plainName(name))
        return keepOpen(message, std::string(text("The name field may not contain the characters: ", 2924)) +
                                     "/ \" ' * ?");
    const std::string dir = RepPHeadFootItemPath(job, header);
    if (dir.empty()) {
        closeScreen(message);
        PlgSendErrorReplyKeepConnection(message, text("Internal error getting reports dir", 2923));
        return 1;
    }
    // The earlier name also came from the GUI, so it is used in a path only when it is plain;
    // otherwise the save goes on as if there were none.
    const bool hasPrevious = previous != nullptr && previous[0] != '\0' && plainName(previous);
    // A new item has no earlier name and counts as renamed, so its directory gets created. The
    // comparison respects case, so changing "Foo" to "foo" is a rename too.
    const bool renamed = !hasPrevious || std::strcmp(previous, name) != 0;
    const std::string target = dir + "/" + name;
    // A new or changed name must be free. An unchanged name is fine for an edit, isNew 0, which
    // overwrites its own text, but not for a clone, isNew 1, which would overwrite its source.
    if (renamed ? isDirectory(target) || (access(target.c_str(), F_OK) == 0) : isNew == 1) {
        ModuleTrace(55, 0, TRACE_NORMAL, "A header/footer with name '%s' already exists. Complain to user.",
                    name);
        return keepOpen(message, header ? text("A header with the given name already exists", 2921)
                                        : text("A footer with the given name already exists", 2922));
    }
    // The first item of a kind may find no kind directory yet, and the mkdir below does not create
    // missing parents.
    PathCreateDirectory(dir.c_str());
    // mkdir fails if the name was taken since the check above, so two users saving the same new
    // name cannot both succeed.
    if (renamed && mkdir(target.c_str(), 0755) != 0)
        return keepOpen(message, text("Failed to create container directory", 2920));
    std::string content = body.p != nullptr ? body.p : "";
    // The extra byte is the string's terminating zero. An empty text is thus stored as 1 byte,
    // which keeps the item in the listing, where a content file must hold more than nothing.
    if (!writeSafely(target + "/content", content.c_str(), content.size() + 1))
        return keepOpen(message, text("Failed to write file", 2918));
    // A rename and a clone both bring the images along from the earlier directory. The text needs
    // no copying, as it came from the screen.
    if (renamed && hasPrevious) {
        const std::string from = dir + "/" + previous + "/images";
        std::string to = target + "/images";
        if (isDirectory(from)) {
            if (!isDirectory(to) && mkdir(to.c_str(), 0755) != 0)
                ModuleTrace(56, 0, TRACE_ALWAYS, "Warning - cannot create images dir '%s'", to.c_str());
            else
                DirScan(from.c_str(), RepPCopyImageCB, &to);
        }
        // Only an edit removes the earlier directory; a clone passes edit 0 and keeps its source.
        // This must follow the image copy, which reads from that directory.
        if (edit == 1)
            PathRemoveDirectory((dir + "/" + previous).c_str());
    }
    // The counter is raised last. Raised earlier, it could let a listing pick up the new number
    // with the old contents, and the GUI would then keep that stale list as current.
    RepPBumpChangeCounter(dir.c_str());
    ModuleTrace(57, 0, TRACE_NORMAL, "Succesfully wrote header/footer directory '%s'", target.c_str());
    PlgSendErrorReplyKeepConnection(message,
                                    header ? text("Header saved", 2916) : text("Footer saved", 2917));
    closeScreen(message);
    return 1;
}

/* RepPEditHeaderFooterCallback - the edited header or footer saved, perhaps renamed */
int32_t RepPEditHeaderFooterCallback(MsgMessageO* message, void* cookie) {
    auto* action = static_cast<MsgMessageO*>(cookie);
    const Edited edit = editedBy(action);
    ModuleTrace(60, 0, TRACE_NORMAL, "Enter edit header/footer callback handler");
    // Two messages are in play: the first carries what was pressed and typed, the cookie is the
    // action that opened the screen. The arguments 1 and 0 mean an edit: the same name may be
    // overwritten, and a rename removes the old directory.
    if (RepPSaveHeadFootFromScreen(message, edit.header, edit.job, 1, 0, edit.name.c_str()) == 1) {
        ModuleTrace(61, 0, TRACE_NORMAL, "Sending edit header/footer update tree.");
        RepPSendTreeUpdate(action, 0, nullptr);
        // Removing the handler comes last because the wait loop's reference is what keeps the
        // action message alive, and the tree update above still needs it. Until then further
        // callbacks, such as a second try at a refused name, come back here.
        MsgWaitRemoveHandler(PLUGIN_SCREEN_CALLBACK_MSG, RepPEditHeaderFooterCallback, cookie);
    }
    return 0;
}

/* RepPCloneHeaderFooterCallback - a copy of the header or footer under a new name */
int32_t RepPCloneHeaderFooterCallback(MsgMessageO* message, void* cookie) {
    auto* action = static_cast<MsgMessageO*>(cookie);
    const Edited clone = editedBy(action);
    ModuleTrace(62, 0, TRACE_NORMAL, "Clone edit header/footer callback handler");
    // The arguments 0 and 1 mean a copy: the source directory stays, its images are copied, and
    // saving under the source's own name is refused.
    if (RepPSaveHeadFootFromScreen(message, clone.header, clone.job, 0, 1, clone.name.c_str()) == 1) {
        ModuleTrace(63, 0, TRACE_NORMAL, "Sending clone header/footer update tree.");
        RepPSendTreeUpdate(action, 0, nullptr);
        MsgWaitRemoveHandler(PLUGIN_SCREEN_CALLBACK_MSG, RepPCloneHeaderFooterCallback, cookie);
    }
    return 0;
}

/* RepPNewHeaderFooter - the editing screen of a new header or footer */
int32_t RepPNewHeaderFooter(MsgMessageO* message, void*) {
    hv::PoolString refusal;
    auto* request = message != nullptr ? static_cast<ReppNewHeaderFooterRequestO*>(message->body) : nullptr;
    hv::ScopedObject<PlgScreenO> screen;
    std::string error;
    // The privilege is checked before the request is looked at, so a caller without it gets the
    // refusal text whatever was sent.
    if (RepPCheckPrivilege(refusal.out(), message, "MODIFY_EDIT_REPORTS") != 1) {
        error = hv::orNull(refusal.p);
    } else if (!ObjCheckType(request, REPP_NEW_HEADER_FOOTER_REQUEST_MAGIC)) {
        ModuleTrace(70, 0, TRACE_ALWAYS, "Munged new header/footer request object");
        error = text("Internal error - bad header/footer creation request object", 2910);
    } else if (RepPBuildHeadFootScreen(screen.out(), "", "", request->header, 1) != 1) {
        error = text("Internal error - bad header/footer creation request object", 2910);
    }
    if (!error.empty()) {
        PlgSendErrorReplyKeepConnection(message, error.c_str());
        // A failure sends the error text and also the reply the request waits for, with success
        // not set. When a screen is sent instead, that reply comes later from the callback.
        hv::ScopedObject<ReppSuccessReplyO> reply;
        ObjCreate(reply.out(), ReppSuccessReplyO, REPP_NEW_HEADER_FOOTER_REPLY_MAGIC,
                  REPP_NEW_HEADER_FOOTER_REPLY_FORMAT, MemGetDefaultPoolId());
        MsgSendReply(message, REPP_NEW_HEADER_FOOTER_REPLY_MSG, reply.p);
        return 0;
    }
    // As with the other screens, the handler is in place before the screen is sent. The request is
    // the cookie, from which the callback reads the kind and job again.
    MsgWaitAddHandler(PLUGIN_SCREEN_CALLBACK_MSG, RepPNewHeaderFooterCallback, message);
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    return 0;
}

/* RepPNewHeaderFooterCallback - the new header or footer saved */
int32_t RepPNewHeaderFooterCallback(MsgMessageO* message, void* cookie) {
    auto* request = static_cast<MsgMessageO*>(cookie);
    const Edited made = editedBy(request);
    ModuleTrace(71, 0, TRACE_NORMAL, "New header/footer callback handler");
    // The empty earlier name makes the save treat this as a new directory, with no images to copy
    // and nothing to remove. A result of 0 leaves the request unanswered and the screen open.
    if (RepPSaveHeadFootFromScreen(message, made.header, made.job, 0, 1, "") == 1) {
        hv::ScopedObject<ReppSuccessReplyO> reply;
        ObjCreate(reply.out(), ReppSuccessReplyO, REPP_NEW_HEADER_FOOTER_REPLY_MAGIC,
                  REPP_NEW_HEADER_FOOTER_REPLY_FORMAT, MemGetDefaultPoolId());
        reply.p->success = 1;
        ModuleTrace(72, 0, TRACE_NORMAL, "Sending new header/footer update tree. Success = '%s'", "TRUE");
        MsgSendReply(request, REPP_NEW_HEADER_FOOTER_REPLY_MSG, reply.p);
        MsgWaitRemoveHandler(PLUGIN_SCREEN_CALLBACK_MSG, RepPNewHeaderFooterCallback, cookie);
    }
    return 0;
}

/* RepPAddHeaderFooterImage - one image file of a header or footer, by a plain name */
int32_t RepPAddHeaderFooterImage(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppSuccessReplyO> reply;
    ObjCreate(reply.out(), ReppSuccessReplyO, REPP_ADD_IMAGE_REPLY_MAGIC, REPP_ADD_IMAGE_REPLY_FORMAT,
              MemGetDefaultPoolId());
    auto* request = message != nullptr ? static_cast<ReppAddImageRequestO*>(message->body) : nullptr;
    hv::PoolString refusal;
    std::string error;
    if (RepPCheckPrivilege(refusal.out(), message, "MODIFY_EDIT_REPORTS") != 1) {
        error = hv::orNull(refusal.p);
    } else if (!ObjCheckType(request, REPP_ADD_IMAGE_REQUEST_MAGIC) || !plainName(request->name) ||
               !plainName(request->image)) {
        ModuleTrace(80, 0, TRACE_ALWAYS, "Munged add image request object");
        error = text("Internal error - bad request object", 2914);
    } else {
        // Any node type other than that of a header is taken as a footer.
        const bool header = request->nodeType == REPP_NODE_HEADER;
        const std::string dir = RepPHeadFootItemPath(request->job, header ? 1 : 0);
        const std::string images = dir + "/" + request->name + "/images";
        // The header or footer itself must already exist; only its images directory is made on
        // demand. The empty directory test stands first, so that a path built without a reports
        // directory never reaches the disk calls.
        if (dir.empty() || !isDirectory(dir + "/" + request->name) ||
            (!isDirectory(images) && mkdir(images.c_str(), 0755) != 0)) {
            ModuleTrace(81, 0, TRACE_ALWAYS, "Failed to create %s images directory %s",
                        header ? "header" : "footer", images.c_str());
            // An image with the same name is replaced in one step by the write. The change counter
            // is left alone here, since the listing depends on the directories and their content
            // files and does not show images.
            error = text("Internal error - failed to create images directory", 2913);
        } else if (!writeSafely(images + "/" + request->image, request->data.data,
                                size_t(request->data.size))) {
            ModuleTrace(82, 0, TRACE_ALWAYS, "Failed to write to header footer image file '%s'",
                        request->image);
            error = text("Internal error - failed to write to image file", 2911);
        } else {
            ModuleTrace(83, 0, TRACE_NORMAL, "Wrote header footer image file '%s' OK", request->image);
            reply.p->success = 1;
        }
    }
    // On failure the error text goes out before the reply; both outcomes end in exactly one reply,
    // whose success stays unset unless the image was written.
    if (!reply.p->success)
        PlgSendErrorReplyKeepConnection(message, error.c_str());
    ModuleTrace(84, 0, TRACE_NORMAL, "Sending add image reply. Success = '%s'",
                reply.p->success ? "TRUE" : "FALSE");
    MsgSendReply(message, REPP_ADD_IMAGE_REPLY_MSG, reply.p);
    return 0;
}

} // extern "C"
