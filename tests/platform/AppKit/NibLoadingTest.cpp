// Loading nibs with the loader the main thread keeps: a form of Qt's own widgets builds without
// any of the system's Designer plugins (Debian's QQuickWidget plugin maps Qt Quick and QML) and
// leaves the library paths as they were; a form loaded while another is being built (by an
// object's constructor) gets a loader of its own, and both forms are whole.
#include <gtest/gtest.h>

#include "sdk/RiradI/RiradITestApplication.h"

using riradi_test::Application;

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QWidget>


#include <AppKit/NSNib.h>
#include <Foundation/NSObjCRuntime.h>

namespace {

// A form of one QLabel, named `label`, under a QWidget.
QByteArray LabelForm(const char *label) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ui version=\"4.0\"><class>Form</class>"
                      "<widget class=\"QWidget\" name=\"Form\"><widget class=\"QLabel\" name=\"") +
           label + "\"><property name=\"text\"><string>" + label + "</string></property></widget></widget></ui>";
}

// One instance of the form, its root given to the caller; null when it builds nothing.
QWidget *Instantiate(const QByteArray &form, const QString &name) {
    const auto nib = NSNib::initWithNibData(form, name);
    if (nib == nullptr) return nullptr;
    QList<QObject *> top;
    if (!nib->instantiateNibWithOwner(nullptr, &top) || top.size() != 1) return nullptr;
    return qobject_cast<QWidget *>(top.front());
}

// A widget whose constructor loads a form of its own, as the form holding it is being built.
class FormInConstructor : public QWidget {
    Q_OBJECT
public:
    FormInConstructor() {
        if (QWidget *inner = Instantiate(LabelForm("inner"), QStringLiteral("Inner"))) inner->setParent(this);
    }
};
NS_REGISTER_CLASS(FormInConstructor);

TEST(NSNib, AFormLoadsNoDesignerPluginAndLeavesTheLibraryPathsAsTheyWere) {
    Application();
    const QStringList paths = QCoreApplication::libraryPaths();
    for (int load = 0; load < 2; ++load) {  // the kept loader serves the second load too
        const std::unique_ptr<QWidget> root(Instantiate(LabelForm("label"), QStringLiteral("Form")));
        ASSERT_NE(root, nullptr);
        const auto *label = root->findChild<QLabel *>(QStringLiteral("label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("label"));
    }
    EXPECT_EQ(QCoreApplication::libraryPaths(), paths);
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/designer/"));
}

TEST(NSNib, AFormLoadedWhileAnotherIsBuiltGetsALoaderOfItsOwn) {
    Application();
    const QByteArray outer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ui version=\"4.0\"><class>Outer</class>"
        "<widget class=\"QWidget\" name=\"Outer\"><widget class=\"FormInConstructor\" name=\"holder\"/>"
        "<widget class=\"QLabel\" name=\"after\"/></widget></ui>";
    const std::unique_ptr<QWidget> root(Instantiate(outer, QStringLiteral("Outer")));
    ASSERT_NE(root, nullptr);
    const auto *holder = root->findChild<FormInConstructor *>(QStringLiteral("holder"));
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(holder->findChild<QLabel *>(QStringLiteral("inner")), nullptr);
    // The outer form goes on being built after the inner one: its later objects are there.
    EXPECT_NE(root->findChild<QLabel *>(QStringLiteral("after")), nullptr);
    // And the kept loader is free again.
    const std::unique_ptr<QWidget> again(Instantiate(LabelForm("label"), QStringLiteral("Form")));
    EXPECT_NE(again, nullptr);
}

}  // namespace

#include "NibLoadingTest.moc"
