// The text configurator's menu built from 50 option files of 40 options each (ten pages of
// five files, every kind of option, some on tabs), next to cat reading the same files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "cfgmenu.h"
#include "core/context.h"
#include "core/list.h"
#include "core/objbase.h"
#include "hvtest.h"

namespace {

constexpr int kFiles = 50;
constexpr int kOptions = 40;
constexpr int kFilesPerPage = 5;

/* option - one option stanza of the kind its number gives */
std::string option(int file, int n) {
    std::string text = "[Bench:Option " + std::to_string(file) + "-" + std::to_string(n) + "]\n";
    text += "Label=Option " + std::to_string(n) + " of file " + std::to_string(file) + "\n";
    text += "Help=What option " + std::to_string(n) + " does\n";
    switch (n % 4) {
    case 0:
        text += "Type=STRING\nValue=/var/lib/halvoren/" + std::to_string(n) + "\n";
        break;
    case 1:
        text += "Type=COMBO\nRange=Low,Medium,High,Highest\nValue=medium\n";
        break;
    case 2:
        text += "Type=RANGE\nRange=1,1000\nValue=" + std::to_string(n) + "\n";
        break;
    default:
        text += "Type=CHECKBOX\nValue=true\n";
        break;
    }
    if (n % 10 == 9)
        text += "Tab Name=Advanced\n";
    return text;
}

struct Home {
    hvtest::TempHome home;
    Home() {
        for (int f = 0; f < kFiles; f++) {
            char name[32];
            snprintf(name, sizeof name, "config/opt%02d.cfg", f);
            std::string text = "[Configurator]\nPage Name=Page " + std::to_string(f / kFilesPerPage) + "\n";
            for (int n = 0; n < kOptions; n++)
                text += "\n" + option(f, n);
            home.write(name, text);
        }
        if (ContextInitialize() != 1)
            abort();
    }
};

Home& home() {
    static Home instance;
    return instance;
}

/* items - the option items of a menu, those on tabs included */
long items(ListO* list) {
    long count = 0;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        const auto* item = static_cast<const ConfigItemO*>(node->item);
        count += item->type == CONFIG_ITEM_TAB ? items(item->tabItems) : 1;
    }
    return count;
}

void BM_TextMenuOptionPages(benchmark::State& state) {
    home();
    long options = 0;
    for (auto _ : state) {
        ConfigMenuO* menu = nullptr;
        if (!TextMenuCreate(&menu) || !TextMenuAddOptionPages(menu)) {
            state.SkipWithError("menu not built");
            break;
        }
        options = 0;
        for (ListNodeO* node = menu->pages->first; node != nullptr; node = node->next)
            options += items(static_cast<ConfigPageO*>(node->item)->items);
        ObjRelease(&menu);
    }
    if (options != long(kFiles) * kOptions)
        state.SkipWithError("options missing from the menu");
    state.counters["options"] = double(options);
}
BENCHMARK(BM_TextMenuOptionPages)->Unit(benchmark::kMillisecond);

void BM_CatOptionFiles(benchmark::State& state) {
    const std::string command = "cat " + home().home.file("config") + "/*.cfg >/dev/null";
    for (auto _ : state) {
        if (system(command.c_str()) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
}
BENCHMARK(BM_CatOptionFiles)->Unit(benchmark::kMillisecond);

} // namespace
