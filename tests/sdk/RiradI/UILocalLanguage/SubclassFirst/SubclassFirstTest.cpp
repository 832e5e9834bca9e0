// UFLocalLanguageController makes the shared instance here, after launch, with a selection
// stored by an earlier run.
#include <RiradI/UILocalLanguage/UILocalLanguageController.h>

#include <RiradI/CocoaFoundation/PersistentKeyPaths.h>
#include <RiradI/CocoaFoundation/UPersistentObjectsController.h>

#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

namespace {

TEST(UILocalLanguageSubclassFirst, PersistsUnderTheInstanceKeyAndRestoresAfterLaunch) {
    // No shared instance may exist yet, so the subclass created below becomes it. The data is
    // saved beforehand under the base class's key.
    ASSERT_EQ(UNibSingleton::sharedInstanceForKey("UILocalLanguageController"), nullptr);
    ASSERT_TRUE(PersistentKeyPaths::savePersistentObjectData(
        {{"persistentSettings", QVariantMap{{"first.title", "Erster"}}}}, "UILocalLanguageController"));
    // Marking the app as launched defers the restore to a block on the main queue instead of
    // running it at registration.
    UPersistentObjectsController::sharedPersistentObjectsController()->setWasLaunched(true);

    auto *made = qobject_cast<UFLocalLanguageController *>(UNibSingleton::allocInit<UFLocalLanguageController>());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(UILocalLanguageController::language(), made);
    EXPECT_EQ(made->persistenceObjectKey(), "UILocalLanguageController");

    // Registered after launch: restored on the main queue.
    EXPECT_TRUE(made->current().isEmpty());
    // Draining runs exactly one queued block, the restore, after which the stored "Erster" is the
    // selected text.
    EXPECT_EQ(dispatch_main_queue_drain(), 1);
    EXPECT_EQ(UILocalLanguageController::stringWithID("first.title"), "Erster");

    made->setSettingsDictionary({{"first.title", "Premier"}});
    // Unregistering saves the current selection under the base class's key and writes nothing
    // under the subclass's name.
    UPersistentObjectsController::sharedPersistentObjectsController()->unregisterPersistentObject(made);
    EXPECT_EQ(PersistentKeyPaths::loadPersistentObjectDataForKey("UILocalLanguageController"),
              (QVariantMap{{"persistentSettings", QVariantMap{{"first.title", "Premier"}}}}));
    EXPECT_TRUE(PersistentKeyPaths::loadPersistentObjectDataForKey("UFLocalLanguageController").isEmpty());
}

}  // namespace
