/*
 * Checks the persistent-objects controller and the nib singleton registry against Panel objects
 * whose Qt properties are saved to and restored from user defaults under a per-object key. Most
 * tests first write a record through a throwaway panel's persistentObjectSaveData and register
 * live panels with the shared controller. They then post the will-finish-launching and
 * will-terminate notifications to drive the restore and save passes, counting each panel's loads
 * and saves. The fixture clears the controller's launched flag and drains the main queue before
 * each test and unregisters what is left after it, because the controller is one process-wide
 * instance shared by every test.
 */
#include <RiradI/CocoaFoundation/NSDictionaryPropertyListArchiving.h>
#include <RiradI/CocoaFoundation/PersistentKeyPaths.h>
#include <RiradI/CocoaFoundation/UNibSingleton.h>
#include <RiradI/CocoaFoundation/UPersistentObjectsController.h>

#include <Foundation/NSApplication.h>
#include <Foundation/NSException.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSUserDefaults.h>

#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

#include <QColor>

namespace {

// A panel that persists three properties and an entry of a map property.
class Panel : public NSObject, public UPersistentObject {
    Q_OBJECT
    Q_PROPERTY(double amount MEMBER amount)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QColor tint MEMBER tint)
    Q_PROPERTY(QVariantMap settings MEMBER settings)
public:
    explicit Panel(QString key) : mKey(std::move(key)) {}

    // The key paths name what the base load and save copy; "settings.level" reaches one entry
    // inside the settings map, so the "other" entry that Fill puts there is never stored, as the
    // first test checks.
    QSet<QString> persistentObjectKeyPaths() const override {
        return {"amount", "name", "tint", "settings.level"};
    }
    // The record key in user defaults: two panels built with the same key read and write one
    // stored record.
    QString persistenceObjectKey() const override { return mKey; }
    // Counts the call before handing on to the base, so tests can tell how many times a pass
    // reached this object.
    void persistentObjectLoadData() override {
        ++loads;
        UPersistentObject::persistentObjectLoadData();
    }
    // Counted before the base save for the same reason as loads.
    void persistentObjectSaveData() override {
        ++saves;
        UPersistentObject::persistentObjectSaveData();
    }

    double amount = 0;
    QString name;
    QColor tint;
    QVariantMap settings;
    int loads = 0;
    int saves = 0;

private:
    QString mKey;
};

// A panel whose load and save raise.
class ThrowingPanel : public Panel {
    Q_OBJECT
public:
    using Panel::Panel;
    // Counts the call before raising, so a test can see the pass reached this object even though
    // it never returns normally; load raises an NSException while save throws a standard
    // exception, so both kinds of failure are covered.
    void persistentObjectLoadData() override {
        ++loads;
        NSException::raise(NSInternalInconsistencyException, QStringLiteral("cannot load"));
    }
    void persistentObjectSaveData() override {
        ++saves;
        throw std::runtime_error("cannot save");
    }
};

// A panel whose restore brings up another panel that registers itself (a nib loaded
// while the launch pass runs).
class SpawningPanel : public Panel {
    Q_OBJECT
public:
    using Panel::Panel;
    // Does the normal restore first, then makes and registers a second panel with restore
    // requested from inside the launch pass; the unique_ptr keeps that panel alive as long as the
    // spawner.
    void persistentObjectLoadData() override {
        Panel::persistentObjectLoadData();
        spawned = std::make_unique<Panel>("PanelG");
        UPersistentObjectsController::registerPersistentObjectShared(spawned.get(), true);
    }
    std::unique_ptr<Panel> spawned;
};

// Posting these notifications drives the controller's launch restore and quit save passes
// synchronously, so the tests read the results right after the call returns.
void PostWillFinishLaunching() {
    NSNotificationCenter::defaultCenter().postNotificationName(NSApplicationWillFinishLaunchingNotification, nullptr);
}
void PostWillTerminate() {
    NSNotificationCenter::defaultCenter().postNotificationName(NSApplicationWillTerminateNotification, nullptr);
}

// Reads back the raw stored record for a key; for an undecodable record it raises NSException, as
// one test expects.
QVariantMap Stored(const QString &key) { return PersistentKeyPaths::loadPersistentObjectDataForKey(key); }

// Sets every persisted property; level is twice the amount (0.75 gives 1.5), and "other" is an
// entry outside the key paths.
void Fill(Panel &panel, double amount, const QString &name) {
    panel.amount = amount;
    panel.name = name;
    panel.tint = QColor::fromRgbF(1, 0.5, 0, 1);
    panel.settings = {{"level", amount * 2}, {"other", "not persisted"}};
}

class PersistentObjectsTest : public ::testing::Test {
protected:
    // The shared controller outlives each test, so its launched flag is cleared and any restore
    // still queued is drained before the test begins.
    void SetUp() override {
        controller = UPersistentObjectsController::sharedPersistentObjectsController();
        ASSERT_NE(controller, nullptr);
        controller->setWasLaunched(false);
        dispatch_main_queue_drain();
    }
    // Unregisters whatever is still listed and drains the queue, so no object or queued restore
    // carries over into the next test.
    void TearDown() override {
        for (QObject *object : controller->objects()) controller->unregisterPersistentObject(object);
        dispatch_main_queue_drain();
    }
    UPersistentObjectsController *controller = nullptr;
};

TEST_F(PersistentObjectsTest, RestoresAtLaunchAndSavesAtQuit) {
    {
        // A scoped panel writes the record and is destroyed before the real panel is made, so the
        // values can only reach the new panel through storage.
        Panel earlier("PanelA");
        Fill(earlier, 0.75, "saved");
        earlier.persistentObjectSaveData();
    }
    Panel panel("PanelA");
    controller->registerPersistentObject(&panel);
    controller->registerPersistentObject(&panel);  // stored once
    EXPECT_EQ(controller->objects(), std::vector<QObject *>{&panel});
    EXPECT_EQ(panel.loads, 0);  // no restore before launch

    PostWillFinishLaunching();
    EXPECT_TRUE(controller->wasLaunched());
    EXPECT_EQ(panel.loads, 1);
    EXPECT_DOUBLE_EQ(panel.amount, 0.75);
    EXPECT_EQ(panel.name, "saved");
    EXPECT_EQ(panel.tint, QColor::fromRgbF(1, 0.5, 0, 1));
    EXPECT_DOUBLE_EQ(panel.settings.value("level").toDouble(), 1.5);
    EXPECT_FALSE(panel.settings.contains("other"));

    panel.amount = 0.25;
    panel.name = "changed";
    PostWillTerminate();
    EXPECT_EQ(panel.saves, 1);
    const QVariantMap stored = Stored("PanelA");
    EXPECT_DOUBLE_EQ(stored.value("amount").toDouble(), 0.25);
    EXPECT_EQ(stored.value("name"), QVariant("changed"));
    EXPECT_EQ(stored.value("settings.level").toDouble(), 1.5);
    // Four entries, one per key path, with the map entry stored under its dotted path
    // "settings.level" as a single key.
    EXPECT_EQ(stored.size(), 4);
}

TEST_F(PersistentObjectsTest, AThrowingObjectDoesNotStopTheOthers) {
    {
        Panel earlier("PanelB");
        Fill(earlier, 3, "before");
        earlier.persistentObjectSaveData();
    }
    // The throwing panels are registered before and after the normal one, so each pass must keep
    // going past a failing object on either side of it.
    ThrowingPanel first("ThrowingFirst");
    Panel panel("PanelB");
    ThrowingPanel last("ThrowingLast");
    controller->registerPersistentObject(&first);
    controller->registerPersistentObject(&panel);
    controller->registerPersistentObject(&last);

    PostWillFinishLaunching();
    EXPECT_EQ(first.loads, 1);
    EXPECT_EQ(panel.loads, 1);
    EXPECT_EQ(last.loads, 1);
    EXPECT_EQ(panel.name, "before");

    panel.name = "after";
    PostWillTerminate();
    EXPECT_EQ(first.saves, 1);
    EXPECT_EQ(panel.saves, 1);
    EXPECT_EQ(last.saves, 1);
    EXPECT_EQ(Stored("PanelB").value("name"), QVariant("after"));
}

TEST_F(PersistentObjectsTest, AnUndecodableRecordDoesNotStopTheOthers) {
    // Bytes that are not an archive are stored under Broken, so restoring that panel fails while
    // PanelC, registered after it, still restores.
    NSUserDefaults::standardUserDefaults().setObject(QByteArray("not an archive"), "Broken");
    {
        Panel earlier("PanelC");
        Fill(earlier, 5, "good");
        earlier.persistentObjectSaveData();
    }
    Panel broken("Broken");
    Panel good("PanelC");
    controller->registerPersistentObject(&broken);
    controller->registerPersistentObject(&good);
    PostWillFinishLaunching();
    EXPECT_EQ(good.name, "good");
    EXPECT_TRUE(broken.name.isEmpty());
    EXPECT_THROW(Stored("Broken"), NSException);
}

TEST_F(PersistentObjectsTest, LateRegistrationRestoresOnTheMainQueue) {
    {
        Panel earlier("PanelD");
        Fill(earlier, 2, "late");
        earlier.persistentObjectSaveData();
    }
    // Registered with restore before launch: restored by the launch pass only.
    Panel early("PanelD");
    // With the restore flag set but before launch, nothing is queued; the launch pass alone
    // restores it, exactly once.
    controller->registerPersistentObject(&early, true);
    EXPECT_EQ(dispatch_main_queue_drain(), 0);
    PostWillFinishLaunching();
    EXPECT_EQ(early.loads, 1);
    EXPECT_EQ(dispatch_main_queue_drain(), 0);
    EXPECT_EQ(early.loads, 1);

    // After launch: restored on the main queue, after the registering call has returned.
    Panel late("PanelD");
    // After launch the same call queues one restore instead of running it, so loads stay at 0
    // until the queue is drained.
    controller->registerPersistentObject(&late, true);
    EXPECT_EQ(late.loads, 0);
    EXPECT_EQ(dispatch_main_queue_drain(), 1);
    EXPECT_EQ(late.loads, 1);
    EXPECT_EQ(late.name, "late");

    // Without the flag nothing is scheduled.
    Panel quiet("PanelD");
    controller->registerPersistentObject(&quiet, false);
    EXPECT_EQ(dispatch_main_queue_drain(), 0);
    EXPECT_EQ(quiet.loads, 0);

    // An object destroyed before its turn is not touched.
    {
        // Destroyed while its restore is still queued: the queued item still runs, counting 1, but
        // must not reach the destroyed panel.
        Panel gone("PanelD");
        controller->registerPersistentObject(&gone, true);
    }
    EXPECT_EQ(dispatch_main_queue_drain(), 1);
}

TEST_F(PersistentObjectsTest, UnregisteringSavesMembersOnly) {
    Panel panel("PanelE");
    Fill(panel, 9, "leaving");
    // Unregistering saves only objects the controller holds; a second unregister after removal
    // saves nothing more.
    controller->unregisterPersistentObject(&panel);  // not a member: nothing saved
    EXPECT_EQ(panel.saves, 0);
    controller->registerPersistentObject(&panel);
    controller->unregisterPersistentObject(&panel);
    EXPECT_EQ(panel.saves, 1);
    EXPECT_EQ(Stored("PanelE").value("name"), QVariant("leaving"));
    EXPECT_TRUE(controller->objects().empty());
    controller->unregisterPersistentObject(&panel);
    EXPECT_EQ(panel.saves, 1);

    // Null is accepted by the shared register and unregister calls and does nothing.
    UPersistentObjectsController::registerPersistentObjectShared(nullptr);
    UPersistentObjectsController::unregisterPersistentObjectShared(nullptr);
    QObject plain;  // no key paths: never registered, never saved
    controller->registerPersistentObject(&plain);
    // A plain QObject has no persistent key paths, so the controller reports it as not conforming
    // and does not list it.
    EXPECT_FALSE(controller->conformsPersistentObject(&plain));
    EXPECT_TRUE(controller->objects().empty());
}

TEST_F(PersistentObjectsTest, AnObjectWithOnlyNilValuesKeepsTheOlderRecord) {
    {
        Panel earlier("PanelF");
        Fill(earlier, 1, "kept");
        earlier.persistentObjectSaveData();
    }
    // Both key paths name settings entries that this panel's empty map lacks, so every value it
    // would save is nil; the save still runs once, but the record with the earlier name must
    // survive.
    class NilPanel : public Panel {
    public:
        using Panel::Panel;
        QSet<QString> persistentObjectKeyPaths() const override { return {"settings.level", "settings.gone"}; }
    } nilPanel("PanelF");
    controller->registerPersistentObject(&nilPanel);
    PostWillTerminate();
    EXPECT_EQ(nilPanel.saves, 1);
    EXPECT_EQ(Stored("PanelF").value("name"), QVariant("kept"));
}

// A panel registered during the launch pass joins the object list at once but is restored only
// when the main queue is drained, as one queued item.
TEST_F(PersistentObjectsTest, RegistrationDuringAPassWaitsForTheMainQueue) {
    SpawningPanel spawner("PanelG");
    controller->registerPersistentObject(&spawner);
    PostWillFinishLaunching();
    ASSERT_NE(spawner.spawned, nullptr);
    EXPECT_EQ(spawner.spawned->loads, 0);  // not part of the running pass
    EXPECT_EQ(controller->objects().size(), 2u);
    EXPECT_EQ(dispatch_main_queue_drain(), 1);
    EXPECT_EQ(spawner.spawned->loads, 1);
    // Unregistered explicitly while it still exists, ahead of the spawner's destruction at the end
    // of the test.
    controller->unregisterPersistentObject(spawner.spawned.get());
}

// ---- Nib singletons ----

class Shared : public UNibSingleton {
    Q_OBJECT
public:
    // Count one-time and per-creation initialisation across all Shared creations; static, because
    // the singleton outlives any one call.
    static int onces;
    static int everies;

protected:
    void initOnceInstance() override { ++onces; }
    void initEveryInstance() override { ++everies; }
};
int Shared::onces = 0;
int Shared::everies = 0;

class SharedAlias : public UNibSingleton {
    Q_OBJECT
public:
    // Answers the key of Shared, so creating a SharedAlias hands back the existing Shared
    // instance.
    static QString instanceKey() { return QStringLiteral("Shared"); }
};

class NibShared : public UNibSingleton {
    Q_OBJECT
};
// The test below creates NibShared through NSClassFromString with this name.
NS_REGISTER_NIB_SINGLETON(NibShared);

// onces stays at 1 while everies counts each allocInit that reaches the instance: 2 after two
// creations, then 3 through the alias.
TEST(UNibSingleton, EveryCreationPathGivesTheOneInstance) {
    EXPECT_EQ(UNibSingleton::sharedInstance<Shared>(), nullptr);
    UNibSingleton *fromFirstNib = UNibSingleton::allocInit<Shared>();
    UNibSingleton *fromSecondNib = UNibSingleton::allocInit<Shared>();
    EXPECT_EQ(fromFirstNib, fromSecondNib);
    EXPECT_EQ(UNibSingleton::sharedInstance<Shared>(), fromFirstNib);
    EXPECT_EQ(Shared::onces, 1);
    EXPECT_EQ(Shared::everies, 2);
    EXPECT_TRUE(UNibSingleton::sharedInstanceWasInitialized("Shared"));

    // A class answering another class's key shares that class's instance.
    EXPECT_EQ(UNibSingleton::allocInit<SharedAlias>(), fromFirstNib);
    EXPECT_EQ(UNibSingleton::sharedInstance<SharedAlias>(), nullptr);  // it is a Shared
    EXPECT_EQ(Shared::everies, 3);

    // A second registration for a key is ignored.
    UNibSingleton::setSharedInstance("Shared", nullptr);
    // Setting null for a key that already has an instance leaves the first instance in place.
    EXPECT_EQ(UNibSingleton::sharedInstanceForKey("Shared"), fromFirstNib);

    // The class registry answers the shared instance too.
    QObject *made = NSClassCreateInstance(NSClassFromString("NibShared"));
    EXPECT_EQ(made, UNibSingleton::sharedInstance<NibShared>());
    EXPECT_EQ(NSClassCreateInstance(NSClassFromString("NibShared")), made);

    // The persistent-objects controller is itself a nib singleton: allocInit returns the shared
    // controller.
    EXPECT_EQ(UPersistentObjectsController::sharedPersistentObjectsController(),
              UNibSingleton::allocInit<UPersistentObjectsController>());
}

}  // namespace

#include "PersistentObjectsTest.moc"
