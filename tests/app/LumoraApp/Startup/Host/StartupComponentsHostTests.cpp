// Start-up's components as the program registers them: the decision with the preferences of
// the user defaults, each file name looked up in the built bundle tree and registered, and the
// Component Manager opening what was registered, in this process (a host of the components).
#include <LumoraApp/Startup/AppController.h>
#include <LumoraApp/Startup/LumoraStartup.h>
#include <LumoraApp/CameraSources/QComponentLoader.h>
#include <QuickTime/Components.h>

#include <gtest/gtest.h>

namespace {

Component FindDigitizer(const char (&subtype)[5]) {
    ComponentDescription looking{MakeFourCharCode("vdig"), MakeFourCharCode(subtype), MakeFourCharCode("Tarv"), 0, 0};
    return FindNextComponent(nullptr, &looking);
}

TEST(StartupComponentsHost, WithLoadWindrakeVDIGTheWindowImageComponentOpensFromTheBundle) {
    ASSERT_EQ(FindDigitizer("Wrak"), nullptr) << "nothing registered before start-up";
    AppController::class_setLoadWindrakeVDIG(true);
    const StartupComponentDecision decision = registerStartupComponents();
    ASSERT_TRUE(decision.components.contains(QStringLiteral("Windrake.VDIG.component")));

    // Every file the decision names that is a deliverable ships under that name.
    for (const QString &name : decision.components) {
        if (name != QLatin1String("Movidra.component")) {
            EXPECT_FALSE(QComponentLoader::wrapperComponentPathName(name).isEmpty()) << name.toStdString();
        }
    }

    Component windrake = FindDigitizer("Wrak");
    ASSERT_NE(windrake, nullptr) << "start-up registered the window-image component";
    ComponentInstance instance = nullptr;
    ASSERT_EQ(OpenAComponent(windrake, &instance), noErr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(CloseComponent(instance), noErr);
}

}  // namespace
