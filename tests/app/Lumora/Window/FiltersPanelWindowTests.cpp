// The 1-D filters panel on the X server, joined to the main nib's camera view, render buffer and
// MIDI controller:
//  - the two editors are the ones the render buffer, the camera view and the MIDI controller
//    know; the vertical curve view is vertical, the horizontal one is not;
//  - every control has a tooltip and an accessible name and is reached by Tab in reading order;
//  - the function picker and the sliders, used from the keyboard, change the render buffer's
//    filter image and amount and the camera view's bookmark text; a bookmark applied to the
//    camera view shows in the controls, also when the bookmarks were read before the panel
//    was joined;
//  - Escape closes it whatever control has the focus;
//  - its place, size and visibility survive terminate and the next launch; a stored frame that
//    is no frame is ignored; joined to nothing it still works, without amounts.
#include <Lumora/LumoraFiltersPanel.h>
#include <Lumora/LumoraMainNib.h>

#include <CocoaGL/NSOGL1DTextureView.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSApplication.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSUserDefaults.h>
#include <LumoraApp/FrameLoop/LumoraRenderBuffer.h>
#include <LumoraApp/Startup/LumoraStartup.h>
#include <LumoraApp/FrameLoop/NSUILumoraView.h>
#include <LumoraApp/MIDI/QMIDIController.h>
#include <QuickTime/TestCamera.h>
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <cstdlib>
#include <vector>

#include "sdk/RiradI/RiradITestApplication.h"

#include "support/EventLoop.h"

#include "MainNibTest.h"

namespace {

// Removes the panel's stored frame and visibility from the user defaults, so each test starts as a
// fresh installation. SetUp and TearDown both call it.
void ClearStoredKeys() {
    for (const char *key : {LumoraFiltersPanel::kFrameKey, LumoraFiltersPanel::kVisibleKey})
        NSUserDefaults::standardUserDefaults().removeObject(QString::fromLatin1(key));
}

template <typename T>
T *Named(QObject *root, const QString &name) {
    // Null when no descendant of type T has that object name.
    return root->findChild<T *>(name);
}

// The bytes of the filter image the render buffer hands the composition.
std::vector<uint8_t> ImageBytes(NSOGLTexture1DViewNibbler *filter) {
    // A null filter, or one without an image, gives an empty vector.
    CGImageRef image = filter != nullptr ? filter->textureImage1D() : nullptr;
    if (image == nullptr) return {};
    // The provider's bytes are copied into a CFData, which is released once its bytes are copied
    // into the vector.
    CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
    if (data == nullptr) return {};
    std::vector<uint8_t> bytes(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
    CFRelease(data);
    return bytes;
}

// An empty vector, which ImageBytes gives for a missing image, also counts as all equal, because
// front() is only read inside the loop.
bool AllEqual(const std::vector<uint8_t> &bytes) {
    for (uint8_t byte : bytes)
        if (byte != bytes.front()) return false;
    return true;
}

// The main nib with its panel, joined at load.
struct Studio {
    LumoraMainNib nib;
    LumoraFiltersPanel *panel = nullptr;
    NSUILumoraView *view = nullptr;
    LumoraRenderBuffer *buffer = nullptr;

    // With bookmarksFirst the camera view's bookmarks are read, then the panel is joined again.
    bool load(bool bookmarksFirst = false) {
        // False when the nib fails to load or lacks the render view's buffer or the panel. The
        // members are then not all set.
        if (!nib.load()) return false;
        view = nib.renderView();
        buffer = view != nullptr ? view->lumoraBuffer() : nullptr;
        panel = nib.filtersPanel();
        if (buffer == nullptr || panel == nullptr) return false;
        if (bookmarksFirst) {
            // The view's settings are read before the panel is joined a second time, which is the
            // order one of the tests below needs.
            view->currentSettingsDictionary(true);
            panel->join(buffer, view, nib.midiController());
        }
        return true;
    }
    QWidget *window() const { return panel->widget(); }
    bool show() const {
        window()->show();
        window()->activateWindow();
        // Waits for the window to be exposed; false on timeout.
        return QTest::qWaitForWindowExposed(window());
    }
    // The value the camera view's bookmark text gives the key, read back from the text.
    QString bookmarkValue(const QString &key) const {
        // Parses the view's settings script back into a dictionary. The two placeholder strings
        // make a missing text or a missing key show up in a failed comparison, instead of matching
        // an empty value.
        const auto codes = NSUIDesignCodes::codesWithCodeString(view->currentSettingsDictionaryScript(true));
        if (!codes) return QStringLiteral("(no text)");
        const QVariantMap settings = codes->codeDictionary();
        return settings.contains(key) ? settings.value(key).toString() : QStringLiteral("(none)");
    }
};

// A control's object name is a section prefix followed by a control name, for example
// verticalAmountSlider.
const char *const kSections[] = {"vertical", "horizontal"};
const char *const kControls[] = {"FunctionPopup",       "AmplitudeSlider",     "FrequencyCoarseSlider", "FrequencyFineSlider",
                                 "PhaseSlider",         "QuantizationStepper", "AmountSlider"};

class FiltersPanelWindow : public MainNibTest {
protected:
    // When MainNibTest skips, SetUp stops before it touches the defaults.
    void SetUp() override {
        MainNibTest::SetUp();
        if (IsSkipped()) return;
        ClearStoredKeys();
    }
    void TearDown() override { ClearStoredKeys(); }
};

TEST_F(FiltersPanelWindow, TheEditorsAreTheOnesTheBufferTheViewAndTheMIDIKnow) {
    Studio studio;
    ASSERT_TRUE(studio.load());
    QWidget *window = studio.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    // A separate tool window, hidden until its menu item shows it.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(window->windowTitle(), "1-D Filters");
    EXPECT_FALSE(window->isVisible()) << "the panel waits for its menu item";

    NSOGLTexture1DViewNibbler *vertical = studio.panel->verticalFilter();
    NSOGLTexture1DViewNibbler *horizontal = studio.panel->horizontalFilter();
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    // The render buffer, the camera view's outlets and the MIDI controller must all share the same
    // two editor objects: y for vertical, x for horizontal.
    EXPECT_EQ(studio.buffer->y1DTextureView(), vertical);
    EXPECT_EQ(studio.buffer->x1DTextureView(), horizontal);
    EXPECT_EQ(studio.view->outletVerticalImageFilter.data(), vertical);
    EXPECT_EQ(studio.view->outletHorizontalImageFilter.data(), horizontal);
    QMIDIController *midi = studio.nib.midiController();
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->outletVerticalFilter(), vertical);
    EXPECT_EQ(midi->outletHorizontalFilter(), horizontal);

    // Orientation and visibility are checked only after the window is shown, since Qt reports
    // children of a hidden window as not visible.
    ASSERT_TRUE(studio.show());
    EXPECT_TRUE(vertical->textureView()->isVertical());
    EXPECT_FALSE(horizontal->textureView()->isVertical());
    for (const char *section : kSections)
        for (const char *control : kControls) {
            const QString name = QLatin1String(section) + QLatin1String(control);
            QWidget *widget = Named<QWidget>(window, name);
            ASSERT_NE(widget, nullptr) << name.toStdString();
            EXPECT_TRUE(widget->isVisible()) << name.toStdString();
            EXPECT_TRUE(widget->isEnabled()) << name.toStdString();
        }
    // The vertical picker holds eight functions; the keyboard test below reaches sin(x) at index
    // 2.
    EXPECT_EQ(Named<QComboBox>(window, "verticalFunctionPopup")->count(), 8);
}

TEST_F(FiltersPanelWindow, EveryControlHasATipANameAndATabStopInReadingOrder) {
    Studio studio;
    ASSERT_TRUE(studio.load());
    QWidget *window = studio.window();
    // Curves worth looking at in the picture.
    Named<QComboBox>(window, "verticalFunctionPopup")->setCurrentIndex(2);
    Named<QComboBox>(window, "horizontalFunctionPopup")->setCurrentIndex(4);
    ASSERT_TRUE(studio.show());
    Spin(100);
    // Spinning first lets the views paint before the screenshot is saved.
    riradi_test::SaveScreenshot(window, QStringLiteral("LumoraFiltersPanel"));

    QList<QWidget *> controls;
    // Only visible buttons, pickers, sliders and spin boxes count as controls, which leaves out
    // labels and the curve views. The count must be seven per section, 14 in all.
    for (QWidget *widget : window->findChildren<QWidget *>())
        if (widget->isVisibleTo(window) && (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget) ||
                                            qobject_cast<QAbstractSlider *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)))
            controls << widget;
    EXPECT_EQ(controls.size(), 2 * std::size(kControls));
    for (QWidget *control : controls) {
        EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << control->objectName().toStdString();
    }
    // The curves are described too, though the mouse draws them.
    for (NSOGLTexture1DViewNibbler *filter : {studio.panel->verticalFilter(), studio.panel->horizontalFilter()}) {
        EXPECT_FALSE(filter->textureView()->toolTip().isEmpty());
        EXPECT_FALSE(filter->textureView()->accessibleName().isEmpty());
    }
    // The returned chain is then walked with real Tab presses: starting from its first entry, each
    // press must move the focus to the next entry.
    const QList<QWidget *> chain = ExpectTabChainInReadingOrder(window, controls);
    // And Tab really moves the focus along it.
    chain.first()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), chain[i]) << i;
    }
}

TEST_F(FiltersPanelWindow, TheKeyboardChangesTheBufferAndTheBookmark) {
    Studio studio;
    ASSERT_TRUE(studio.load());
    QWidget *window = studio.window();
    ASSERT_TRUE(studio.show());
    // For each section: its object-name prefix, its editor, and how to read its amount from the
    // render buffer (Y for vertical, X for horizontal).
    const struct {
        const char *section;
        NSOGLTexture1DViewNibbler *filter;
        double (*amount)(LumoraRenderBuffer *);
    } sections[] = {
        {"vertical", studio.panel->verticalFilter(),
         [](LumoraRenderBuffer *buffer) { return buffer->inputEffectTex1DYAmount().toDouble(); }},
        {"horizontal", studio.panel->horizontalFilter(),
         [](LumoraRenderBuffer *buffer) { return buffer->inputEffectTex1DXAmount().toDouble(); }},
    };
    for (const auto &s : sections) {
        SCOPED_TRACE(s.section);
        const QString prefix = QLatin1String(s.section);
        // Bookmark keys are camera.filter.<section>. followed by the setting, for example
        // camera.filter.vertical.function.type.
        const QString key = QStringLiteral("camera.filter.%1.").arg(prefix);
        // A fresh filter: the flat function, 256 samples of one grey.
        std::vector<uint8_t> flat = ImageBytes(s.filter);
        // A fresh filter image holds 256 bytes, all of one value, and the bookmark gives function
        // type 0.
        ASSERT_EQ(flat.size(), 256u);
        EXPECT_TRUE(AllEqual(flat));
        EXPECT_EQ(studio.bookmarkValue(key + "function.type"), "0");

        // Down twice on the function picker: sin(x).
        auto *function = Named<QComboBox>(window, prefix + "FunctionPopup");
        function->setFocus(Qt::TabFocusReason);
        // Two Down presses from the first entry reach index 2, whose text must be sin(x) and whose
        // bookmarked type is 2.
        QTest::keyClick(function, Qt::Key_Down);
        QTest::keyClick(function, Qt::Key_Down);
        EXPECT_EQ(function->currentText(), "sin(x)");
        // The image may change only after the picker does, so the test spins up to 5000 ms for the
        // wave to appear.
        EXPECT_TRUE(SpinUntil([&] { return !AllEqual(ImageBytes(s.filter)); }, 5000)) << "the wave reaches the image";
        EXPECT_EQ(studio.bookmarkValue(key + "function.type"), "2");

        // The amplitude to nothing: a flat curve again.
        auto *amplitude = Named<QSlider>(window, prefix + "AmplitudeSlider");
        amplitude->setFocus(Qt::TabFocusReason);
        // Home puts the slider at its minimum, amplitude 0, and the curve must turn flat again.
        // The bookmark writes six decimals: 0.000000 here and 1.000000 after End.
        QTest::keyClick(amplitude, Qt::Key_Home);
        EXPECT_TRUE(SpinUntil([&] { return AllEqual(ImageBytes(s.filter)); }, 5000));
        EXPECT_EQ(studio.bookmarkValue(key + "function.amplitude"), "0.000000");
        QTest::keyClick(amplitude, Qt::Key_End);
        EXPECT_EQ(studio.bookmarkValue(key + "function.amplitude"), "1.000000");

        // Four samples at quantization 2.
        auto *quantization = Named<QSpinBox>(window, prefix + "QuantizationStepper");
        quantization->setFocus(Qt::TabFocusReason);
        // Six Down presses must leave the stepper at 2, and the filter image must then be 4 bytes
        // long.
        for (int i = 0; i < 6; ++i) QTest::keyClick(quantization, Qt::Key_Down);
        EXPECT_EQ(quantization->value(), 2);
        EXPECT_EQ(ImageBytes(s.filter).size(), 4u);
        EXPECT_EQ(studio.bookmarkValue(key + "quantization"), "2");

        // The amount: Home, End and a page down from there.
        auto *amount = Named<QSlider>(window, prefix + "AmountSlider");
        amount->setFocus(Qt::TabFocusReason);
        QTest::keyClick(amount, Qt::Key_Home);
        EXPECT_DOUBLE_EQ(s.amount(studio.buffer), 0.0);
        QTest::keyClick(amount, Qt::Key_End);
        EXPECT_DOUBLE_EQ(s.amount(studio.buffer), 1.0);
        // PageDown from the maximum must lower the amount from 1.0 to 0.9, in the render buffer
        // and in the bookmark text alike.
        QTest::keyClick(amount, Qt::Key_PageDown);
        EXPECT_NEAR(s.amount(studio.buffer), 0.9, 1e-6);
        EXPECT_NEAR(studio.bookmarkValue(key + "amount").toDouble(), 0.9, 1e-6);
    }

    // A bookmark applied to the camera view shows in the controls.
    ASSERT_TRUE(studio.view->setSettingsDictionary({{"camera.filter.horizontal.function.type", "3"},
                                                    {"camera.filter.horizontal.function.phase", "0.25"},
                                                    {"camera.filter.horizontal.quantization", "5"},
                                                    {"camera.filter.vertical.amount", "0.3"}}));
    // Applied settings may reach the panel later, so the picker and the vertical amount are
    // awaited. Type 3 reads saw(x), phase 0.25 shows as slider value 250, and amount 0.3 as 300.
    EXPECT_TRUE(SpinUntil([&] { return Named<QComboBox>(window, "horizontalFunctionPopup")->currentText() == "saw(x)"; }, 5000));
    EXPECT_EQ(Named<QSlider>(window, "horizontalPhaseSlider")->value(), 250);
    EXPECT_EQ(Named<QSpinBox>(window, "horizontalQuantizationStepper")->value(), 5);
    EXPECT_TRUE(SpinUntil([&] { return Named<QSlider>(window, "verticalAmountSlider")->value() == 300; }, 5000));
}

TEST_F(FiltersPanelWindow, JoinedAfterTheBookmarksWereReadTheFiltersStillTravelWithThem) {
    Studio studio;
    // With load(true), the bookmarks were read before the panel was joined again. Choosing type 3
    // must still show in the view's bookmark text, and a bookmark of type 5 must still reach the
    // vertical picker.
    ASSERT_TRUE(studio.load(true));
    for (const char *section : kSections) {
        const QString prefix = QLatin1String(section);
        Named<QComboBox>(studio.window(), prefix + "FunctionPopup")->setCurrentIndex(3);
        EXPECT_EQ(studio.bookmarkValue(QStringLiteral("camera.filter.%1.function.type").arg(prefix)), "3") << section;
    }
    ASSERT_TRUE(studio.view->setSettingsDictionary({{"camera.filter.vertical.function.type", "5"}}));
    EXPECT_TRUE(SpinUntil([&] { return Named<QComboBox>(studio.window(), "verticalFunctionPopup")->currentIndex() == 5; }, 5000));
}

TEST_F(FiltersPanelWindow, EscapeClosesThePanelWhateverHasTheFocus) {
    Studio studio;
    ASSERT_TRUE(studio.load());
    QWidget *window = studio.window();
    // Each control in turn gets the focus, the horizontal curve view included, and the panel is
    // shown again before each one. Escape on it must hide the panel within 2000 ms.
    for (const char *name : {"verticalFunctionPopup", "verticalPhaseSlider", "verticalQuantizationStepper",
                             "horizontalAmountSlider", "horizontalFilter"}) {
        ASSERT_TRUE(studio.show());
        QWidget *control = Named<QWidget>(window, QLatin1String(name));
        ASSERT_NE(control, nullptr) << name;
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_TRUE(SpinUntil([window] { return !window->isVisible(); }, 2000)) << name;
    }
    // Other keys leave it open.
    ASSERT_TRUE(studio.show());
    // A letter key on a slider must leave the panel open, checked after 50 ms of spinning.
    QTest::keyClick(Named<QWidget>(window, "verticalPhaseSlider"), Qt::Key_A);
    Spin(50);
    EXPECT_TRUE(window->isVisible());
}

// Posts a named notification with no object through the default centre, as the application does at
// launch and at terminate.
void Post(const char *name) { NSNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name), nullptr); }

TEST_F(FiltersPanelWindow, ThePlaceSizeAndVisibilitySurviveTerminateAndTheNextLaunch) {
    // The frame stored at terminate must come back exactly at the next launch.
    const QRect frame(160, 110, 560, 720);
    {
        // This first panel sees launch with cleared defaults and must stay closed. It is then
        // placed, shown and sent terminate, which must store its frame and visibility before it is
        // destroyed at the end of the block.
        LumoraFiltersPanel panel;
        Post(NSApplicationDidFinishLaunchingNotification);
        EXPECT_FALSE(panel.widget()->isVisible()) << "closed on a fresh installation";
        panel.widget()->setGeometry(frame);
        panel.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.widget()));
        Post(NSApplicationWillTerminateNotification);
    }
    LumoraFiltersPanel panel;
    Post(NSApplicationDidFinishLaunchingNotification);
    ASSERT_TRUE(panel.widget()->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.widget()));
    EXPECT_EQ(panel.widget()->geometry(), frame);
    // Closed at quit, it stays closed at the next launch.
    panel.widget()->close();
    Post(NSApplicationWillTerminateNotification);
    // Closed before terminate, the panel must store visibility 0.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(LumoraFiltersPanel::kVisibleKey)), 0);
}

TEST_F(FiltersPanelWindow, AStoredFrameThatIsNoFrameIsIgnored) {
    // These are empty text, too few or too many numbers, letters, a zero width, a negative height
    // and a width of 20000. Each must leave the panel at its natural size.
    const char *const frames[] = {"", "1 2 3", "a b c d", "10 10 0 300", "10 10 300 -5", "10 10 20000 300", "1 2 3 4 5"};
    // The natural size comes from a panel made with no stored frame, since SetUp cleared the
    // defaults.
    const QSize natural = LumoraFiltersPanel().widget()->size();
    for (const char *stored : frames) {
        NSUserDefaults::standardUserDefaults().setObject(QString::fromLatin1(stored), QString::fromLatin1(LumoraFiltersPanel::kFrameKey));
        LumoraFiltersPanel panel;
        Post(NSApplicationDidFinishLaunchingNotification);
        EXPECT_EQ(panel.widget()->size(), natural) << stored;
    }
}

TEST_F(FiltersPanelWindow, JoinedToNothingTheCurvesStillWorkWithoutAmounts) {
    LumoraFiltersPanel panel;
    // Joined to no buffer, view or MIDI controller, the panel must disable both amount sliders.
    // Choosing a function must still change the horizontal curve image.
    panel.join(nullptr, nullptr, nullptr);
    QWidget *window = panel.widget();
    EXPECT_FALSE(Named<QSlider>(window, "verticalAmountSlider")->isEnabled());
    EXPECT_FALSE(Named<QSlider>(window, "horizontalAmountSlider")->isEnabled());
    Named<QComboBox>(window, "horizontalFunctionPopup")->setCurrentIndex(1);
    EXPECT_TRUE(SpinUntil([&] { return !AllEqual(ImageBytes(panel.horizontalFilter())); }, 5000));
}

}  // namespace
