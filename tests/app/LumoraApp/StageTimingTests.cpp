// The timing table: averages per label, the table view's answers, reset, the process-wide
// sampler's registration, reports from several threads, and the stage stopwatch reporting on a
// normal exit and when an exception leaves its scope.
#include <LumoraApp/FrameLoop/UCoreFnSampler.h>

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTableView>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sdk/RiradI/RiradITestApplication.h"

namespace {

// Reads one cell through the same index() and data() calls a QTableView makes, with DisplayRole,
// so the test sees the exact text a view would draw.
QString Cell(const UCoreFnSampler &sampler, int row, int column) {
    return sampler.data(sampler.index(row, column), Qt::DisplayRole).toString();
}

// Each case pairs a total in seconds with a sample count and the expected text: the average is
// total divided by count, shown in milliseconds with one decimal and the count in parentheses. For
// example, 0.012 s over 3 samples is 0.004 s, which reads "4.0 msec (3)".
TEST(UCoreFunctionTest, AverageTextInMilliseconds) {
    const struct {
        double total;
        uint32_t count;
        const char *text;
    } cases[] = {
        {0.012, 3, "4.0 msec (3)"},
        {0.0005, 1, "0.5 msec (1)"},
        {1.5, 10, "150.0 msec (10)"},
        {0.0, 0, "0.0 msec (0)"},  // no samples: no division by zero
    };
    // A fresh UCoreFunction for each case, so no total or count carries over from the previous
    // case.
    for (const auto &c : cases) {
        UCoreFunction function;
        function.setSampledTime(c.total);
        function.setSampleCount(c.count);
        EXPECT_EQ(function.averageFnTime(), QString::fromLatin1(c.text)) << c.total << " / " << c.count;
    }
    // sampledFn builds an entry from a single report, so its count starts at 1 and its time is the
    // reported seconds unchanged.
    const UCoreFunction made = UCoreFunction::sampledFn("Render Timer", 0.25);
    EXPECT_EQ(made.functionName(), QStringLiteral("Render Timer"));
    EXPECT_EQ(made.sampleCount(), 1u);
    EXPECT_DOUBLE_EQ(made.sampledTime(), 0.25);
    // A null label gives a null QString name rather than failing.
    EXPECT_EQ(UCoreFunction::sampledFn(nullptr, 0.0).functionName(), QString());
}

// Rows follow the order in which labels were first reported. "Render Input Stack" is row 0 even
// though "Render Timer" arrives between its samples, and its three samples total 0.012 s, an
// average of 4.0 msec.
TEST(UCoreFnSamplerTest, ReportsAccumulatePerLabelInFirstReportOrder) {
    UCoreFnSampler sampler;
    sampler.sampleFunctionName("Render Input Stack", 0.002);
    sampler.sampleFunctionName("Render Timer", 0.010);
    sampler.sampleFunctionName("Render Input Stack", 0.004);
    sampler.sampleFunctionName("Render Input Stack", 0.006);
    // Nothing to store: no label, or no number.
    sampler.sampleFunctionName(nullptr, 0.5);
    // NaN and infinity are dropped, so row 1 keeps only its single 0.010 s sample and reads "10.0
    // msec (1)".
    sampler.sampleFunctionName("Render Timer", std::nan(""));
    sampler.sampleFunctionName("Render Timer", INFINITY);

    // Only two rows exist: the dropped reports create no row of their own.
    ASSERT_EQ(sampler.numberOfRowsInTableView(), 2);
    const struct {
        int row;
        const char *column;
        const char *value;
    } cells[] = {
        {0, "functionName", "Render Input Stack"},
        {0, "functionTime", "4.0 msec (3)"},
        {1, "functionName", "Render Timer"},
        {1, "functionTime", "10.0 msec (1)"},
        {1, "noSuchColumn", ""},
        {2, "functionName", ""},  // past the end
        {-1, "functionTime", ""},
    };
    // Unknown columns and rows outside 0 to count-1 answer an empty string, not an invalid
    // QVariant.
    for (const auto &c : cells) {
        const QVariant value = sampler.tableViewObjectValue(QString::fromLatin1(c.column), c.row);
        EXPECT_EQ(value.toString(), QString::fromLatin1(c.value)) << c.row << " " << c.column;
        EXPECT_TRUE(value.isValid()) << "an empty string, never nil";
    }
}

TEST(UCoreFnSamplerTest, TableShowsRowsWhenReloadedAndResetEmptiesIt) {
    // A QApplication must exist before a QTableView can be built.
    riradi_test::Application();
    UCoreFnSampler sampler;
    QTableView table;
    sampler.setOutletTableView(&table);
    sampler.awakeFromNib();
    EXPECT_EQ(table.model(), &sampler);
    EXPECT_TRUE(sampler.isRefreshing());
    EXPECT_EQ(sampler.refreshInterval(), 1000);
    EXPECT_EQ(sampler.columnCount(), 2);
    EXPECT_EQ(sampler.headerData(0, Qt::Horizontal).toString(), QStringLiteral("functionName"));
    EXPECT_EQ(sampler.headerData(1, Qt::Horizontal).toString(), QStringLiteral("functionTime"));

    // The report is stored at once, but rowCount is the model's side and stays behind until
    // refreshTimer runs.
    sampler.sampleFunctionName("Render Timer", 0.001);
    EXPECT_EQ(sampler.rowCount(), 0) << "the view hears of new rows at the next refresh";
    sampler.refreshTimer();
    ASSERT_EQ(sampler.rowCount(), 1);
    EXPECT_EQ(Cell(sampler, 0, 0), QStringLiteral("Render Timer"));
    EXPECT_EQ(Cell(sampler, 0, 1), QStringLiteral("1.0 msec (1)"));
    // Only DisplayRole is answered; EditRole gives an invalid variant.
    EXPECT_FALSE(sampler.data(sampler.index(0, 0), Qt::EditRole).isValid());

    // resetAction empties the stored functions and the model rows together, without waiting for a
    // refresh. The next report starts a new average instead of adding to the old total.
    sampler.resetAction();
    EXPECT_EQ(sampler.rowCount(), 0);
    EXPECT_EQ(sampler.numberOfRowsInTableView(), 0);
    EXPECT_TRUE(sampler.functions().empty());
    sampler.sampleFunctionName("Render Timer", 0.003);
    sampler.refreshTimer();
    ASSERT_EQ(sampler.rowCount(), 1);
    EXPECT_EQ(Cell(sampler, 0, 1), QStringLiteral("3.0 msec (1)")) << "a fresh average after the reset";
}

// The shared pointer follows the most recently constructed sampler. Destroying that sampler clears
// the pointer rather than falling back to an older live one. Destroying an older sampler leaves
// the newer registration alone.
TEST(UCoreFnSamplerTest, TheLastMadeSamplerIsTheSharedOneUntilDestroyed) {
    EXPECT_EQ(UCoreFnSampler::sharedFnSampler(), nullptr);
    // With no shared sampler, the static report returns false, so a caller can tell the sample was
    // dropped.
    EXPECT_FALSE(UCoreFnSampler::sampleSharedFunctionName("Render Timer", 0.001));
    {
        UCoreFnSampler first;
        EXPECT_EQ(UCoreFnSampler::sharedFnSampler(), &first);
        auto second = std::make_unique<UCoreFnSampler>();
        EXPECT_EQ(UCoreFnSampler::sharedFnSampler(), second.get());
        {
            UCoreFnSampler third;
            EXPECT_EQ(UCoreFnSampler::sharedFnSampler(), &third);
        }
        // third was the last one made, so its destruction leaves no shared sampler even though
        // first and second are still alive.
        EXPECT_EQ(UCoreFnSampler::sharedFnSampler(), nullptr) << "the last one made left";
        UCoreFnSampler fourth;
        second.reset();
        EXPECT_EQ(UCoreFnSampler::sharedFnSampler(), &fourth) << "an older sampler leaving keeps the newer one";
        EXPECT_TRUE(UCoreFnSampler::sampleSharedFunctionName("Render Timer", 0.002));
        EXPECT_EQ(fourth.numberOfRowsInTableView(), 1);
        // The shared report reached fourth only; first, though alive, received nothing.
        EXPECT_EQ(first.numberOfRowsInTableView(), 0);
    }
    EXPECT_EQ(UCoreFnSampler::sharedFnSampler(), nullptr);
}

TEST(UCoreFnSamplerTest, ReportsFromSeveralThreadsAreAllCounted) {
    // The samplers come and go on this thread while four threads report through the shared
    // pointer: no report reaches a destroyed sampler (the sanitizers watch), none is lost.
    constexpr int kThreads = 4, kReports = 2000;
    // go holds all threads until every one has started, so the reports and the swapping of
    // samplers overlap as much as possible.
    std::atomic<bool> go{false};
    std::atomic<int> delivered{0};
    auto sampler = std::make_unique<UCoreFnSampler>();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            const char *label = t % 2 == 0 ? "Render Timer" : "Input Camera Frame";
            for (int i = 0; i < kReports; ++i) {
                if (UCoreFnSampler::sampleSharedFunctionName(label, 0.001)) delivered.fetch_add(1);
            }
        });
    }
    go.store(true);
    for (int round = 0; round < 20; ++round) {
        auto next = std::make_unique<UCoreFnSampler>();
        // Each move destroys the previous sampler while threads may be reporting to it through the
        // shared pointer.
        sampler = std::move(next);  // the older one is destroyed while reports arrive
    }
    for (std::thread &thread : threads) thread.join();
    uint64_t counted = 0;
    for (const UCoreFunction &function : sampler->functions()) counted += function.sampleCount();
    // Only an upper bound holds. Reports delivered to samplers destroyed later were counted there,
    // so the survivor holds at most what was delivered.
    EXPECT_LE(counted, uint64_t(delivered.load()));

    // With one sampler throughout, every report is counted.
    UCoreFnSampler steady;
    // The threads were joined above, so clearing discards only finished thread objects.
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kReports; ++i) UCoreFnSampler::sampleSharedFunctionName("Render Timer", 0.001);
        });
    }
    for (std::thread &thread : threads) thread.join();
    ASSERT_EQ(steady.functions().size(), 1u);
    // 4 threads × 2000 reports gives 8000 samples, all under one label and one row.
    EXPECT_EQ(steady.functions()[0].sampleCount(), uint32_t(kThreads * kReports));
}

// The stage timer measures from its construction to its destruction and reports to the shared
// sampler under its label.
TEST(UCoreFnStageTimerTest, ReportsTheStageOnNormalExitAndOnException) {
    {
        // No sampler: the timer reports nowhere and nothing breaks.
        UCoreFnStageTimer timer("Render Timer");
    }
    UCoreFnSampler sampler;
    {
        UCoreFnStageTimer timer("Render Quartz Composition");
        // Sleeping 2 ms gives the measured time a lower bound: a result of at least 0.002 shows
        // the unit is seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The timer reports during stack unwinding too, so a stage that throws still adds its row.
    EXPECT_THROW(
        {
            UCoreFnStageTimer timer("Render Input Frame");
            throw std::runtime_error("a failing stage");
        },
        std::runtime_error);
    const std::vector<UCoreFunction> functions = sampler.functions();
    // Two rows: the first timer ran before any sampler existed, so it left nothing behind.
    ASSERT_EQ(functions.size(), 2u);
    EXPECT_EQ(functions[0].functionName(), QStringLiteral("Render Quartz Composition"));
    EXPECT_EQ(functions[0].sampleCount(), 1u);
    EXPECT_GE(functions[0].sampledTime(), 0.002) << "seconds, not nanoseconds or milliseconds";
    EXPECT_LT(functions[0].sampledTime(), 1.0);
    EXPECT_EQ(functions[1].functionName(), QStringLiteral("Render Input Frame"));
    EXPECT_EQ(functions[1].sampleCount(), 1u);
    EXPECT_GE(functions[1].sampledTime(), 0.0);
}

}  // namespace
