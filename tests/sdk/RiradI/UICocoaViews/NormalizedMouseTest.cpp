// Normalised mouse points: view points to the unit square of the view's size and back.
#include <RiradI/UICocoaViews/NSView_NormalizedMouse.h>

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWidget>

#include "sdk/RiradI/RiradITestApplication.h"

namespace {

// Each test builds its own view at (30, 40), 200 wide and 100 high; the offset lets the cases show
// that only the size is used.
class NormalizedMouseTest : public ::testing::Test, public riradi_test::WithApplication {
protected:
    NormalizedMouseTest() { view.setGeometry(30, 40, 200, 100); }
    QWidget view;
};

TEST_F(NormalizedMouseTest, PointsMapBothWaysWithoutTheViewsPosition) {
    struct Case {
        QPointF view;
        QPointF normalized;
    };
    // The points are divided by the size: (50, 75) gives 50 / 200 = 0.25 and 75 / 100 = 0.75.
    // Points outside the view are not clamped, so (-20, 150) gives (-0.1, 1.5).
    for (const Case &c : {Case{{0, 0}, {0, 0}}, Case{{200, 100}, {1, 1}}, Case{{50, 75}, {0.25, 0.75}},
                          Case{{-20, 150}, {-0.1, 1.5}}}) {
        EXPECT_EQ(NormalizedMouse::normalizedPointFromViewPoint(view, c.view), c.normalized);
        EXPECT_EQ(NormalizedMouse::viewPointFromNormalizedPoint(view, c.normalized), c.view);
        // The CGPoint form must agree with the QPointF form for every case.
        const CGPoint p = NormalizedMouse::viewCGPointFromNormalizedCGPoint(view, {c.normalized.x(), c.normalized.y()});
        EXPECT_EQ(QPointF(p.x, p.y), c.view);
    }
}

TEST_F(NormalizedMouseTest, EventsAreTakenInTheView) {
    EXPECT_EQ(NormalizedMouse::normalizedPointFromEvent(view, nullptr), QPointF(0, 0));
    const QPointF local(100, 25);
    // The result is taken from the event's local point, so (100, 25) gives 100 / 200 = 0.5 and 25
    // / 100 = 0.25. A null event gives the origin.
    QMouseEvent event(QEvent::MouseButtonPress, local, view.mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    EXPECT_EQ(NormalizedMouse::normalizedPointFromEvent(view, &event), QPointF(0.5, 0.25));
}

TEST_F(NormalizedMouseTest, AViewWithoutAreaGivesZeroNotInfinity) {
    view.resize(0, 0);
    EXPECT_EQ(NormalizedMouse::normalizedPointFromViewPoint(view, {5, 5}), QPointF(0, 0));
}

}  // namespace
