// Image parameter views: drops of files and links, contents by name with the presets pop-up,
// pasted text naming a picture, and links whose pictures are fetched off the main thread.
#include <RiradI/UICocoaControls/NSUIImageViewParam.h>
#include <RiradI/UIParamMapping/NSUIParamMapping.h>

#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSUserNotice.h>
#include <dispatch/dispatch.h>

#include "../RiradITestApplication.h"
#include "support/PNGBytes.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString WritePNG(const QTemporaryDir &folder, const char *name, QColor colour) {
    QImage picture(4, 3, QImage::Format_RGBA8888);
    picture.fill(colour);
    const QString path = folder.filePath(QString::fromLatin1(name));
    picture.save(path, "PNG");
    return path;
}

// The user notices said while it lives; its observer goes with it, also when a test stops early.
struct SaidNotices {
    SaidNotices()
        : token(NSNotificationCenter::defaultCenter().addObserverForName(
              QString::fromLatin1(NSUserNoticeNotification), nullptr, [this](const NSNotification &n) {
                  said.append(n.userInfo().value(QString::fromLatin1(NSUserNoticeMessageKey)).toString());
              })) {}
    ~SaidNotices() { NSNotificationCenter::defaultCenter().removeObserver(token); }
    SaidNotices(const SaidNotices &) = delete;
    SaidNotices &operator=(const SaidNotices &) = delete;

    QStringList said;
    NSNotificationCenter::ObserverToken token;
};

QColor ShownColour(const NSUIImageViewParam &view) {
    auto image = view.image();
    if (!image || image->representations().empty()) return QColor();
    return image->representations().front()->toQImage().pixelColor(0, 0);
}

bool Drop(QWidget *view, QMimeData *data) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);
    return drop.isAccepted();
}

// Serves the main thread's events and queue (a loopback server's among them) until the view is
// no longer fetching a link (at most `seconds`).
bool WaitForPicture(const NSUIImageViewParam &view, int seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (view.isLoadingURL() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        dispatch_main_queue_drain();
        QThread::msleep(1);
    }
    return !view.isLoadingURL();
}

// A FIFO nobody writes to. Should a reader still wait on it after the grace period, a writer
// comes and goes (every tenth of a second until the FIFO is removed) so that the reader, and
// the test, go on: `released` tells how often one had to.
class UnwrittenFIFO {
public:
    UnwrittenFIFO(const QString &path, std::chrono::milliseconds grace) : mPath(QFile::encodeName(path)) {
        made = ::mkfifo(mPath.constData(), 0600) == 0;
        mWriter = std::thread([this, grace] {
            std::unique_lock<std::mutex> guard(mLock);
            if (mEnded.wait_for(guard, grace, [this] { return mEnd; })) return;
            while (!mEnded.wait_for(guard, std::chrono::milliseconds(100), [this] { return mEnd; })) {
                const int writer = ::open(mPath.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) {
                    ++released;
                    ::close(writer);
                }
            }
        });
    }
    ~UnwrittenFIFO() {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mEnd = true;
        }
        mEnded.notify_all();
        mWriter.join();
        ::unlink(mPath.constData());
    }
    UnwrittenFIFO(const UnwrittenFIFO &) = delete;
    UnwrittenFIFO &operator=(const UnwrittenFIFO &) = delete;

    bool made = false;
    std::atomic<int> released{0};

private:
    const QByteArray mPath;
    std::mutex mLock;
    std::condition_variable mEnded;
    bool mEnd = false;
    std::thread mWriter;
};

struct ImageViewParam : riradi_test::WithApplication {
    ImageViewParam() { view.setPresets(&presets); }
    QTemporaryDir folder;
    QComboBox presets;
    NSUIImageViewParam view;
};

}  // namespace

TEST(NSUIImageViewParam, DroppedImageFileBecomesThePathParameter) {
    ImageViewParam t;
    const QString path = WritePNG(t.folder, "dropped.png", QColor(200, 10, 10));
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    ASSERT_TRUE(Drop(&t.view, data));
    ASSERT_TRUE(WaitForPicture(t.view)) << "read off the main thread";
    EXPECT_EQ(t.view.contentsType(), kNSUIDropViewContentsPath);
    EXPECT_EQ(t.view.contents().toString(), path);
    EXPECT_EQ(ShownColour(t.view), QColor(200, 10, 10));
    delete data;

    // A web link is the URL parameter; its picture comes later, off the main thread.
    data = new QMimeData;
    data->setUrls({QUrl(QStringLiteral("https://example.invalid/picture.png"))});
    ASSERT_TRUE(Drop(&t.view, data));
    EXPECT_EQ(t.view.contentsType(), kNSUIDropViewContentsURL);
    EXPECT_EQ(t.view.contents().toString(), QStringLiteral("https://example.invalid/picture.png"));
    EXPECT_EQ(t.view.image(), nullptr);
    delete data;
    ASSERT_TRUE(WaitForPicture(t.view));
    EXPECT_EQ(t.view.image(), nullptr) << "nothing could be fetched";
}

// A dropped file without a picture (text named .png, an empty file, a cut picture) is
// refused with a notice naming it; the well keeps its picture and parameter.
TEST(NSUIImageViewParam, ADroppedFileWithoutAPictureIsRefusedAndSaid) {
    ImageViewParam t;
    const QString good = WritePNG(t.folder, "good.png", QColor(10, 200, 10));
    t.view.setContents(good, kNSUIDropViewContentsPath);
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray png = whole.readAll();
    SaidNotices notices;
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"notes.png", "just some text"}, {"empty.png", ""}, {"cut.png", png.left(png.size() / 2)}};
    for (const auto &c : cases) {
        const QString path = t.folder.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        notices.said.clear();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        EXPECT_TRUE(Drop(&t.view, &data)) << c.name;
        ASSERT_TRUE(WaitForPicture(t.view)) << c.name;
        EXPECT_EQ(notices.said, QStringList{QStringLiteral("Cannot use “%1”: it is not a picture Lumora can read.").arg(c.name)});
        EXPECT_EQ(t.view.contents().toString(), good) << c.name;
        EXPECT_EQ(ShownColour(t.view), QColor(10, 200, 10)) << c.name;
    }
}

TEST(NSUIImageViewParam, NamesSelectPresetsAndKeepUnknownNames) {
    ImageViewParam t;
    t.presets.addItem(QStringLiteral("Presets"));
    t.presets.addItem(QStringLiteral("stale"));
    t.view.setPresetsMenuResourceFileNames({QStringLiteral("Stars"), QStringLiteral("Moon")});
    ASSERT_EQ(t.presets.count(), 3);
    EXPECT_EQ(t.presets.itemText(1), QStringLiteral("Stars"));

    t.view.setContents(QStringLiteral("Moon"), kNSUIDropViewContentsName);  // no image of that name
    EXPECT_EQ(t.view.contents().toString(), QStringLiteral("Moon"));
    EXPECT_EQ(t.view.contentsType(), kNSUIDropViewContentsName);
    EXPECT_EQ(t.view.image(), nullptr);
    EXPECT_EQ(t.presets.currentIndex(), 2);

    const QString path = WritePNG(t.folder, "p.png", Qt::green);
    t.view.setContents(path, kNSUIDropViewContentsPath);
    EXPECT_EQ(t.presets.currentIndex(), 0) << "no preset for a path";

    // Choosing a preset sets the name parameter.
    emit t.presets.activated(1);
    EXPECT_EQ(t.view.contents().toString(), QStringLiteral("Stars"));
    EXPECT_EQ(t.view.contentsType(), kNSUIDropViewContentsName);

    // Showing an image directly forgets the contents.
    t.view.setImage(NSImage::imageWithQImage(QImage(2, 2, QImage::Format_RGBA8888)));
    EXPECT_FALSE(t.view.contents().isValid());
    EXPECT_EQ(t.view.contentsType(), kNSUIDropViewContentsEmpty);
    EXPECT_NE(t.view.image(), nullptr);
    EXPECT_EQ(t.view.removeAllCurrentPresetMenuItems(), &t.presets);
    EXPECT_EQ(t.presets.count(), 1);
}

// The parameter mapping (bookmarks, the camera view's File > Open Background Image…) reaches
// the picture by the selectors' names: each setter sets its kind of contents and shows the
// picture, and only the getter of the kind set answers, the others nil.
TEST(NSUIImageViewParam, TheParameterSelectorsSetAndAnswerTheirKindOfContents) {
    ImageViewParam t;
    const QString path = WritePNG(t.folder, "mapped.png", QColor(10, 10, 200));
    const struct {
        const char *setter;
        QString value;
        int type;
        QColor shown;  // invalid: no picture
    } cases[] = {
        {"setPathParamValue:", path, kNSUIDropViewContentsPath, QColor(10, 10, 200)},
        {"setNameParamValue:", QStringLiteral("Moon"), kNSUIDropViewContentsName, QColor()},
        {"setURLParamValue:", QStringLiteral("https://example.invalid/p.png"), kNSUIDropViewContentsURL, QColor()},
    };
    const struct {
        const char *getter;
        int type;
    } getters[] = {{"pathParamValue", kNSUIDropViewContentsPath},
                   {"nameParamValue", kNSUIDropViewContentsName},
                   {"URLParamValue", kNSUIDropViewContentsURL}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setter);
        ASSERT_TRUE(NSParamMapping::sendSetter(&t.view, c.setter, c.value));
        ASSERT_TRUE(WaitForPicture(t.view));
        EXPECT_EQ(t.view.contentsType(), c.type);
        EXPECT_EQ(ShownColour(t.view), c.shown);
        for (const auto &g : getters) {
            const QVariant answer = NSParamMapping::sendGetter(&t.view, g.getter);
            if (g.type == c.type) EXPECT_EQ(answer.toString(), c.value) << g.getter;
            else EXPECT_TRUE(NSKeyValueCoding::isNil(answer)) << g.getter << " answers " << answer.toString().toStdString();
        }
    }
}

// A link is never fetched on the main thread: a server that accepts and never answers leaves
// setContents returning at once, and newer contents win over the answer still on its way.
TEST(NSUIImageViewParam, LinksAreFetchedOffTheMainThread) {
    ImageViewParam t;
    const QString path = WritePNG(t.folder, "linked.png", QColor(0, 0, 250));
    t.view.setContents(QUrl::fromLocalFile(path).toString(), kNSUIDropViewContentsURL);
    EXPECT_EQ(t.view.image(), nullptr) << "not loaded on the calling thread";
    ASSERT_TRUE(WaitForPicture(t.view));
    EXPECT_EQ(ShownColour(t.view), QColor(0, 0, 250));

    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QElapsedTimer timer;
    timer.start();
    t.view.setContents(QStringLiteral("http://127.0.0.1:%1/slow.png").arg(silent.serverPort()),
                       kNSUIDropViewContentsURL);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(t.view.isLoadingURL());
    t.view.setContents(path, kNSUIDropViewContentsPath);
    EXPECT_FALSE(t.view.isLoadingURL());
    EXPECT_EQ(ShownColour(t.view), QColor(0, 0, 250));
    EXPECT_EQ(t.view.contentsType(), kNSUIDropViewContentsPath);
    // The new contents gave up the fetch from the silent server long before its time-out.
    QElapsedTimer ending;
    ending.start();
    while (NSUIImageViewParam::runningURLLoads() > 0 && ending.elapsed() < 5000) QThread::msleep(10);
    EXPECT_EQ(NSUIImageViewParam::runningURLLoads(), 0);
}

namespace {

// An HTTP server on the loopback, served by the main thread's events: each request's path goes
// to the answer, which writes what it likes to the socket (or nothing). It counts the requests.
class LoopbackServer : public QTcpServer {
public:
    using Answer = std::function<void(QTcpSocket *socket, const QByteArray &path)>;
    explicit LoopbackServer(Answer answer) : mAnswer(std::move(answer)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                    socket->setProperty("request", request);
                    if (!request.contains("\r\n\r\n")) return;
                    ++requests;
                    mAnswer(socket, request.split(' ').value(1));
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString address(const char *name) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(QLatin1String(name));
    }
    int requests = 0;

    // An answer of the status and headers, then the body, and the connection closed.
    static void Reply(QTcpSocket *socket, const QByteArray &status, const QByteArray &headers, const QByteArray &body) {
        socket->write("HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n" + body);
        socket->disconnectFromHost();
    }
    static void Body(QTcpSocket *socket, const QByteArray &body) {
        Reply(socket, "200 OK", "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body);
    }

private:
    Answer mAnswer;
};

// Answers every request with the same body.
class OneAnswerServer : public LoopbackServer {
public:
    explicit OneAnswerServer(QByteArray body)
        : LoopbackServer([body = std::move(body)](QTcpSocket *socket, const QByteArray &) { Body(socket, body); }) {}
};

// The fetch limits for the test's length; the defaults again after it.
struct ScopedURLLimits {
    explicit ScopedURLLimits(const NSUIImageViewParam::URLLimits &limits) { NSUIImageViewParam::setURLLimits(limits); }
    ~ScopedURLLimits() { NSUIImageViewParam::setURLLimits({}); }
    ScopedURLLimits(const ScopedURLLimits &) = delete;
    ScopedURLLimits &operator=(const ScopedURLLimits &) = delete;
};

}  // namespace

// Ctrl+V of text naming a picture (a path, a file address, a web address) takes it only once a
// picture is read from it, as a file chosen or dropped is: one that cannot be read (no such
// file, nobody answering, no picture in the answer, an address of another kind) is refused with
// a notice, and the view keeps its picture and parameter. A web address's picture is fetched
// once, off the main thread, and shown as soon as it is taken.
TEST(NSUIImageViewParam, PastedTextNamingAPictureIsTakenOnlyWhenThePictureCanBeRead) {
    ImageViewParam t;
    const QString good = WritePNG(t.folder, "good.png", QColor(10, 200, 10));
    OneAnswerServer picture(lumora::test::PNGBytes(QColor(200, 0, 100), 4, 3)), prose("just some text");
    ASSERT_TRUE(picture.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(prose.listen(QHostAddress::LocalHost));
    quint16 closedPort = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        closedPort = closed.serverPort();
    }
    const QString fake = t.folder.filePath(QStringLiteral("fake.png"));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/fake.png").arg(closedPort);
    SaidNotices notices;
    const struct {
        const char *name;
        QString text;
        QString notice;  // empty: taken
    } cases[] = {
        {"a file address of no file", QUrl::fromLocalFile(fake).toString(),
         QStringLiteral("Cannot use “fake.png”: it is not a picture Lumora can read.")},
        {"a path of no file", fake, QStringLiteral("Cannot use “fake.png”: it is not a picture Lumora can read.")},
        {"an address nobody answers", unreachable,
         QStringLiteral("Cannot use “%1”: no picture Lumora can read could be fetched from it.").arg(unreachable)},
        {"an address answering text", prose.address("notes.png"),
         QStringLiteral("Cannot use “%1”: no picture Lumora can read could be fetched from it.").arg(prose.address("notes.png"))},
        {"an address of another kind", QStringLiteral("ftp://127.0.0.1/picture.png"),
         QStringLiteral("Cannot use “ftp://127.0.0.1/picture.png”: Lumora takes pictures from files and web addresses only.")},
        {"an address of a picture", picture.address("picture.png"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        t.view.setContents(good, kNSUIDropViewContentsPath);
        notices.said.clear();
        QGuiApplication::clipboard()->setText(c.text);
        EXPECT_EQ(t.view.pastePicture(), !c.text.startsWith("ftp")) << "false only for what is refused unread";
        // Until the answer the view keeps what it had.
        EXPECT_EQ(t.view.contents().toString(), good);
        EXPECT_EQ(ShownColour(t.view), QColor(10, 200, 10));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (t.view.isLoadingURL() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            dispatch_main_queue_drain();
        }
        ASSERT_FALSE(t.view.isLoadingURL());
        if (c.notice.isEmpty()) {
            EXPECT_TRUE(notices.said.isEmpty()) << notices.said.join(" | ").toStdString();
            EXPECT_EQ(t.view.contentsType(), kNSUIDropViewContentsURL);
            EXPECT_EQ(t.view.contents().toString(), c.text);
            EXPECT_EQ(ShownColour(t.view), QColor(200, 0, 100)) << "shown with no second fetch";
            EXPECT_FALSE(t.view.isLoadingURL());
            EXPECT_EQ(picture.requests, 1);
        } else {
            EXPECT_EQ(notices.said, QStringList{c.notice});
            EXPECT_EQ(t.view.contentsType(), kNSUIDropViewContentsPath);
            EXPECT_EQ(t.view.contents().toString(), good);
            EXPECT_EQ(ShownColour(t.view), QColor(10, 200, 10));
        }
    }
}

// A web address's fetch keeps its limits: the whole fetch within the deadline (a server that
// says nothing, or trickles its body, is given up then), the body within the size cap (one
// byte over, announced over, or without end), and redirects up to the allowed count, never to
// a file. A picture within them all is shown.
TEST(NSUIImageViewParam, AFetchKeepsItsDeadlineSizeCapAndRedirects) {
    ImageViewParam t;
    const QByteArray png = lumora::test::PNGBytes(QColor(200, 0, 100), 4, 3);
    const QString onDisk = t.folder.filePath(QStringLiteral("on-disk.png"));
    {
        QFile file(onDisk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
    constexpr int kRedirects = 3;
    LoopbackServer server([&](QTcpSocket *socket, const QByteArray &path) {
        const auto lengthHeader = [](qint64 length) { return "Content-Length: " + QByteArray::number(length) + "\r\n"; };
        if (path == "/picture.png") {
            LoopbackServer::Body(socket, png);
        } else if (path == "/padded.png") {
            LoopbackServer::Body(socket, png + "x");
        } else if (path == "/announced.png") {
            socket->write("HTTP/1.1 200 OK\r\n" + lengthHeader(png.size() + 1) + "\r\n" + png);
        } else if (path == "/endless.png") {
            // No length: a body that goes on for as long as the connection is open.
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + png);
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                if (socket->bytesToWrite() == 0) socket->write(QByteArray(4096, 'x'));
            });
        } else if (path == "/trickled.png") {
            socket->write("HTTP/1.1 200 OK\r\n" + lengthHeader(png.size()) + "\r\n");
            auto *drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket, png, drip] {
                const qint64 sent = socket->property("sent").toLongLong();
                if (sent + 1 < png.size()) socket->write(png.mid(sent, 1));  // never the last byte
                else drip->stop();
                socket->setProperty("sent", sent + 1);
            });
            drip->start(20);
        } else if (path.startsWith("/hop/")) {
            const int left = path.mid(5).toInt();
            if (left == 0) LoopbackServer::Body(socket, png);
            else LoopbackServer::Reply(socket, "302 Found", "Location: /hop/" + QByteArray::number(left - 1) + "\r\nContent-Length: 0\r\n", {});
        } else if (path == "/to-file.png") {
            LoopbackServer::Reply(socket, "302 Found", "Location: " + QUrl::fromLocalFile(onDisk).toEncoded() + "\r\nContent-Length: 0\r\n", {});
        }
        // Anything else: no answer at all.
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    constexpr int kShortDeadline = 400, kLongDeadline = 120000;
    const struct {
        const char *name;
        const char *path;
        int deadline;
        bool shown;
    } cases[] = {
        {"a picture within every limit", "picture.png", kLongDeadline, true},
        {"one byte over the cap", "padded.png", kLongDeadline, false},
        {"announced one byte over the cap", "announced.png", kLongDeadline, false},
        {"a body without end", "endless.png", kLongDeadline, false},
        {"a server that says nothing", "silent.png", kShortDeadline, false},
        {"a body trickled slower than the deadline", "trickled.png", kShortDeadline, false},
        {"as many redirects as allowed", "hop/3", kLongDeadline, true},
        {"one redirect more", "hop/4", kLongDeadline, false},
        {"a redirect to a file", "to-file.png", kLongDeadline, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedURLLimits limits({c.deadline, png.size(), kRedirects});
        t.view.clearContents();
        QElapsedTimer timer;
        timer.start();
        t.view.setContents(server.address(c.path), kNSUIDropViewContentsURL);
        // The fetches that must end before their deadline are waited for a quarter of it.
        ASSERT_TRUE(WaitForPicture(t.view, c.deadline == kShortDeadline ? 60 : kLongDeadline / 4000)) << "the fetch ended";
        const qint64 elapsed = timer.elapsed();
        EXPECT_EQ(ShownColour(t.view).isValid(), c.shown);
        if (c.shown) {
            EXPECT_EQ(ShownColour(t.view), QColor(200, 0, 100));
        }
        if (c.deadline == kShortDeadline) {
            EXPECT_GE(elapsed, kShortDeadline) << "given up at the deadline, not before";
        }
    }
}

// A picture named by a path or a file address (pasted, dropped, or the contents) is read only
// from a regular file and within the size cap, off the main thread: a FIFO nobody writes to and
// a device without end (/dev/zero) are refused at once, a file or a web answer over the cap is
// refused unread and said so, and neither the main thread nor the view's end ever waits on them.
TEST(NSUIImageViewParam, ALocalPictureIsReadOnlyFromARegularFileWithinTheCapAndNeverHoldsUpTheMainThread) {
    ImageViewParam t;
    const QString good = WritePNG(t.folder, "good.png", QColor(10, 200, 10));
    const QString fifoPath = t.folder.filePath(QStringLiteral("waiting.png"));
    const UnwrittenFIFO fifo(fifoPath, std::chrono::seconds(5));
    ASSERT_TRUE(fifo.made);
    // A file of 10 GiB (sparse: nothing of it on the disk) and a server announcing as much.
    constexpr qint64 kHuge = qint64(10) << 30;
    const QString huge = t.folder.filePath(QStringLiteral("huge.png"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(kHuge));
    }
    LoopbackServer announcing([](QTcpSocket *socket, const QByteArray &) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kHuge) + "\r\n\r\n");
    });
    ASSERT_TRUE(announcing.listen(QHostAddress::LocalHost));
    const QString notAFile = QStringLiteral("Cannot use “%1”: it is not a regular file.");
    const QString tooLarge = QStringLiteral("Cannot use “%1”: it is larger than 64 MiB, the most Lumora reads of a picture.");
    SaidNotices notices;
    const auto paste = [&t](const QString &text) {
        QGuiApplication::clipboard()->setText(text);
        t.view.pastePicture();
    };
    const auto drop = [&t](const QString &path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        Drop(&t.view, &data);
    };
    const struct {
        const char *name;
        std::function<void()> act;
        QString notice;
    } cases[] = {
        {"a pasted path of a FIFO", [&] { paste(fifoPath); }, notAFile.arg("waiting.png")},
        {"a pasted file address of a FIFO", [&] { paste(QUrl::fromLocalFile(fifoPath).toString()); }, notAFile.arg("waiting.png")},
        {"a dropped FIFO", [&] { drop(fifoPath); }, notAFile.arg("waiting.png")},
        {"a pasted file over the cap", [&] { paste(huge); }, tooLarge.arg("huge.png")},
        {"a pasted address announcing more than the cap", [&] { paste(announcing.address("huge.png")); },
         tooLarge.arg(announcing.address("huge.png"))},
        {"a pasted device without end", [&] { paste(QStringLiteral("/dev/zero")); }, notAFile.arg("zero")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        t.view.setContents(good, kNSUIDropViewContentsPath);
        ASSERT_TRUE(WaitForPicture(t.view));
        notices.said.clear();
        QElapsedTimer timer;
        timer.start();
        c.act();
        EXPECT_LT(timer.elapsed(), 2000) << "the main thread went on at once";
        ASSERT_TRUE(WaitForPicture(t.view, 60));
        EXPECT_EQ(notices.said, QStringList{c.notice});
        EXPECT_EQ(t.view.contents().toString(), good);
        EXPECT_EQ(ShownColour(t.view), QColor(10, 200, 10));
    }

    // The contents: a file address of the FIFO shows nothing, and the view's end does not wait.
    for (const QString &contents : {QUrl::fromLocalFile(fifoPath).toString(), QUrl::fromLocalFile(huge).toString()}) {
        SCOPED_TRACE(contents.toStdString());
        auto view = std::make_unique<NSUIImageViewParam>();
        view->setContents(contents, kNSUIDropViewContentsURL);
        QThread::msleep(100);  // the read has begun
        QElapsedTimer timer;
        timer.start();
        view.reset();
        EXPECT_LT(timer.elapsed(), 2000) << "the view's end waited on the read";
    }
    EXPECT_EQ(fifo.released, 0) << "a reader waited on the FIFO";
}

// A fetch under way, for the contents or for a pasted address, ends with the view, and so does
// one that a newer fetch replaced: once the view is gone nothing of them runs any more (its network access and event loop, which must not
// outlive the application quitting after the view).
TEST(NSUIImageViewParam, AFetchUnderWayEndsWithItsView) {
    riradi_test::Application();
    LoopbackServer silent([](QTcpSocket *, const QByteArray &) {});
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString address = silent.address("never.png");
    const struct {
        const char *name;
        std::function<void(NSUIImageViewParam &)> start;
    } cases[] = {
        {"the contents", [&](NSUIImageViewParam &view) { view.setContents(address, kNSUIDropViewContentsURL); }},
        {"a pasted address", [&](NSUIImageViewParam &view) {
             QGuiApplication::clipboard()->setText(address);
             view.pastePicture();
         }},
    };
    // A fetch a newer one replaced ends with the view too: the view's end waits for it as for the
    // one it holds (each is given up at once, so neither is waited on for long).
    for (int round = 0; round < 20; ++round) {
        auto view = std::make_unique<NSUIImageViewParam>();
        view->setContents(address, kNSUIDropViewContentsURL);
        QGuiApplication::clipboard()->setText(silent.address("also-never.png"));
        view->pastePicture();
        view->setContents(silent.address("replacing.png"), kNSUIDropViewContentsURL);
        view.reset();
        ASSERT_EQ(NSUIImageViewParam::runningURLLoads(), 0) << "round " << round << ": a replaced fetch ran on past its view";
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_unique<NSUIImageViewParam>();
        const int before = silent.requests;
        c.start(*view);
        // The fetch has begun once the server has its request.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (silent.requests == before && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_GT(silent.requests, before);
        ASSERT_EQ(NSUIImageViewParam::runningURLLoads(), 1);
        view.reset();
        EXPECT_EQ(NSUIImageViewParam::runningURLLoads(), 0);
    }
}
