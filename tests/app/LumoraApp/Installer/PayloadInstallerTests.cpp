// The payload installer end to end: a temporary application bundle with its payloads and the
// test build of the install helper, installing into temporary local Library folders.
#include <gtest/gtest.h>

#include <LumoraApp/Installer/AuthDittoBundlePayloadController.h>
#include <AuthDitto/AuthDittoTool.h>
#include <LumoraApp/Installer/AuthDittoToolController.h>

#include <QVariant>
#include <cstdlib>
#include <unistd.h>

#include "LumoraInstallHelper/HelperTestSupport.h"

namespace {

using lumora::test::PictureOfTree;
using lumora::test::PutBundle;
using lumora::test::PutFile;
using lumora::test::ScopedFolder;

// Builds a bundle holding two plug-in bundles, a composition and a Helpers folder linking to the
// test helper. LUMORA_LOCAL_LIBRARY points installs at a temporary Library, and TearDown puts the
// variable back.
class PayloadInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test stops here unless it runs as root.
        ASSERT_EQ(::geteuid(), 0u) << "the helper's privileged run needs root";
        if (const char *value = std::getenv("LUMORA_LOCAL_LIBRARY")) mSavedLocal = value;
        ::setenv("LUMORA_LOCAL_LIBRARY", library().c_str(), 1);
        ASSERT_TRUE(PutBundle(bundle("PlugIns/Lumora2.VDIG.component"), "com.tarvex.Lumora2.VDIG", "2.0"));
        ASSERT_TRUE(PutBundle(bundle("PlugIns/Lumora2Input.plugin"), "com.tarvex.Lumora2Input", "2.0"));
        ASSERT_TRUE(PutFile(bundle("Resources/Lumora Live.qtz"), "composition", 0644));
        ASSERT_TRUE(lumora::test::MakeFolders(bundle("Helpers")));
        // The symlink makes the bundle's helper resolve to the test build of the install helper.
        ASSERT_EQ(::symlink(LUMORA_INSTALL_HELPER_TESTABLE, bundle("Helpers/LumoraInstallHelper").c_str()), 0);
        mController.setPayloadBundlePath(QString::fromStdString(mRoot.file("Lumora.app")));
    }
    void TearDown() override {
        // An empty saved value means the variable was unset before, so it is unset again.
        if (mSavedLocal.empty()) ::unsetenv("LUMORA_LOCAL_LIBRARY");
        else ::setenv("LUMORA_LOCAL_LIBRARY", mSavedLocal.c_str(), 1);
    }

    std::string library() const { return mRoot.file("Local/Library"); }
    std::string bundle(const std::string &path) const { return mRoot.file("Lumora.app/Contents/" + path); }

    ScopedFolder mRoot{"payload-installer"};
    std::string mSavedLocal;
    AuthDittoToolController mController;
};

// The destination is the temporary Library plus a folder for the location, plus the payload's last
// path component. For example, "/a/b/Lumora2Input.plugin" at Library.CoreImage maps to
// Graphics/Image Units/Lumora2Input.plugin. Unknown, system or empty locations give "", as do
// payloads that are empty or end in "/", ".", ".." or a trailing slash.
TEST_F(PayloadInstallerTest, LocationsAndDestinations) {
    const struct {
        const char *location;
        const char *payload;
        std::string destination;  // "" for none
    } cases[] = {
        {"Library.QuickTime", "/a/Lumora2.VDIG.component", library() + "/QuickTime/Lumora2.VDIG.component"},
        {"Library.CoreMediaIO", "X.plugin", library() + "/CoreMediaIO/Plug-Ins/DAL/X.plugin"},
        {"Library.CoreImage", "/a/b/Lumora2Input.plugin", library() + "/Graphics/Image Units/Lumora2Input.plugin"},
        {"Library.QuartzComposer", "P.plugin", library() + "/Graphics/Quartz Composer Plug-Ins/P.plugin"},
        {"Library.Compositions", "/a/Lumora Live.qtz", library() + "/Compositions/Lumora Live.qtz"},
        {"System.Library.KEXT", "/a/K.kext", ""},
        {"Library.Nowhere", "/a/X.plugin", ""},
        {"", "/a/X.plugin", ""},
        {"Library.QuickTime", "", ""},
        {"Library.QuickTime", "/", ""},
        {"Library.QuickTime", "/a/.", ""},
        {"Library.QuickTime", "/a/..", ""},
        {"Library.QuickTime", "..", ""},
        {"Library.QuickTime", "/a/X.component/", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AuthDittoTool::destinationWithLocationName(c.location, c.payload), c.destination)
            << c.location << " " << c.payload;
    }
}

// Payload lookup searches Resources before PlugIns. Names that are empty, are dots, climb out of
// the folder or are missing give an empty path.
TEST_F(PayloadInstallerTest, FindsPayloadsAndTheShippedHelperInTheBundle) {
    EXPECT_EQ(mController.authDittoToolHelperName(), "LumoraInstallHelper");
    EXPECT_EQ(mController.authDittoToolHelperPath().toStdString(), bundle("Helpers/LumoraInstallHelper"));
    EXPECT_EQ(mController.mainBundlePayloadPathForPayloadName("Lumora2.VDIG.component").toStdString(),
              bundle("PlugIns/Lumora2.VDIG.component"));
    // Resources comes before PlugIns.
    ASSERT_TRUE(PutFile(bundle("PlugIns/Lumora Live.qtz"), "other"));
    EXPECT_EQ(mController.mainBundlePayloadPathForPayloadName("Lumora Live.qtz").toStdString(),
              bundle("Resources/Lumora Live.qtz"));
    for (const char *name : {"", ".", "..", "../Info.plist", "Missing.plugin"}) {
        EXPECT_TRUE(mController.mainBundlePayloadPathForPayloadName(name).isEmpty()) << name;
    }
}

// Each kind goes through a full cycle: absent, installed and verified, up to date, and removed.
// Installing or removing when there is nothing to do returns false without recording a failure.
TEST_F(PayloadInstallerTest, InstallsChecksAndRemovesEachPayloadKind) {
    const struct {
        const char *file;
        const char *location;
        const char *sourceSummary;
    } kinds[] = {
        {"Lumora2.VDIG.component", "Library.QuickTime", "Lumora2 2.0"},
        {"Lumora2Input.plugin", "Library.CoreImage", "Lumora2Input 2.0"},
        {"Lumora Live.qtz", "Library.Compositions", ""},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.file);
        const tagBundlePayload payload{kind.file, kind.location};
        EXPECT_FALSE(mController.bundlePayloadIsInstalled(payload));
        EXPECT_EQ(mController.bundlePayloadSystemVersionSummary(payload), "NOT INSTALLED");
        // The source summary is the bundle's name and version; the composition, which is a plain
        // file, has none.
        EXPECT_EQ(mController.bundlePayloadSourceVersionSummary(payload), kind.sourceSummary);
        // Removing what is not installed does nothing.
        EXPECT_FALSE(mController.bundlePayloadInstallYESRemoveNO(payload, false));

        ASSERT_TRUE(mController.bundlePayloadInstallYESRemoveNO(payload, true)) << mController.lastFailure().toStdString();
        EXPECT_TRUE(mController.bundlePayloadIsInstalled(payload));
        EXPECT_TRUE(mController.bundlePayloadInstalledWithExtendedVerification(payload));
        EXPECT_EQ(mController.bundlePayloadSystemVersionSummary(payload),
                  QString(kind.sourceSummary) + " (IS UP TO DATE)");
        // Installing what is installed does nothing.
        EXPECT_FALSE(mController.bundlePayloadInstallYESRemoveNO(payload, true));
        EXPECT_TRUE(mController.lastFailure().isEmpty());

        ASSERT_TRUE(mController.bundlePayloadInstallYESRemoveNO(payload, false)) << mController.lastFailure().toStdString();
        EXPECT_FALSE(mController.bundlePayloadIsInstalled(payload));
    }
}

// An older installed version counts as installed but fails extended verification, and is
// summarised as needing an update. An installed bundle with another identifier fails verification
// too, as does a composition whose content differs.
TEST_F(PayloadInstallerTest, AnotherVersionNeedsUpdating) {
    const tagBundlePayload component{"Lumora2.VDIG.component", "Library.QuickTime"};
    ASSERT_TRUE(PutBundle(library() + "/QuickTime/Lumora2.VDIG.component", "com.tarvex.Lumora2.VDIG", "1.0"));
    EXPECT_TRUE(mController.bundlePayloadIsInstalled(component));
    EXPECT_FALSE(mController.bundlePayloadInstalledWithExtendedVerification(component));
    EXPECT_EQ(mController.bundlePayloadSystemVersionSummary(component), "Lumora2 1.0 (NEEDS UPDATING)");
    // Another identifier with the same version is not this payload either.
    ASSERT_TRUE(PutBundle(library() + "/QuickTime/Lumora2.VDIG.component", "org.other.VDIG", "2.0"));
    EXPECT_FALSE(mController.bundlePayloadInstalledWithExtendedVerification(component));

    const tagBundlePayload composition{"Lumora Live.qtz", "Library.Compositions"};
    ASSERT_TRUE(PutFile(library() + "/Compositions/Lumora Live.qtz", "older composition"));
    EXPECT_FALSE(mController.bundlePayloadInstalledWithExtendedVerification(composition));
}

TEST_F(PayloadInstallerTest, FailuresAreReportedNotTakenForSuccess) {
    // The helper's failure status comes back, with what it said.
    ASSERT_TRUE(PutFile(library() + "/Graphics", "a file where a folder goes"));
    const tagBundlePayload plugin{"Lumora2Input.plugin", "Library.CoreImage"};
    EXPECT_FALSE(mController.bundlePayloadInstallYESRemoveNO(plugin, true));
    EXPECT_TRUE(mController.lastFailure().contains("failed with status 74")) << mController.lastFailure().toStdString();
    EXPECT_TRUE(mController.lastFailure().contains("Graphics")) << mController.lastFailure().toStdString();

    // An unknown location is refused before any helper runs.
    const auto before = PictureOfTree(mRoot.path());
    EXPECT_FALSE(mController.bundlePayloadInstallYESRemoveNO({"Lumora2.VDIG.component", "Library.Nowhere"}, true));
    EXPECT_TRUE(mController.lastFailure().contains("no known location")) << mController.lastFailure().toStdString();
    EXPECT_FALSE(mController.bundlePayloadInstallYESRemoveNO({"K.kext", "System.Library.KEXT"}, true));
    EXPECT_EQ(PictureOfTree(mRoot.path()), before);

    // A payload the bundle does not hold.
    EXPECT_FALSE(mController.bundlePayloadInstallYESRemoveNO({"Missing.plugin", "Library.CoreImage"}, true));
    EXPECT_TRUE(mController.lastFailure().contains("Missing.plugin")) << mController.lastFailure().toStdString();

    // No helper in the bundle: reported, nothing started.
    ASSERT_EQ(::unlink(bundle("Helpers/LumoraInstallHelper").c_str()), 0);
    EXPECT_TRUE(mController.authDittoToolHelperPath().isEmpty());
    EXPECT_FALSE(mController.bundlePayloadInstallYESRemoveNO({"Lumora2.VDIG.component", "Library.QuickTime"}, true));
    EXPECT_TRUE(mController.lastFailure().contains("LumoraInstallHelper")) << mController.lastFailure().toStdString();

    // A task that cannot start, and an empty argument list.
    EXPECT_FALSE(mController.launchHelperWithArguments({mRoot.file("no-such-program").c_str()}));
    EXPECT_FALSE(mController.lastFailure().isEmpty());
    EXPECT_FALSE(mController.launchHelperWithArguments({}));
    EXPECT_FALSE(mController.sleepUntilTaskExits(nullptr));
}

// The payload controller is configured through its FileName and SystemLocation properties. Its
// summaries and install locations come from the tool controller.
TEST_F(PayloadInstallerTest, PayloadControllerShowsStateAndFailures) {
    AuthDittoBundlePayloadController payload;
    payload.setAuthDittoToolController(&mController);
    payload.setProperty("FileName", QString("Lumora2.VDIG.component"));
    payload.setProperty("SystemLocation", QString("Library.QuickTime"));
    EXPECT_EQ(payload.property("payloadSystemSummary").toString(), "NOT INSTALLED");
    EXPECT_EQ(payload.property("payloadSourceSummary").toString(), "Lumora2 2.0");
    EXPECT_EQ(payload.property("payloadInstalledLocation").toString().toStdString(),
              library() + "/QuickTime/Lumora2.VDIG.component");
    EXPECT_EQ(payload.property("payloadInstalledLocationFolder").toString().toStdString(), library() + "/QuickTime");

    int installedChanged = 0;
    QObject::connect(&payload, &AuthDittoBundlePayloadController::payloadInstalledChanged, [&] { ++installedChanged; });
    // Setting payloadInstalled to true installs through the helper and emits
    // payloadInstalledChanged at least once.
    ASSERT_TRUE(payload.setProperty("payloadInstalled", true));
    EXPECT_TRUE(payload.property("payloadInstalled").toBool());
    EXPECT_TRUE(payload.property("payloadInstalledAndUpToDate").toBool());
    EXPECT_GE(installedChanged, 1);
    EXPECT_TRUE(payload.payloadFailure().isEmpty());

    // A removal the helper fails shows up as the payload's failure.
    ASSERT_EQ(::unlink(bundle("Helpers/LumoraInstallHelper").c_str()), 0);
    // With the helper gone, the removal fails: the failure text names the helper and
    // payloadInstalled stays true.
    EXPECT_FALSE(payload.setPayloadInstalled(false));
    EXPECT_TRUE(payload.payloadFailure().contains("LumoraInstallHelper"));
    EXPECT_TRUE(payload.property("payloadInstalled").toBool());

    // The refresher announces every state property.
    payload.awakeFromNib();
    EXPECT_TRUE(payload.isRefreshing());
    int summaryChanged = 0;
    QObject::connect(&payload, &AuthDittoBundlePayloadController::payloadSystemSummaryChanged, [&] { ++summaryChanged; });
    payload.bindingsRefreshTimer();
    EXPECT_EQ(summaryChanged, 1);
    payload.endRefreshing();
    EXPECT_FALSE(payload.isRefreshing());
}

}  // namespace
