// Skinned windows on the X11 display: the look drawn from a PDF named by the window title, the
// about box closed by a single click and moved by a drag.
#include <RiradI/UICocoaWindows/PDFSkinAboutBox.h>
#include <RiradI/UICocoaWindows/PDFSkinAboutBoxView.h>
#include <RiradI/UICocoaWindows/PDFSkinView.h>
#include <RiradI/UICocoaWindows/PDFSkinViewScaled.h>
#include <RiradI/UICocoaWindows/PDFSkinWindow.h>

#include "../../RiradITestApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QWindow>

#include <cstdlib>

namespace {

// Registers the fixture PDF under the image name "Skin.pdf", the title the skinned windows below
// carry. The file is resolved under the LUMORA_TEST_DATA folder.
void RegisterSkin() {
    const QString path = QDir(QString::fromLocal8Bit(std::getenv("LUMORA_TEST_DATA"))).filePath("fixtures/skin.pdf");
    NSImage::setName(QStringLiteral("Skin.pdf"), NSImage::imageWithContentsOfFile(path));
}

// The local position is derived from the global one. The event goes to the QWindow, so Qt finds
// the widget under the point and keeps its implicit grab. processEvents then runs any work the
// event queued, such as a window move.
void SendMouse(QWidget &window, QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local = window.mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window.windowHandle(), &event);
    QCoreApplication::processEvents();
}

// Shows the window and waits until it is exposed; returns false when exposure times out.
bool Shown(QWidget &window) {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

}  // namespace

TEST(PDFSkinWindow, SkinIsDrawnFromTheImageNamedByTheTitle) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_FAIL() << "the gui tests run on an X display (xvfb-run)";
    riradi_test::WindowApplication();
    RegisterSkin();

    PDFSkinWindow window(QRect(100, 100, 60, 30));
    // The title is set before awakeFromNib, because the skin image is expected to be present right
    // after that call.
    window.setWindowTitle(QStringLiteral("Skin.pdf"));
    PDFSkinView view(&window);
    view.setGeometry(0, 0, 60, 30);
    view.awakeFromNib();
    ASSERT_TRUE(view.skinImage());
    ASSERT_TRUE(Shown(window));
    EXPECT_TRUE(window.canBecomeKeyWindow());
    riradi_test::SaveScreenshot(&window, QStringLiteral("PDFSkinWindow"));

    // The 40 x 20 page at the view's bottom-left corner: red left half, blue top right.
    const QImage drawn = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The page fills x 0..40 and y 10..30 of the 60x30 view. Point 5,20 lies in its left half (x
    // below 20), so it is red.
    EXPECT_EQ(drawn.pixelColor(5, 20), QColor(255, 0, 0));
    // Point 30,12 lies at x 20..40 and y 10..20, the page's top-right quarter, so it is blue.
    EXPECT_EQ(drawn.pixelColor(30, 12), QColor(0, 0, 255));
    // Point 30,25 is in the page's bottom-right quarter and point 50,5 is outside the page; both
    // must stay fully transparent.
    EXPECT_EQ(drawn.pixelColor(30, 25).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(50, 5).alpha(), 0);

    // Scaled: the whole page fills the bounds.
    PDFSkinViewScaled scaled(&window);
    // Scaled to fill 60x30, the page is stretched 1.5 times. Red then spans x 0..30, and blue
    // spans x 30..60 for y 0..15.
    scaled.setGeometry(0, 0, 60, 30);
    scaled.awakeFromNib();
    const QImage stretched = scaled.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(stretched.pixelColor(10, 25), QColor(255, 0, 0));
    EXPECT_EQ(stretched.pixelColor(50, 3), QColor(0, 0, 255));
    // Point 50,25 is in the stretched page's bottom-right quarter, which is transparent like the
    // unscaled one.
    EXPECT_EQ(stretched.pixelColor(50, 25).alpha(), 0);

    // A title that names no image: nothing but the clear background.
    PDFSkinWindow plain(QRect(300, 100, 20, 20));
    plain.setWindowTitle(QStringLiteral("NoSuchSkin.pdf"));
    PDFSkinView empty(&plain);
    empty.setGeometry(0, 0, 20, 20);
    empty.awakeFromNib();
    // With no image registered under the title, skinImage() is null, yet drawing still succeeds
    // and leaves a clear background.
    EXPECT_FALSE(empty.skinImage());
    const QImage clear = empty.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(clear.pixelColor(10, 10).alpha(), 0);
}

TEST(PDFSkinAboutBox, SingleClickClosesAndDragMoves) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_FAIL() << "the gui tests run on an X display (xvfb-run)";
    riradi_test::WindowApplication();
    RegisterSkin();

    PDFSkinAboutBox box(QRect(200, 200, 40, 20));
    box.setWindowTitle(QStringLiteral("Skin.pdf"));
    PDFSkinAboutBoxView view(&box);
    view.setGeometry(0, 0, 40, 20);
    view.awakeFromNib();
    // The view accepts the first mouse even without an event.
    EXPECT_TRUE(view.acceptsFirstMouse(nullptr));
    ASSERT_TRUE(Shown(box));

    const QPoint before = box.frameGeometry().topLeft();
    const QPointF start = box.mapToGlobal(QPointF(10, 10));
    // Press at 10,10, move twice while holding the button, and release 30,16 away. The box must
    // move by the whole offset from the press, not just by the last step.
    SendMouse(box, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    SendMouse(box, QEvent::MouseMove, start + QPointF(15, 8), Qt::NoButton, Qt::LeftButton);
    SendMouse(box, QEvent::MouseMove, start + QPointF(30, 16), Qt::NoButton, Qt::LeftButton);
    SendMouse(box, QEvent::MouseButtonRelease, start + QPointF(30, 16), Qt::LeftButton, Qt::NoButton);
    // The move reaches the X server asynchronously, so this waits up to a second for the frame to
    // change.
    for (int i = 0; i < 100 && box.frameGeometry().topLeft() == before; ++i) QTest::qWait(10);
    EXPECT_EQ(box.frameGeometry().topLeft(), before + QPoint(30, 16));
    EXPECT_TRUE(box.isVisible()) << "a drag does not close the about box";

    // The press point is mapped again because the box has moved since the drag.
    const QPointF at = box.mapToGlobal(QPointF(10, 10));
    // A press and release at the same point, with no move in between, counts as a single click,
    // and that hides the about box.
    SendMouse(box, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(box, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(box.isVisible());
}
