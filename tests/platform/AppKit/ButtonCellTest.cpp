// The button cell shared by the boxes and NSButton: cell attributes as highlight and state
// masks, repainting its control view, and the button's state and images held by its cell.
#include <gtest/gtest.h>

#include "sdk/RiradI/RiradITestApplication.h"

using riradi_test::Application;

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <memory>

#include <AppKit/NSButton.h>
#include <AppKit/NSButtonCell.h>

namespace {

// Each attribute in the table drives exactly one bit of one mask. Setting it to 1 turns that bit
// on and leaves the other mask at 0. Setting it to 0 clears the bit again, so both masks read back
// 0.
TEST(NSButtonCell, CellAttributesAreTheHighlightAndStateMasks) {
    struct Case {
        NSCellAttribute attribute;
        int highlightsBy;
        int showsStateBy;
    };
    const Case cases[] = {
        {NSPushInCell, NSPushInCellMask, 0},
        {NSCellLightsByContents, NSContentsCellMask, 0},
        {NSCellLightsByGray, NSChangeGrayCellMask, 0},
        {NSCellLightsByBackground, NSChangeBackgroundCellMask, 0},
        {NSChangeGrayCell, 0, NSChangeGrayCellMask},
        {NSChangeBackgroundCell, 0, NSChangeBackgroundCellMask},
        {NSCellChangesContents, 0, NSContentsCellMask},
    };
    for (const Case &c : cases) {
        // The attribute's number labels each failure, so the failing row of the table can be told
        // apart.
        SCOPED_TRACE(int(c.attribute));
        NSButtonCell cell;
        // Both masks are cleared first, so the expected values hold only the bit the attribute
        // sets, whatever a new cell starts with.
        cell.setHighlightsBy(NSNoCellMask);
        cell.setShowsStateBy(NSNoCellMask);
        cell.setCellAttribute(c.attribute, 1);
        EXPECT_EQ(cell.highlightsBy(), c.highlightsBy);
        EXPECT_EQ(cell.showsStateBy(), c.showsStateBy);
        EXPECT_EQ(cell.cellAttribute(c.attribute), 1);
        cell.setCellAttribute(c.attribute, 0);
        EXPECT_EQ(cell.highlightsBy(), 0);
        EXPECT_EQ(cell.showsStateBy(), 0);
        EXPECT_EQ(cell.cellAttribute(c.attribute), 0);
    }
    // NSCellIsBordered is not a mask bit: clearing it reads back through isBordered.
    NSButtonCell cell;
    cell.setCellAttribute(NSCellIsBordered, 0);
    EXPECT_FALSE(cell.isBordered());
    EXPECT_EQ(cell.cellAttribute(NSCellIsBordered), 0);
    cell.setCellAttribute(3, 1);  // not kept
    // The 1 just given is not read back.
    EXPECT_EQ(cell.cellAttribute(3), 0);
}

TEST(NSButtonCell, ChangesRepaintTheControlViewWhileItLives) {
    Application();
    class Counting : public QWidget {
    public:
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent *) override { ++paints; }
    };
    // The view is shown and its events processed before the cell is attached, so its first paints
    // are spent before anything is counted.
    auto view = std::make_unique<Counting>();
    view->resize(40, 20);
    view->show();
    QApplication::processEvents();
    NSButtonCell cell;
    cell.setControlView(view.get());
    // The count is reset here, so only paints caused by the title change are counted.
    view->paints = 0;
    cell.setTitle("Lock");
    QApplication::processEvents();
    EXPECT_GT(view->paints, 0);

    view.reset();  // a cell outliving its view changes without touching it
    EXPECT_EQ(cell.controlView(), nullptr);
    cell.setBordered(false);
}

TEST(NSButton, StateAndImagesLiveInItsCell) {
    Application();
    NSButton button;
    // A new button's cell is not bezeled and its title is empty.
    EXPECT_FALSE(button.cell()->isBezeled());
    EXPECT_EQ(button.title(), QString());
    // A state is kept only by its sign: 5 reads back 1, -3 reads back -1, and 0 stays 0. The
    // button and its cell always report the same value.
    for (const auto &[given, kept] : {std::pair{5, 1}, {-3, -1}, {0, 0}}) {
        button.setState(given);
        EXPECT_EQ(button.state(), kept);
        EXPECT_EQ(button.cell()->state(), kept);
    }
    // The number of a switch is its state, both ways.
    EXPECT_TRUE(button.setProperty("intValue", 1));
    EXPECT_EQ(button.state(), 1);
    button.setState(0);
    EXPECT_EQ(button.property("intValue").toInt(), 0);
    // A 4 x 4 red picture is wrapped as an image. The cell and the alternateImage property both
    // hand back that same shared pointer.
    QImage picture(4, 4, QImage::Format_RGBA8888);
    picture.fill(Qt::red);
    const auto image = NSImage::imageWithQImage(picture);
    button.setAlternateImage(image);
    EXPECT_EQ(button.cell()->alternateImage(), image);
    EXPECT_EQ(button.property("alternateImage").value<std::shared_ptr<NSImage>>(), image);
}

}  // namespace
