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
#include <QLocale>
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
// the main thread. A file address is read as a picture file is (NSImage::readPictureFile: a
// regular file only, within the size cap), which never waits on anything but the disk; nothing
// waits for such a read, and one given up is not decoded. A web address is fetched through Qt
// Network: giving it up wakes the fetch's event loop at once (a quit queued to the loop, in the
// fetch's thread), which then aborts the transfer; one given up before it began does nothing.
// wait() returns once no part of a web fetch runs any more (its network access and event loop
// gone): the view's end gives up every fetch it started and waits, so that none outlives the
// view, nor the application that quits after it.
class NSUIImageViewParam::URLFetch {
public:
    // Why no picture came, when the answer itself says so.
    enum class Refusal { kNone, kNotAFile, kTooLarge };

    // A web fetch is counted among the running fetches from here until it ends.
    URLFetch(const URLLimits &limits, QUrl url) : mLimits(limits), mURL(std::move(url)), mWeb(!mURL.isLocalFile()) {
        if (mWeb) {
            mState = State::kWaiting;
            ++sRunningURLLoads;
        }
    }

    // The picture at the address, or null: none read (why in `refusal`), or the fetch given up.
    // Background queue; once only.
    std::shared_ptr<NSImage> run(Refusal &refusal) {
        refusal = Refusal::kNone;
        if (!mWeb) {
            QByteArray bytes;
            const NSImage::FileRead read = NSImage::readPictureFile(mURL.toLocalFile(), mLimits.maximumBytes, bytes);
            if (read == NSImage::FileRead::kNotAFile) refusal = Refusal::kNotAFile;
            if (read == NSImage::FileRead::kTooLarge) refusal = Refusal::kTooLarge;
            return read == NSImage::FileRead::kRead && !cancelled() ? NSImage::imageWithData(bytes) : nullptr;
        }
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mState != State::kWaiting) return nullptr;  // given up before it began
            mState = State::kRunning;
        }
        std::shared_ptr<NSImage> picture;
        const QByteArray bytes = fetch(refusal);
        if (!cancelled()) picture = NSImage::imageWithData(bytes);
        end();
        return picture;
    }

    void cancel() {
        bool neverBegun = false;
        {
            std::lock_guard<std::mutex> guard(mLock);
            mCancelled = true;
            if (mLoop != nullptr) QMetaObject::invokeMethod(mLoop, &QEventLoop::quit, Qt::QueuedConnection);
            // Ended here, under the lock: run() then finds it given up, and it is counted out once
            // (ended after the lock, run() could begin it meanwhile and count it out too).
            neverBegun = mState == State::kWaiting;
            if (neverBegun) mState = State::kEnded;
        }
        if (neverBegun) {
            --sRunningURLLoads;
            mEnded.notify_all();
        }
    }

    void wait() {
        std::unique_lock<std::mutex> guard(mLock);
        mEnded.wait(guard, [this] { return mState != State::kRunning; });
    }

    // Nothing of it is left to wait for (a file's read never is).
    bool ended() const {
        std::lock_guard<std::mutex> guard(mLock);
        return mState == State::kEnded;
    }

private:
    enum class State { kWaiting, kRunning, kEnded };

    void end() {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mState = State::kEnded;
        }
        --sRunningURLLoads;
        mEnded.notify_all();
    }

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

    // The bytes at the web address, or empty: fetched (the cache allowed) within the limits, or
    // given up.
    QByteArray fetch(Refusal &refusal) {
        const QString scheme = mURL.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};

        QNetworkAccessManager manager;
        QNetworkRequest request(mURL);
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
        const auto tooLarge = [&] {
            refusal = Refusal::kTooLarge;
            fail();
        };
        QObject::connect(&deadline, &QTimer::timeout, &loop, fail);
        // A body announced larger than the cap is not waited for.
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > mLimits.maximumBytes) tooLarge();
        });
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
            if (failed) return;
            body += reply->readAll();
            if (body.size() > mLimits.maximumBytes) tooLarge();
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
        if (!failed && body.size() > mLimits.maximumBytes) refusal = Refusal::kTooLarge;
        if (failed || body.size() > mLimits.maximumBytes || reply->error() != QNetworkReply::NoError ||
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
            return {};
        return body;
    }

    const URLLimits mLimits;
    const QUrl mURL;
    const bool mWeb;
    mutable std::mutex mLock;
    std::condition_variable mEnded;
    State mState = State::kEnded;
    bool mCancelled = false;
    QEventLoop *mLoop = nullptr;
};

NSUIImageViewParam::NSUIImageViewParam(QWidget *parent) : NSImageView(parent) {
    setAcceptDrops(true);
    // A click gives it the keyboard, for Ctrl+V, Space and Return; so does Tab.
    setFocusPolicy(Qt::StrongFocus);
}

NSUIImageViewParam::~NSUIImageViewParam() {
    cancelURLLoad();
    cancelPastedURLCheck();
    for (const std::shared_ptr<URLFetch> &fetch : mFetches) fetch->cancel();
    for (const std::shared_ptr<URLFetch> &fetch : mFetches) fetch->wait();
}

std::shared_ptr<NSUIImageViewParam::URLFetch> NSUIImageViewParam::startFetch(const QUrl &url) {
    std::erase_if(mFetches, [](const std::shared_ptr<URLFetch> &fetch) { return fetch->ended(); });
    mFetches.push_back(std::make_shared<URLFetch>(Limits(), url));
    return mFetches.back();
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
    // New contents win over a pasted picture still being checked (unless they are its own).
    if (mCheckedContents.isEmpty()) cancelPastedURLCheck();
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
    case kNSUIDropViewContentsPath:
        // Read by the paste, drop or choice that sets it; else read here, as a picture file is.
        picture = mCheckedPicture && text == mCheckedContents ? std::move(mCheckedPicture)
                                                              : NSImage::imageWithContentsOfFile(text);
        break;
    case kNSUIDropViewContentsURL:
        if (mCheckedPicture && text == mCheckedContents) {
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
    mLoadFetch = startFetch(url);
    QPointer<NSUIImageViewParam> view(this);
    const quint64 generation = mLoadGeneration;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [view = std::move(view), generation, fetch = mLoadFetch]() mutable {
                       URLFetch::Refusal refusal;
                       std::shared_ptr<NSImage> picture = fetch->run(refusal);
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
    checkPicture(QUrl::fromLocalFile(path), QFileInfo(path).fileName(), kNSUIDropViewContentsPath, path);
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
    checkPicture(url, shown, kNSUIDropViewContentsURL, url.toString(QUrl::FullyEncoded));
    return true;
}

void NSUIImageViewParam::checkPicture(const QUrl &url, const QString &shown, int type, const QString &contents) {
    // The picture is read (a file) or fetched (a web address) and decoded off the main thread
    // before anything changes: the view keeps its picture and its parameter until the file or
    // the address proves to hold one. Newer contents (setContents, setImage), a newer paste or
    // the view's end drop the answer.
    cancelPastedURLCheck();
    mPasteFetch = startFetch(url);
    QPointer<NSUIImageViewParam> view(this);
    const quint64 paste = mPasteGeneration;
    const qint64 cap = Limits().maximumBytes;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [view = std::move(view), shown, type, contents, paste, cap, fetch = mPasteFetch]() mutable {
                       URLFetch::Refusal refusal;
                       std::shared_ptr<NSImage> picture = fetch->run(refusal);
                       dispatch_async(dispatch_get_main_queue(), [view = std::move(view), shown, type, contents, paste,
                                                                  cap, refusal, picture = std::move(picture)]() mutable {
                           if (view.isNull() || view->mPasteGeneration != paste) return;
                           view->mPasteFetch.reset();
                           if (picture == nullptr) {
                               const bool file = type == kNSUIDropViewContentsPath;
                               NSPostUserNotice(
                                   (refusal == URLFetch::Refusal::kTooLarge
                                        ? tr("Cannot use “%1”: it is larger than %2, the most Lumora reads of a picture.")
                                              .arg(shown, QLocale::c().formattedDataSize(cap, 0))
                                    : refusal == URLFetch::Refusal::kNotAFile
                                        ? tr("Cannot use “%1”: it is not a regular file.").arg(shown)
                                    : file ? tr("Cannot use “%1”: it is not a picture Lumora can read.").arg(shown)
                                           : tr("Cannot use “%1”: no picture Lumora can read could be fetched from it.")
                                                 .arg(shown)));
                               return;
                           }
                           view->mCheckedContents = contents;
                           view->mCheckedPicture = std::move(picture);
                           if (type == kNSUIDropViewContentsPath)
                               category_NSUIDropViewParam::setPathParamValue(view.data(), contents);
                           else
                               category_NSUIDropViewParam::setURLParamValue(view.data(), contents);
                           view->mCheckedContents.clear();
                           view->mCheckedPicture.reset();
                       });
                   });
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
    // A dropped file is taken once its picture is read, as a pasted one: one that holds no
    // picture is refused, and said, and the well keeps its picture.
    const QMimeData *data = event->mimeData();
    if (event->source() != this && data != nullptr && data->hasUrls() && !data->urls().isEmpty() &&
        data->urls().first().isLocalFile() && !data->urls().first().toLocalFile().isEmpty()) {
        takePicturePath(data->urls().first().toLocalFile());
        event->acceptProposedAction();
        return;
    }
    if (event->source() != this && category_NSUIDropViewParam::takeDroppedData(this, event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    NSImageView::dropEvent(event);
}
