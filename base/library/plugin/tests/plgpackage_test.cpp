// The package objects: conversion to the extended module, expansion of squeezed and plain
// files (damaged bytes refused), temporary copies, the bit-width test, the header size,
// package files with and without an extension list, and files that hold no package.
#include <gtest/gtest.h>

#include <string>

#include "core/objserial.h"
#include "core/squeeze.h"
#include "core/objwrappers.h"
#include "pkgtest.h"

namespace {

using pkgtest::PkgTest;

class PlgPackage : public PkgTest {};

TEST_F(PlgPackage, ConvertExpandAndCopy) {
    hvpack::Package package;
    package.files = {
        {"doc/plain", "plain bytes"}, {"doc/squeezed", std::string(5000, 'z'), true}, {"doc/empty", ""}};
    DistributionModuleO* module = nullptr;
    ListO* extensions = nullptr;
    ASSERT_TRUE(hvpack::Build(package, &module, &extensions));
    EXPECT_EQ(extensions, nullptr);
    DistributionModuleExO* ex = nullptr;
    ASSERT_EQ(PlgInstallConvertDist(&ex, module, nullptr), 1);
    EXPECT_EQ(ex->files, module->files); /* shared, not copied */
    EXPECT_EQ(ex->extensions, nullptr);
    // Another kind converts to nothing.
    DistributionModuleExO* none = nullptr;
    EXPECT_EQ(PlgInstallConvertDist(&none, reinterpret_cast<DistributionModuleO*>(ex), nullptr), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(PlgInstallConvertDist(nullptr, module, nullptr), 0);

    auto* squeezed = static_cast<DistributionFileO*>(module->files->first->next->item);
    auto* empty = static_cast<DistributionFileO*>(module->files->last->item);
    ASSERT_LT(squeezed->data.size, squeezed->expandedSize);
    ASSERT_EQ(PlgInstallUncompressFile(squeezed), 1);
    EXPECT_EQ(std::string(static_cast<char*>(squeezed->data.data), size_t(squeezed->data.size)),
              std::string(5000, 'z'));
    ASSERT_EQ(PlgInstallUncompressFile(squeezed), 1); /* twice is harmless */
    EXPECT_EQ(squeezed->data.size, 5000);
    EXPECT_EQ(PlgInstallUncompressFile(empty), 1); /* 0 and 0: plain */
    char* temp = nullptr;
    ASSERT_EQ(PlgInstallGetDistFiletoTemp(&temp, squeezed), 1);
    EXPECT_EQ(hvtest::ReadFile(temp), std::string(5000, 'z'));
    unlink(temp);
    MemFree(&temp);

    // Squeezed bytes that were damaged, or an expanded size beyond any real file, are refused.
    auto* plain = static_cast<DistributionFileO*>(module->files->first->item);
    plain->expandedSize = plain->data.size + 10;
    EXPECT_EQ(PlgInstallUncompressFile(plain), 0);
    plain->expandedSize = 2000000000;
    EXPECT_EQ(PlgInstallUncompressFile(plain), 0);
    EXPECT_EQ(std::string(static_cast<char*>(plain->data.data), size_t(plain->data.size)), "plain bytes");
    // An expanded size beyond what the stored bytes could ever rebuild is refused before
    // anything is allocated for it; the most a squeezed form holds still expands.
    plain->expandedSize = plain->data.size * 86 + 1;
    EXPECT_EQ(PlgInstallUncompressFile(plain), 0);
    const std::string same(4 << 20, '\0');
    SqueezeO* squeeze = nullptr;
    ASSERT_EQ(SqueezeCreate(&squeeze), 1);
    std::string packed(size_t(SqueezeBuffer(int32_t(same.size()))), '\0');
    int32_t packedSize = SqueezeCompressBuffer(squeeze, same.data(), int32_t(same.size()), packed.data());
    ObjRelease(&squeeze);
    ASSERT_GT(packedSize, 0);
    MemFree(&plain->data.data);
    plain->data.data = MemAllocateFromPool(packedSize, MemGetDefaultPoolId());
    memcpy(plain->data.data, packed.data(), size_t(packedSize));
    plain->data.size = packedSize;
    plain->expandedSize = int32_t(same.size());
    ASSERT_EQ(PlgInstallUncompressFile(plain), 1) << "stored " << packedSize;
    EXPECT_EQ(plain->data.size, int32_t(same.size()));
    ObjRelease(&ex);
    ObjRelease(&module);

    for (int bits : {0, 32, 64})
        EXPECT_EQ(PlgInstallImagesWithBitCount(bits), 1) << bits;
    for (int bits : {16, 128, -1})
        EXPECT_EQ(PlgInstallImagesWithBitCount(bits), 0) << bits;
    EXPECT_TRUE(hvtest::Traced("FALSE=PlgInstallImagesWithBitCount(16) - 64"));
    int32_t size = 0;
    ASSERT_EQ(PlgInstallFileHdrSize(&size), 1);
    EXPECT_GT(size, 0);
}

TEST_F(PlgPackage, PackageFilesWithAndWithoutExtensionsAndForeignShapes) {
    hvpack::Package bare;
    bare.files = {{"doc/a", "a"}};
    ASSERT_TRUE(hvpack::Write(bare, home.file("bare.dist")));
    DistributionModuleExO* module = nullptr;
    ASSERT_EQ(PlgInstallReadPackageFile(&module, home.file("bare.dist").c_str()), 1);
    EXPECT_EQ(module->extensions, nullptr);
    ObjRelease(&module);
    hvpack::Package extended = bare;
    extended.serverOnly = 0;
    ASSERT_TRUE(hvpack::Write(extended, home.file("ext.dist")));
    ASSERT_EQ(PlgInstallReadPackageFile(&module, home.file("ext.dist").c_str()), 1);
    ASSERT_NE(module->extensions, nullptr);
    EXPECT_EQ(module->extensions->count, 1);
    ObjRelease(&module);

    // Not a package: a file that holds no object, or an object of another shape.
    home.write("junk.dist", "junk");
    EXPECT_EQ(PlgInstallReadPackageFile(&module, home.file("junk.dist").c_str()), 0);
    ObjStringO* text = nullptr;
    ObjStringCreate(&text, "x");
    ASSERT_EQ(ObjSerializeToFile(text, home.file("string.dist").c_str()), 1);
    ObjRelease(&text);
    EXPECT_EQ(PlgInstallReadPackageFile(&module, home.file("string.dist").c_str()), 0);
    EXPECT_EQ(module, nullptr);
}

} // namespace
