// Tool, toggle and oval tool buttons: their cell settings from code and from a nib, clicks and
// their state through key-value coding, the delegate's colours, and what the oval button draws.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QUiLoader>

#include <cstring>
#include <memory>

#include <Foundation/NSKeyValueCoding.h>
#include <RiradI/UICocoaControls/NSUIToolButton.h>
#include <RiradI/UICocoaControls/protocol_NSUIControlCellDelegate.h>

#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"
#include "sdk/RiradI/RiradITestApplication.h"

namespace {

// Combines debug-log capture, read through LogText, with a running application.
class ToolButtonTest : public corex_test::DebugLogFileTest, public riradi_test::WithApplication {};

// A square image of one opaque colour.
std::shared_ptr<NSImage> Square(int side, QColor color) {
    QImage picture(side, side, QImage::Format_RGBA8888);
    picture.fill(color);
    return NSImage::imageWithQImage(picture);
}

// Checks the settings that every tool-button kind shares; only the two masks passed in differ
// between kinds.
void ExpectToolCell(const NSButtonCell &cell, int highlightsBy, int showsStateBy) {
    EXPECT_EQ(cell.bezelStyle(), NSBezelStyleShadowlessSquare);
    EXPECT_EQ(cell.imagePosition(), NSImageOnly);
    EXPECT_FALSE(cell.isBezeled());
    EXPECT_FALSE(cell.isBordered());
    EXPECT_EQ(cell.title(), QString());
    EXPECT_EQ(cell.highlightsBy(), highlightsBy);
    EXPECT_EQ(cell.showsStateBy(), showsStateBy);
}

TEST_F(ToolButtonTest, CellSettingsAreMadeForCodeAndNibs) {
    NSUIToolButton tool;
    NSUIToggleButton toggle;
    NSUIOvalToolButton oval;
    // Plain and oval tool buttons neither highlight nor show state; the toggle does both by
    // contents.
    ExpectToolCell(*tool.cell(), NSNoCellMask, NSNoCellMask);
    ExpectToolCell(*oval.cell(), NSNoCellMask, NSNoCellMask);
    ExpectToolCell(*toggle.cell(), NSContentsCellMask, NSContentsCellMask);
    EXPECT_EQ(toggle.cell()->cellAttribute(NSCellLightsByContents), 1);
    EXPECT_EQ(toggle.cell()->cellAttribute(NSCellChangesContents), 1);
    EXPECT_EQ(tool.buttonKind(), 0);
    tool.setButtonKind(3);
    // setButtonKind(3) is ignored: the kind stays 0.
    EXPECT_EQ(tool.buttonKind(), 0);

    // A nib gives its buttons a title and a border; neither survives the nib's awakening.
    class Loader : public QUiLoader {
    public:
        // QUiLoader's default only builds widget classes it knows, so this builds the two button
        // classes by name, names them so findChild can find them, and passes any other class to
        // the base loader.
        QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override {
            QWidget *widget = nullptr;
            if (className == "NSUIToolButton") widget = new NSUIToolButton(parent);
            if (className == "NSUIToggleButton") widget = new NSUIToggleButton(parent);
            if (widget == nullptr) return QUiLoader::createWidget(className, parent, name);
            widget->setObjectName(name);
            return widget;
        }
    };
    // The form gives each button a title and a border, the settings that awakeFromNib is expected
    // to clear.
    QByteArray form = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Panel</class>
 <widget class="QWidget" name="Panel">
  <widget class="NSUIToolButton" name="outletTool">
   <property name="title"><string>Press</string></property>
   <property name="bordered"><bool>true</bool></property>
  </widget>
  <widget class="NSUIToggleButton" name="outletToggle">
   <property name="title"><string>Flip</string></property>
   <property name="bordered"><bool>true</bool></property>
  </widget>
 </widget>
</ui>)";
    QBuffer buffer(&form);
    Loader loader;
    // The unique_ptr owns the loaded panel, and the buttons are deleted with it as its children.
    std::unique_ptr<QWidget> panel(loader.load(&buffer));
    ASSERT_NE(panel, nullptr) << loader.errorString().toStdString();
    auto *fromNib = panel->findChild<NSUIToolButton *>("outletTool");
    auto *toggleFromNib = panel->findChild<NSUIToggleButton *>("outletToggle");
    ASSERT_TRUE(fromNib && toggleFromNib);
    EXPECT_EQ(fromNib->title(), "Press");  // the nib's own settings, until it awakes
    EXPECT_TRUE(fromNib->isBordered());
    // awakeFromNib is called through the meta-object system by name, as a nib loader would call
    // it.
    for (QObject *object : {static_cast<QObject *>(fromNib), static_cast<QObject *>(toggleFromNib)})
        QMetaObject::invokeMethod(object, "awakeFromNib");
    ExpectToolCell(*fromNib->cell(), NSNoCellMask, NSNoCellMask);
    ExpectToolCell(*toggleFromNib->cell(), NSContentsCellMask, NSContentsCellMask);
    // Setting up the cells on awakening writes nothing to the debug log.
    EXPECT_EQ(LogText(), "");

    // No cell to set up is reported.
    EXPECT_FALSE(NSUIToolButton::setDefaultCellAttributes(nullptr));
    // A null cell makes setDefaultCellAttributes return false and log the variable name, the
    // source path and the method.
    EXPECT_NE(LogText().find(" code : buttonCell in /Code/sdk/RiradI/UICocoaControls/NSUIToolButton:"),
              std::string::npos);
    EXPECT_NE(LogText().find("(+[NSUIToolButton setDefaultCellAttributes:])"), std::string::npos);
}

TEST_F(ToolButtonTest, ClicksChangeTheStateOfToggleButtonsOnly) {
    NSUIToolButton tool;
    NSUIToggleButton toggle;
    for (NSButton *button : {static_cast<NSButton *>(&tool), static_cast<NSButton *>(&toggle)})
        button->resize(20, 20);
    // -2 is no state value, so the later check would fail if the handler never ran.
    int stateSeenByAction = -2;
    // The handler reads the state at the moment clicked is emitted, which shows the state changes
    // before the action runs.
    QObject::connect(&toggle, &QAbstractButton::clicked, [&] { stateSeenByAction = toggle.state(); });

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(NSKeyValueCoding::valueForKey(&toggle, "state").toInt(), NSControlStateValueOn);
    EXPECT_EQ(stateSeenByAction, NSControlStateValueOn);  // the action sees the new state
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(NSKeyValueCoding::valueForKey(&toggle, "state").toInt(), NSControlStateValueOff);
    NSKeyValueCoding::setValueForKey(&toggle, -1, "state");
    QTest::mouseClick(&toggle, Qt::LeftButton);  // mixed goes to on
    EXPECT_EQ(NSKeyValueCoding::valueForKey(&toggle, "state").toInt(), NSControlStateValueOn);

    int clicks = 0;
    QObject::connect(&tool, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&tool, Qt::LeftButton);
    QTest::mouseClick(&tool, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    // A plain tool button emits clicked each time but its state stays off.
    EXPECT_EQ(NSKeyValueCoding::valueForKey(&tool, "state").toInt(), NSControlStateValueOff);
}

// A panel object answering some of the delegate's questions.
class Tinter : public QObject, public NSUIToolButtonDelegate {
public:
    // An empty optional means "no answer", so the button falls back to its default for that colour
    // or opacity.
    std::optional<QColor> fill;
    std::optional<double> opacity;
    // Both answers ignore the button and the state they are asked about.
    std::optional<QColor> toolButtonFillColorForState(NSUIToolButton *, int) override { return fill; }
    std::optional<double> toolButtonImageOpacityForState(NSUIToolButton *, int) override { return opacity; }
};

TEST_F(ToolButtonTest, ColoursComeFromTheDelegateOrTheDefaults) {
    NSUIToolButton button;
    // The default fill for the on state is the palette's active highlight.
    const QColor tint = button.palette().color(QPalette::Active, QPalette::Highlight);
    // The default fill for the off and mixed states.
    const QColor lightGrey = QColor::fromRgbF(0.75f, 0.75f, 0.75f, 0.25f);
    // The default stroke colour for every state.
    const QColor darkGrey = QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.8f);
    EXPECT_EQ(button.buttonFillColorForState(NSControlStateValueOn), tint);
    EXPECT_EQ(button.buttonFillColorForState(NSControlStateValueOff), lightGrey);
    EXPECT_EQ(button.buttonFillColorForState(NSControlStateValueMixed), lightGrey);
    EXPECT_EQ(button.buttonStrokeColorForState(NSControlStateValueOn), darkGrey);
    EXPECT_EQ(button.buttonImageOpacityForState(NSControlStateValueOff), 1.0);

    // A delegate that only tints: fill changes, stroke and opacity stay.
    auto tinter = std::make_unique<Tinter>();
    tinter->fill = QColor(10, 20, 30);
    // The delegate is set through key-value coding, with the Tinter wrapped as an object variant.
    NSKeyValueCoding::setValueForKey(&button, NSKeyValueCoding::variantFromObject(tinter.get()), "delegate");
    EXPECT_EQ(button.buttonFillColorForState(NSControlStateValueOff), QColor(10, 20, 30));
    EXPECT_EQ(button.buttonStrokeColorForState(NSControlStateValueOff), darkGrey);
    EXPECT_EQ(button.buttonImageOpacityForState(NSControlStateValueOff), 1.0);
    // A nil colour gets the default; an opacity answer is taken as it is.
    tinter->fill = QColor();
    // An opacity of 0.0 is a real answer and is used as given.
    tinter->opacity = 0.0;
    // An invalid QColor counts as nil, so the on state goes back to the palette tint.
    EXPECT_EQ(button.buttonFillColorForState(NSControlStateValueOn), tint);
    EXPECT_EQ(button.buttonImageOpacityForState(NSControlStateValueOn), 0.0);
    // An object that is no tool-button delegate, and a delegate gone, answer nothing.
    QObject stranger;
    // A QObject that is not an NSUIToolButtonDelegate gives no answers, so the opacity stays at
    // its default of 1.0.
    button.setDelegate(&stranger);
    EXPECT_EQ(button.buttonImageOpacityForState(NSControlStateValueOn), 1.0);
    button.setDelegate(tinter.get());
    tinter.reset();
    // After the Tinter is destroyed, the button's delegate reads as null.
    EXPECT_EQ(button.delegate(), nullptr);
    EXPECT_EQ(button.buttonImageOpacityForState(NSControlStateValueOn), 1.0);
}

// The grabbed widget's pixel, and the oval's colour over the background.
QColor Pixel(QWidget &widget, int x, int y) { return widget.grab().toImage().pixelColor(x, y); }

QColor Over(QColor top, double alpha, QColor bottom) {
    auto mix = [&](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

// Allows a difference of 2 per channel for antialiasing and rounding; the colour names are printed
// only when the red channel fails.
void ExpectNear(QColor actual, QColor expected) {
    EXPECT_NEAR(actual.red(), expected.red(), 2) << actual.name().toStdString() << " / " << expected.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), 2);
    EXPECT_NEAR(actual.blue(), expected.blue(), 2);
}

TEST_F(ToolButtonTest, OvalButtonsDrawTheirOvalUnderTheImage) {
    NSUIOvalToolButton oval;
    oval.resize(20, 20);
    // The 4-pixel image sits at the centre of the 20-pixel button, so (10, 10) falls on it and
    // (10, 3) falls on the oval above it.
    oval.setImage(Square(4, QColor(0, 0, 255)));
    const QColor background = oval.palette().color(QPalette::Window);
    const QColor grey(26, 26, 26);
    const QColor tint = oval.palette().color(QPalette::Active, QPalette::Highlight);

    EXPECT_EQ(Pixel(oval, 10, 10), QColor(0, 0, 255));  // the image, centred, on top
    ExpectNear(Pixel(oval, 10, 3), Over(grey, 0.8, background));  // inside the oval
    // The corner lies outside the oval, so it shows the window background.
    ExpectNear(Pixel(oval, 0, 0), background);  // outside it
    oval.setState(NSControlStateValueOn);
    // In the on state, the oval takes the palette tint at the same 0.8 alpha.
    ExpectNear(Pixel(oval, 10, 3), Over(tint, 0.8, background));

    // With an alternate image there is no oval.
    oval.setAlternateImage(Square(4, QColor(255, 0, 0)));
    // Once an alternate image is set, the oval is no longer drawn.
    ExpectNear(Pixel(oval, 10, 3), background);
}

TEST_F(ToolButtonTest, ToggleButtonsShowTheAlternateImageWhileOn) {
    NSUIToggleButton toggle;
    toggle.resize(16, 16);
    toggle.setImage(Square(8, QColor(0, 0, 255)));
    toggle.setAlternateImage(Square(8, QColor(255, 0, 0)));
    // (8, 8) lies inside the centred 8-pixel image; each click toggles between the blue image and
    // the red alternate.
    EXPECT_EQ(Pixel(toggle, 8, 8), QColor(0, 0, 255));
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(Pixel(toggle, 8, 8), QColor(255, 0, 0));
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(Pixel(toggle, 8, 8), QColor(0, 0, 255));
    // A plain tool button never shows its alternate image.
    NSUIToolButton tool;
    tool.resize(16, 16);
    tool.setImage(Square(8, QColor(0, 0, 255)));
    tool.setAlternateImage(Square(8, QColor(255, 0, 0)));
    tool.setState(NSControlStateValueOn);
    // Setting the state to on does not switch a plain tool button to its alternate image.
    EXPECT_EQ(Pixel(tool, 8, 8), QColor(0, 0, 255));
}

TEST_F(ToolButtonTest, ControlCellDelegatesDescribeValuesWhenTheyChoose) {
    // Silent overrides nothing, so it keeps the protocol's default answer, nullopt.
    struct Silent : protocol_NSUIControlCellDelegate {};
    struct Percent : protocol_NSUIControlCellDelegate {
        std::optional<QString> controlCell(QObject *, const QVariant &value) override {
            // Converts a fraction to a whole percentage, so 0.25 becomes "25%".
            return QString::number(qRound(value.toDouble() * 100)) + "%";
        }
    };
    Silent silent;
    Percent percent;
    // Both delegates are called through the protocol pointer, so the override is chosen by virtual
    // dispatch.
    protocol_NSUIControlCellDelegate *delegates[] = {&silent, &percent};
    EXPECT_EQ(delegates[0]->controlCell(nullptr, 0.25), std::nullopt);
    EXPECT_EQ(delegates[1]->controlCell(nullptr, 0.25), QString("25%"));
}

}  // namespace
