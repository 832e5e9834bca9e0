/*
 * Tests three small helpers: a version comparand that packs dotted version components into one
 * number along with a component-wise compare, readers that take a number from a string or variant,
 * and a queue of shared pointers that hands out the oldest item first, also from several threads
 * at once. The table-driven tests print the failing input next to each expectation.
 */
#include <RiradI/CocoaFoundation/NSStringNumberValues.h>
#include <RiradI/CocoaFoundation/NSStringVersionComparand.h>
#include <RiradI/CocoaFoundation/UFoundationObjectQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using VersionComparandDoubleValue::stringVersionCompare;
using VersionComparandDoubleValue::stringVersionComparandDoubleValue;

// Worked from the table: "10.6.8" gives 10*10000 + 6*100 + 8 = 100608, and "x.5" gives 0*100 + 5 =
// 5. A non-numeric component counts as zero and trailing letters are dropped ("10.8b1" is 1008).
// "1.100" gives 1*100 + 100 = 200.
TEST(VersionComparand, AccumulatesComponentsByHundreds) {
    const struct {
        const char *version;
        double comparand;
    } cases[] = {
        {"10.6.8", 100608}, {"10.7", 1007}, {"2", 2},       {"", 0},
        {"2.0.4", 20004},   {"2.1", 201},   {"10.8b1", 1008}, {"x.5", 5},
        {"1.100", 200},  // a component of 100 carries into the next place
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(stringVersionComparandDoubleValue(QString::fromUtf8(c.version)), c.comparand)
            << c.version;
    // Packed by hundreds, "10.6" is 1006 and "10.10" is 1010, so the order is numeric per
    // component, not textual.
    EXPECT_LT(stringVersionComparandDoubleValue("10.6"), stringVersionComparandDoubleValue("10.10"));
}

// Compares component by component, not by comparand: "1.100" is below "2" although both pack to
// 200. Missing components count as zero, so "2" equals "2.0.0", and a beta suffix is ignored.
TEST(VersionComparand, CompareOrdersComponentByComponent) {
    const struct {
        const char *left;
        const char *right;
        int order;
    } cases[] = {
        {"2.1", "2.0.4", 1},  {"2.0.4", "2.1", -1}, {"2.0.5", "2.0.4", 1}, {"2", "2.0.0", 0},
        {"10.10", "10.6", 1}, {"1.100", "2", -1},   {"", "0", 0},          {"3.0b2", "3.0", 0},
        {"10", "9.99.99", 1}, {"2.0.4", "2.0.4", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stringVersionCompare(QString::fromUtf8(c.left), QString::fromUtf8(c.right)), c.order)
            << c.left << " vs " << c.right;
}

// Leading spaces are skipped and reading stops at the first character that cannot continue a
// number; with no number at the start the result is 0, even for "nan". Integer reading drops the
// fraction and saturates at the 32-bit maximum.
TEST(NSStringNumberValues, ReadsTheLeadingNumber) {
    using namespace NSStringNumberValues;
    EXPECT_DOUBLE_EQ(stringDoubleValue("  2.5x"), 2.5);
    EXPECT_DOUBLE_EQ(stringDoubleValue("-.5"), -0.5);
    EXPECT_DOUBLE_EQ(stringDoubleValue("+3e2"), 300);
    EXPECT_DOUBLE_EQ(stringDoubleValue("yes"), 0);
    EXPECT_DOUBLE_EQ(stringDoubleValue("nan"), 0);
    EXPECT_DOUBLE_EQ(stringDoubleValue("--1"), 0);
    EXPECT_EQ(stringIntValue(" 42abc"), 42);
    EXPECT_EQ(stringIntValue("2.9"), 2);
    EXPECT_EQ(stringIntValue("-7"), -7);
    EXPECT_EQ(stringIntValue("99999999999999999999"), 2147483647);
    EXPECT_EQ(variantIntValue(QVariant(true)), 1);
    EXPECT_EQ(variantIntValue(QVariant(3.7)), 3);
    EXPECT_EQ(variantIntValue(QVariant()), 0);
    EXPECT_DOUBLE_EQ(variantDoubleValue(QVariant(QStringLiteral("10"))), 10);
}

struct Item {
    explicit Item(std::string n) : name(std::move(n)) {}
    std::string name;
};

// An empty queue returns null instead of failing, and an added null is not counted, so three names
// give a count of 3.
TEST(UFoundationObjectQueue, GivesTheOldestFirstAndCounts) {
    auto queue = UFoundationObjectQueue<Item>::emptyObjectQueue();
    EXPECT_EQ(queue->copyAndRemoveOldestObject(), nullptr);
    for (const char *name : {"A", "B", "C"}) queue->addNewestObject(std::make_shared<Item>(name));
    queue->addNewestObject(nullptr);
    EXPECT_EQ(queue->numberOfObjectsInQueue(), 3u);
    EXPECT_EQ(queue->copyAndRemoveOldestObject()->name, "A");
    EXPECT_EQ(queue->copyAndRemoveOldestObject()->name, "B");
    EXPECT_EQ(queue->numberOfObjectsInQueue(), 1u);
    EXPECT_EQ(queue->copyAndRemoveOldestObject()->name, "C");
    EXPECT_EQ(queue->copyAndRemoveOldestObject(), nullptr);

    auto kept = std::make_shared<Item>("kept");
    queue->addNewestObject(kept);
    queue->addNewestObject(std::make_shared<Item>("D"));
    // Two owners, the test's kept and the queue's copy; after removeAllObjects only kept remains.
    EXPECT_EQ(kept.use_count(), 2);
    queue->removeAllObjects();
    EXPECT_EQ(queue->numberOfObjectsInQueue(), 0u);
    EXPECT_EQ(kept.use_count(), 1);  // the queue let go of its reference
}

// Two producers each add 1 to 2000 while two consumers poll, yielding when the queue is
// momentarily empty; the sum must be 2 * 2000*2001/2 = 4002000, so no item is lost or taken twice.
TEST(UFoundationObjectQueue, ProducersAndConsumersShareOneQueue) {
    UFoundationObjectQueue<int> queue;
    constexpr int kPerProducer = 2000;
    std::atomic<int> taken{0};
    std::atomic<long> sum{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p)
        threads.emplace_back([&] {
            for (int i = 1; i <= kPerProducer; ++i) queue.addNewestObject(std::make_shared<int>(i));
        });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            // The shared taken counter lets both consumers stop once all 4000 items are out,
            // whichever of them took them.
            while (taken.load() < 2 * kPerProducer) {
                if (auto item = queue.copyAndRemoveOldestObject()) {
                    sum += *item;
                    ++taken;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(sum.load(), 2L * kPerProducer * (kPerProducer + 1) / 2);
    EXPECT_EQ(queue.numberOfObjectsInQueue(), 0u);
}

}  // namespace
