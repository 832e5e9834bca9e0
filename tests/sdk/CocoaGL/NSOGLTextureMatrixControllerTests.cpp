// The texture-matrix panel: its three buttons read through their state (a missing button reads
// off), the defaults, the action to the owner, and the quad matrix that also translates.
#include <CocoaGL/NSOGLTextureMatrixController.h>

#include <AppKit/NSButton.h>
#include <RiradI/UICocoaControls/NSSlider.h>

#include "sdk/RiradI/RiradITestApplication.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Stands in for the controller's target: each call of its invokable slot records the sender, so
// tests can count how often the action fired and check which sender came through, in order.
class MatrixOwner : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void textureChanged(QObject *sender) { senders.append(sender); }
    QList<QObject *> senders;
};

// Every test starts from this wiring: three buttons, two sliders, and the owner as target.
// Test-local controllers such as the one in MissingButtonsReadOff get none of it.
class TextureMatrixController : public ::testing::Test, public riradi_test::WithApplication {
protected:
    void SetUp() override {
        controller.set_textureEnabled(&enabled);
        controller.set_textureFlippedX(&flippedX);
        controller.set_textureFlippedY(&flippedY);
        controller.setMatrixScaleSlider(&scale);
        controller.setMatrixTranslateXSlider(&translateX);
        controller.setTarget(&owner);
        // The trailing colon matches the owner's one-argument slot, which receives the sender
        // passed to the controller.
        controller.setAction("textureChanged:");
    }

    NSOGLTextureMatrixController controller;
    NSButton enabled, flippedX, flippedY;
    NSSlider scale, translateX;
    MatrixOwner owner;
};

// The "mixed" row sets state -1 and expects true, so any non-zero state reads as on, not only 1.
TEST_F(TextureMatrixController, ButtonsReadTheirState) {
    const struct {
        const char *name;
        int enabled, flippedX, flippedY;
        bool expectEnabled, expectX, expectY;
    } cases[] = {
        {"all off", 0, 0, 0, false, false, false},
        {"all on", 1, 1, 1, true, true, true},
        {"mixed state is non-zero", -1, 0, 1, true, false, true},
        {"only the horizontal flip", 0, 1, 0, false, true, false},
    };
    // All three states are set again in each case, so no expectation depends on what the previous
    // case left behind.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        enabled.setState(c.enabled);
        flippedX.setState(c.flippedX);
        flippedY.setState(c.flippedY);
        EXPECT_EQ(controller.textureEnabled(), c.expectEnabled);
        EXPECT_EQ(controller.textureFlippedX(), c.expectX);
        EXPECT_EQ(controller.textureFlippedY(), c.expectY);
    }
}

TEST_F(TextureMatrixController, MissingButtonsReadOff) {
    NSOGLTextureMatrixController bare;
    EXPECT_FALSE(bare.textureEnabled());
    EXPECT_FALSE(bare.textureFlippedX());
    EXPECT_FALSE(bare.textureFlippedY());
    // With nothing wired, the defaults step must neither crash nor turn a missing button on.
    bare.setDefaultValues();  // nothing to set, no crash
    EXPECT_FALSE(bare.textureEnabled());
    // A button that goes away is no longer read.
    {
        // While this button is alive its state 1 reads through. Once its scope ends, the
        // controller's pointer reads back as null, and the getter falls back to false.
        NSButton gone;
        gone.setState(1);
        bare.set_textureEnabled(&gone);
        EXPECT_TRUE(bare.textureEnabled());
    }
    EXPECT_FALSE(bare.textureEnabled());
    EXPECT_EQ(bare._textureEnabled(), nullptr);
}

TEST_F(TextureMatrixController, DefaultsAndResetPutButtonsAndSlidersBack) {
    enabled.setState(0);
    flippedX.setState(1);
    flippedY.setState(1);
    controller.setMatrixScaleNormal(0.9f);
    controller.setMatrixTranslateXNormal(0.1f);
    // The defaults are enabled on, both flips off, and scale and translate x at 0.5 each. That
    // undoes the 0, 1, 1 states and the 0.9/0.1 slider values set above.
    controller.setDefaultValues();
    EXPECT_TRUE(controller.textureEnabled());
    EXPECT_FALSE(controller.textureFlippedX());
    EXPECT_FALSE(controller.textureFlippedY());
    NSOGLNormalMatrix record;
    controller.getNormalTextureMatrix(&record);
    EXPECT_EQ(record.scale, 0.5f);
    EXPECT_EQ(record.translate_x, 0.5f);

    // The reset restores the defaults and tells the owner, with the sender.
    controller.setMatrixTranslateXNormal(0.2f);
    // The flip is set on again so the check after the reset shows that the reset clears it.
    flippedX.setState(1);
    // The reset restores translate x from 0.2 to 0.5 and fires the action exactly once, handing
    // the owner this very pointer.
    controller.textureMatrixControlsReset(&flippedY);
    controller.getNormalTextureMatrix(&record);
    EXPECT_EQ(record.translate_x, 0.5f);
    EXPECT_FALSE(controller.textureFlippedX());
    ASSERT_EQ(owner.senders.size(), 1);
    EXPECT_EQ(owner.senders.first(), &flippedY);
}

TEST_F(TextureMatrixController, ChangeReachesTheOwner) {
    controller.textureMatrixChanged(&flippedX);
    // A null sender is still forwarded, and each call reaches the owner in call order.
    controller.textureMatrixChanged(nullptr);
    ASSERT_EQ(owner.senders.size(), 2);
    EXPECT_EQ(owner.senders[0], &flippedX);
    EXPECT_EQ(owner.senders[1], nullptr);
}

TEST_F(TextureMatrixController, QuadMatrixAppliesTheTranslation) {
    controller.setDefaultValues();
    controller.setMatrixTranslateXNormal(0.75f);
    // Built after translate x is set to 0.75. It applies the texture matrix with translation but
    // leaves the model-view matrix off.
    const auto quad = controller.textureQuadMatrix();
    ASSERT_NE(quad, nullptr);
    EXPECT_TRUE(quad->textureMatrixApply());
    EXPECT_TRUE(quad->textureMatrixApplyTranslate());
    EXPECT_FALSE(quad->modelViewMatrixApply());
    // Made anew from the sliders each time.
    EXPECT_NE(controller.textureQuadMatrix(), quad);

    // getTextureMatrix leaves the record alone.
    NSOGLNormalMatrix record;
    // 0.125 is a marker value; finding it unchanged shows the call wrote nothing into the record.
    record.translate_x = 0.125f;
    controller.getTextureMatrix(&record);
    EXPECT_EQ(record.translate_x, 0.125f);
    controller.getNormalTextureMatrix(nullptr);  // nothing for null
}

}  // namespace

#include "NSOGLTextureMatrixControllerTests.moc"
