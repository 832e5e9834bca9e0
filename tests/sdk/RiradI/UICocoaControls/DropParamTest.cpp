/*
 * Exercises the category_NSUIDropViewParam functions that hold a path, a name or a URL on a
 * control and fire its action, using a test drop well that keeps its contents as a value and a
 * type, and a Receiver that logs each sender and the thread it ran on. A Cache delegate can hold
 * its answer until release(), so the tests can show that URL lookups run off the main thread and
 * that the result is delivered through the main dispatch queue, which WaitForURL drains. Drops go
 * through real drag-enter and drop events; two further tests check the drop highlight drawing and
 * the table font helper's row heights.
 */
#include <RiradI/UICocoaControls/NSSlider.h>
#include <RiradI/UICocoaControls/NSTableView_Utilities.h>
#include <RiradI/UICocoaControls/NSUITargetActionView.h>
#include <RiradI/UICocoaControls/category_NSUIDropViewParam.h>

#include <Foundation/NSKeyValueCoding.h>
#include <dispatch/dispatch.h>

#include "../RiradITestApplication.h"

#include <QDropEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace category_NSUIDropViewParam;

class Receiver : public QObject {
    Q_OBJECT
public:
    // Reached through the "contentsChanged:" action set in SetUp; logging sender and thread lets
    // tests count actions and check they ran on the main thread.
    Q_INVOKABLE void contentsChanged(QObject *sender) {
        senders.push_back(sender);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<QObject *> senders;
    std::vector<std::thread::id> threads;
};

// A cache that answers from a table, or, when slow, only once the test lets it go (a source
// that takes its time), noting the thread it was asked on.
class Cache : public protocol_URLCached {
public:
    QString getURLCachedPathName(const QUrl &url) override {
        {
            std::unique_lock lock(mutex);
            asked.push_back(url);
            askedOn.push_back(std::this_thread::get_id());
            // The predicate guards against spurious wake-ups; the time limit keeps a test that
            // never releases from hanging.
            if (slow) released.wait_for(lock, std::chrono::seconds(20), [&] { return !slow; });
            answeredAt = std::chrono::steady_clock::now();
        }
        return url.toString().contains("cached") ? QStringLiteral("/cache/") + url.fileName() : QString();
    }
    // Clearing slow under the lock before notifying lets a waiting lookup see it; later lookups
    // pass straight through until a test sets slow again.
    void release() {
        std::lock_guard lock(mutex);
        slow = false;
        released.notify_all();
    }
    std::mutex mutex;
    std::condition_variable released;
    bool slow = false;
    std::vector<QUrl> asked;
    std::vector<std::thread::id> askedOn;
    std::chrono::steady_clock::time_point answeredAt;
};

// A drop well: holds its contents, takes drops of files and addresses.
class DropWell : public NSUITargetActionView, public NSUIDropViewContents {
    Q_OBJECT
    Q_PROPERTY(QString pathParamValue READ pathParamValue WRITE setPathParamValue)
    Q_PROPERTY(QString URLParamValue READ URLParamValue WRITE setURLParamValue)
public:
    DropWell() { setAcceptDrops(true); }
    // The category asks for this delegate; while cache is null, setURLParamValue stores the URL
    // directly, as the first test shows.
    std::shared_ptr<protocol_URLCached> contentsURLDelegate() const override { return cache; }
    int contentsType() const override { return type; }
    QVariant contents() const override { return value; }
    void setContents(const QVariant &contents, int contentsType) override {
        value = contents;
        type = contentsType;
    }
    // Each clear is counted so the first test can check how many setter calls emptied the
    // contents.
    void clearContents() override {
        value = QVariant();
        type = 0;
        ++clears;
    }
    // These accessors back the Q_PROPERTYs, so key-value coding can reach the category by property
    // name.
    QString pathParamValue() { return category_NSUIDropViewParam::pathParamValue(this); }
    void setPathParamValue(const QString &path) { category_NSUIDropViewParam::setPathParamValue(this, path); }
    QString URLParamValue() { return category_NSUIDropViewParam::URLParamValue(this); }
    void setURLParamValue(const QString &url) { category_NSUIDropViewParam::setURLParamValue(this, url); }

    std::shared_ptr<Cache> cache;
    QVariant value;
    int type = 0;
    int clears = 0;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override {
        // Refusing here makes Drop() stop before sending the drop event.
        if (canTakeDroppedData(event->mimeData())) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override {
        // The drop is accepted only when takeDroppedData stored something.
        if (takeDroppedData(this, event->mimeData())) event->acceptProposedAction();
    }
};

class DropParam : public ::testing::Test, public riradi_test::WithApplication {
protected:
    void SetUp() override {
        // Runs main-queue work left over from earlier tests before the target and action are
        // wired.
        dispatch_main_queue_drain();
        well.setTarget(&receiver);
        well.setAction("contentsChanged:");
    }
    // Serves the main queue until the well's URL is no longer with its delegate.
    bool WaitForURL() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The answer arrives as main-queue work, so each pass drains the queue and sleeps a
        // millisecond; after 20 seconds it gives up and reports whether the URL is still pending.
        while (isURLParamValuePending(&well) && std::chrono::steady_clock::now() < deadline) {
            dispatch_main_queue_drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !isURLParamValuePending(&well);
    }
    bool Drop(QMimeData *data) {
        // A drop event is sent only if the drag-enter was accepted, as in a real drag.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&well, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&well, &drop);
        return drop.isAccepted();
    }
    Receiver receiver;
    DropWell well;
};

TEST_F(DropParam, SettersReplaceTheContentsAndFireOnce) {
    struct Row {
        void (*set)(QObject *, const QString &);
        QString value;
        QString name, path, url;  // what each getter answers afterwards
    };
    const std::vector<Row> rows = {
        {setPathParamValue, "/pictures/mask.png", "", "/pictures/mask.png", ""},
        {setNameParamValue, "Circle", "Circle", "", ""},  // replaces the path
        {setURLParamValue, "http://example.org/a.png", "", "", "http://example.org/a.png"},
        {setURLParamValue, "http://exa mple.org/", "", "", "http://example.org/a.png"},  // invalid: no change
        {setURLParamValue, "", "", "", "http://example.org/a.png"},
        {setNameParamValue, "", "", "", ""},
    };
    size_t fired = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value.toStdString());
        const QString before = well.value.toString();
        row.set(&well, row.value);
        const bool changed = !(row.set == setURLParamValue && row.url == before);
        fired += changed ? 1 : 0;
        ASSERT_EQ(receiver.senders.size(), fired);
        if (changed) {
            EXPECT_EQ(receiver.senders.back(), &well);
        }
        EXPECT_EQ(nameParamValue(&well), row.name);
        EXPECT_EQ(pathParamValue(&well), row.path);
        EXPECT_EQ(URLParamValue(&well), row.url);
    }
    EXPECT_EQ(well.clears, 4);

    // Through key-value coding, as the settings reach it.
    NSKeyValueCoding::setValueForKey(&well, QStringLiteral("/a/b.jpg"), "pathParamValue");
    EXPECT_EQ(NSKeyValueCoding::valueForKey(&well, "pathParamValue"), QVariant(QStringLiteral("/a/b.jpg")));
}

// A control without the primitives answers nil and only fires its action.
TEST_F(DropParam, PlainControl) {
    NSUITargetActionView plain;
    plain.setTarget(&receiver);
    plain.setAction("contentsChanged:");
    setPathParamValue(&plain, "/x");
    setNameParamValue(&plain, "x");
    setURLParamValue(&plain, "http://example.org/");
    setURLParamValue(&plain, "::bad::");
    // Four setter calls on a view without stored contents produce three actions, and every getter
    // answers null.
    EXPECT_EQ(receiver.senders.size(), 3u);
    EXPECT_TRUE(pathParamValue(&plain).isNull());
    EXPECT_TRUE(nameParamValue(&plain).isNull());
    EXPECT_TRUE(URLParamValue(&plain).isNull());
    EXPECT_FALSE(isURLParamValuePending(&plain));

    // A control that is not a target-action view fires through the view target-action category.
    NSSlider slider;
    slider.setTarget(&receiver);
    slider.setAction("contentsChanged:");
    // The slider fires through the view category rather than the target-action view path.
    setNameParamValue(&slider, "x");
    ASSERT_EQ(receiver.senders.size(), 4u);
    EXPECT_EQ(receiver.senders.back(), &slider);
    QObject bare;  // no target and action at all: nothing
    setNameParamValue(&bare, "x");
    EXPECT_EQ(receiver.senders.size(), 4u);
}

// The delegate is asked off the main thread; the answer lands on the main thread.
TEST_F(DropParam, URLWithADelegate) {
    well.cache = std::make_shared<Cache>();
    setURLParamValue(&well, "http://example.org/cached/a.png");
    EXPECT_TRUE(isURLParamValuePending(&well));
    ASSERT_TRUE(WaitForURL());
    ASSERT_EQ(well.cache->askedOn.size(), 1u);
    // The delegate was asked on a thread other than the test's.
    EXPECT_NE(well.cache->askedOn[0], std::this_thread::get_id());
    EXPECT_EQ(pathParamValue(&well), QStringLiteral("/cache/a.png"));  // cached: held as a path
    // A cached answer replaces the URL with a local path, so the URL getter answers null.
    EXPECT_TRUE(URLParamValue(&well).isNull());
    ASSERT_EQ(receiver.senders.size(), 1u);
    // The action ran once, and on the test's thread.
    EXPECT_EQ(receiver.threads[0], std::this_thread::get_id());

    setURLParamValue(&well, "http://example.org/fresh.png");
    ASSERT_TRUE(WaitForURL());
    // An uncached address comes back null from the delegate, so the URL is kept as a URL.
    EXPECT_EQ(URLParamValue(&well), QStringLiteral("http://example.org/fresh.png"));
    EXPECT_EQ(receiver.senders.size(), 2u);

    setURLParamValue(&well, "not a url at all");  // invalid: the delegate is not even asked
    EXPECT_FALSE(isURLParamValuePending(&well));
    EXPECT_EQ(well.cache->asked.size(), 2u);
}

// A slow source never holds up the main thread; a newer setting wins over a late answer, and a
// control that goes away takes its late answer with it.
TEST_F(DropParam, SlowSourceStaysOffTheMainThread) {
    auto cache = std::make_shared<Cache>();
    cache->slow = true;
    well.cache = cache;
    const auto before = std::chrono::steady_clock::now();
    setURLParamValue(&well, "http://example.org/cached/slow.png");
    const auto returned = std::chrono::steady_clock::now();
    // The main thread goes on serving events while the source takes its time.
    riradi_test::RunPendingEvents();
    EXPECT_TRUE(isURLParamValuePending(&well));
    EXPECT_TRUE(receiver.senders.empty());
    cache->release();
    ASSERT_TRUE(WaitForURL());
    EXPECT_LT(returned, cache->answeredAt);  // the call returned before the source answered
    (void)before;
    EXPECT_EQ(pathParamValue(&well), QStringLiteral("/cache/slow.png"));
    EXPECT_EQ(receiver.senders.size(), 1u);

    // Superseded: the name set meanwhile stays.
    cache->slow = true;
    setURLParamValue(&well, "http://example.org/cached/late.png");
    setNameParamValue(&well, "Star");
    // Setting a name while the lookup waits ends the pending state at once.
    EXPECT_FALSE(isURLParamValuePending(&well));
    cache->release();
    // Waits up to a second for the second lookup to be asked, then 20 ms for its answer to be
    // queued; draining must leave the name "Star" and add no action.
    for (int i = 0; i < 200 && cache->asked.size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dispatch_main_queue_drain();
    EXPECT_EQ(nameParamValue(&well), QStringLiteral("Star"));
    EXPECT_EQ(receiver.senders.size(), 2u);

    // The control goes away before the answer: the answer is dropped.
    {
        DropWell doomed;
        doomed.cache = cache;
        cache->slow = true;
        // The well is destroyed at the end of this block while its lookup is still waiting.
        setURLParamValue(&doomed, "http://example.org/cached/gone.png");
    }
    cache->release();
    for (int i = 0; i < 200 && cache->asked.size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dispatch_main_queue_drain();
    // The answer for the destroyed well delivers nothing, so the count stays at two.
    EXPECT_EQ(receiver.senders.size(), 2u);
}

TEST_F(DropParam, DropsOfFilesAndAddresses) {
    const std::vector<std::tuple<QList<QUrl>, QString, QString, QString>> rows = {
        {{QUrl::fromLocalFile("/pictures/with space.png")}, "", "/pictures/with space.png", ""},
        {{QUrl("https://example.org/mask.png"), QUrl::fromLocalFile("/second")}, "", "", "https://example.org/mask.png"},
    };
    for (const auto &[urls, name, path, url] : rows) {
        QMimeData data;
        data.setUrls(urls);
        EXPECT_TRUE(Drop(&data));
        EXPECT_EQ(pathParamValue(&well), path);
        EXPECT_EQ(URLParamValue(&well), url);
    }
    QMimeData text;
    // Surrounding spaces and the line break are trimmed before the text is taken as an address.
    text.setText(" https://example.org/typed.png\n");
    EXPECT_TRUE(Drop(&text));
    EXPECT_EQ(URLParamValue(&well), QStringLiteral("https://example.org/typed.png"));
    EXPECT_EQ(receiver.senders.size(), 3u);

    QMimeData words;
    words.setText("just words");
    EXPECT_FALSE(Drop(&words));
    QMimeData empty;
    EXPECT_FALSE(Drop(&empty));
    QMimeData noPath;  // a file URL without a path
    // "file:" is a file URL with an empty path, so the drop is refused.
    noPath.setUrls({QUrl("file:")});
    EXPECT_FALSE(Drop(&noPath));
    // Rejected drops fire nothing, so the count stays at three.
    EXPECT_EQ(receiver.senders.size(), 3u);

    // A dropped address with a delegate is looked up off the main thread, as above.
    well.cache = std::make_shared<Cache>();
    QMimeData cached;
    cached.setUrls({QUrl("https://example.org/cached/m.png")});
    EXPECT_TRUE(Drop(&cached));
    ASSERT_TRUE(WaitForURL());
    EXPECT_EQ(pathParamValue(&well), QStringLiteral("/cache/m.png"));
}

TEST_F(DropParam, DropHighlight) {
    well.resize(40, 30);
    QPalette palette = well.palette();
    // Translucent highlight (alpha 80) in the active palette.
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 100, 200, 80));
    well.setPalette(palette);
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::red);
    drawRectDropHighlight(&well, painter);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::red));  // the state is restored
    painter.end();
    // The border is drawn with the tint's colour at full opacity over a band 3 pixels wide
    // (columns 0 to 2); inside it the image stays white.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(10, 100, 200));    // opaque tint on the edge
    EXPECT_EQ(image.pixelColor(2, 15), QColor(10, 100, 200));   // 3 pixels inside the bounds
    EXPECT_EQ(image.pixelColor(3, 15), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(20, 15), QColor(Qt::white));
}

TEST(TableFont, RowsFitTheFont) {
    // Makes sure an application object exists before widgets are created.
    riradi_test::Application();
    QStandardItemModel model(4, 3);
    QTableView table;
    table.setModel(&model);
    const QString headerFont = table.horizontalHeader()->font().toString();
    for (int size : {13, 30, 6}) {
        QFont font = table.font();
        font.setPixelSize(size);
        NSTableViewUtilities::setFontUtility(&table, font);
        // Row height is the font's line spacing plus 2, rounded up in float: a line spacing of
        // 15.3 gives 17.3, hence 18.
        const int expected = static_cast<int>(std::ceil(static_cast<float>(QFontMetricsF(font).lineSpacing()) + 2.0f));
        for (int row = 0; row < model.rowCount(); ++row) EXPECT_EQ(table.rowHeight(row), expected) << size;
        EXPECT_EQ(table.font().pixelSize(), size);
        // Only the table's font changes; the header keeps its own.
        EXPECT_EQ(table.horizontalHeader()->font().toString(), headerFont);
        model.appendRow(new QStandardItem("new"));
        // The height also applies to rows appended after the font was set.
        EXPECT_EQ(table.rowHeight(model.rowCount() - 1), expected) << "a row added later";
    }
    // A null table must be tolerated.
    NSTableViewUtilities::setFontUtility(nullptr, QFont());
}

}  // namespace

#include "DropParamTest.moc"
