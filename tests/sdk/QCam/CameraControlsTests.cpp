// The camera panels: image controls, the camera menu (with the test camera coming and going),
// the available-sources pop-up, the play controller's routing and play states, the reflecter
// view's tick pacing and source buttons, and the network-path check.
#include <gtest/gtest.h>

#include <AppKit/NSButton.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSUserNotice.h>
#include <QCam/Camera/QCamFileLocation.h>
#include <QCam/Camera/QCamOutputBase.h>
#include <QCam/Camera/QCamSwitcher.h>
#include <QCam/CameraControls/CamAvailablePopupButton.h>
#include <QCam/CameraControls/NSUIBaseImageControls.h>
#include <QCam/CameraControls/NSUICamMenuController.h>
#include <QCam/CameraControls/QCamPlayController.h>
#include <QCam/CameraControls/QCamReflecterView.h>
#include <QuickTime/TestCamera.h>
#include <CoreGraphics/CoreGraphics.h>
#include <RiradI/UICocoaMenus/NSMenuItemQt.h>
#include <RiradI/UICocoaControls/NSSlider.h>
#include <RiradI/UICocoaControls/NSUIMovieSlider.h>
#include <RiradI/UICocoaControls/NSUIScrubControl.h>

#include <QApplication>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"
#include "support/TestFolders.h"
#include "support/media/TestMedia.h"

namespace {

// Creates the one QApplication the widget tests need, on first call only, and returns it; later
// calls find the existing instance and change nothing. The object is never deleted here, so it
// lives for the rest of the test process.
QApplication *Application() {
    // The platform variable is set before the application is built, because Qt reads it at
    // construction; the offscreen platform lets widgets be created, shown and grabbed without a
    // display.
    if (QCoreApplication::instance() == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static storage: QApplication keeps references to argc and argv for its whole lifetime,
        // so they must outlive the object made below.
        static int argc = 1;
        static char name[] = "QCamTests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    // qobject_cast gives null if the existing instance is a plain QCoreApplication rather than a
    // QApplication.
    return qobject_cast<QApplication *>(QCoreApplication::instance());
}

// A fixture member made first: the application exists before any widget member.
struct ApplicationFirst {
    // Placed as the first member of a fixture, this constructor runs before those of the widget
    // members, since members are built in declaration order.
    ApplicationFirst() { Application(); }
};

// Records what the panels ask of the switcher.
class FakeSwitcher : public QCamSwitcher {
public:
    // -1 means the setter was never called, so a test can tell "not reached" apart from a real
    // value of zero.
    float brightness = -1, contrast = -1, gamma = -1, black = -1, white = -1, saturation = -1;
    // The flags are held as ints so that -1 can mark "never set"; useCamera counts calls to
    // UseCameraIfOpen instead.
    int lowLight = -1, adjustments = -1, playState = -1, looping = -1, useCamera = 0;
    int32_t source = 0;
    std::vector<std::string> opened;  // "movie:<path>", "vector:<path>", "raster:<path>", "resource:<name>"
    // The list that CameraDeviceNames hands to the camera menu.
    std::vector<std::string> devices;
    // The device reported as in use, but only while channel is true.
    std::string current;
    // Answers both HasGrabberComponent and HasVideoChannel. UseCameraDevice sets it and
    // CloseCamera clears it.
    bool channel = false;
    // Counts CloseCamera calls, so a test can check that choosing no camera closed the grabber
    // exactly once.
    int closed = 0;
    // Every name passed to UseCameraDevice, repeats included, even when the request changed
    // nothing.
    std::vector<std::string> used;

    void SetBrightness(float v) override { brightness = v; }
    void SetContrast(float v) override { contrast = v; }
    void SetGamma(float v) override { gamma = v; }
    // The comma operator assigns both levels in one statement.
    void SetLevels(float b, float w) override { black = b, white = w; }
    void SetImageAdjustmentsEnabled(bool on) override { adjustments = on; }
    void SetSaturation(float v) override { saturation = v; }
    void SetLowLight(bool on) override { lowLight = on; }
    int32_t Source() const override { return source; }
    void SetSourceMode(int32_t s, bool) override { source = s; }
    // A null name is recorded as "resource:" followed by nothing.
    void OpenSourceResource(const char *name) override { opened.push_back(std::string("resource:") + (name ? name : "")); }
    // A reason here makes every file refused with it.
    std::string refusal;
    // The attempt is recorded before the refusal is checked, so a file refused here still appears
    // in opened. The reason is written only when the caller passed somewhere to put it.
    bool Open(const std::string &kind, CFURLRef url, std::string *why) {
        opened.push_back(kind + ":" + PathOf(url));
        if (!refusal.empty() && why != nullptr) *why = refusal;
        // Fails exactly when a refusal reason has been set.
        return refusal.empty();
    }
    bool OpenRasterFile(CFURLRef url, std::string *why) override { return Open("raster", url, why); }
    bool OpenVectorFile(CFURLRef url, std::string *why) override { return Open("vector", url, why); }
    bool OpenMovieFile(CFURLRef url, std::string *why) override { return Open("movie", url, why); }
    void UseCameraIfOpen() override { ++useCamera; }
    void SetPlayState(int32_t s) override { playState = s; }
    void SetLooping(bool loop) override { looping = loop; }
    Movie CurrentMovie() const override { return nullptr; }
    void SetView(QObject *) override {}
    void SetActivePreview(bool) override {}
    // Accepts any non-null sink and does nothing else with it.
    bool SetOutput(QCamOutputBase *sink) override { return sink != nullptr; }
    void SetOutputEnabled(bool) override {}
    // The grab calls report status 0 and have no effect.
    int16_t BeginCameraGrab(long) override { return 0; }
    int16_t StartCameraRecord() override { return 0; }
    void EndCamera() override {}
    bool HasGrabberComponent() const override { return channel; }
    // The pace rate is the frame rate unchanged.
    double GetPaceRate(double frameRate) const override { return frameRate; }
    void GrabTick() override {}
    int32_t PreviewKind() const override { return 0; }
    void UpdatePreview() override {}
    CGImageRef CopyPreviewImage() override { return nullptr; }
    bool HasVideoChannel() const override { return channel; }
    std::vector<std::string> CameraDeviceNames() override { return devices; }
    // Reports a current device only while channel is set. Otherwise name is left untouched and the
    // call fails, which the menu reads as "No Camera".
    bool CurrentCameraDeviceName(std::string &name) override {
        if (!channel) return false;
        name = current;
        return true;
    }
    // Closing drops the channel, so a later CurrentCameraDeviceName call fails until a device is
    // used again.
    void CloseCamera() override {
        ++closed;
        channel = false;
    }
    // Asking for the device already open returns false and changes nothing; any other name opens
    // it. For example, "A" then "A" again returns true then false, and used ends as {"A", "A"}.
    bool UseCameraDevice(const std::string &name) override {
        used.push_back(name);
        if (channel && current == name) return false;
        channel = true;
        current = name;
        return true;
    }
    // Stepping through devices is never possible here: both directions report failure.
    bool UseNextCameraDevice() override { return false; }
    bool UsePrevCameraDevice() override { return false; }

    // Turns a file URL into a local path string; "?" stands in when the conversion fails, for
    // example when the path does not fit in the 4096-byte buffer with its terminating null.
    static std::string PathOf(CFURLRef url) {
        char buffer[4096];
        if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(buffer), sizeof buffer)) return "?";
        return buffer;
    }
};

// One menu item as the tests see it: its text and its check state as NSMenuItemQt::state reports
// it, 1 for checked and 0 for unchecked in the expectations below.
struct MenuItemState {
    std::string title;
    int state;
};

// The items after the placeholder, separators as "-".
std::vector<MenuItemState> ItemsAfter(QMenu &menu, QAction *placeholder) {
    std::vector<MenuItemState> items;
    const QList<QAction *> actions = menu.actions();
    // If the placeholder is not in the menu, indexOf returns -1, the loop starts at 0, and every
    // item is returned.
    for (int i = int(actions.indexOf(placeholder)) + 1; i < actions.size(); ++i) {
        QAction *a = actions[i];
        items.push_back({a->isSeparator() ? "-" : a->text().toStdString(), NSMenuItemQt::state(a)});
    }
    return items;
}

// ---- Image controls --------------------------------------------------------------------------

class ImageControlsTest : public ::testing::Test {
protected:
    // Builds the widgets that the controls look up by property name, standing in for nib outlets.
    // All of them are children of controls, so they are deleted with it.
    void SetUp() override {
        Application();
        // The loop runs over the addresses of the pointer members, so each member receives its own
        // new slider.
        for (NSSlider **slider : {&brightness, &contrast, &gammaSlider, &blackLevel, &whiteLevel, &saturationSlider})
            *slider = new NSSlider(&controls);
        reset = new NSButton(&controls);
        enabled = new NSButton(&controls);
        lowLight = new NSButton(&controls);
        // These property names are the ones the controls read; a misspelt name would leave that
        // outlet unset.
        controls.setProperty("_BrightnessSlider", QVariant::fromValue(brightness));
        controls.setProperty("_ContrastSlider", QVariant::fromValue(contrast));
        controls.setProperty("_GammaSlider", QVariant::fromValue(gammaSlider));
        controls.setProperty("_BlackLevelSlider", QVariant::fromValue(blackLevel));
        controls.setProperty("_WhiteLevelSlider", QVariant::fromValue(whiteLevel));
        controls.setProperty("_SaturationSlider", QVariant::fromValue(saturationSlider));
        controls.setProperty("_ResetButton", QVariant::fromValue(reset));
        controls.setProperty("_EnabledButton", QVariant::fromValue(enabled));
        controls.setProperty("_LowLightButton", QVariant::fromValue(lowLight));
    }

    // Declared first so the application exists before controls is constructed.
    ApplicationFirst application;
    NSUICamImageControls controls;
    NSSlider *brightness, *contrast, *gammaSlider, *blackLevel, *whiteLevel, *saturationSlider;
    NSButton *reset, *enabled, *lowLight;
    FakeSwitcher camera;
};

TEST_F(ImageControlsTest, SliderValuesReachTheSwitcherClampedAndLevelsInverted) {
    // The switcher has to be attached before the change handlers run, so that they have somewhere
    // to send values.
    controls.setCamera(&camera);
    // Values are clamped to 0..1 on the way to the switcher: 1.7 arrives as 1.0 and -0.3 as 0.0.
    brightness->setDoubleValue(1.7);  // outside the slider's range
    controls.brightnessSliderChanged(brightness);
    EXPECT_FLOAT_EQ(camera.brightness, 1.0f);
    contrast->setDoubleValue(-0.3);
    controls.contrastSliderChanged(contrast);
    EXPECT_FLOAT_EQ(camera.contrast, 0.0f);
    gammaSlider->setDoubleValue(0.25);
    controls.gammaSliderChanged(gammaSlider);
    EXPECT_FLOAT_EQ(camera.gamma, 0.25f);
    blackLevel->setDoubleValue(0.25);
    whiteLevel->setDoubleValue(0.1);
    // Only the black slider is passed, yet both levels arrive, and both are inverted: black 0.25
    // is sent as 1 - 0.25 = 0.75 and white 0.1 as 0.9.
    controls.levelSliderChanged(blackLevel);
    EXPECT_FLOAT_EQ(camera.black, 0.75f);
    EXPECT_FLOAT_EQ(camera.white, 0.9f);
    saturationSlider->setDoubleValue(0.4);
    controls.saturationSliderChanged(saturationSlider);
    EXPECT_FLOAT_EQ(camera.saturation, 0.4f);
    lowLight->setState(1);
    controls.lowLightButtonChanged(lowLight);
    EXPECT_EQ(camera.lowLight, 1);
    enabled->setState(1);
    controls.enabledButtonChanged(enabled);
    EXPECT_EQ(camera.adjustments, 1);
    EXPECT_FALSE(saturationSlider->isHidden());
    // Turning adjustments off hides the saturation slider and the reset button; turning them on
    // leaves the slider visible.
    enabled->setState(0);
    controls.enabledButtonChanged(enabled);
    EXPECT_TRUE(saturationSlider->isHidden());
    EXPECT_TRUE(reset->isHidden());
}

// The reset reaches the switcher at once: the panel never shows values that are not in effect.
TEST_F(ImageControlsTest, ResetAppliesTheDefaultValuesToTheSwitcher) {
    // The sliders are set before the switcher is attached; setCamera then sends their current
    // values, as the 0.9 brightness check shows.
    brightness->setDoubleValue(0.9);
    contrast->setDoubleValue(0.1);
    gammaSlider->setDoubleValue(0.8);
    blackLevel->setDoubleValue(0.0);
    whiteLevel->setDoubleValue(0.7);
    saturationSlider->setDoubleValue(0.2);
    lowLight->setState(1);
    controls.setCamera(&camera);
    EXPECT_FLOAT_EQ(camera.brightness, 0.9f);

    // The defaults sent are 0.5 for brightness, contrast, gamma and black, 1.0 for white and
    // saturation, and low light off.
    controls.resetButtonChanged(reset);
    EXPECT_FLOAT_EQ(camera.brightness, 0.5f);
    EXPECT_FLOAT_EQ(camera.contrast, 0.5f);
    EXPECT_FLOAT_EQ(camera.gamma, 0.5f);
    EXPECT_FLOAT_EQ(camera.black, 0.5f);
    EXPECT_FLOAT_EQ(camera.white, 1.0f);
    EXPECT_FLOAT_EQ(camera.saturation, 1.0f);
    EXPECT_EQ(camera.lowLight, 0);
    // The panel's own level getters agree with what the switcher received.
    EXPECT_FLOAT_EQ(controls.whiteLevel(), 1.0f);
    EXPECT_FLOAT_EQ(controls.blackLevel(), 0.5f);
}

TEST_F(ImageControlsTest, LowLightSurvivesThroughTheUserDefaults) {
    controls.setCamera(&camera);
    lowLight->setState(1);
    controls.savePreferences();
    // The button is cleared and the fake's value reset to -1 after saving, so both checks below
    // can only pass if loadPreferences restores the button and sends the value again.
    lowLight->setState(0);
    camera.lowLight = -1;
    controls.loadPreferences();
    EXPECT_EQ(lowLight->state(), 1);
    EXPECT_EQ(camera.lowLight, 1);
}

// ---- Camera menu -----------------------------------------------------------------------------

class CameraMenuTest : public ::testing::Test {
protected:
    // The separator marks where the controller inserts its device items; the observer counts every
    // posting of the available-cameras-changed notification.
    void SetUp() override {
        Application();
        placeholder = menu.addSeparator();
        controller.setCameraMenuSeparator(placeholder);
        token = NSNotificationCenter::defaultCenter().addObserverForName(
            QString::fromLatin1(NSUICamMenuController::kAvailableCamerasChangedNotification), nullptr,
            [this](const NSNotification &) { ++posted; });
    }
    // The observer's closure captures this fixture, which is destroyed after each test, so it must
    // be removed here.
    void TearDown() override { NSNotificationCenter::defaultCenter().removeObserver(token); }

    ApplicationFirst application;
    QMenu menu;
    QAction *placeholder = nullptr;
    NSUICamMenuController controller;
    NSNotificationCenter::ObserverToken token;
    int posted = 0;
};

TEST_F(CameraMenuTest, ListsDevicesWithCheckMarksAndLeavesFilteredOnesOut) {
    FakeSwitcher camera;
    // The middle name is expected to be filtered out of the menu; the other two are listed in the
    // order given.
    camera.devices = {"Lumora Test Camera", "Capture (Ocellix)", "USB Camera"};
    controller.updateForCameraGrabber(&camera);
    std::vector<MenuItemState> items = ItemsAfter(menu, placeholder);
    ASSERT_EQ(items.size(), 4u);
    // The menu text carries an ampersand mnemonic, but the input name reported below does not.
    EXPECT_EQ(items[0].title, "&No Camera");
    EXPECT_EQ(items[0].state, 1);
    EXPECT_EQ(items[1].title, "-");
    EXPECT_EQ(items[2].title, "Lumora Test Camera");
    EXPECT_EQ(items[2].state, 0);
    EXPECT_EQ(items[3].title, "USB Camera");
    EXPECT_EQ(controller.cameraDeviceInputName().toStdString(), "No Camera");

    // Marking a device as current and updating again moves the check mark to it; the item count
    // stays at four, so the old items were replaced.
    camera.channel = true;
    camera.current = "USB Camera";
    controller.updateForCameraGrabber(&camera);
    items = ItemsAfter(menu, placeholder);
    ASSERT_EQ(items.size(), 4u) << "rebuilt, not appended";
    EXPECT_EQ(items[0].state, 0);
    EXPECT_EQ(items[2].state, 0);
    EXPECT_EQ(items[3].state, 1);
    EXPECT_EQ(controller.cameraDeviceInputName().toStdString(), "USB Camera");
}

TEST_F(CameraMenuTest, ChoosingSwitchesOnceAndPostsTheChange) {
    FakeSwitcher camera;
    camera.devices = {"Lumora Test Camera"};
    controller.updateForCameraGrabber(&camera);

    // The input name picks the device that the next changeCameraGrabberDevice call switches to.
    controller.setCameraDeviceInputName("Lumora Test Camera");
    EXPECT_TRUE(controller.changeCameraGrabberDevice(&camera));
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(ItemsAfter(menu, placeholder)[2].state, 1);

    // The device already in use: nothing changes, nothing is posted.
    EXPECT_FALSE(controller.changeCameraGrabberDevice(&camera));
    EXPECT_EQ(posted, 1);

    // "No Camera" closes the grabber, posts the change and moves the check mark back to the first
    // item.
    controller.setCameraDeviceInputName("No Camera");
    EXPECT_TRUE(controller.changeCameraGrabberDevice(&camera));
    EXPECT_EQ(camera.closed, 1);
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(ItemsAfter(menu, placeholder)[0].state, 1);

    // An empty name is refused.
    controller.setCameraDeviceInputName("");
    EXPECT_FALSE(controller.changeCameraGrabberDevice(&camera));
}

TEST_F(CameraMenuTest, AnotherControllersChangeRebuildsThisMenu) {
    FakeSwitcher camera;
    camera.devices = {"A"};
    controller.updateForCameraGrabber(&camera);
    camera.devices = {"A", "B"};
    // A second controller switching devices posts the notification; the first controller's menu is
    // then expected to show No Camera, the separator, A and B, four items built from the
    // switcher's new device list.
    NSUICamMenuController other;
    other.setCameraDeviceInputName("B");
    ASSERT_TRUE(other.changeCameraGrabberDevice(&camera));
    EXPECT_EQ(ItemsAfter(menu, placeholder).size(), 4u);
}

// The real switcher with the test camera plugged in and out.
TEST_F(CameraMenuTest, TheTestCameraAppearsAndDisappears) {
    ::setenv("LUMORA_TEST_CAMERA", "1", 1);
    // The environment variable is set before the switcher is created, so this switcher should list
    // the test camera.
    std::unique_ptr<QCamSwitcher> camera = QCamSwitcherCreate();
    auto titles = [&] {
        std::vector<std::string> out;
        for (const MenuItemState &item : ItemsAfter(menu, placeholder)) out.push_back(item.title);
        return out;
    };
    auto has = [&](const char *name) {
        const std::vector<std::string> all = titles();
        return std::find(all.begin(), all.end(), name) != all.end();
    };
    controller.updateForCameraGrabber(camera.get());
    EXPECT_TRUE(has("Lumora Test Camera"));

    // With the camera unplugged, a rebuild leaves it out; it is plugged back in before grabbing so
    // the steps below can find it.
    LumoraTestCameraSetUnplugged(true);
    controller.updateForCameraGrabber(camera.get());
    EXPECT_FALSE(has("Lumora Test Camera"));
    LumoraTestCameraSetUnplugged(false);

    // Chosen from the menu: the grabber opens on it and it is checked.
    ASSERT_EQ(camera->BeginCameraGrab(32), 0);
    ASSERT_EQ(camera->StartCameraRecord(), 0);
    controller.updateForCameraGrabber(camera.get());
    const std::vector<MenuItemState> items = ItemsAfter(menu, placeholder);
    bool checked = false;
    // If several items carried this title, the last one would decide.
    for (const MenuItemState &item : items)
        if (item.title == "Lumora Test Camera") checked = item.state == 1;
    EXPECT_TRUE(checked);
    EXPECT_EQ(items[0].state, 0);

    // Choosing no camera drops the grabber component and leaves the switcher on source 0.
    controller.setCameraDeviceInputName("No Camera");
    EXPECT_TRUE(controller.changeCameraGrabberDevice(camera.get()));
    EXPECT_FALSE(camera->HasGrabberComponent());
    EXPECT_EQ(camera->Source(), 0) << "no camera: black";
    EXPECT_EQ(ItemsAfter(menu, placeholder)[0].state, 1);
}

// ---- Available sources, play controller ------------------------------------------------------

class PlayControllerTest : public corex_test::DebugLogFileTest {
protected:
    void SetUp() override {
        // The log capture base is set up first so that everything logged during the test goes to
        // its file.
        DebugLogFileTest::SetUp();
        Application();
        popup = new CamAvailablePopupButton(&controller);
        // After these steps the pop-up reads Sources 0, Available 1, separator 2, Camera 3, Logo
        // 4, Bars 5: the inserted separator pushes the empty title to index 3, and removing it
        // pulls the later items back.
        for (const char *title : {"Sources", "Available", "", "Camera", "Logo", "Bars"}) popup->addItem(title);
        popup->insertSeparator(2);  // index 2 becomes the separator
        popup->removeItem(3);       // the empty entry
        // Source tags: Camera 0, Logo 1, Bars 2. Tag 0 selects the camera in the tests below.
        popup->setItemData(3, 0, CamAvailablePopupButton::kTagRole);
        popup->setItemData(4, 1, CamAvailablePopupButton::kTagRole);
        popup->setItemData(5, 2, CamAvailablePopupButton::kTagRole);
        play = new NSButton(&controller);
        pause = new NSButton(&controller);
        looped = new NSButton(&controller);
        menuController = new NSUICamMenuController(&controller);
        controller.setProperty("mAvailablePopupButton", QVariant::fromValue(popup));
        controller.setProperty("_playButton", QVariant::fromValue(play));
        controller.setProperty("_pauseButton", QVariant::fromValue(pause));
        controller.setProperty("_loopedButton", QVariant::fromValue(looped));
        controller.setProperty("_cameraMenuController", QVariant::fromValue(menuController));
        // awakeFromNib runs only after every outlet property is set, since it reads them.
        controller.awakeFromNib();
        noticeToken = NSNotificationCenter::defaultCenter().addObserverForName(
            QString::fromLatin1(NSUserNoticeNotification), nullptr, [this](const NSNotification &n) {
                // Collects the message text of each user notice in the order posted.
                notices.append(n.userInfo().value(QString::fromLatin1(NSUserNoticeMessageKey)).toString());
            });
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter().removeObserver(noticeToken);
        // The remote-path check is static and shared by all controllers, so it is reset here;
        // otherwise a later test would call a closure that captured a local which no longer
        // exists.
        QCamPlayController::setRemotePathCheck(nullptr);
        DebugLogFileTest::TearDown();
    }

    // The user notices posted, in order.
    QStringList notices;
    NSNotificationCenter::ObserverToken noticeToken;

    // Declared before the controller so the application exists when the controller is built.
    ApplicationFirst application;
    // The controller is the parent of the pop-up, the buttons and the menu controller, so they are
    // deleted with it.
    QCamPlayController controller;
    CamAvailablePopupButton *popup;
    NSButton *play, *pause, *looped;
    NSUICamMenuController *menuController;
    FakeSwitcher camera;
};

TEST_F(PlayControllerTest, RoutesFilesByTheirExactSuffix) {
    controller.setCamera(&camera);
    // A null opened value marks a path the controller must refuse without calling the switcher.
    const struct {
        const char *path;
        const char *opened;  // null: refused
    } cases[] = {
        {"/media/clip.mov", "movie"},   {"/media/clip.MP4", "movie"},  {"/media/clip.dv", "movie"},
        {"/media/clip.m4v", "movie"},   {"/media/page.pdf", "vector"}, {"/media/page.PDF", "vector"},
        {"/media/still.png", "raster"}, {"/media/still.JPEG", "raster"}, {"/media/still.tif", "raster"},
        {"/media/still.TIFF", "raster"}, {"/media/clip.Mp4", nullptr},  {"/media/page.Pdf", nullptr},
        {"/media/notes.txt", nullptr},   {"/media/noextension", nullptr},
    };
    for (const auto &c : cases) {
        // The recorded opens, the notices and the log are cleared for each case, so every check
        // reads only that case's output.
        camera.opened.clear();
        notices.clear();
        ClearLog();
        const bool ok = controller.openFile(QString::fromUtf8(c.path));
        // Suffixes are matched by exact case: all lower case or all upper case is accepted, while
        // mixed case such as .Mp4 or .Pdf, an unknown suffix or no suffix is refused with a log
        // line and one notice naming the file.
        if (c.opened == nullptr) {
            EXPECT_FALSE(ok) << c.path;
            EXPECT_TRUE(camera.opened.empty()) << c.path;
            EXPECT_NE(LogText().find("Cannot open"), std::string::npos) << c.path;
            ASSERT_EQ(notices.size(), 1u) << c.path;
            EXPECT_TRUE(notices[0].startsWith("Cannot open “" + QFileInfo(c.path).fileName() + "”: Lumora opens movies"))
                << notices[0].toStdString();
        } else {
            EXPECT_TRUE(ok) << c.path;
            ASSERT_EQ(camera.opened.size(), 1u) << c.path;
            // The fake records kind and path, so this checks that the file reached the right
            // opener.
            EXPECT_EQ(camera.opened[0], std::string(c.opened) + ":" + c.path);
        }
    }
}

TEST_F(PlayControllerTest, RefusesFilesOnANetworkFileSystemWithoutTouchingThem) {
    controller.setCamera(&camera);
    std::vector<std::string> asked;
    // The injected check replaces the real mount lookup. It reports type nfs4 and treats only
    // paths that start with /net/ as remote; rfind at position 0 is a prefix test.
    QCamPlayController::setRemotePathCheck([&](const std::string &path, std::string *type) {
        asked.push_back(path);
        if (type != nullptr) *type = "nfs4";
        return path.rfind("/net/", 0) == 0;
    });
    // The network path is refused before the switcher is asked, so nothing is opened, and the file
    // system type appears in both the log and the notice.
    EXPECT_FALSE(controller.openFile("/net/server/clip.mov"));
    EXPECT_TRUE(camera.opened.empty());
    EXPECT_NE(LogText().find("network file system (nfs4)"), std::string::npos) << LogText();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].startsWith("Cannot open “clip.mov”: it lies on a network file system (nfs4)"));
    EXPECT_TRUE(controller.openFile("/home/me/clip.mov"));
    // The check is consulted for each opened path, accepted ones included: two calls in all.
    EXPECT_EQ(asked.size(), 2u);
}

// What the switcher cannot open is refused: the user is told which file and why, and the
// available-source pop-up keeps its choice.
TEST_F(PlayControllerTest, AFileTheSwitcherRefusesIsANoticeNamingItAndTheReason) {
    controller.setCamera(&camera);
    // The pop-up is put at index 0 so the loop can confirm that a refused file leaves the choice
    // there.
    popup->setCurrentIndex(0);
    camera.refusal = "the file is empty";
    for (const char *path : {"/media/still.png", "/media/page.pdf", "/media/clip.mov"}) {
        notices.clear();
        EXPECT_FALSE(controller.openFile(QString::fromUtf8(path))) << path;
        ASSERT_EQ(notices.size(), 1u) << path;
        // The notice is the quoted file name followed by the switcher's reason and a full stop.
        EXPECT_EQ(notices[0], "Cannot open “" + QFileInfo(path).fileName() + "”: the file is empty.");
        EXPECT_EQ(popup->currentIndex(), 0);
    }
    camera.refusal.clear();
    notices.clear();
    EXPECT_TRUE(controller.openFile("/media/still.tiff"));
    EXPECT_TRUE(notices.empty());
    // The raster dialog patterns list each suffix in lower case and in upper case, matching the
    // exact-case routing above.
    EXPECT_EQ(QCamPlayController::dialogPatternsOf(QCamPlayController::FileKind::Raster),
              "*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.tif *.TIF *.tiff *.TIFF");
}

TEST_F(PlayControllerTest, PlayPauseAndLoopReachTheSwitcher) {
    controller.setCamera(&camera);
    // After awakeFromNib the play button is the state button, so attaching the switcher sends play
    // state 1.
    EXPECT_EQ(camera.playState, 1) << "the play button is the state button after awakeFromNib";
    // Pressing pause sends state 0 and makes the two buttons exclusive: play off, pause on.
    controller.playPauseButtonChanged(pause);
    EXPECT_EQ(controller.playStateButton(), 0);
    EXPECT_EQ(camera.playState, 0);
    EXPECT_EQ(play->state(), 0);
    EXPECT_EQ(pause->state(), 1);
    controller.playPauseButtonChanged(play);
    EXPECT_EQ(camera.playState, 1);
    ClearLog();
    // A pop-up is not a button, so the call is logged with "stateType" and the play state stays 1.
    controller.setStateButton(popup);  // not a button
    EXPECT_NE(LogText().find("stateType"), std::string::npos);
    EXPECT_EQ(controller.playStateButton(), 1);

    looped->setState(1);
    controller.loopControlChanged(looped);
    EXPECT_EQ(camera.looping, 1);
    // Saving with looping off, then switching it on and loading, restores off both in the button
    // and in the switcher.
    looped->setState(0);
    controller.savePreferences();
    looped->setState(1);
    controller.loadPreferences();
    EXPECT_EQ(looped->state(), 0);
    EXPECT_EQ(camera.looping, 0);
}

TEST_F(PlayControllerTest, ThePopUpOpensResourcesByTitleOrTheCamera) {
    controller.setCamera(&camera);
    camera.opened.clear();
    // A title other than the camera opens the resource of that name.
    controller.selectSourceByName("Logo");
    ASSERT_EQ(camera.opened.size(), 1u);
    EXPECT_EQ(camera.opened[0], "resource:Logo");
    const int before = camera.useCamera;
    // The camera's title, tag 0, calls UseCameraIfOpen instead of opening a resource.
    controller.selectSourceByName("Camera");
    EXPECT_EQ(camera.useCamera, before + 1);
    // The "Available" entry is at index 1, and source items start at index 3, just after the
    // separator.
    EXPECT_EQ(popup->availableMenuItem(), 1);
    EXPECT_EQ(popup->firstSourceItem(), 3);

    // awakeFromNib of the pop-up hands the first source item's action to the later ones.
    popup->setItemData(3, QVariant::fromValue<QObject *>(&controller), CamAvailablePopupButton::kTargetRole);
    popup->setItemData(3, QByteArray("availableSourceChanged"), CamAvailablePopupButton::kActionRole);
    popup->awakeFromNib();
    EXPECT_EQ(popup->itemData(5, CamAvailablePopupButton::kActionRole).toByteArray(), "availableSourceChanged");
    camera.opened.clear();
    popup->setCurrentIndex(5);
    popup->performItemAction(5);
    ASSERT_EQ(camera.opened.size(), 1u);
    EXPECT_EQ(camera.opened[0], "resource:Bars");
}

TEST_F(PlayControllerTest, TagZeroWithoutACameraSelectsBlack) {
    std::unique_ptr<QCamSwitcher> real = QCamSwitcherCreate();
    // The real switcher is moved to source 1 first, so the check below shows a real change back to
    // 0.
    real->SetSourceMode(1, true);
    controller.setCamera(real.get());
    controller.selectSourceByName("Camera");
    EXPECT_EQ(real->Source(), 0);
}

// ---- Reflecter view --------------------------------------------------------------------------

TEST(QCamReflecterViewTest, SkipsTicksInsideTheIntervalInWholeHundredths) {
    // Both times are taken in whole hundredths with the fraction dropped, and a tick is skipped
    // while the elapsed count is below the interval's. 1/30 s gives 3; 0.010 gives 1, a skip;
    // 0.030 gives 3, no skip; 0.029 gives 2, a skip; 0.5 against 1.0 gives 50 below 100.
    const struct {
        double elapsed, interval;
        bool skip;
    } cases[] = {
        {0.010, 1.0 / 30.0, true},   // 10 ms after the last grab at 30 frames per second
        {0.030, 1.0 / 30.0, false},  // 3 hundredths are not below 3
        {0.029, 1.0 / 30.0, true},
        {0.5, 1.0, true},
        {1.0, 1.0, false},
    };
    for (const auto &c : cases) EXPECT_EQ(QCamReflecterView::shouldSkipTick(c.elapsed, c.interval), c.skip) << c.elapsed;
}

TEST(QCamReflecterViewTest, SourceNumbersShowAndHideTheMovieControls) {
    Application();
    QCamReflecterView view;
    auto *controller = new QCamPlayController(&view);
    auto *slider = new NSUIMovieSlider(&view);
    auto *scrub = new NSUIScrubControl(&view);
    auto *looped = new NSButton(controller);
    NSButton *buttons[4];
    // Source numbers 0 to 3 correspond to these buttons in this order.
    const char *names[4] = {"_sourceNone", "_sourceImage", "_sourceLive", "_sourceMovie"};
    for (int i = 0; i < 4; ++i) {
        buttons[i] = new NSButton(&view);
        view.setProperty(names[i], QVariant::fromValue(buttons[i]));
    }
    controller->setProperty("_loopedButton", QVariant::fromValue(looped));
    view.setProperty("_camController", QVariant::fromValue(controller));
    view.setProperty("_movieSlider", QVariant::fromValue(slider));
    view.setProperty("_scrubControl", QVariant::fromValue(scrub));
    // awakeFromNib gives the play controller the view's own switcher, as the next check shows.
    view.awakeFromNib();
    EXPECT_EQ(controller->camera(), view.camReflecter());
    // The view must be shown, since isVisible is true only when every ancestor is visible too.
    view.show();

    // Only source 3 shows the movie slider, the scrub control and the loop button.
    view.QCamReflecterSourceChanged(3);
    EXPECT_TRUE(slider->isVisible());
    EXPECT_TRUE(scrub->isVisible());
    EXPECT_TRUE(looped->isVisible());
    EXPECT_EQ(view.camReflecterSourceButton(), 3);
    EXPECT_EQ(buttons[3]->state(), 1);

    for (int source : {0, 1, 2}) {
        view.QCamReflecterSourceChanged(source);
        EXPECT_FALSE(slider->isVisible()) << source;
        EXPECT_FALSE(scrub->isVisible()) << source;
        EXPECT_FALSE(looped->isVisible()) << source;
        EXPECT_EQ(view.camReflecterSourceButton(), source);
        // Exactly one source button is on: the one for the current source.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(buttons[i]->state(), i == source ? 1 : 0);
    }
    // A source button switches the switcher without force.
    view.cameraSourceButtonChanged(buttons[1]);
    EXPECT_EQ(view.camReflecter()->Source(), 1);
}

TEST(QCamReflecterViewTest, ATickOnAGrabberlessSwitcherDoesNothing) {
    Application();
    QCamReflecterView view;
    // The frame time is preset to 0 so that any grab during the tick would be visible as a change.
    view.setCamFrameTime(0.0);
    view.cameraGrabTimer(true);
    EXPECT_EQ(view.camFrameTime(), 0.0) << "no grabber component: no grab";
}

TEST(QCamReflecterViewTest, DrawsThePreviewOnlyWhileItIsOn) {
    Application();
    ::setenv("LUMORA_TEST_CAMERA", "1", 1);
    LumoraTestCameraSetUnplugged(false);
    lumora::test::ScopedFolder folder("view");
    const std::string png = folder.file("red.png");
    // A 64 by 48 image, every pixel opaque red in RGBA byte order.
    std::vector<uint8_t> red(64 * 48 * 4);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 1] = 0, red[i + 2] = 0, red[i + 3] = 255;
    ASSERT_TRUE(lumora::test::WritePNG(png, 64, 48, red, true));

    QCamReflecterView view;
    auto *controller = new QCamPlayController(&view);
    view.setProperty("_camController", QVariant::fromValue(controller));
    view.awakeFromNib();
    view.resize(320, 240);
    QCamOutputBuffer sink;
    // The grab starts at 30 frames per second into the buffer sink; the file is opened and one
    // tick pulls a frame into the view.
    ASSERT_EQ(view.cameraGrabBegin(&sink, 30.0f, true), 0);
    ASSERT_TRUE(view.openFile(QString::fromStdString(png)));
    view.cameraGrabTimer(true);

    // The centre of the 320 by 240 view stays dark while the preview is off and turns red once it
    // is on.
    const QColor off = view.grab().toImage().pixelColor(160, 120);
    EXPECT_LT(off.red(), 40) << "preview off: no picture";
    view.setActivePreview(true);
    const QColor on = view.grab().toImage().pixelColor(160, 120);
    EXPECT_GT(on.red(), 200);
    EXPECT_LT(on.green(), 40);
    view.setDropHighlight(true);
    // x = 1 lies on the view's edge, where the drop highlight is expected to change the colour.
    const QColor edge = view.grab().toImage().pixelColor(1, 120);
    EXPECT_NE(edge, on) << "the drop highlight frames the view";
    view.cameraGrabEnd();
}

// The preview's drawing helpers: the preview goes into the corrected bounds, which are the
// bounds themselves; an image scaled up is smoothed (interpolation quality 2), not blocky;
// inside a transparency layer it blends at the opacity as it does without one.
TEST(QCamReflecterViewTest, ImagesAreSmoothedAndBlendAsAWholeInALayer) {
    const CGRect bounds = CGRectMake(3, 4, 160, 90);
    // The corrected bounds are expected to equal the input rectangle exactly.
    EXPECT_TRUE(CGRectEqualToRect(QCamReflecterView::aspectRatioCorrectedBounds(bounds), bounds));

    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    const auto makeContext = [&](size_t width, size_t height) {
        // Eight bits per channel, four bytes per pixel, premultiplied alpha first in little-endian
        // order: in memory each pixel is B, G, R, A, so the first byte of a pixel is blue.
        return CGBitmapContextCreate(nullptr, width, height, 8, width * 4, space,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    };
    const auto pixel = [](CGContextRef c, size_t x, size_t y) {  // blue byte, row 0 at the top
        const auto *data = static_cast<const uint8_t *>(CGBitmapContextGetData(c));
        // Row 0 of a bitmap context's data is the top row, and byte 0 of the pixel is its blue
        // channel.
        return int(data[y * CGBitmapContextGetBytesPerRow(c) + x * 4]);
    };
    // Black | white, two pixels.
    CGContextRef source = makeContext(2, 1);
    auto *bytes = static_cast<uint8_t *>(CGBitmapContextGetData(source));
    // The first pixel is opaque black (0, 0, 0, 255) and the second opaque white.
    const uint8_t twoPixels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    std::copy(std::begin(twoPixels), std::end(twoPixels), bytes);
    CGImageRef image = CGBitmapContextCreateImage(source);
    ASSERT_NE(image, nullptr);

    CGContextRef scaled = makeContext(64, 1);
    // The image is drawn 32 times wider than its two pixels.
    QCamReflecterView::drawImageRef(scaled, image, CGRectMake(0, 0, 64, 1), 1.0f);
    int between = 0;
    // Counts pixels whose blue value lies strictly between 40 and 215; without smoothing every
    // pixel would be near 0 or 255 and the count would be 0.
    for (size_t x = 0; x < 64; ++x) between += pixel(scaled, x, 0) > 40 && pixel(scaled, x, 0) < 215;
    EXPECT_GE(between, 8) << "a black-white edge scaled 32 times is a ramp";
    // Pixels near each end keep the colour of their source pixel.
    EXPECT_LT(pixel(scaled, 1, 0), 40);
    EXPECT_GT(pixel(scaled, 62, 0), 215);

    for (const bool layer : {false, true}) {
        SCOPED_TRACE(layer ? "in a layer" : "direct");
        CGContextRef target = makeContext(8, 8);
        // Erasing fills the target with black, which gives blue 0.
        QCamReflecterView::eraseBackground(target, CGRectMake(0, 0, 8, 8));
        EXPECT_EQ(pixel(target, 4, 4), 0);
        QCamReflecterView::drawImageRef(target, image, CGRectMake(0, 0, 8, 8), 0.5f, layer);
        // Half of white over black is about 255 × 0.5 = 127.5, hence 128 within 2. The result must
        // be the same with and without the layer.
        EXPECT_NEAR(pixel(target, 7, 4), 128, 2) << "white at half opacity over black";
        EXPECT_EQ(pixel(target, 0, 4), 0);
        // Each CG object made by a Create call is released once it is no longer used.
        CGContextRelease(target);
    }
    CGContextRelease(scaled);
    CGImageRelease(image);
    CGContextRelease(source);
    CGColorSpaceRelease(space);
}

// ---- Network paths ---------------------------------------------------------------------------

TEST(QCamFileLocationTest, ReadsMountInfoLines) {
    QCamMountEntry entry;
    // A mountinfo line: the mount point is the fifth field, and the file system type follows the
    // lone "-". The \040 escape in the mount point becomes a space.
    ASSERT_TRUE(QCamParseMountInfoLine(
        "36 35 98:0 /mnt1 /mnt/my\\040share rw,noatime master:1 - nfs4 server:/export rw", entry));
    EXPECT_EQ(entry.mountPoint, "/mnt/my share");
    EXPECT_EQ(entry.type, "nfs4");
    // A line without optional fields before the "-" is also accepted.
    ASSERT_TRUE(QCamParseMountInfoLine("22 1 8:1 / / rw - ext4 /dev/sda1 rw", entry));
    EXPECT_EQ(entry.type, "ext4");
    EXPECT_FALSE(QCamParseMountInfoLine("garbage", entry));
    // Eight fields with no "-" separator are refused.
    EXPECT_FALSE(QCamParseMountInfoLine("1 2 3 4 5 6 7 8", entry));

    // fuse.sshfs and fuse.rclone count as remote, while fuseblk and overlay count as local.
    for (const char *type : {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs", "fuse.rclone", "ceph"})
        EXPECT_TRUE(QCamIsRemoteFileSystemType(type)) << type;
    for (const char *type : {"ext4", "xfs", "btrfs", "tmpfs", "fuseblk", "overlay", "vfat"})
        EXPECT_FALSE(QCamIsRemoteFileSystemType(type)) << type;
}

TEST(QCamFileLocationTest, FindsNetworkMountsAlsoBehindLocalLinks) {
    lumora::test::ScopedFolder folder("location");
    const std::string remoteMount = folder.file("server");
    // A table with a local root, a network mount, and a local mount nested inside the network one.
    const std::vector<QCamMountEntry> table = {{"/", "ext4"}, {remoteMount, "nfs4"}, {remoteMount + "/local", "ext4"}};
    std::string type;
    // The matching entry's type is passed back through the optional out parameter.
    EXPECT_TRUE(QCamIsRemotePathInTable(table, remoteMount + "/clip.mov", &type));
    EXPECT_EQ(type, "nfs4");
    // A local mount inside the network one is reached through it (the lookup asks the server).
    EXPECT_TRUE(QCamIsRemotePathInTable(table, remoteMount + "/local/clip.mov"));
    EXPECT_FALSE(QCamIsRemotePathInTable(table, folder.file("clip.mov")));
    // "serverless" begins with the same letters as "server" but is not inside it, so paths are
    // matched by whole components rather than by string prefix.
    EXPECT_FALSE(QCamIsRemotePathInTable(table, folder.file("serverless/clip.mov")));
    // The ".." is resolved, so this path lands inside server.
    EXPECT_TRUE(QCamIsRemotePathInTable(table, folder.file("other/../server/clip.mov")));

    // A local link that leads into the network mount.
    const std::string link = folder.file("shortcut");
    // A link in the local folder that points at the network mount; paths through it are expected
    // to count as remote.
    ASSERT_EQ(::symlink(remoteMount.c_str(), link.c_str()), 0);
    EXPECT_TRUE(QCamIsRemotePathInTable(table, link + "/clip.mov"));
    // Relative paths start from the working folder.
    char cwd[4096];
    // The working folder is saved, changed so the relative path resolves inside the test folder,
    // and then restored.
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    EXPECT_TRUE(QCamIsRemotePathInTable(table, "shortcut/clip.mov"));
    // EXPECT rather than ASSERT, so the check below still runs if restoring fails.
    EXPECT_TRUE(::chdir(cwd) == 0);
    // This machine's own table: the test folder is local.
    EXPECT_FALSE(QCamIsRemotePath(folder.file("clip.mov")));
}

}  // namespace
