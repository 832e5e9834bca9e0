#include "NSUIImageViewParam.h"

#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSUserNotice.h>
#include <dispatch/dispatch.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

NS_REGISTER_CLASS(NSUIImageViewParam);

namespace {

std::atomic<int> sRunningURLLoads{0};

NSUIImageViewParam::PictureChooser &Chooser() {  // main thread
    static NSUIImageViewParam::PictureChooser chooser = &NSUIImageViewParam::defaultPictureChooser;
    return chooser;
}

NSUIImageViewParam::URLLimits &Limits() {  // main thread
    static NSUIImageViewParam::URLLimits limits;
    return limits;
}

}  // namespace

// One fetch of an address's picture, run on a background queue, which the view gives up from
// the main thread. Giving up wakes the fetch's event loop at once (a quit queued to the loop,
// in the fetch's thread), which then aborts the transfer; a fetch given up before it began does
// nothing. wait() returns once no part of the fetch runs any more (its network access and event
// loop gone): the view's end gives up and waits, so that no fetch outlives the view, nor the
// application that quits after it.
class NSUIImageViewParam::URLFetch {
public:
    // Counted among the running fetches from here until its run ends.
    explicit URLFetch(const URLLimits &limits) : mLimits(limits) { ++sRunningURLLoads; }

    // The picture at the address, or null: none read, or the fetch given up. Background queue;
    // once only.
    std::shared_ptr<NSImage> run(const QUrl &url) {
        bool begun = false;
        {
            std::lock_guard<std::mutex> guard(mLock);
            begun = mRunning = !mCancelled;
        }
        std::shared_ptr<NSImage> picture;
        if (begun) {
            const QByteArray bytes = fetch(url);
            if (!cancelled()) picture = NSImage::imageWithData(bytes);
        }
        --sRunningURLLoads;
        {
            std::lock_guard<std::mutex> guard(mLock);
            mRunning = false;
        }
        mEnded.notify_all();
        return picture;
    }

    void cancel() {
        std::lock_guard<std::mutex> guard(mLock);
        mCancelled = true;
        if (mLoop != nullptr) QMetaObject::invokeMethod(mLoop, &QEventLoop::quit, Qt::QueuedConnection);
    }

    void wait() {
        std::unique_lock<std::mutex> guard(mLock);
        mEnded.wait(guard, [this] { return !mRunning; });
    }

private:
    bool cancelled() const {
        std::lock_guard<std::mutex> guard(mLock);
        return mCancelled;
    }

    // The loop that cancel() wakes; false when the fetch was given up already.
    bool attach(QEventLoop *loop) {
        std::lock_guard<std::mutex> guard(mLock);
        mLoop = mCancelled ? nullptr : loop;
        return mLoop != nullptr;
    }

    // The bytes at the URL, or empty: a local file read, an http(s) address fetched (the cache
    // allowed) within the limits, or given up.
    QByteArray fetch(const QUrl &url) {
        if (url.isLocalFile()) {
            QFile file(url.toLocalFile());
            if (!file.open(QIODevice::ReadOnly) || file.size() > mLimits.maximumBytes) return {};
            return file.readAll();
        }
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};

        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(mLimits.maximumRedirects);
        QEventLoop loop;
        if (!attach(&loop)) return {};
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);  // a coarse timer may end it up to 5 % early
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QByteArray body;
        bool failed = false;
        const auto fail = [&] {
            failed = true;
            if (!reply->isFinished()) reply->abort();
        };
        QObject::connect(&deadline, &QTimer::timeout, &loop, fail);
        // A body announced larger than the cap is not waited for.
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > mLimits.maximumBytes) fail();
        });
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
            if (failed) return;
            body += reply->readAll();
            if (body.size() > mLimits.maximumBytes) fail();
        });
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        deadline.start(mLimits.timeoutMilliseconds);
        if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        bool givenUp = false;
        {
            std::lock_guard<std::mutex> guard(mLock);
            mLoop = nullptr;
            givenUp = mCancelled;
        }
        if (givenUp) fail();
        deadline.stop();
        if (!failed) body += reply->readAll();
        if (failed || body.size() > mLimits.maximumBytes || reply->error() != QNetworkReply::NoError ||
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
            return {};
        return body;
    }

    const URLLimits mLimits;
    mutable std::mutex mLock;
    std::condition_variable mEnded;
    bool mCancelled = false, mRunning = false;
    QEventLoop *mLoop = nullptr;
};


NSUIImageViewParam::NSUIImageViewParam(QWidget *parent) : NSImageView(parent) {
    setAcceptDrops(true);
    // A click gives it the keyboard, for Ctrl+V, Space and Return; so does Tab.
    setFocusPolicy(Qt::StrongFocus);
}

NSUIImageViewParam::~NSUIImageViewParam() {
    const std::shared_ptr<URLFetch> load = mLoadFetch, paste = mPasteFetch;
    cancelURLLoad();
    cancelPastedURLCheck();
    if (load) load->wait();
    if (paste) paste->wait();
}

int NSUIImageViewParam::runningURLLoads() { return sRunningURLLoads; }

void NSUIImageViewParam::setURLLimits(const URLLimits &limits) { Limits() = limits; }
NSUIImageViewParam::URLLimits NSUIImageViewParam::urlLimits() { return Limits(); }

void NSUIImageViewParam::cancelURLLoad() {
    if (mLoadFetch) mLoadFetch->cancel();
    mLoadFetch.reset();
    ++mLoadGeneration;
    mLoadingURL = false;
}

void NSUIImageViewParam::cancelPastedURLCheck() {
    if (mPasteFetch) mPasteFetch->cancel();
    mPasteFetch.reset();
    ++mPasteGeneration;
}

void NSUIImageViewParam::awakeFromNib() { setAcceptDrops(true); }

void NSUIImageViewParam::setPresets(QObject *presets) {
    if (mPresetsConnection) QObject::disconnect(mPresetsConnection);
    mPresets = qobject_cast<QComboBox *>(presets);
    if (mPresets)
        mPresetsConnection = connect(mPresets.data(), &QComboBox::activated, this,
                                     [this](int index) { presetActivated(index); });
}

namespace {

QVariant NilWhenNull(const QString &value) { return value.isNull() ? QVariant() : QVariant(value); }

}  // namespace

QVariant NSUIImageViewParam::nameParamValue() const {
    return NilWhenNull(category_NSUIDropViewParam::nameParamValue(const_cast<NSUIImageViewParam *>(this)));
}

void NSUIImageViewParam::setNameParamValue(const QString &name) { category_NSUIDropViewParam::setNameParamValue(this, name); }

QVariant NSUIImageViewParam::pathParamValue() const {
    return NilWhenNull(category_NSUIDropViewParam::pathParamValue(const_cast<NSUIImageViewParam *>(this)));
}

void NSUIImageViewParam::setPathParamValue(const QString &path) { category_NSUIDropViewParam::setPathParamValue(this, path); }

QVariant NSUIImageViewParam::URLParamValue() const {
    return NilWhenNull(category_NSUIDropViewParam::URLParamValue(const_cast<NSUIImageViewParam *>(this)));
}

void NSUIImageViewParam::setURLParamValue(const QString &urlString) {
    category_NSUIDropViewParam::setURLParamValue(this, urlString);
}

QVariant NSUIImageViewParam::contents() const {
    std::lock_guard<std::mutex> guard(mContentsLock);
    return mHasContents ? QVariant(mContents) : QVariant();
}

void NSUIImageViewParam::setContentsValue(const QVariant &contents) {
    std::lock_guard<std::mutex> guard(mContentsLock);
    mHasContents = contents.isValid() && !contents.isNull();
    mContents = mHasContents ? contents.toString() : QString();
}

int NSUIImageViewParam::contentsType() const {
    std::lock_guard<std::mutex> guard(mContentsLock);
    return mContentsType;
}

void NSUIImageViewParam::setContentsType(int type) {
    std::lock_guard<std::mutex> guard(mContentsLock);
    mContentsType = type;
}

void NSUIImageViewParam::setContents(const QVariant &contents, int type) {
    // New contents win over a pasted address still being checked (unless they are its own).
    if (mCheckedURL.isEmpty()) cancelPastedURLCheck();
    setContentsValue(contents);
    setContentsType(type);
    const QString text = contents.isValid() && !contents.isNull() ? contents.toString() : QString();
    loadPicture(text, type);
    selectPreset(text, type);
}

void NSUIImageViewParam::clearContents() {
    setContentsValue(QVariant());
    setContentsType(kNSUIDropViewContentsEmpty);
    cancelURLLoad();
    NSImageView::setImage(nullptr);
}

void NSUIImageViewParam::setImage(std::shared_ptr<NSImage> image) {
    cancelPastedURLCheck();
    clearContents();
    if (image) NSImageView::setImage(std::move(image));
}

void NSUIImageViewParam::loadPicture(const QString &text, int type) {
    cancelURLLoad();
    std::shared_ptr<NSImage> picture;
    switch (type) {
    case kNSUIDropViewContentsName: picture = NSImage::imageNamed(text); break;
    case kNSUIDropViewContentsPath: picture = NSImage::imageWithContentsOfFile(text); break;
    case kNSUIDropViewContentsURL:
        if (mCheckedPicture && text == mCheckedURL) {
            picture = std::move(mCheckedPicture);  // fetched and read by the paste that sets it
            break;
        }
        NSImageView::setImage(nullptr);
        loadURLPicture(text);
        return;
    default: picture = std::make_shared<NSImage>(); break;
    }
    NSImageView::setImage(std::move(picture));
}

void NSUIImageViewParam::loadURLPicture(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative()) return;
    mLoadingURL = true;
    mLoadFetch = std::make_shared<URLFetch>(Limits());
    QPointer<NSUIImageViewParam> view(this);
    const quint64 generation = mLoadGeneration;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [view = std::move(view), url, generation, fetch = mLoadFetch]() mutable {
                       std::shared_ptr<NSImage> picture = fetch->run(url);
                       dispatch_async(dispatch_get_main_queue(),
                                      [view = std::move(view), picture = std::move(picture), generation]() mutable {
                                          if (view.isNull() || view->mLoadGeneration != generation) return;
                                          view->mLoadingURL = false;
                                          view->NSImageView::setImage(std::move(picture));
                                      });
                   });
}

bool NSUIImageViewParam::isLoadingURL() const { return mLoadingURL || mPasteFetch != nullptr; }

void NSUIImageViewParam::selectPreset(const QString &text, int type) {
    if (mPresets.isNull() || mPresets->count() == 0) return;
    if (type == kNSUIDropViewContentsName) {
        const int index = mPresets->findText(text, Qt::MatchExactly);
        if (index >= 0) mPresets->setCurrentIndex(index);  // no action: only activation sends one
    } else {
        mPresets->setCurrentIndex(0);
    }
}

void NSUIImageViewParam::presetActivated(int index) {
    if (mPresets.isNull() || index < 1 || index >= mPresets->count()) return;
    category_NSUIDropViewParam::setNameParamValue(this, mPresets->itemText(index));
}

void NSUIImageViewParam::setImageNamedBySenderTitle(QAction *item) {
    if (item == nullptr) return;
    category_NSUIDropViewParam::setNameParamValue(this, item->text());
}

QComboBox *NSUIImageViewParam::removeAllCurrentPresetMenuItems() {
    if (mPresets.isNull()) return nullptr;
    while (mPresets->count() > 1) mPresets->removeItem(mPresets->count() - 1);
    return mPresets.data();
}

void NSUIImageViewParam::setPresetsMenuResourceFileNames(const QStringList &names) {
    try {
        QComboBox *presets = removeAllCurrentPresetMenuItems();
        if (presets == nullptr) return;
        for (const QString &name : names) presets->addItem(name);
    } catch (const NSException &) {
        // a preset that cannot be added is left out
    }
}

// ---- Choosing and pasting ---------------------------------------------------------------------

void NSUIImageViewParam::setPictureChooser(PictureChooser chooser) {
    Chooser() = chooser ? std::move(chooser) : PictureChooser(&NSUIImageViewParam::defaultPictureChooser);
}

QString NSUIImageViewParam::defaultPictureChooser(QWidget *view) {
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    patterns << QStringLiteral("*.pdf");
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QFileDialog::getOpenFileName(view != nullptr ? view->window() : nullptr, tr("Choose a Picture"), folder,
                                        tr("Pictures (%1)").arg(patterns.join(QLatin1Char(' '))));
}

bool NSUIImageViewParam::takePicturePath(const QString &path) {
    if (NSImage::imageWithContentsOfFile(path) == nullptr) {
        NSPostUserNotice(tr("Cannot use “%1”: it is not a picture Lumora can read.").arg(QFileInfo(path).fileName()));
        return false;
    }
    category_NSUIDropViewParam::setPathParamValue(this, path);
    return true;
}

void NSUIImageViewParam::choosePicture() {
    // A copy: the chooser may run an event loop in which another one is set.
    const PictureChooser chooser = Chooser();
    const QPointer<NSUIImageViewParam> view(this);
    const QString path = chooser(this);
    if (view.isNull() || path.isEmpty()) return;
    takePicturePath(path);
}

bool NSUIImageViewParam::takePictureURL(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    const QString shown = url.toDisplayString();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        NSPostUserNotice(tr("Cannot use “%1”: Lumora takes pictures from files and web addresses only.").arg(shown));
        return false;
    }
    // The picture is fetched and read before anything changes: the view keeps its picture and
    // its parameter until the address proves to hold one. Newer contents (setContents, setImage),
    // a newer paste or the view's end drop the answer.
    cancelPastedURLCheck();
    mPasteFetch = std::make_shared<URLFetch>(Limits());
    QPointer<NSUIImageViewParam> view(this);
    const quint64 paste = mPasteGeneration;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [view = std::move(view), url, shown, paste, fetch = mPasteFetch]() mutable {
                       std::shared_ptr<NSImage> picture = fetch->run(url);
                       dispatch_async(dispatch_get_main_queue(), [view = std::move(view), url, shown, paste,
                                                                  picture = std::move(picture)]() mutable {
                           if (view.isNull() || view->mPasteGeneration != paste) return;
                           view->mPasteFetch.reset();
                           if (picture == nullptr) {
                               NSPostUserNotice(tr("Cannot use “%1”: no picture Lumora can read could be fetched from it.")
                                                    .arg(shown));
                               return;
                           }
                           view->mCheckedURL = url.toString(QUrl::FullyEncoded);
                           view->mCheckedPicture = std::move(picture);
                           category_NSUIDropViewParam::setURLParamValue(view.data(), view->mCheckedURL);
                           view->mCheckedURL.clear();
                           view->mCheckedPicture.reset();
                       });
                   });
    return true;
}

bool NSUIImageViewParam::pastePicture() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (data != nullptr && data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile())
        return takePicturePath(data->urls().first().toLocalFile());
    if (data != nullptr && data->hasImage()) {
        const QImage pixels = qvariant_cast<QImage>(data->imageData());
        if (std::shared_ptr<NSImage> picture = pixels.isNull() ? nullptr : NSImage::imageWithQImage(pixels)) {
            setImage(std::move(picture));
            category_NSUIDropViewParam::controlContentsChanged(this);
            return true;
        }
    }
    // A file or an address copied, or text naming one: taken only when a picture is there, as
    // a file chosen or dropped is.
    if (data != nullptr && !data->hasUrls() && data->hasText()) {
        const QString text = data->text().trimmed();
        if (QDir::isAbsolutePath(text)) return takePicturePath(text);
    }
    const QUrl url = category_NSUIDropViewParam::droppedURL(data);
    if (url.isLocalFile()) return takePicturePath(url.toLocalFile());
    if (!url.isEmpty()) return takePictureURL(url);
    NSPostUserNotice(tr("Nothing was pasted: the clipboard holds no picture."));
    return false;
}

bool NSUIImageViewParam::event(QEvent *event) {
    // Ctrl+V pastes here while the view has the focus, whatever a menu binds it to.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
        event->accept();
        return true;
    }
    return NSImageView::event(event);
}

void NSUIImageViewParam::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        pastePicture();
        return;
    }
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        choosePicture();
        return;
    }
    NSImageView::keyPressEvent(event);
}

void NSUIImageViewParam::mousePressEvent(QMouseEvent *event) {
    mPressed = event->button() == Qt::LeftButton;
    if (mPressed) {
        event->accept();
        return;
    }
    NSImageView::mousePressEvent(event);
}

void NSUIImageViewParam::mouseReleaseEvent(QMouseEvent *event) {
    // A click: the release of a left press, over the view.
    const bool click = mPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    mPressed = false;
    if (click) {
        event->accept();
        choosePicture();
        return;
    }
    NSImageView::mouseReleaseEvent(event);
}

// ---- Drops ---------------------------------------------------------------------------------------

void NSUIImageViewParam::dragEnterEvent(QDragEnterEvent *event) {
    if (event->source() != this && category_NSUIDropViewParam::canTakeDroppedData(event->mimeData()))
        event->acceptProposedAction();
    else
        NSImageView::dragEnterEvent(event);
}

void NSUIImageViewParam::dragMoveEvent(QDragMoveEvent *event) {
    if (event->source() != this && category_NSUIDropViewParam::canTakeDroppedData(event->mimeData()))
        event->acceptProposedAction();
    else
        NSImageView::dragMoveEvent(event);
}

void NSUIImageViewParam::dropEvent(QDropEvent *event) {
    // A dropped file that holds no picture is refused, and said: the well keeps its picture.
    const QMimeData *data = event->mimeData();
    if (event->source() != this && data != nullptr && data->hasUrls() && !data->urls().isEmpty() &&
        data->urls().first().isLocalFile()) {
        const QString path = data->urls().first().toLocalFile();
        if (!path.isEmpty() && NSImage::imageWithContentsOfFile(path) == nullptr) {
            NSPostUserNotice(tr("Cannot use “%1”: it is not a picture Lumora can read.").arg(QFileInfo(path).fileName()));
            event->acceptProposedAction();
            return;
        }
    }
    if (event->source() != this && category_NSUIDropViewParam::takeDroppedData(this, event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    NSImageView::dropEvent(event);
}
