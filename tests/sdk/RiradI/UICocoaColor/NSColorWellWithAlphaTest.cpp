/*
 * Tests the colour wells through their public calls. It covers reading and writing components with
 * alpha kept, replaced or clamped, and an invalid QColor. It covers binding a well's "value" to a
 * Qt property with target/action firing, and activation against the shared colour panel.
 * ColorModel acts as both the bound model and the action target, counting actions and recording
 * each sender.
 */
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>

#include <gtest/gtest.h>

#include <QColorDialog>

#include "sdk/RiradI/RiradITestApplication.h"

namespace {

class ColorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)
public:
    QColor tint() const { return mTint; }
    void setTint(const QColor &tint) {
        // Setting the same colour emits no tintChanged, so only real changes reach a bound well.
        if (tint == mTint) return;
        mTint = tint;
        emit tintChanged();
    }
    // Invokable so the well can call it from the selector "colorChosen:"; the count and sender let
    // tests check that an action fired exactly once and came from the well.
    Q_INVOKABLE void colorChosen(QObject *sender) {
        ++actions;
        lastSender = sender;
    }
    int actions = 0;
    QObject *lastSender = nullptr;
signals:
    void tintChanged();

private:
    // Blue by default, so a fresh binding can be seen pulling the model's colour into the well.
    QColor mTint = Qt::blue;
};

class ColorWellTest : public ::testing::Test {
protected:
    // Runs riradi_test::Application() before each test, ahead of constructing any well.
    void SetUp() override { riradi_test::Application(); }
};

// The 1e-3 tolerance absorbs rounding as float components pass through QColor.
void ExpectColor(color_4D c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.red, r, 1e-3);
    EXPECT_NEAR(c.green, g, 1e-3);
    EXPECT_NEAR(c.blue, b, 1e-3);
    EXPECT_NEAR(c.alpha, a, 1e-3);
}

TEST_F(ColorWellTest, AlphaHandlingReadsAndWritesComponents) {
    NSColorWell well;
    well.setColor(QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_TRUE(well.setColorAlpha(0.5f));
    ExpectColor(well.getColor4D(), 1, 0, 0, 0.5f);

    well.setColor4D({0.1f, 0.2f, 0.3f, 0.25f});
    // Only RGB is replaced here: the 0.25 alpha set just before survives.
    well.setColor3DPreserveAlpha({0.9f, 0.8f, 0.7f});
    ExpectColor(well.getColor4D(), 0.9f, 0.8f, 0.7f, 0.25f);
    EXPECT_NEAR(well.getColorAlpha(), 0.25f, 1e-3);
    EXPECT_NEAR(well.colorWithoutAlpha().alphaF(), 1.0, 1e-3);
    EXPECT_NEAR(well.colorWithAlpha().alphaF(), 0.25, 1e-3);

    // The argument order follows the name (red, blue, green, alpha), so (1, 0.5, 0, 1) reads back
    // as red 1, green 0, blue 0.5.
    EXPECT_TRUE(well.setColorRedBlueGreenAlpha(1, 0.5f, 0, 1));
    ExpectColor(well.getColor4D(), 1, 0, 0.5f, 1);

    well.setColor3D({0.2f, 0.4f, 0.6f});
    ExpectColor(well.getColor4D(), 0.2f, 0.4f, 0.6f, 1);
    const color_3D opaque = well.getColor3DOpaque();
    EXPECT_NEAR(opaque.green, 0.4f, 1e-3);

    well.setColor4D({0.5f, 0.5f, 0.5f, 0.75f});
    // HSV hue 0, saturation 1, value 1 is pure red; the 0.75 alpha already in the well is kept.
    well.setColorPreserveAlpha(QColor::fromHsvF(0.0f, 1.0f, 1.0f));  // red, given as HSV
    ExpectColor(well.getColor4D(), 1, 0, 0, 0.75f);

    // Components out of range are clamped.
    well.setColor4D({2.0f, -1.0f, 0.5f, 3.0f});
    // Traced: red 2 → 1, green -1 → 0, blue 0.5 unchanged, alpha 3 → 1.
    ExpectColor(well.getColor4D(), 1, 0, 0.5f, 1);
}

TEST_F(ColorWellTest, AColourThatIsNoRGBColourGivesBlackAndChangesNothing) {
    NSColorWell well;
    // An invalid QColor reads back as opaque black, and alpha or preserve-alpha writes leave it
    // invalid.
    well.setColor(QColor());
    ExpectColor(well.getColor4D(), 0, 0, 0, 1);
    ExpectColor(well.getDeviceColor4D(), 0, 0, 0, 1);
    EXPECT_FALSE(well.setColorAlpha(0.5f));
    well.setColorPreserveAlpha(Qt::red);
    EXPECT_FALSE(well.color().isValid());
}

TEST_F(ColorWellTest, ABoundWellWritesTheModelAndFiresItsActionOnce) {
    ColorModel model;
    NSColorWellWithAlpha well;
    well.setTarget(&model);
    well.setAction("colorChosen:");
    // Only "value" can be bound; the "enabled" attempt further down returns false.
    ASSERT_TRUE(well.bind("value", &model, "tint"));
    EXPECT_EQ(well.boundValueController(), &model);
    EXPECT_EQ(well.boundValueKeyPath(), "tint");
    EXPECT_EQ(well.color(), QColor(Qt::blue));  // the binding shows the model's colour

    // One write from the well sets the model's tint and fires the action once, with the well as
    // sender.
    well.setColor4D({1, 0, 0, 0.5f});
    EXPECT_NEAR(model.tint().redF(), 1.0, 1e-3);
    EXPECT_NEAR(model.tint().alphaF(), 0.5, 1e-3);
    EXPECT_EQ(well.color(), model.tint());  // and follows the model
    EXPECT_EQ(model.actions, 1);
    EXPECT_EQ(model.lastSender, &well);

    // Changes made on the model side update the well but fire no action.
    model.setTint(Qt::green);
    EXPECT_EQ(well.color(), QColor(Qt::green));
    EXPECT_EQ(model.actions, 1);  // a model change fires nothing

    EXPECT_FALSE(well.bind("enabled", &model, "tint"));
    // After unbind, writes to the well no longer reach the model.
    well.unbind("value");
    well.setColor4D({0, 0, 1, 1});
    EXPECT_EQ(model.tint(), QColor(Qt::green));
    EXPECT_EQ(model.actions, 1);
}

TEST_F(ColorWellTest, AnUnboundWellJustShowsTheColour) {
    ColorModel model;
    // With no binding, a colour change fires no action even though target and action are set.
    NSColorWellWithoutAlpha well;
    well.setTarget(&model);
    well.setAction("colorChosen:");
    well.setColor4D({0, 1, 0, 1});
    ExpectColor(well.getColor4D(), 0, 1, 0, 1);
    EXPECT_EQ(model.actions, 0);
}

TEST_F(ColorWellTest, ActivationSetsTheOpacitySliderAndTheActiveWells) {
    NSColorWellWithAlpha withAlpha;
    NSColorWellWithoutAlpha withoutAlpha;
    NSColorWellWithAlphaExclusive exclusive;
    NSColorWellWithoutAlphaExclusive exclusiveWithout;

    // showsAlpha follows the kind of the well activated last; non-exclusive activation keeps
    // earlier wells active.
    withAlpha.activate(false);
    EXPECT_TRUE(NSColorPanel::showsAlpha());
    withoutAlpha.activate(false);
    EXPECT_FALSE(NSColorPanel::showsAlpha());
    EXPECT_TRUE(withAlpha.isActive());
    EXPECT_TRUE(withoutAlpha.isActive());

    // Colours chosen in the panel go to every active well.
    NSColorPanel::sharedColorPanel()->setCurrentColor(QColor(Qt::yellow));
    EXPECT_EQ(withAlpha.color(), QColor(Qt::yellow));
    EXPECT_EQ(withoutAlpha.color(), QColor(Qt::yellow));

    // An exclusive well deactivates every other well; later panel colours reach only the active
    // one.
    exclusive.activate(false);  // exclusive whatever the flag
    EXPECT_TRUE(exclusive.isActive());
    EXPECT_FALSE(withAlpha.isActive());
    EXPECT_FALSE(withoutAlpha.isActive());
    exclusiveWithout.activate(false);
    EXPECT_FALSE(exclusive.isActive());
    NSColorPanel::sharedColorPanel()->setCurrentColor(QColor(Qt::cyan));
    EXPECT_EQ(exclusiveWithout.color(), QColor(Qt::cyan));
    EXPECT_NE(exclusive.color(), QColor(Qt::cyan));
    EXPECT_NE(withAlpha.color(), QColor(Qt::cyan));

    {
        // A well destroyed while active must not stay registered, or the magenta update below
        // would reach a dead object.
        NSColorWell shortLived;
        shortLived.activate(false);
    }
    NSColorPanel::sharedColorPanel()->setCurrentColor(QColor(Qt::magenta));  // no dangling well
    EXPECT_EQ(exclusiveWithout.color(), QColor(Qt::magenta));

    // Clicking a well makes it the one active well and shows the panel with its colour.
    withAlpha.setColor(Qt::darkRed);
    // Clicking makes this the only active well and shows the panel with its colour. Hiding the
    // panel and deactivating afterwards stops this state carrying over into other tests.
    withAlpha.click();
    EXPECT_TRUE(withAlpha.isActive());
    EXPECT_FALSE(exclusiveWithout.isActive());
    EXPECT_TRUE(NSColorPanel::sharedColorPanel()->isVisible());
    EXPECT_EQ(NSColorPanel::sharedColorPanel()->currentColor(), QColor(Qt::darkRed));
    NSColorPanel::sharedColorPanel()->hide();
    withAlpha.deactivate();
}

}  // namespace

#include "NSColorWellWithAlphaTest.moc"
