// Loading a nib: a form of Qt's own widgets builds without any of the system's Designer plugins
// (Debian's QQuickWidget plugin maps Qt Quick and QML), and the library paths stay as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>

#include <cstdlib>

#include <AppKit/NSNib.h>

namespace {

QApplication *Application() {
    static QApplication *application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "AppKitTests";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return application;
}

TEST(NSNib, AFormLoadsNoDesignerPluginAndLeavesTheLibraryPathsAsTheyWere) {
    Application();
    const QStringList paths = QCoreApplication::libraryPaths();
    const QByteArray form =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ui version=\"4.0\"><class>Form</class>"
        "<widget class=\"QWidget\" name=\"Form\"><widget class=\"QLabel\" name=\"label\">"
        "<property name=\"text\"><string>a label</string></property></widget></widget></ui>";
    const auto nib = NSNib::initWithNibData(form, QStringLiteral("Form"));
    ASSERT_NE(nib, nullptr);
    QList<QObject *> top;
    ASSERT_TRUE(nib->instantiateNibWithOwner(nullptr, &top));
    ASSERT_EQ(top.size(), 1);
    const auto *label = top.front()->findChild<QLabel *>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("a label"));
    qDeleteAll(top);

    EXPECT_EQ(QCoreApplication::libraryPaths(), paths);
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/designer/"));
}

}  // namespace
