// The transparent overlay on the X11 display follows its underlay when the underlay is moved
// or resized, and lets go when either window goes.
#include <RiradI/UICocoaViews/NSUITransparentWindow.h>

#include "../../RiradITestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <memory>

// The AddressSanitizer suppressions of this program, read at start-up.
extern "C" const char *__asan_default_options() { return "suppressions=" LUMORA_ASAN_SUPPRESSIONS; }

namespace {

using riradi_test::WindowApplication;

::testing::AssertionResult HasFrame(QWidget &window, QRect frame) {
    // Polls up to 100 times, 10 ms apart (about one second), until the widget's frame and its
    // QWindow's geometry both equal the expected rect; a match in only one of them keeps it
    // waiting.
    for (int i = 0; i < 100 && (window.frameGeometry() != frame || window.windowHandle()->geometry() != frame); ++i)
        QTest::qWait(10);
    if (window.frameGeometry() == frame && window.windowHandle()->geometry() == frame)
        return ::testing::AssertionSuccess();
    // On timeout only the widget's frame goes into the message, not the QWindow geometry.
    const QRect got = window.frameGeometry();
    return ::testing::AssertionFailure() << "frame " << got.x() << "," << got.y() << " " << got.width() << "x"
                                         << got.height();
}

// Before each test, a frameless 300x200 underlay at 100,120 and a 50x50 overlay at the origin are
// shown and exposed; each test binds the two itself.
class OverlayWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a DISPLAY variable the test fails rather than being skipped.
        if (std::getenv("DISPLAY") == nullptr) GTEST_FAIL() << "the gui tests run on an X display (xvfb-run)";
        // Runs before any widget is constructed, since Qt needs an application object before a
        // QWidget can exist.
        WindowApplication();
        underlay = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        underlay->setGeometry(100, 120, 300, 200);
        underlay->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(underlay.get()));
        // The overlay's starting frame, 0,0,50,50, differs from every underlay frame used here, so
        // any following is visible in the checks.
        overlay = std::make_unique<NSUITransparentWindow>(QRect(0, 0, 50, 50));
        overlay->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get()));
    }
    // Both windows are held by unique_ptr so a test can destroy either one early, as
    // EitherWindowMayGoFirst does.
    std::unique_ptr<QWidget> underlay;
    std::unique_ptr<NSUITransparentWindow> overlay;
};

TEST_F(OverlayWindow, FollowsTheUnderlaysMovesAndResizes) {
    overlay->setUnderlayWindow(underlay.get());
    // Bound, but not placed until the underlay changes (or is synchronised by hand).
    EXPECT_TRUE(HasFrame(*overlay, QRect(0, 0, 50, 50)));
    // A move copies only the position: the overlay goes to 150,120 but keeps its own 50x50 size.
    underlay->move(150, 120);
    EXPECT_TRUE(HasFrame(*underlay, QRect(150, 120, 300, 200)));
    EXPECT_TRUE(HasFrame(*overlay, QRect(150, 120, 50, 50)));
    // A resize copies only the size: the overlay becomes 360x240 and stays at 150,120.
    underlay->resize(360, 240);
    EXPECT_TRUE(HasFrame(*overlay, QRect(150, 120, 360, 240)));
    underlay->setGeometry(40, 60, 200, 100);
    EXPECT_TRUE(HasFrame(*overlay, QRect(40, 60, 200, 100)));
    // The overlay never moves the underlay.
    overlay->move(300, 300);
    // The binding runs one way only: moving the overlay to 300,300 leaves the underlay at 40,60.
    EXPECT_TRUE(HasFrame(*underlay, QRect(40, 60, 200, 100)));
}

TEST_F(OverlayWindow, SynchronisingByHandTakesTheWholeFrame) {
    overlay->setUnderlayWindow(underlay.get());
    // Unlike a move or a resize, a sync by hand with a null argument copies the whole frame,
    // position and size, at once.
    overlay->syncUnderlayWindowSizePosition(nullptr);
    EXPECT_TRUE(HasFrame(*overlay, QRect(100, 120, 300, 200)));
}

TEST_F(OverlayWindow, EitherWindowMayGoFirst) {
    overlay->setUnderlayWindow(underlay.get());
    // The overlay is destroyed while still bound. The underlay must still move correctly
    // afterwards, and under AddressSanitizer any touch of the freed overlay would be reported.
    overlay.reset();
    underlay->move(10, 10);
    EXPECT_TRUE(HasFrame(*underlay, QRect(10, 10, 300, 200)));

    overlay = std::make_unique<NSUITransparentWindow>(QRect(0, 0, 50, 50));
    overlay->setUnderlayWindow(underlay.get());
    underlay.reset();
    // Destroying the underlay is expected to clear the overlay's pointer to it.
    EXPECT_EQ(overlay->underlayWindow(), nullptr);
    overlay->syncronizeWindowPositions();  // reported, nothing else
}

}  // namespace
