// The design browser and the camera layer matrix panel shown from their nibs: the browser's
// buttons step through the designs with the mouse, every control is reached by the keyboard in
// reading order and has a name and a tooltip; the matrix panel's switches reach its target.
#include <LumoraApp/Feeds/LumBrowseController.h>
#include <LumoraApp/FrameLoop/LumMatrixController.h>
#include <LumoraApp/Feeds/LumoraBookmarksPanel.h>

#include <AppKit/NSNib.h>
#include <Foundation/NSUserDefaults.h>
#include <RiradI/UIParamMapping/NSUIBookmarksTarget.h>
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include <memory>

#include "sdk/RiradI/RiradITestApplication.h"

namespace {

// Keeps the "design" entry of each settings dictionary the panel applies, in the order applied,
// and accepts every one, so the list shows each step the browser took.
class RecordingTarget : public QObject, public protocol_NSUIBookmarksTarget {
    Q_OBJECT
public:
    bool setSettingsDictionary(const QVariantMap &settings) override {
        applied.push_back(settings.value(QStringLiteral("design")).toString());
        return true;
    }
    std::vector<QString> applied;
};

// Counts the actions the matrix panel sends. The test names it as the target with the action
// "matrixChanged:", and Q_INVOKABLE lets the method be called by name through Qt's meta-object
// system.
class MatrixOwner : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void matrixChanged(QObject *) { ++changes; }
    int changes = 0;
};

// Instantiates the named nib with no owner and wraps its first top-level object as T. A missing
// nib, a failed load, an empty nib, or a first object that is not a T each give null, which the
// tests assert against.
template <typename T> std::unique_ptr<T> FromNib(const char *name) {
    auto nib = NSNib::initWithNibNamed(QString::fromLatin1(name));
    if (!nib) return nullptr;
    QList<QObject *> top;
    if (!nib->instantiateNibWithOwner(nullptr, &top) || top.isEmpty()) return nullptr;
    return std::unique_ptr<T>(qobject_cast<T *>(top.first()));
}

TEST(DesignBrowserWindow, ButtonsStepThroughTheDesignsAndTheKeyboardReachesEveryControl) {
    riradi_test::WindowApplication();
    // Three designs, each a feed item titled with its name, whose code string encodes {"design":
    // name}. They are stored under the prefs key that the end of the test removes again.
    QVariantMap designs;
    for (const char *name : {"Alpha", "Beta", "Gamma"})
        designs.insert(name, ATOM_FEED_ITEM::toVariant(ATOM_FEED_ITEM::atomFeedItemWithTitle(
                                 name, NSUIDesignCodes::codeStringFromDictionary({{"design", name}}))));
    ASSERT_TRUE(NSUIDesignFeed::setPrefsDesignsDictionary(designs, QStringLiteral("Dedorodurero")));
    NSUserDefaults::standardUserDefaults().setObject(QVariant(qlonglong(0)),
                                                     QStringLiteral("menuDesignsCheckNewDesignsOnStartup:"));

    std::unique_ptr<LumBrowseController> browse = FromNib<LumBrowseController>("LumBrowseController");
    ASSERT_NE(browse, nullptr);
    LumoraBookmarksPanel panel;
    RecordingTarget target;
    // Wires the browser and the panel to each other, setting the outlet before awakeFromNib, which
    // is the order in which a nib connects outlets; the recording target is set last.
    browse->setPresetsPanel(&panel);
    panel.setOutletBrowseController(browse.get());
    panel.awakeFromNib();
    panel.setmBookmarkTargetObject(&target);
    // Launched without the design menu: the browser alone shows the designs.
    panel.applicationDidFinishLaunching(NSNotification());
    // Lets the work queued by launching run before the design names are read.
    riradi_test::RunPendingEvents();
    ASSERT_EQ(panel.designNames(), QStringList({"Alpha", "Beta", "Gamma"}));
    // Starts from the first design so each click below moves from a known place.
    browse->setDesignName(QStringLiteral("Alpha"));

    browse->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browse.get()));
    riradi_test::SaveScreenshot(browse.get(), QStringLiteral("LumBrowseController"));

    auto *next = qobject_cast<QAbstractButton *>(browse->nextButton());
    auto *prev = qobject_cast<QAbstractButton *>(browse->prevButton());
    ASSERT_NE(next, nullptr);
    ASSERT_NE(prev, nullptr);
    // From Alpha, next gives Beta and next gives Gamma. Next at the last design stays on Gamma yet
    // applies it again, and prev gives Beta, so four applies are recorded with Gamma twice.
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(prev, Qt::LeftButton);
    riradi_test::RunPendingEvents();
    EXPECT_EQ(target.applied, (std::vector<QString>{"Beta", "Gamma", "Gamma", "Beta"}));
    EXPECT_EQ(browse->designPopup()->text(), "Beta");

    // Reading order by the keyboard; every control named and explained.
    const std::vector<QWidget *> order = {prev, browse->designPopup(), next,
                                          qobject_cast<QWidget *>(browse->reloadButton())};
    // Each control needs an accessible name, a tooltip and tab focus. The object name in each
    // message tells which control failed, and the last control has no successor to check.
    for (std::size_t at = 0; at < order.size(); ++at) {
        ASSERT_NE(order[at], nullptr);
        EXPECT_FALSE(order[at]->accessibleName().isEmpty()) << order[at]->objectName().toStdString();
        EXPECT_FALSE(order[at]->toolTip().isEmpty()) << order[at]->objectName().toStdString();
        EXPECT_NE(order[at]->focusPolicy() & Qt::TabFocus, 0) << order[at]->objectName().toStdString();
        if (at + 1 == order.size()) break;
        // Tab goes to the next control that takes the keyboard focus.
        QWidget *tabbed = order[at]->nextInFocusChain();
        // Skips widgets that take no tab focus. It stops on null or on coming back round to the
        // start, so a chain with no other focusable widget still ends.
        while (tabbed != nullptr && tabbed != order[at] && !(tabbed->focusPolicy() & Qt::TabFocus))
            tabbed = tabbed->nextInFocusChain();
        EXPECT_EQ(tabbed, order[at + 1]) << order[at]->objectName().toStdString();
    }
    // The reload button by the keyboard applies the design shown again.
    auto *reload = qobject_cast<QAbstractButton *>(browse->reloadButton());
    // Space presses the focused button, applying Beta once more, which makes five applies in all.
    QTest::keyClick(reload, Qt::Key_Space);
    riradi_test::RunPendingEvents();
    EXPECT_EQ(target.applied.back(), "Beta");
    EXPECT_EQ(target.applied.size(), 5u);
    // Removes the designs stored at the start under the same key.
    NSUserDefaults::standardUserDefaults().removeObject(QStringLiteral("Dedorodurero"));
}

TEST(DesignBrowserWindow, TheMatrixPanelsSwitchesReachItsTarget) {
    riradi_test::WindowApplication();
    std::unique_ptr<LumMatrixController> matrix = FromNib<LumMatrixController>("LumMatrixController");
    ASSERT_NE(matrix, nullptr);
    MatrixOwner owner;
    matrix->setTarget(&owner);
    matrix->setAction("matrixChanged:");
    matrix->applicationDidFinishLaunching(NSNotification());
    matrix->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(matrix.get()));
    riradi_test::SaveScreenshot(matrix.get(), QStringLiteral("LumMatrixController"));

    auto *flipX = qobject_cast<QAbstractButton *>(matrix->_textureFlippedX());
    ASSERT_NE(flipX, nullptr);
    EXPECT_FALSE(matrix->textureFlippedX());
    QTest::mouseClick(flipX, Qt::LeftButton, Qt::NoModifier, QPoint(6, flipX->height() / 2));
    riradi_test::RunPendingEvents();
    EXPECT_TRUE(matrix->textureFlippedX());
    EXPECT_EQ(owner.changes, 1);
    for (QObject *control : {matrix->_textureEnabled(), matrix->_textureFlippedX(), matrix->_textureFlippedY()}) {
        auto *widget = qobject_cast<QWidget *>(control);
        ASSERT_NE(widget, nullptr);
        EXPECT_FALSE(widget->accessibleName().isEmpty());
        EXPECT_NE(widget->focusPolicy() & Qt::TabFocus, 0);
    }
}

}  // namespace

#include "DesignBrowserWindowTests.moc"
