/*
 * screens_fuzz_seeds - writes the seeds of the screen readers' fuzz target: an option screen
 * built from the target's option stanzas (one container and on tab pages), sent back as the
 * GUI's callback and as its bare item tree, answered and cancelled.
 */
#include <stdint.h>

#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "fuzzsupport.h"
#include "plugin/plgscreen.h"
#include "plugin/plgstnzscreen.h"

ListO* ScreenFuzzOptions();

namespace {

std::vector<uint8_t> serialised(uint8_t selector, void* object) {
    int32_t size = ObjSerializedSize(object);
    FuzzCheck(size > 0);
    std::vector<uint8_t> out(size_t(size) + 1, selector);
    FuzzCheck(ObjSerializeToMemorySized(object, out.data() + 1, size) > 0);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    FuzzStart();
    std::vector<std::vector<uint8_t>> seeds;
    for (int32_t tabs : {0, 1}) {
        ListO* options = ScreenFuzzOptions();
        PlgScreenO* screen = nullptr;
        FuzzCheck(PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY) == 1);
        int32_t container = 0;
        FuzzCheck(PlgAddStnzListToContainer(&container, nullptr, screen, options, 1, 0, tabs) == 1);
        PluginScreenCallbackO* callback = nullptr;
        FuzzCheck(ObjCreate(&callback, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC,
                            PLUGIN_SCREEN_CALLBACK_FORMAT, MemGetDefaultPoolId()));
        ObjIncRefCount(screen->tree);
        callback->tree = screen->tree;
        callback->id = container;
        seeds.push_back(serialised(0, callback));
        seeds.push_back(serialised(1, screen->tree));
        seeds.push_back(serialised(3, screen->tree));
        ObjRelease(&callback);
        ObjRelease(&screen);
        ObjRelease(&options);
    }
    return FuzzWriteSeeds(argv[1], seeds) ? 0 : 1;
}
