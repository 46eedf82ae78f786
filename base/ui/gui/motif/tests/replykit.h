/*
 * replykit - what the in-process screen tests hand to a screen's reply routine and read back
 * from it: replies of a type to a request with a body, requests with a context and an
 * address, plug-in tree updates, and the texts of the message boxes over a shell.
 *
 *      Reply(type, request, body);      a GUI_ASYNC_RETURN, the body taken
 *      Request(context, server, body);  a GUI_ASYNC_REQUEST, context and body taken
 *      Update(action, tree);            a PLUGIN_UPDATE_TREE of a tree (referenced)
 *      Messages(shell, managedOnly);    the message boxes' texts, popped up or not, or only
 *                                       those managed
 *      FindManaged(w, match);           the first managed widget under w, its pop-ups
 *                                       included, that match(widget) accepts, or null
 *      ScreenCase                       a case on an Xvfb of its own with the screen realized
 */
#ifndef HV_UI_GUI_MOTIF_TESTS_REPLYKIT_H
#define HV_UI_GUI_MOTIF_TESTS_REPLYKIT_H

#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "guicoms.h"
#include "plugin/plggui.h"
#include "xctltest.h"

namespace replykit {

inline char* Pool(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

inline GuiAsyncReturnO* Reply(int32_t type, GuiAsyncRequestO* request, void* body, int32_t job = 5) {
    auto* r = static_cast<GuiAsyncReturnO*>(ObjNewInternal(sizeof(GuiAsyncReturnO), GUI_ASYNC_RETURN_MAGIC,
                                                           GUI_ASYNC_RETURN_FORMAT, nullptr,
                                                           MemGetDefaultPoolId()));
    if (request != nullptr && ObjIncRefCount(request))
        r->request = request;
    r->type = type;
    r->jobNumber = job;
    r->body = body;
    return r;
}

inline GuiAsyncRequestO* Request(void* context, const char* server, void* body) {
    auto* request = static_cast<GuiAsyncRequestO*>(
        ObjNewInternal(sizeof(GuiAsyncRequestO), GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT, nullptr,
                       MemGetDefaultPoolId()));
    request->context = context;
    request->body = body;
    if (server != nullptr)
        GuiCreatePluginAddress(&request->address, server, server, "Core Plugin", 1, nullptr);
    return request;
}

inline PluginUpdateTreeO* Update(int32_t action, TreeO* tree) {
    auto* update = static_cast<PluginUpdateTreeO*>(
        ObjNewInternal(sizeof(PluginUpdateTreeO), PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                       nullptr, MemGetDefaultPoolId()));
    update->action = action;
    if (tree != nullptr && ObjIncRefCount(tree))
        update->tree = tree;
    return update;
}

/* MessageText - a box's text; with lines, its line breaks as "\n" */
inline std::string MessageText(Widget box, bool lines) {
    XmString message = nullptr;
    XtVaGetValues(box, XmNmessageString, &message, nullptr);
    XmParseMapping mapping = nullptr;
    if (lines) {
        XmString separator = XmStringSeparatorCreate();
        Arg args[4];
        XtSetArg(args[0], XmNpattern, const_cast<char*>("\n"));
        XtSetArg(args[1], XmNpatternType, XmCHARSET_TEXT);
        XtSetArg(args[2], XmNsubstitute, separator);
        XtSetArg(args[3], XmNincludeStatus, XmINSERT);
        mapping = XmParseMappingCreate(args, 4);
        XmStringFree(separator);
    }
    char* text = static_cast<char*>(XmStringUnparse(message, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                    lines ? &mapping : nullptr, lines ? 1 : 0, XmOUTPUT_ALL));
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    if (mapping != nullptr)
        XmParseMappingFree(mapping);
    XmStringFree(message);
    return out;
}

inline void CollectMessages(Widget w, std::vector<std::string>& out, bool managedOnly = false,
                            bool lines = false) {
    if (w == nullptr || !XtIsWidget(w))
        return; /* gadgets have no pop-ups or children */
    if (XmIsMessageBox(w) && (!managedOnly || XtIsManaged(w)))
        out.push_back(MessageText(w, lines));
    for (Cardinal i = 0; i < w->core.num_popups; i++)
        CollectMessages(w->core.popup_list[i], out, managedOnly, lines);
    if (XtIsComposite(w)) {
        CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < c->composite.num_children; i++)
            CollectMessages(c->composite.children[i], out, managedOnly, lines);
    }
}

inline std::vector<std::string> Messages(Widget shell, bool managedOnly = false, bool lines = false) {
    std::vector<std::string> out;
    CollectMessages(shell, out, managedOnly, lines);
    return out;
}

template <typename Match> Widget FindManaged(Widget w, const Match& match) {
    if (w == nullptr || !XtIsWidget(w) || w->core.being_destroyed)
        return nullptr;
    if (XtIsManaged(w) && match(w))
        return w;
    for (Cardinal i = 0; i < w->core.num_popups; i++)
        if (Widget found = FindManaged(w->core.popup_list[i], match))
            return found;
    if (XtIsComposite(w)) {
        CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < c->composite.num_children; i++)
            if (Widget found = FindManaged(c->composite.children[i], match))
                return found;
    }
    return nullptr;
}

/* ScreenCase - a case on an Xvfb of its own, traced verbosely, the screen opened and realized
   before it and closed after it */
class ScreenCase : public hvtest::CoreTest, public XScreen {
protected:
    ScreenCase() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; /* Motif's, the screens' and the kinds' first uses stay */
    }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        OpenScreen();
        Realize();
    }
    void TearDown() override {
        CloseScreen();
        hvtest::CoreTest::TearDown();
    }
};

} // namespace replykit

#endif
