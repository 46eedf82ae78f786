/*
 * plgpackage_fuzz_seeds - writes the seeds of the package reader's fuzz target: package files
 * the test packer writes (plain and squeezed files, configuration files, alternates, a
 * plug-in table with help, every extension), as an installer receives them.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "hvpacker.h"

namespace {

std::vector<uint8_t> packageBytes(const hvpack::Package& package) {
    const std::string path = FuzzHome() + "/tmp/seed.dist";
    FuzzCheck(hvpack::Write(package, path));
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    FuzzCheck(f != nullptr);
    for (int c; (c = fgetc(f)) != EOF;)
        out.push_back(uint8_t(c));
    fclose(f);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    FuzzStart();
    std::vector<std::vector<uint8_t>> seeds;
    hvpack::Package plain;
    plain.files = {{"bin/tool", "#!/bin/sh\necho tool\n", false, true, false, true}};
    seeds.push_back(packageBytes(plain));

    hvpack::Package full;
    full.files = {{"lib/data.txt", std::string(2000, 'a') + "tail", true},
                  {"bin/prog64", "binary", false, true, true, true, 64}};
    full.configFiles = {{"config/extra.cfg", "[Extra]\nKey=1\n\n"}};
    full.alternates = {{"bin/alt", "alternate"}};
    full.plugins = {{42, "Fuzz Plugin"}};
    full.table = true;
    full.rules = {{}};
    full.icons = {{1, "icon.xpm"}};
    full.help = {{"help.html", "./help", "<html></html>"}};
    full.serverOnly = 1;
    full.minVersion = 6003;
    full.appendMethods = 1;
    full.mapFiles = {"map.cfg"};
    full.programs = {{"bin/prog64", "Prog"}};
    full.sods = {{"bin/prog64", "", ""}};
    full.eods = {{"bin/prog64", "", ""}};
    full.postInstall = "#!/bin/sh\nexit 0\n";
    seeds.push_back(packageBytes(full));
    return FuzzWriteSeeds(argv[1], seeds) ? 0 : 1;
}
