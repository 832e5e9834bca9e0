/*
 * Names composition files in a per-user cache folder after their URLs, writes downloaded bytes
 * there with a temporary file and a rename, and runs each download on its own thread. start checks
 * the URL and folder and creates a QThread and a DownloadWorker. The worker's run issues the GET
 * and collects bytes up to the size cap. finish stores them with storeCompositionForURL and calls
 * the deliver callback. That callback queues to the download object, whose deliver stops the
 * thread and emits finished once. The test folder override is the only static state and is read
 * and written under sFolderMutex. A download can be started once, and cancel acts only while it
 * runs.
 */
#include "LumoraCompositionCache.h"

#include <Carbon/Folders.h>

#include <QCryptographicHash>
#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace LumoraCompositionCache {

namespace {

constexpr int kMaximumBaseLength = 64;
constexpr int kHashLength = 16;

QMutex sFolderMutex;
QString sTestFolder;

// ASCII letters, digits, '-', '_' and '.' only, so a name never holds a path separator or a space.
bool IsAllowed(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
           u == '.';
}

}  // namespace

QString cacheFileNameForURL(const QUrl &url) {
    if (!url.isValid() || url.isEmpty()) return QString();
    const QByteArray whole = url.toEncoded(QUrl::FullyEncoded);
    // The first 16 hex characters of the SHA-256 of the fully encoded URL, so two URLs that share
    // their last component still get different names.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex().left(kHashLength));
    // The last path component, decoded, cut down to the allowed characters.
    const QString path = url.path(QUrl::FullyDecoded);
    // lastIndexOf gives -1 when there is no slash, so mid(0) takes the whole path; a trailing
    // slash gives an empty last component.
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QString base;
    for (QChar c : last)
        if (IsAllowed(c)) base.append(c);
    // Example: for ".../My Comp.QTZ" the space is dropped to give "MyComp.QTZ", and the
    // case-insensitive chop leaves "MyComp". The name becomes hash + "-MyComp.qtz".
    if (base.endsWith(QLatin1String(".qtz"), Qt::CaseInsensitive)) base.chop(4);
    while (base.startsWith(QLatin1Char('.'))) base.remove(0, 1);
    base.truncate(kMaximumBaseLength);
    while (base.endsWith(QLatin1Char('.'))) base.chop(1);
    return base.isEmpty() ? hash + QLatin1String(".qtz") : hash + QLatin1Char('-') + base + QLatin1String(".qtz");
}

bool isSafeCacheFileName(const QString &name) {
    // At least "x.qtz" (5 characters) and at most 16 + 1 + 64 + 4 = 85 characters, the longest
    // name cacheFileNameForURL produces.
    if (name.size() < 5 || name.size() > kHashLength + 1 + kMaximumBaseLength + 4) return false;
    if (!name.endsWith(QLatin1String(".qtz")) || name.startsWith(QLatin1Char('.'))) return false;
    for (QChar c : name)
        if (!IsAllowed(c)) return false;
    return true;
}

QString cacheFolderPath() {
    {
        QMutexLocker locked(&sFolderMutex);
        // The test folder takes precedence; it is created when missing, and the result is empty
        // when it cannot be created.
        if (!sTestFolder.isEmpty()) return QDir(sTestFolder).mkpath(QStringLiteral(".")) ? sTestFolder : QString();
    }
    std::string library;
    if (lumora::carbon::FolderPath(kUserDomain, kDomainLibraryFolderType, library) != noErr || library.empty())
        return QString();
    const QString folder = QDir(QString::fromStdString(library)).filePath(QStringLiteral("LumoraQache"));
    if (!QDir().mkpath(folder)) return QString();
    // Set on every call to owner-only access (0700), whether or not the folder was just created.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(folder).isDir() ? folder : QString();
}

void setCacheFolderPathForTesting(const QString &folder) {
    QMutexLocker locked(&sFolderMutex);
    sTestFolder = folder;
}

QString cachedPathForURL(const QUrl &url) {
    const QString name = cacheFileNameForURL(url);
    if (name.isEmpty()) return QString();
    const QString folder = cacheFolderPath();
    if (folder.isEmpty()) return QString();
    const QFileInfo info(QDir(folder).filePath(name));
    // A symbolic link at the name is reported as not cached, and so is a missing file.
    return info.isFile() && !info.isSymLink() ? info.filePath() : QString();
}

QString storeCompositionForURL(const QString &folder, const QUrl &url, const QByteArray &bytes, QString *error) {
    auto fail = [error](const QString &reason) {
        if (error != nullptr) *error = reason;
        return QString();
    };
    const QString name = cacheFileNameForURL(url);
    // Also covers a URL that yields no name.
    if (!isSafeCacheFileName(name)) return fail(QStringLiteral("no cache name for the URL"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return fail(QStringLiteral("no cache folder"));
    if (bytes.size() > kMaximumCompositionBytes) return fail(QStringLiteral("the composition is too large"));
    const QString path = QDir(folder).filePath(name);
    // A temporary file in the folder, renamed over the name: rename replaces a link at the name
    // instead of writing through it (QSaveFile would follow it).
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".download-XXXXXX")));
    if (!file.open()) return fail(file.errorString());
    // fsync runs before the rename so the bytes are on disk before the cache name points at them.
    // On any failure the temporary file is still auto-removed.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return fail(QStringLiteral("cannot write the cache file"));
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The file now sits at path, so auto-remove is turned off and destruction does not try to
    // delete the old temporary name.
    file.setAutoRemove(false);
    return path;
}

}  // namespace LumoraCompositionCache

// ---- The download --------------------------------------------------------------------------------

namespace {

// Lives on the download's thread: the network manager, the reply and the bytes.
class DownloadWorker : public QObject {
public:
    using Deliver = std::function<void(const QString &, const QString &)>;
    using Progress = std::function<void(qint64, qint64)>;

    DownloadWorker(QUrl url, QString folder, int timeout, qint64 maximum, Deliver deliver, Progress progress)
        : mUrl(std::move(url)), mFolder(std::move(folder)), mTimeout(timeout), mMaximum(maximum),
          mDeliver(std::move(deliver)), mProgress(std::move(progress)) {}

    void run() {
        // Created inside run, on the worker's thread, with the worker as parent, so the manager
        // and its replies belong to that thread.
        mManager = new QNetworkAccessManager(this);
        QNetworkRequest request(mUrl);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        // Redirects are followed, but not from HTTPS to HTTP.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(mTimeout);
        mReply = mManager->get(request);
        QObject::connect(mReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            // An unknown total arrives as -1 and never trips the cap on its own.
            if (total > mMaximum || received > mMaximum) abortWith(QStringLiteral("the composition is too large"));
            else if (mProgress) mProgress(received, total);
        });
        QObject::connect(mReply, &QNetworkReply::readyRead, this, [this] {
            if (mReply == nullptr) return;
            const qint64 room = mMaximum - mBytes.size();
            // Reads one byte beyond the room so an overflow shows without reading more. Example:
            // cap 10, 8 held, room 2, read up to 3; 3 arrive, 11 > 10, abort.
            mBytes.append(mReply->read(room + 1));
            if (mBytes.size() > mMaximum) abortWith(QStringLiteral("the composition is too large"));
        });
        QObject::connect(mReply, &QNetworkReply::finished, this, [this] { finish(); });
    }

    void abortWith(const QString &reason) {
        // Ignored before run and after finish.
        if (mReply == nullptr || mDone) return;
        mAbortReason = reason;
        mReply->abort();  // finished follows
    }

private:
    void finish() {
        if (mDone || mReply == nullptr) return;
        mDone = true;
        // An abort reason takes precedence over the network error that the abort itself produces.
        QString error = mAbortReason;
        if (error.isEmpty() && mReply->error() != QNetworkReply::NoError) error = mReply->errorString();
        // Without an HTTP status this reads 0, which fails the 2xx check.
        const int status = mReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (error.isEmpty() && (status < 200 || status > 299))
            error = QStringLiteral("the server answered %1").arg(status);
        if (error.isEmpty()) {
            // Picks up the bytes still unread when the reply finishes, under the same
            // one-extra-byte cap.
            mBytes.append(mReply->read(mMaximum - mBytes.size() + 1));
            if (mBytes.size() > mMaximum) error = QStringLiteral("the composition is too large");
        }
        QString path;
        if (error.isEmpty()) path = LumoraCompositionCache::storeCompositionForURL(mFolder, mUrl, mBytes, &error);
        mReply->deleteLater();
        // With mReply null, later readyRead or abort calls return at once.
        mReply = nullptr;
        mBytes.clear();
        // Called once at most, because mDone is set on entry.
        mDeliver(path, error);
    }

    QUrl mUrl;
    QString mFolder;
    int mTimeout;
    qint64 mMaximum;
    Deliver mDeliver;
    Progress mProgress;
    QNetworkAccessManager *mManager = nullptr;
    QNetworkReply *mReply = nullptr;
    QByteArray mBytes;
    QString mAbortReason;
    bool mDone = false;
};

}  // namespace

LumoraCompositionDownload::LumoraCompositionDownload(const QUrl &url, const QString &folder, QObject *parent)
    : QObject(parent), mUrl(url), mFolder(folder) {}

LumoraCompositionDownload::~LumoraCompositionDownload() {
    // The worker is deleted through the thread's finished signal, so quitting and waiting here
    // also frees it.
    if (mThread != nullptr) {
        mThread->quit();
        mThread->wait();
        delete mThread;
    }
}

bool LumoraCompositionDownload::start() {
    // A download object is single-use; a second start returns false.
    if (mStarted) return false;
    const QString scheme = mUrl.scheme().toLower();
    if (!mUrl.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
    if (mFolder.isEmpty()) mFolder = LumoraCompositionCache::cacheFolderPath();
    if (mFolder.isEmpty()) return false;
    mStarted = true;
    mRunning = true;
    // The thread has no parent; this object deletes it in deliver or the destructor.
    mThread = new QThread;
    mThread->setObjectName(QStringLiteral("LumoraCompositionDownload"));
    // The callbacks reach this object on its own thread; once it is gone, they are dropped.
    QPointer<LumoraCompositionDownload> self(this);
    auto *worker = new DownloadWorker(
        mUrl, mFolder, mTimeout, mMaximumBytes,
        [self, this](const QString &path, const QString &error) {
            // Queued with this object as context, so deliver runs on the download object's thread;
            // the QPointer drops the call once the object is gone.
            QMetaObject::invokeMethod(this, [self, path, error] { if (self) self->deliver(path, error); },
                                      Qt::QueuedConnection);
        },
        [self, this](qint64 received, qint64 total) {
            QMetaObject::invokeMethod(this, [self, received, total] { if (self) emit self->progress(received, total); },
                                      Qt::QueuedConnection);
        });
    // Moved before the thread starts so run, which the started signal triggers with the worker as
    // context, executes on the new thread.
    worker->moveToThread(mThread);
    mWorker = worker;
    connect(mThread, &QThread::started, worker, [worker] { worker->run(); });
    connect(mThread, &QThread::finished, worker, &QObject::deleteLater);
    mThread->start();
    return true;
}

void LumoraCompositionDownload::cancel() {
    if (!mRunning || mWorker == nullptr) return;
    // mWorker is stored as a QObject, so it is cast back to reach abortWith.
    auto *worker = static_cast<DownloadWorker *>(mWorker);
    // Queued onto the worker's thread; the abort leads to finished and then to deliver with the
    // error "cancelled".
    QMetaObject::invokeMethod(worker, [worker] { worker->abortWith(QStringLiteral("cancelled")); }, Qt::QueuedConnection);
}

void LumoraCompositionDownload::deliver(const QString &path, const QString &error) {
    // A second delivery is ignored.
    if (!mRunning) return;
    mRunning = false;
    mWorker = nullptr;
    if (mThread != nullptr) {
        // The worker has finished its work: the thread ends at once.
        mThread->quit();
        mThread->wait();
        delete mThread;
        mThread = nullptr;
    }
    // On success error is empty; on failure path is empty.
    emit finished(path, error);
}
