// The effect packs as the application receives them: each pack's bundle hands out its
// compositions in the order of effectpacks/CMakeLists.txt, every composition opens, is
// rewritten to publish the camera, draws a picture of its own from the test chart that
// changes with the amount, and still looks as its golden thumbnail (golden/<Name>.png;
// LUMORA_UPDATE_GOLDENS=1 writes them anew, see docs/EFFECTS.md).
#include <LumoraApp/EffectPacks/QFXBundleProtocol.h>
#include <QFXBundle/QFXBundleObject.h>
#include <effectsheet/EffectRendering.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace effectsheet;

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Drops the last four characters, the extension, so "L2PolarWarp.qtz" gives "L2PolarWarp"; a name
// shorter than four characters wraps the count and comes back whole, so an empty name stays empty.
std::string Stem(const std::string &fileName) { return fileName.substr(0, fileName.size() - 4); }

// A pack's bundle, loaded once for the test program and never unloaded (as the application
// does).
struct LoadedPack {
    // Null until dlopen succeeds; a failed load leaves it null, so the next call to Pack tries
    // again and reports the failure again.
    void *handle = nullptr;
    // Owns what the pack's factory returns; stays null when loading or the factory lookup failed,
    // which is why every test asserts on it before use.
    std::unique_ptr<QFXBundleProtocol> object;
};

// The static map keeps one entry per pack name for the whole program, and std::map never moves its
// nodes, so the returned reference stays valid across later calls. RTLD_NOW resolves every symbol
// at load, and RTLD_LOCAL keeps a pack's symbols from resolving symbols of packs loaded after it.
LoadedPack &Pack(const std::string &name) {
    static std::map<std::string, LoadedPack> packs;
    LoadedPack &pack = packs[name];
    if (pack.handle == nullptr) {
        const std::string executable = std::string(LUMORA_APP_PLUGINS) + "/" + name + ".qfxbundle/Contents/Linux/" + name;
        pack.handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (pack.handle == nullptr) {
            ADD_FAILURE() << executable << ": " << dlerror();
            return pack;
        }
        // The factory is found under kBundleFactoryFn; its result is taken into the unique_ptr,
        // and the library is never closed, so the object's code stays loaded until it is destroyed
        // at exit.
        auto factory = reinterpret_cast<QFXBundleFactoryFunction>(dlsym(pack.handle, kBundleFactoryFn));
        if (factory == nullptr) {
            ADD_FAILURE() << name << " exports no " << kBundleFactoryFn;
            return pack;
        }
        pack.object.reset(factory());
    }
    return pack;
}

// Collapses runs of equal pack names, so it relies on each pack's entries being adjacent in
// Catalogue(): entries A, A, B, A would give A, B, A.
std::vector<std::string> PackNames() {
    std::vector<std::string> packs;
    for (const CatalogueEntry &e : Catalogue())
        if (packs.empty() || packs.back() != e.pack) packs.push_back(e.pack);
    return packs;
}

// Loaded on the first call only; if loading fails, the first test to ask records the failure, and
// later callers get the same null without a new failure.
CIImageRef Camera() {
    static CIImageRef camera = [] {
        std::string error;
        CIImageRef image = LoadCameraImage(LUMORA_APP_RESOURCES "/cameraImage.png", &error);
        EXPECT_NE(image, nullptr) << error;
        return image;
    }();
    return camera;
}

// ---- The packs' bundles

TEST(EffectPacks, EachPackHasItsCountOfCompositionsInTheCatalogueOrder) {
    // Nine packs, 51 compositions in all; the ASSERT below stops the test at the first built pack
    // missing from this map.
    const std::map<std::string, int> counts = {{"L2Geometry", 9}, {"Mopsyart", 8}, {"L2Pixelate", 7},
                                               {"Telorama", 7},   {"L2Color", 6},  {"Warpzig", 5},
                                               {"Tintique", 4},   {"Tintella", 4}, {"L2Particles", 1}};
    for (const std::string &name : PackNames()) {
        LoadedPack &pack = Pack(name);
        ASSERT_NE(pack.object, nullptr) << name;
        QStringList expected;
        for (const CatalogueEntry &e : Catalogue())
            if (name == e.pack) expected.append(QString::fromUtf8(e.fileName));
        const QStringList names = pack.object->compositionFileNames();
        EXPECT_EQ(names, expected) << name;
        // A second call must give the same list, so the names cannot depend on call order or
        // state.
        EXPECT_EQ(pack.object->compositionFileNames(), names) << name << ": the same list every call";
        ASSERT_TRUE(counts.count(name)) << name << " is not one of the nine packs";
        EXPECT_EQ(names.size(), counts.at(name)) << name;
    }
}

TEST(EffectPacks, L2GeometryListsItsNineCompositionsInItsOrder) {
    if (std::find(PackNames().begin(), PackNames().end(), "L2Geometry") == PackNames().end()) GTEST_FAIL() << "not built";
    const QStringList expected = {"L2DisplacementXScribbler.qtz", "L2PolarOptical.qtz", "L2PolarSurface.qtz",
                                  "L2PolarWarpScribbler.qtz", "L2RectangularAlphaScribbler.qtz",
                                  "L2PolarAlphaScribbler.qtz", "L2RectangularSqueezy.qtz", "L2PolarDonut.qtz",
                                  "L2PolarWarp.qtz"};
    EXPECT_EQ(Pack("L2Geometry").object->compositionFileNames(), expected);
}

TEST(EffectPacks, ExportsTheStoredCompositionsAndTheVersionUnderThePacksNames) {
    for (const std::string &name : PackNames()) {
        LoadedPack &pack = Pack(name);
        ASSERT_NE(pack.handle, nullptr);
        const auto *versionString = static_cast<const char *>(dlsym(pack.handle, (name + "VersionString").c_str()));
        const auto *versionNumber = static_cast<const double *>(dlsym(pack.handle, (name + "VersionNumber").c_str()));
        ASSERT_NE(versionString, nullptr) << name;
        ASSERT_NE(versionNumber, nullptr) << name;
        // rfind with position 0 is a starts-with test: the version string must begin with the
        // pack's name and a space.
        EXPECT_EQ(std::string(versionString).rfind(name + " ", 0), 0u) << versionString;
        EXPECT_GT(*versionNumber, 0.0) << name;
        for (const CatalogueEntry &e : Catalogue()) {
            if (name != e.pack) continue;
            const std::string file = ReadFile(e.builtPath);
            ASSERT_FALSE(file.empty()) << e.builtPath;
            // Stored with the halves of every byte exchanged.
            const auto *stored = static_cast<const unsigned char *>(dlsym(pack.handle, (Stem(e.fileName) + "_qtz").c_str()));
            ASSERT_NE(stored, nullptr) << e.fileName;
            size_t same = 0;
            for (size_t i = 0; i < file.size(); ++i) {
                const auto byte = static_cast<unsigned char>(file[i]);
                // Each stored byte is the built byte with its halves exchanged: 0x3C is stored as
                // 0xC3.
                EXPECT_EQ(stored[i], static_cast<unsigned char>(byte << 4 | byte >> 4)) << e.fileName << " byte " << i;
                // Counts bytes whose halves are equal (0x00, 0x11, ... 0xFF), which the exchange
                // leaves unchanged; the check after the loop needs at least one byte to differ.
                same += stored[i] == byte;
                // Ends the whole test at the first mismatching byte, rather than reporting every
                // byte of a large file; the packs after it are then not checked.
                if (::testing::Test::HasFailure()) return;
            }
            EXPECT_LT(same, file.size()) << e.fileName << " is not stored as it is";
            const QByteArray data = pack.object->compositionDataForCompositionFileName(QString::fromUtf8(e.fileName));
            // The pack must undo the exchange, handing out exactly the bytes of the built file.
            EXPECT_EQ(data.toStdString(), file) << e.fileName << ": handed out as built";
        }
    }
}

TEST(EffectPacks, NamesThePackDoesNotHaveGiveEmptyData) {
    for (const std::string &name : PackNames()) {
        LoadedPack &pack = Pack(name);
        ASSERT_NE(pack.object, nullptr);
        // value(0) gives an empty string when the pack lists nothing, and the names below are
        // derived from that first name.
        const QString first = pack.object->compositionFileNames().value(0);
        const QStringList askedNames = {QString(), QString(""), first.toUpper(), first.toLower(),
                                        QString::fromStdString(Stem(first.toStdString())),
                                        QString(first).replace(".qtz", "_qtz"), first + " ", QString("nothing.qtz")};
        for (const QString &asked : askedNames) {
            const QByteArray data = pack.object->compositionDataForCompositionFileName(asked);
            // Not null but empty: a QByteArray of length zero, not a default-constructed one.
            EXPECT_FALSE(data.isNull()) << name << " " << asked.toStdString();
            EXPECT_TRUE(data.isEmpty()) << name << " " << asked.toStdString();
        }
    }
}

// ---- The pack source, built into this program with two test compositions

TEST(PackSource, HandsOutItsCompositionsUntransformedAndNothingForOtherNames) {
    std::unique_ptr<QFXBundleProtocol> pack(CopyQFXBundleObject());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->compositionFileNames(), QStringList({"Solid.qtz", "Plain.qtz"}));
    for (const char *name : {"Solid.qtz", "Plain.qtz"})
        EXPECT_EQ(pack->compositionDataForCompositionFileName(name).toStdString(),
                  ReadFile(std::string(QTZ_PROBE_BUILT) + "/" + name))
            << name;
    // Lookup is exact: case and the ".qtz" extension both matter.
    EXPECT_TRUE(pack->compositionDataForCompositionFileName("solid.qtz").isEmpty());
    EXPECT_TRUE(pack->compositionDataForCompositionFileName("Solid").isEmpty());
    // Two pack objects are independent and equal.
    std::unique_ptr<QFXBundleProtocol> second(CopyQFXBundleObject());
    EXPECT_EQ(second->compositionFileNames(), pack->compositionFileNames());
}

TEST(PackSource, FileNamesAndSymbolNamesConvertBothWays) {
    struct Case {
        const char *name, *fileName;
    } cases[] = {{"L2PolarWarp_qtz", "L2PolarWarp.qtz"}, {"", ""}, {"plain", "plain"}, {"a_qtz_qtz", "a.qtz.qtz"}};
    for (const Case &c : cases) {
        EXPECT_EQ(QFXBundleObjectQtzProbe::compositionFileNameWithName(c.name).toStdString(), c.fileName);
        EXPECT_EQ(QFXBundleObjectQtzProbe::compositionNameWithFileName(c.fileName).toStdString(), c.name);
    }
}

TEST(PackSource, TheDataTransformExchangesNibblesAndIsItsOwnInverse) {
    QByteArray bytes;
    // Every byte value once, so the check below covers all 256 exchanges, e.g. 0x5A becomes 0xA5.
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
    QByteArray copy = NSDataQtzProbe::dataWithNSData(bytes);
    ASSERT_EQ(copy, bytes);
    EXPECT_TRUE(NSDataQtzProbe::transformData(copy));
    for (int b = 0; b < 256; ++b) ASSERT_EQ(uint8_t(copy[b]), uint8_t((b << 4 | b >> 4) & 0xFF)) << b;
    // Built from raw bytes, this must give the exchanged copy, so it applies the same exchange as
    // transformData.
    EXPECT_EQ(NSDataQtzProbe::dataWithNSDatazerBytes(bytes.constData(), size_t(bytes.size())), copy);
    EXPECT_TRUE(NSDataQtzProbe::transform(copy));
    EXPECT_EQ(copy, bytes) << "twice gives the first bytes back";
    QByteArray empty("", 0);
    EXPECT_TRUE(NSDataQtzProbe::transformData(empty));
    EXPECT_TRUE(empty.isEmpty());
    // A null pointer with length zero must still give an empty, non-null array.
    const QByteArray none = NSDataQtzProbe::dataWithNSDataBytes(nullptr, 0);
    EXPECT_FALSE(none.isNull());
    EXPECT_TRUE(none.isEmpty());
}

// ---- Every composition

class EveryEffect : public ::testing::TestWithParam<CatalogueEntry> {};

// Mean absolute difference over every RGBA byte, with the largest single difference written to
// `largest`: bytes {10, 20} against {13, 20} give mean 1.5 and largest 3. Only a's size is walked,
// so b must be at least as long; an empty a gives 0.
double MeanDifference(const Picture &a, const Picture &b, int *largest) {
    double sum = 0;
    *largest = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        const int d = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
        sum += d;
        *largest = std::max(*largest, d);
    }
    return a.rgba.empty() ? 0 : sum / double(a.rgba.size());
}

// Standard deviation of luma with the Rec. 601 weights: a plain colour gives 0, half black and
// half white gives 127.5.
double Spread(const Picture &p) {
    double sum = 0, squares = 0;
    const size_t n = p.rgba.size() / 4;
    for (size_t i = 0; i < n; ++i) {
        const double l = 0.299 * p.rgba[i * 4] + 0.587 * p.rgba[i * 4 + 1] + 0.114 * p.rgba[i * 4 + 2];
        sum += l;
        squares += l * l;
    }
    const double mean = sum / double(n);
    // Rounding can make the variance come out slightly below zero; max keeps sqrt from seeing a
    // negative.
    return std::sqrt(std::max(0.0, squares / double(n) - mean * mean));
}

TEST_P(EveryEffect, OpensPublishesTheCameraAndChangesThePictureWithTheAmount) {
    const CatalogueEntry &entry = GetParam();
    LoadedPack &pack = Pack(entry.pack);
    ASSERT_NE(pack.object, nullptr);
    const QByteArray data = pack.object->compositionDataForCompositionFileName(QString::fromUtf8(entry.fileName));
    ASSERT_FALSE(data.isEmpty());
    std::string error;
    auto renderer = EffectRenderer::Make(data.toStdString(), Camera(), &error);
    ASSERT_NE(renderer, nullptr) << error;
    const std::vector<std::string> inputs = renderer->composition()->inputKeys();
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "cameraImage"), inputs.end());
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "inputEffectAmount"), inputs.end());

    EffectSettings settings;
    settings.amount = 0;
    ASSERT_TRUE(renderer->render(settings, &error)) << error;
    // read() is taken after each render because the same renderer is used again for the next
    // amount.
    const Picture none = renderer->read();
    settings.amount = 1;
    ASSERT_TRUE(renderer->render(settings, &error)) << error;
    const Picture full = renderer->read();
    ASSERT_EQ(full.width, 640);
    ASSERT_EQ(full.height, 480);
    // The spread threshold tells an image from a flat fill; the mean threshold (on the 0–255
    // scale) requires the amount to visibly change the picture.
    EXPECT_GT(Spread(full), 10.0) << "a picture, not a plain colour";
    int largest = 0;
    const double mean = MeanDifference(none, full, &largest);
    EXPECT_GT(mean, 4.0) << "amount 0 and 1 look alike (largest difference " << largest << ")";
}

TEST_P(EveryEffect, ItsTimeSweepEndsWhereItBegan) {
    // The application runs "inputEffectTime" from 0 to 1 and starts again: the two ends give
    // the same picture, so the loop shows no jump.
    const CatalogueEntry &entry = GetParam();
    LoadedPack &pack = Pack(entry.pack);
    ASSERT_NE(pack.object, nullptr);
    std::string error;
    auto renderer = EffectRenderer::Make(
        pack.object->compositionDataForCompositionFileName(QString::fromUtf8(entry.fileName)).toStdString(), Camera(), &error);
    ASSERT_NE(renderer, nullptr) << error;
    Picture ends[2];
    for (int end = 0; end < 2; ++end) {
        EffectSettings settings;
        // Both ends of the sweep are rendered at the same mid-range amount, so only the time
        // differs.
        settings.amount = 0.75;
        settings.time = end;
        ASSERT_TRUE(renderer->render(settings, &error)) << error;
        ends[end] = renderer->read();
    }
    int largest = 0;
    const double mean = MeanDifference(ends[0], ends[1], &largest);
    EXPECT_LE(mean, 1.0) << "largest difference " << largest;
}

TEST_P(EveryEffect, LooksAsItsGoldenThumbnail) {
    const CatalogueEntry &entry = GetParam();
    LoadedPack &pack = Pack(entry.pack);
    ASSERT_NE(pack.object, nullptr);
    std::string error;
    auto renderer = EffectRenderer::Make(
        pack.object->compositionDataForCompositionFileName(QString::fromUtf8(entry.fileName)).toStdString(), Camera(), &error);
    ASSERT_NE(renderer, nullptr) << error;
    EffectSettings settings;
    settings.amount = 0.75;
    ASSERT_TRUE(renderer->render(settings, &error)) << error;
    // 64 × 48 keeps the 4:3 shape of the 640 × 480 render.
    const Picture thumbnail = Shrink(renderer->read(), 64, 48);
    ASSERT_FALSE(thumbnail.empty());

    const char *data = std::getenv("LUMORA_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const std::string golden = std::string(data) + "/golden/" + Stem(entry.fileName) + ".png";
    const char *update = std::getenv("LUMORA_UPDATE_GOLDENS");
    // In update mode the thumbnail is written and the test returns without comparing, so such a
    // run checks nothing against the goldens.
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(std::string(data) + "/golden");
        ASSERT_TRUE(WritePNG(golden, thumbnail, &error)) << error;
        return;
    }
    const Picture expected = ReadPNG(golden, &error);
    ASSERT_FALSE(expected.empty()) << error << " (LUMORA_UPDATE_GOLDENS=1 writes it)";
    ASSERT_EQ(expected.width, 64);
    ASSERT_EQ(expected.height, 48);
    // PNG keeps unpremultiplied colour, so translucent pixels come back a little off; the
    // renderers of other machines differ in their last bits.
    int largest = 0;
    const double mean = MeanDifference(thumbnail, expected, &largest);
    EXPECT_LE(mean, 2.0) << golden << ": largest difference " << largest;
    EXPECT_LE(largest, 40) << golden << ": mean difference " << mean;
    if (::testing::Test::HasFailure()) {
        // What it looks like now, beside the test program, to compare by eye.
        const std::string actual = Stem(entry.fileName) + ".actual.png";
        if (WritePNG(actual, thumbnail, &error)) std::cerr << "this run's thumbnail: " << actual << "\n";
    }
}

// Names each instance by its composition's stem, so stems must be unique and valid test-name
// characters.
std::string EffectName(const ::testing::TestParamInfo<CatalogueEntry> &info) { return Stem(info.param.fileName); }

// Runs each TEST_P above once for every catalogue entry.
INSTANTIATE_TEST_SUITE_P(Packs, EveryEffect, ::testing::ValuesIn(Catalogue()), EffectName);

}  // namespace
