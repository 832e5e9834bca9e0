// The frame-rate meter on a clock the test moves: the first frame only begins, the average over
// every frame since the start, the text, the announcements on the main queue (and only there,
// whatever thread sampled), and sampling from several threads at once.
#include <LumoraApp/FrameLoop/QActualFPSController.h>

#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObject.h>
#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Reads time from an atomic that the test moves, instead of the real clock; it is atomic because a
// sampler thread advances it. Starting at 1000 keeps sample times apart from the 0.0 that
// lastSample() holds before sampling begins.
class ClockedFPSController : public QActualFPSController {
public:
    std::atomic<double> now{1000.0};

protected:
    double currentTime() const override { return now.load(); }
};

// Counts the changes it hears of, and on which thread.
class Observer : public NSObject {
public:
    // Records each key path heard and flags any that arrives on a thread other than the one that
    // built the observer, which is the main test thread.
    void observeValueForKeyPath(const QString &keyPath, QObject *, const QVariantMap &, void *) override {
        heard.append(keyPath);
        if (std::this_thread::get_id() != mainThread) offMainThread = true;
    }
    QStringList heard;
    std::thread::id mainThread = std::this_thread::get_id();
    bool offMainThread = false;
};

// Runs the main queue until a drain reports it ran nothing, so blocks queued by the blocks it ran
// are run too.
void DrainMainQueue() {
    while (dispatch_main_queue_drain() > 0) {
    }
}

class FrameRateMeterTest : public ::testing::Test {
protected:
    // Draining on both sides keeps announcements queued by one test from being heard in the next.
    void SetUp() override { DrainMainQueue(); }
    void TearDown() override { DrainMainQueue(); }

    // On a meter that has not begun (lastSample() is 0.0), the first frame only begins, so ten
    // frames 0.1 s apart give nine samples over 0.9 s, which is 10 fps. On a meter that has begun,
    // each frame advances the clock first.
    void Frames(ClockedFPSController &meter, int count, double interval) {
        for (int i = 0; i < count; ++i) {
            if (i > 0 || meter.lastSample() != 0.0) meter.now = meter.now + interval;
            meter.sampleNow();
        }
    }
};

TEST_F(FrameRateMeterTest, AverageOverEveryFrameSinceSamplingBegan) {
    const struct {
        const char *name;
        int frames;
        double interval;
        const char *display;
    } cases[] = {
        {"one frame only begins", 1, 0.1, "0.00 fps"},
        {"ten frames 0.1 s apart", 10, 0.1, "10.00 fps"},
        {"thirty-one frames at 30 fps", 31, 1.0 / 30.0, "30.00 fps"},
        {"two frames at once (no time)", 2, 0.0, "0.00 fps"},
    };
    // One frame gives no samples and 0.00 fps. Thirty-one frames at 1/30 s give 30 samples over 1
    // s. Two frames at once give one sample over no time, shown as 0.00 fps.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClockedFPSController meter;
        meter.awakeFromNib();
        EXPECT_EQ(meter.framesPerSecond(), 0.0);
        Frames(meter, c.frames, c.interval);
        EXPECT_EQ(meter.sampleCount(), uint32_t(c.frames - 1));
        EXPECT_EQ(meter.sampleRateDisplay(), QString::fromLatin1(c.display));
        EXPECT_EQ(NSKeyValueCoding::valueForKey(&meter, QStringLiteral("sampleRateDisplay")).toString(),
                  QString::fromLatin1(c.display));
    }
}

TEST_F(FrameRateMeterTest, ASlowStartLowersTheFigureUntilSamplingBeginsAgain) {
    ClockedFPSController meter;
    meter.sampleNow();
    meter.now = meter.now + 1.0;  // one slow frame
    meter.sampleNow();
    Frames(meter, 9, 0.1);  // then nine at 10 fps
    // This is an average over all elapsed time, not of per-frame rates: one sample over 1.0 s then
    // nine over 0.9 s is 10 samples over 1.9 s, about 5.26 fps.
    EXPECT_NEAR(meter.framesPerSecond(), 10.0 / 1.9, 1e-9);

    meter.endSampling();
    EXPECT_EQ(meter.lastSample(), 0.0);
    EXPECT_EQ(meter.framesPerSecond(), 0.0);
    EXPECT_EQ(meter.sampleAccumulator(), 0.0);

    meter.beginSampling();
    // beginSampling stamps the current time, so all five frames after it advance the clock: 5
    // samples over 0.5 s gives 10 fps, with the slow start forgotten.
    EXPECT_EQ(meter.lastSample(), meter.now.load());
    Frames(meter, 5, 0.1);
    EXPECT_EQ(meter.sampleRateDisplay(), QStringLiteral("10.00 fps"));
}

TEST_F(FrameRateMeterTest, ChangesAreAnnouncedOnTheMainQueue) {
    ClockedFPSController meter;
    Observer observer;
    meter.addObserver(&observer, QStringLiteral("sampleRateDisplay"));
    meter.addObserver(&observer, QStringLiteral("framesPerSecond"));

    // Sampled on another thread: beginning, then 29 frames (no announcement), then the 30th.
    std::thread sampler([&] {
        meter.sampleNow();
        for (int i = 0; i < 29; ++i) {
            meter.now = meter.now + 0.05;
            meter.sampleNow();
        }
    });
    // Joined before checking, to show the sampler thread itself announces nothing.
    sampler.join();
    EXPECT_TRUE(observer.heard.isEmpty()) << "nothing is announced before the main queue runs";
    DrainMainQueue();
    EXPECT_EQ(observer.heard.count(QStringLiteral("framesPerSecond")), 1) << "only the beginning";
    EXPECT_EQ(observer.heard.count(QStringLiteral("sampleRateDisplay")), 1);

    observer.heard.clear();
    meter.now = meter.now + 0.05;
    // Thirty samples over 1.5 s gives 20 fps; the test expects this 30th sample, unlike the 29
    // before it, to be announced.
    meter.sampleNow();  // the 30th frame
    DrainMainQueue();
    EXPECT_EQ(observer.heard.count(QStringLiteral("framesPerSecond")), 1);
    EXPECT_EQ(observer.heard.count(QStringLiteral("sampleRateDisplay")), 1);
    EXPECT_EQ(meter.sampleRateDisplay(), QStringLiteral("20.00 fps"));

    observer.heard.clear();
    meter.endSampling();
    DrainMainQueue();
    EXPECT_EQ(observer.heard.count(QStringLiteral("sampleRateDisplay")), 1);
    // Every announcement in this test ran on the main thread, though the sampling ran on another.
    EXPECT_FALSE(observer.offMainThread);
    meter.removeObserver(&observer, QStringLiteral("sampleRateDisplay"));
    meter.removeObserver(&observer, QStringLiteral("framesPerSecond"));
}

// beginSampling queues one announcement. The meter is destroyed before it runs, and the drain must
// run exactly that block without touching the destroyed meter.
TEST_F(FrameRateMeterTest, AnAnnouncementOutlivingTheMeterDoesNothing) {
    auto meter = std::make_unique<ClockedFPSController>();
    meter->beginSampling();
    meter.reset();
    EXPECT_EQ(dispatch_main_queue_drain(), 1);
}

TEST_F(FrameRateMeterTest, SamplingFromSeveralThreadsCountsEveryFrame) {
    QActualFPSController meter;  // the real clock
    constexpr int kThreads = 4, kFrames = 500;
    // Begun before the threads start, so each of the 4 × 500 frames adds a sample: 2000 in all.
    meter.sampleNow();
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    // Reads the rate and the text while the writers run; the rate must never go negative.
    std::thread reader([&] {
        while (!stop.load()) {
            const double rate = meter.framesPerSecond();
            EXPECT_GE(rate, 0.0);
            (void)meter.sampleRateDisplay();
        }
    });
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kFrames; ++i) meter.sampleNow();
        });
    }
    for (std::thread &thread : threads) thread.join();
    stop.store(true);
    reader.join();
    EXPECT_EQ(meter.sampleCount(), uint32_t(kThreads * kFrames));
    EXPECT_GE(meter.sampleAccumulator(), 0.0);
}

}  // namespace
