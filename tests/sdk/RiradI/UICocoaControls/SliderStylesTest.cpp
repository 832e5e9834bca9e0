/*
 * Checks that each slider style class sets its control tint and highlight colour in its
 * constructor, whether it is made by class name through the runtime or by the nib loader from a ui
 * form. A parameterised suite runs one test over four styles, each with its expected tint and
 * highlight; an invalid highlight stands for the palette of a plain QSlider. A further test checks
 * that the blue style keeps NSSlider's handling of the normal value and the knob steps.
 */
#include <RiradI/UICocoaControls/NSUIBlueSlider.h>
#include <RiradI/UICocoaControls/NSUIClearSlider.h>
#include <RiradI/UICocoaControls/NSUIGraphiteSlider.h>
#include <RiradI/UICocoaControls/NSUISliderBase.h>

#include <AppKit/NSNib.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

#include "../RiradITestApplication.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The expected tint and highlight of one style, looked up by its registered class name.
struct StyleCase {
    const char *className;
    int tint;
    QColor highlight;  // invalid: the style's own
};

class SliderStyles : public ::testing::TestWithParam<StyleCase>, riradi_test::WithApplication {};

// Checks the tint both directly and through key-value coding, and the highlight in the active,
// inactive and disabled groups, so a style that tints only the active group fails.
void ExpectShowsTint(NSUISliderBase *slider, const StyleCase &style, const QPalette &stylePalette) {
    EXPECT_EQ(slider->controlTint(), style.tint);
    EXPECT_EQ(NSKeyValueCoding::valueForKey(slider, "controlTint").toInt(), style.tint);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor expected = style.highlight.isValid() ? style.highlight : stylePalette.color(group, QPalette::Highlight);
        EXPECT_EQ(slider->palette().color(group, QPalette::Highlight), expected) << style.className;
    }
    EXPECT_TRUE(slider->acceptsFirstMouse(nullptr));
}

// Made in code, by name (as the nib loader makes a registered class) and from a nib: the tint
// is set by the constructor every way.
TEST_P(SliderStyles, FixTheirTintHoweverMade) {
    const StyleCase &style = GetParam();
    // The reference highlight comes from a new QSlider, which is what a style without its own
    // highlight must show.
    const QPalette stylePalette = QSlider().palette();

    // The instance is made through the runtime by class name and is owned by the unique_ptr.
    std::unique_ptr<QObject> byName(NSClassCreateInstance(NSClassFromString(style.className)));
    auto *slider = qobject_cast<NSUISliderBase *>(byName.get());
    ASSERT_NE(slider, nullptr);
    EXPECT_STREQ(slider->metaObject()->className(), style.className);
    ExpectShowsTint(slider, style, stylePalette);

    // A minimal Qt Designer form: one widget of the style's class, named "slider", inside a
    // QWidget.
    const QByteArray form = QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>Form</class>
 <widget class="QWidget" name="Form">
  <widget class=")") + style.className + R"(" name="slider"/>
 </widget>
</ui>)";
    QList<QObject *> topLevel;
    ASSERT_TRUE(NSNib::initWithNibData(form, "styles")->instantiateNibWithOwner(nullptr, &topLevel));
    ASSERT_EQ(topLevel.size(), 1);
    // The single top-level object is taken into ownership here, so it is freed at the end of the
    // test.
    std::unique_ptr<QObject> root(topLevel.front());
    auto *fromNib = root->findChild<NSUISliderBase *>("slider");
    ASSERT_NE(fromNib, nullptr);
    ExpectShowsTint(fromNib, style, stylePalette);

    // Back to the default tint: the style's own highlight again.
    slider->setControlTint(NSDefaultControlTint);
    // Only the active group is checked after the reset.
    EXPECT_EQ(slider->palette().color(QPalette::Active, QPalette::Highlight),
              stylePalette.color(QPalette::Active, QPalette::Highlight));
}

// The last argument names each instantiation after its class name.
INSTANTIATE_TEST_SUITE_P(
    Styles, SliderStyles,
    ::testing::Values(StyleCase{"NSUISliderBase", NSDefaultControlTint, QColor()},
                      StyleCase{"NSUIBlueSlider", NSBlueControlTint, QColor(0, 122, 255)},
                      StyleCase{"NSUIGraphiteSlider", NSGraphiteControlTint, QColor(142, 142, 147)},
                      StyleCase{"NSUIClearSlider", NSClearControlTint, QColor(0, 0, 0, 0)}),
    [](const auto &info) { return std::string(info.param.className); });

// The styles are sliders: the normal value and the knob work as NSSlider's.
TEST(SliderStylesValue, StylesAreSliders) {
    riradi_test::Application();
    NSUIBlueSlider slider;
    slider.setMaxValue(10);
    // With a maximum of 10, a normal value of 0.5 gives a double value of 5 and puts the integer
    // knob halfway along kKnobSteps.
    NSKeyValueCoding::setValueForKey(&slider, 0.5, "normalValue");
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 5);
    EXPECT_EQ(slider.value(), NSSlider::kKnobSteps / 2);
}

}  // namespace
