// Compression settings, their standard compression component and session options.
#include <QCam/QImageCompressionSessionOptions.h>
#include <QCam/QImageCompressionSettings.h>
#include <QCam/QStandardCompressionComponent.h>

#include <RiradI/CocoaFoundation/NSDictionaryPropertyListArchiving.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSUserDefaults.h>
#include <QuickTime/FixMath.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "support/CompressionDialogDriver.h"

namespace {

// Builds one QApplication on the first call and hands the same one to every later caller;
// QApplication needs argc and argv to stay valid for as long as it lives, which is why they are
// statics rather than locals of the lambda.
QApplication *Application() {
    static QApplication *application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "QCamTests";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return application;
}

// The key the fixture clears before and after each test, so a choice one test stores never reaches
// the next test's freshly built settings.
const QString kKey = QImageCompressionSettings::defaultPreferencesKey();

// Counts the notices of one key path and keeps the last change.
class Observer : public QObject, public NSKeyValueObserver {
    Q_OBJECT
public:
    int notices = 0;
    QVariantMap last;
    // Each notice replaces the kept change map, so a test reads the old and new values of only the
    // most recent change, while the count shows whether any extra notices came.
    void observeValueForKeyPath(const QString &, QObject *, const QVariantMap &change, void *) override {
        ++notices;
        last = change;
    }
};

struct CompressionSettings : ::testing::Test {
    // The application must exist before any settings object or dialog is made; removing the stored
    // key matters because a new QImageCompressionSettings reads the stored choice when it is
    // built.
    void SetUp() override {
        Application();
        NSUserDefaults::standardUserDefaults().removeObject(kKey);
    }
    void TearDown() override { NSUserDefaults::standardUserDefaults().removeObject(kKey); }
};

// Needs no fixture, because these static lookups use neither the application nor the defaults; an
// unknown type or zero gives an empty name rather than a failure.
TEST(QStandardCompressionComponent, FourCharCodeAndCodecNames) {
    EXPECT_EQ(QStandardCompressionComponent::codecTypeFourCharCode(MakeFourCharCode("avc1")), "('avc1')");
    EXPECT_EQ(QStandardCompressionComponent::codecTypeFourCharCode(MakeFourCharCode("rle ")), "('rle ')");
    EXPECT_EQ(QStandardCompressionComponent::codecNameForCodecType(MakeFourCharCode("rle ")), "Animation");
    EXPECT_EQ(QStandardCompressionComponent::codecNameForCodecType(MakeFourCharCode("jpeg")), "Photo - JPEG");
    EXPECT_EQ(QStandardCompressionComponent::codecNameForCodecType(MakeFourCharCode("zzzz")), "");
    EXPECT_EQ(QStandardCompressionComponent::codecNameForCodecType(0), "");
}

// Fresh settings are the Animation codec at depth 32 and maximum spatial quality, time scale 600
// and a 0 x 0 output; session options exist only after awakeFromNib.
TEST_F(CompressionSettings, FreshSettingsHoldTheDefaults) {
    QImageCompressionSettings settings;
    ASSERT_NE(settings.component(), nullptr);
    EXPECT_EQ(settings.timeScale(), 600);
    EXPECT_EQ(settings.outputFrameSize(), QSizeF(0, 0));
    EXPECT_EQ(settings.codecType(), MakeFourCharCode("rle "));
    EXPECT_EQ(settings.codecTypeName(), "Animation");
    EXPECT_EQ(settings.codecTypeFourCharCode(), "('rle ')");
    SCSpatialSettings spatial{};
    EXPECT_TRUE(settings.component()->getSpatialSettings(&spatial));
    EXPECT_EQ(spatial.depth, 32);
    EXPECT_EQ(spatial.spatialQuality, codecMaxQuality);
    EXPECT_EQ(settings.preferencesKey(), "QImageCompressionSettings");
    EXPECT_FALSE(settings.component()->settingsSummary().isEmpty());
    EXPECT_EQ(settings.sessionOptions(), nullptr);
}

// The input size is cut to whole pixels (640.9 gives 640) and copied only into output dimensions
// that are still zero: the second call leaves 640 x 480, and for half only the width comes from
// the input while the set height of 100 stays.
TEST_F(CompressionSettings, InputSizeFillsOnlyAnOutputSizeThatIsStillZero) {
    QImageCompressionSettings settings;
    settings.setInputFrameSize(QSizeF(640.9, 480));
    EXPECT_EQ(settings.inputFrameSize(), QSizeF(640, 480));
    EXPECT_EQ(settings.outputFrameSize(), QSizeF(640, 480));
    settings.setInputFrameSize(QSizeF(320, 240));
    EXPECT_EQ(settings.outputFrameSize(), QSizeF(640, 480));

    QImageCompressionSettings half;
    half.setOutputFrameHeight(100);
    half.setInputFrameSize(QSizeF(64, 48));
    EXPECT_EQ(half.outputFrameSize(), QSizeF(64, 100));

    // Negative, NaN and below-one lengths all read as 0 pixels, while 1e12 saturates at the
    // largest uint instead of wrapping.
    const struct {
        double length;
        uint pixels;
    } cases[] = {{-5, 0}, {std::nan(""), 0}, {1e12, std::numeric_limits<uint>::max()}, {0.99, 0}};
    for (const auto &c : cases) {
        settings.setOutputFrameSize(QSizeF(c.length, c.length));
        EXPECT_EQ(settings.outputFrameWidth(), c.pixels) << c.length;
    }
}

// The frame rate travels as 16.16 fixed point; rates the component refuses change nothing.
TEST_F(CompressionSettings, FrameRateIsKeptAsFixedPoint) {
    QImageCompressionSettings settings;
    // 12.5 is exact in 16.16 form, while 29.97 reads back as its fixed-point rounding; 1000 is
    // taken, after which 0, -1, 1001 and NaN are refused and leave 1000; 1/65536, the smallest
    // positive step, is taken.
    const struct {
        double set;
        double read;
    } cases[] = {
        {12.5, 12.5}, {29.97, Fix2X(X2Fix(29.97))}, {1000, 1000}, {0, 1000}, {-1, 1000}, {1001, 1000},
        {std::nan(""), 1000}, {1.0 / 65536, 1.0 / 65536},
    };
    for (const auto &c : cases) {
        settings.setFrameRate(c.set);
        EXPECT_DOUBLE_EQ(settings.frameRate(), c.read) << c.set;
    }
    // The rounding of 29.97 stays within one fixed-point step of the asked-for rate.
    EXPECT_NEAR(Fix2X(X2Fix(29.97)), 29.97, 1.0 / 65536);
}

TEST_F(CompressionSettings, SettingTheFrameRateNotifiesObservers) {
    QImageCompressionSettings settings;
    Observer observer;
    NSKeyValueCoding::addObserver(&settings, &observer, "frameRate",
                                  NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld);
    settings.setFrameRate(24);
    EXPECT_EQ(observer.notices, 1);
    EXPECT_DOUBLE_EQ(observer.last.value(NSKeyValueChangeNewKey).toDouble(), 24);
    // Setting the same 24 again and then the refused 0 both send no notice, so the count stays at
    // one.
    settings.setFrameRate(24);
    settings.setFrameRate(0);
    EXPECT_EQ(observer.notices, 1);
    // Removed before the observer and the settings go out of scope.
    NSKeyValueCoding::removeObserver(&settings, &observer, "frameRate");
}

TEST_F(CompressionSettings, SettingsDataRoundTripKeepsSizesAndCodecSettings) {
    QImageCompressionSettings settings;
    settings.setInputFrameSize(QSizeF(640, 480));
    settings.component()->setCodecType(MakeFourCharCode("jpeg"));
    settings.setFrameRate(15);
    SCSpatialSettings spatial{};
    settings.component()->getSpatialSettings(&spatial);
    spatial.spatialQuality = 700;
    ASSERT_TRUE(settings.component()->setSpatialSettings(spatial));

    // The data carries the output size passed here (320 x 240), not the 640 x 480 the settings
    // themselves got from their input size.
    const QByteArray data = settings.settingsDataWithOutputFrameSize(QSizeF(320, 240));
    std::unique_ptr<QImageCompressionSettings> copy = QImageCompressionSettings::compressionSettingsWithSettingsData(data);
    EXPECT_EQ(copy->inputFrameSize(), QSizeF(640, 480));
    EXPECT_EQ(copy->outputFrameSize(), QSizeF(320, 240));
    EXPECT_EQ(copy->codecType(), MakeFourCharCode("jpeg"));
    EXPECT_DOUBLE_EQ(copy->frameRate(), 15);
    SCSpatialSettings copied{};
    copy->component()->getSpatialSettings(&copied);
    EXPECT_EQ(copied.spatialQuality, 700u);
    // The time scale is not part of the data, so the copy has the default; session options are not
    // carried either.
    EXPECT_EQ(copy->timeScale(), QImageCompressionSettings::defaultTimeScale());
    EXPECT_EQ(copy->sessionOptions(), nullptr);
    // Encoding the copy gives exactly the bytes of the original encoded with the same output size,
    // so the round trip loses nothing the data holds.
    EXPECT_EQ(copy->settingsData(), settings.settingsDataWithOutputFrameSize(QSizeF(320, 240)));

    // A copy made from the current settings keeps their own output size, 640 x 480, here filled
    // from the input size.
    std::unique_ptr<QImageCompressionSettings> current = settings.compressionSettings();
    EXPECT_EQ(current->outputFrameSize(), QSizeF(640, 480));
    const QVariantMap dictionary = settings.settingsDictionaryWithOutputFrameSize(QSizeF(1, 2));
    // Sizes travel as maps of Width and Height doubles, beside the component's data under its own
    // key.
    EXPECT_EQ(dictionary.value("kOutputFrameSizeKey").toMap(), (QVariantMap{{"Width", 1.0}, {"Height", 2.0}}));
    EXPECT_TRUE(dictionary.contains("kComponentDataKey"));
}

// Outside data that is not settings data is refused whole: the settings stay as they were,
// and settings made from it hold a fresh component's defaults.
TEST_F(CompressionSettings, CorruptSettingsDataIsRefusedWithoutHarm) {
    QImageCompressionSettings good;
    good.setInputFrameSize(QSizeF(64, 48));
    good.component()->setCodecType(MakeFourCharCode("mp4v"));
    const QVariantMap base = good.settingsDictionaryWithOutputFrameSize(QSizeF(64, 48));
    // Works on a copy of the dictionary: a valid value replaces the key, an invalid one removes
    // it, and the result is archived under the same root key that settings data uses.
    auto archived = [](QVariantMap dictionary, const char *key, const QVariant &value) {
        if (value.isValid())
            dictionary.insert(key, value);
        else
            dictionary.remove(key);
        return PropertyListArchiving::propertyListData(dictionary, "kPropertyListDataKey");
    };
    QByteArray componentBytes = base.value("kComponentDataKey").toByteArray();
    componentBytes[3] = char(componentBytes[3] + 1);  // the container's size no longer matches
    const struct {
        const char *what;
        QByteArray data;
    } refused[] = {
        {"empty", QByteArray()},
        {"not a property list", QByteArray("\x00\x01garbage", 9)},
        {"a property list, no archive", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>")},
        {"another root key", PropertyListArchiving::propertyListData(base, "otherKey")},
        {"component data as text", archived(base, "kComponentDataKey", QString("rle "))},
        {"corrupt component data", archived(base, "kComponentDataKey", componentBytes)},
    };
    QImageCompressionSettings settings;
    // Loading good data first gives each refusal below a known state, mp4v at 64 x 48, that it
    // must leave untouched.
    ASSERT_TRUE(settings.setSettingsData(good.settingsData()));
    for (const auto &c : refused) {
        EXPECT_FALSE(settings.setSettingsData(c.data)) << c.what;
        EXPECT_EQ(settings.codecType(), MakeFourCharCode("mp4v")) << c.what;
        EXPECT_EQ(settings.inputFrameSize(), QSizeF(64, 48)) << c.what;
        // Building from refused data falls back to a fresh component, so the codec is Animation
        // and the input size is 0 x 0.
        QImageCompressionSettings fresh(c.data);
        EXPECT_EQ(fresh.codecType(), MakeFourCharCode("rle ")) << c.what;
        EXPECT_EQ(fresh.inputFrameSize(), QSizeF(0, 0)) << c.what;
    }
    // Sizes that are absent or not size dictionaries read as 0 x 0.
    QVariantMap odd = base;
    // A non-number Width spoils the whole input size map; with intact component data the load
    // still succeeds, and only the sizes fall to 0 x 0.
    odd.insert("kInputFrameSizeKey", QVariantMap{{"Width", "wide"}, {"Height", 3}});
    odd.remove("kOutputFrameSizeKey");
    EXPECT_TRUE(settings.setSettingsData(PropertyListArchiving::propertyListData(odd, "kPropertyListDataKey")));
    EXPECT_EQ(settings.inputFrameSize(), QSizeF(0, 0));
    EXPECT_EQ(settings.outputFrameSize(), QSizeF(0, 0));
}

// Loading stored preferences answers YES when it took them, NO otherwise.
TEST_F(CompressionSettings, PreferencesLoadAnswersWhetherItTookThem) {
    QStandardCompressionComponent saved;
    saved.setCodecType(MakeFourCharCode("mjpa"));
    saved.setFrameRate(20);
    // An empty key is refused both for saving here and for loading below.
    EXPECT_FALSE(saved.savePreferencesWithKey(""));
    ASSERT_TRUE(saved.savePreferencesWithKey(kKey));

    QStandardCompressionComponent loaded;
    EXPECT_TRUE(loaded.loadPreferencesWithKey(kKey));
    EXPECT_EQ(loaded.codecType(), MakeFourCharCode("mjpa"));
    EXPECT_DOUBLE_EQ(loaded.frameRate(), 20);
    EXPECT_FALSE(loaded.loadPreferencesWithKey(""));
    EXPECT_FALSE(loaded.loadPreferencesWithKey("nothing stored here"));

    // A defaults value that is not the component's settings is refused and changes nothing.
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    // A short byte array, a string and 100 bytes of 0xff are each stored under the key in turn;
    // every load must fail and leave the mjpa codec loaded earlier.
    for (const QVariant &value : {QVariant(QByteArray("\0\0\0\x08scdi", 8)), QVariant(QString("rle ")),
                                  QVariant(QByteArray(100, '\xff'))}) {
        defaults.setObject(value, kKey);
        EXPECT_FALSE(loaded.loadPreferencesWithKey(kKey));
        EXPECT_EQ(loaded.codecType(), MakeFourCharCode("mjpa"));
    }

    // The nib object reads the user's choice at construction.
    ASSERT_TRUE(saved.savePreferencesWithKey(kKey));
    // Built with no arguments, the settings load whatever is stored under the default key, here
    // the saved mjpa choice.
    QImageCompressionSettings nib;
    EXPECT_EQ(nib.codecType(), MakeFourCharCode("mjpa"));
}

TEST_F(CompressionSettings, AwakeFromNibMakesOnePassSessionOptions) {
    QImageCompressionSettings settings;
    // Builds the session options from the component's current settings: its maximum quality and
    // depth 32, with the default key-frame interval of 30 and every allow flag set.
    settings.awakeFromNib();
    QImageCompressionSessionOptions *options = settings.sessionOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->codecQuality(), codecMaxQuality);
    EXPECT_EQ(options->codecDepth(), 32u);
    EXPECT_EQ(options->maxKeyFrameInterval(), 30);
    EXPECT_TRUE(options->allowTemporalCompression());
    EXPECT_TRUE(options->allowFrameReordering());
    EXPECT_TRUE(options->allowFrameTimeChanges());
    EXPECT_TRUE(options->frameDurationsNeeded());
    EXPECT_TRUE(options->allowAsyncCompletion());
    // Reading sessionOptions through key-value coding yields the same object as the accessor, not
    // a copy.
    EXPECT_EQ(NSKeyValueCoding::objectFromVariant(NSKeyValueCoding::valueForKey(&settings, "sessionOptions")),
              options);

    // Later options go to the same object.
    settings.component()->setCodecType(MakeFourCharCode("jpeg"));
    SCSpatialSettings spatial{};
    settings.component()->getSpatialSettings(&spatial);
    spatial.spatialQuality = 256;
    settings.component()->setSpatialSettings(spatial);
    // A second awakeFromNib keeps the same options object and only updates it, so the quality of
    // 256 set through the component shows on the pointer taken earlier.
    settings.awakeFromNib();
    EXPECT_EQ(settings.sessionOptions(), options);
    EXPECT_EQ(options->codecQuality(), 256u);
}

TEST(QImageCompressionSessionOptions, AccessorsKeepTheirValues) {
    // The factory hands ownership to the caller; a fresh object starts with a key-frame interval
    // of 30.
    std::unique_ptr<QImageCompressionSessionOptions> options = QImageCompressionSessionOptions::sessionOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->maxKeyFrameInterval(), 30);
    options->setCodecDepth(24);
    options->setCodecQuality(codecHighQuality);
    options->setAverageDataRate(125000);
    options->setImageCodecSettings("codec bytes");
    options->setMaxKeyFrameInterval(10);
    options->setAllowFrameReordering(false);
    options->setAllowAsyncCompletion(false);
    EXPECT_EQ(options->codecDepth(), 24u);
    EXPECT_EQ(options->codecQuality(), codecHighQuality);
    EXPECT_EQ(options->averageDataRate(), 125000);
    EXPECT_EQ(options->imageCodecSettings(), "codec bytes");
    EXPECT_EQ(options->maxKeyFrameInterval(), 10);
    EXPECT_FALSE(options->allowFrameReordering());
    EXPECT_FALSE(options->allowAsyncCompletion());
    // A quality above lossless is not applied, so the earlier high quality remains.
    options->setCodecQuality(codecLosslessQuality + 1);  // refused and reported
    EXPECT_EQ(options->codecQuality(), codecHighQuality);
    options->setImageCodecSettings({});
    EXPECT_TRUE(options->imageCodecSettings().isEmpty());

    // Options shared with another wrapper are the same options.
    QImageCompressionSessionOptions shared(options->options());
    EXPECT_EQ(shared.codecDepth(), 24u);

    // A default-built wrapper holds no options at all, and its getters answer zero or false
    // instead of failing.
    QImageCompressionSessionOptions none;
    EXPECT_EQ(none.options(), nullptr);
    EXPECT_EQ(none.codecQuality(), 0u);
    EXPECT_FALSE(none.allowTemporalCompression());
}

// --- The settings dialog ---

QStringList PresentOfferedNames() {
    // The expected list keeps, in this fixed order, only the codecs the component can name, so a
    // build lacking one still matches what the dialog shows.
    QStringList names;
    for (OSType type : {MakeFourCharCode("rle "), MakeFourCharCode("avc1"), MakeFourCharCode("mp4v"),
                        MakeFourCharCode("jpeg"), MakeFourCharCode("mjpa"), MakeFourCharCode("mjpb")}) {
        const QString name = QStandardCompressionComponent::codecNameForCodecType(type);
        if (!name.isEmpty()) names << name;
    }
    return names;
}

// The dialog offers the six compressors FFmpeg has, in order; the accepted choice is
// announced to observers of "frameRate" and stored in the user defaults.
TEST_F(CompressionSettings, DialogChoiceIsAnnouncedAndStored) {
    QImageCompressionSettings settings;
    Observer observer;
    NSKeyValueCoding::addObserver(&settings, &observer, "frameRate",
                                  NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld);
    const double before = settings.frameRate();
    QStringList shown;
    // Registered before the dialog opens; when it shows, the handler records the offered names,
    // chooses mp4v at quality 512 and 24 frames a second, then accepts.
    lumora::test::WhenCompressionDialogShows([&](QDialog &dialog) {
        shown = lumora::test::CompressionDialogCodecNames(dialog);
        lumora::test::ChooseInCompressionDialog(dialog, MakeFourCharCode("mp4v"), 512, 24.0);
        dialog.accept();
    });
    settings.actionDisplaySettingsDialog(nullptr);
    EXPECT_EQ(shown, PresentOfferedNames());
    // Besides matching the expected order, at least five codecs must be offered, so an empty list
    // cannot pass by matching an empty expectation.
    EXPECT_GE(shown.size(), 5);
    EXPECT_EQ(settings.codecType(), MakeFourCharCode("mp4v"));
    EXPECT_DOUBLE_EQ(settings.frameRate(), 24);
    // Accepting sends exactly one frameRate notice, whose old value is the rate from before the
    // dialog opened.
    ASSERT_EQ(observer.notices, 1);
    EXPECT_DOUBLE_EQ(observer.last.value(NSKeyValueChangeOldKey).toDouble(), before);
    EXPECT_DOUBLE_EQ(observer.last.value(NSKeyValueChangeNewKey).toDouble(), 24);

    // New settings read the stored choice, which shows that accepting saved it to the defaults
    // under the default key.
    QImageCompressionSettings next;
    EXPECT_EQ(next.codecType(), MakeFourCharCode("mp4v"));
    EXPECT_DOUBLE_EQ(next.frameRate(), 24);
    NSKeyValueCoding::removeObserver(&settings, &observer, "frameRate");
}

TEST_F(CompressionSettings, CancelledDialogChangesAndStoresNothing) {
    QImageCompressionSettings settings;
    // Choices made in the dialog and then rejected must neither reach the settings, which stay on
    // Animation, nor be stored under the key that SetUp cleared.
    lumora::test::WhenCompressionDialogShows([&](QDialog &dialog) {
        lumora::test::ChooseInCompressionDialog(dialog, MakeFourCharCode("jpeg"), 100, 5.0);
        dialog.reject();
    });
    settings.actionDisplaySettingsDialog(nullptr);
    EXPECT_EQ(settings.codecType(), MakeFourCharCode("rle "));
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults().objectForKey(kKey).isValid());
}

}  // namespace

#include "CompressionSettingsTest.moc"
