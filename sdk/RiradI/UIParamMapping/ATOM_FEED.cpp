/*
 * Reads the Atom feeds of a Blogger blog. UBloggerFeedData builds feed URLs from a blog sub-domain
 * and labels. ATOM_FEED downloads one URL synchronously within a time and size limit, parses the
 * body into an XML tree and turns its entries into ATOM_FEED_ITEM title and content pairs.
 * ATOM_FEED_HTTP_GET runs that download on a detached thread, then hands the request with its feed
 * to a target's selector on the main queue. The limits are process-wide atomics read at the start
 * of each download, and a request's fields sit behind its mutex because the worker thread and the
 * main queue both use them.
 */
#include "ATOM_FEED.h"

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFXMLParser.h>
#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreXMLTree.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <dispatch/dispatch.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <system_error>
#include <thread>
#include <vector>

NS_REGISTER_CODING_CLASS(ATOM_FEED_ITEM);

namespace {

// Exception names raised by readRemoteDataThrowingExceptions and setFeedData when throwing is
// true.
constexpr char kDownloadFailed[] = "ATOM_FEED::DownloadFailed";
constexpr char kNoData[] = "ATOM_FEED::NoData";
constexpr char kXMLParseFailed[] = "ATOM_FEED::XMLParseFailed";

// These start at the defaults and change only through setDownloadLimits.
std::atomic<int> sDownloadTimeoutMilliseconds{ATOM_FEED::kDefaultDownloadTimeoutMilliseconds};
std::atomic<qint64> sMaximumFeedBytes{ATOM_FEED::kDefaultMaximumFeedBytes};
// Counts detached download threads: raised before a thread starts, lowered when its body returns
// or when it could not be started.
std::atomic<int> sRunningBackgroundGets{0};

// Copies the UTF-16 units of a CFString, and a null reference gives a null QString. The buffer has
// one spare unit, so even a zero-length string has storage; the QString takes the explicit length,
// not a terminator.
QString QStringFromCFString(CFStringRef string) {
    if (string == nullptr) return QString();
    const CFIndex length = CFStringGetLength(string);
    std::vector<UniChar> units(size_t(length) + 1);
    CFStringGetCharacters(string, CFRangeMake(0, length), units.data());
    return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(length));
}

// A created string (GetElementEntityText) as a QString, released.
QString TakeCFString(CFStringRef string) {
    // adopt takes over the created reference, so it is released when taken goes out of scope,
    // after the copy has been made.
    const auto taken = CFHolder<CFStringRef>::adopt(string);
    return QStringFromCFString(taken.get());
}

// Only http and https can be fetched by httpGet; the scheme is compared lower-cased.
bool IsHTTP(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UBloggerFeedData

UBloggerFeedData::UBloggerFeedData(const QString &blogspotSubDomain, bool feedburnerWithSameLabel)
    : mBlogspotSubDomain(blogspotSubDomain), mFeedburnerWithSameLabel(feedburnerWithSameLabel) {}

std::unique_ptr<UBloggerFeedData> UBloggerFeedData::bloggerFeedDataWithBlogspotSubDomain(const QString &subDomain,
                                                                                         bool feedburnerWithSameLabel) {
    return std::make_unique<UBloggerFeedData>(subDomain, feedburnerWithSameLabel);
}

// Without the flag, URLs point at the blog itself, not at the proxy host.
std::unique_ptr<UBloggerFeedData> UBloggerFeedData::bloggerFeedDataWithBlogspotSubDomain(const QString &subDomain) {
    return bloggerFeedDataWithBlogspotSubDomain(subDomain, false);
}

// The sub-domain, a dot and kBloggerFeedBlogHostDomain, with a trailing slash; the feed paths are
// appended after that slash.
QString UBloggerFeedData::blogspotURL() const {
    return QStringLiteral("http://%1.%2/").arg(mBlogspotSubDomain, QLatin1String(kBloggerFeedBlogHostDomain));
}

// Labels are joined with slashes, e.g. {"a", "b"} gives "a/b".
QString UBloggerFeedData::blogspotQueryStringForLabels(const QStringList &labels) {
    return labels.join(QLatin1Char('/'));
}

QString UBloggerFeedData::blogspotAtomFeedURLWithOneLabel(const QString &label) const {
    // For the label "a/b" this gives the blog URL followed by
    // feeds/posts/default/-/a/b?max-results=1000.
    return QStringLiteral("%1feeds/posts/default/-/%2?max-results=1000").arg(blogspotURL(), label);
}

QString UBloggerFeedData::blogspotAtomFeedURLWithLabels(const QStringList &labels) const {
    return blogspotAtomFeedURLWithOneLabel(blogspotQueryStringForLabels(labels));
}

QString UBloggerFeedData::feedburnerAtomFeedURLWithOneLabel(const QString &label) {
    return QStringLiteral("http://%1/%2").arg(QLatin1String(kBloggerFeedProxyHost), label);
}

// mFeedburnerWithSameLabel selects the proxy URL with the same label instead of the blog's own
// feed.
QString UBloggerFeedData::atomFeedURLWithOneLabel(const QString &label) const {
    return mFeedburnerWithSameLabel ? feedburnerAtomFeedURLWithOneLabel(label) : blogspotAtomFeedURLWithOneLabel(label);
}

// ---------------------------------------------------------------------------------------------
// ATOM_FEED_ITEM

ATOM_FEED_ITEM::ATOM_FEED_ITEM() : ATOM_FEED_ITEM(QString(), QString()) {}

// Goes through the setters, so a null title or content becomes a placeholder text, while an empty
// non-null string stays empty.
ATOM_FEED_ITEM::ATOM_FEED_ITEM(const QString &title, const QString &content) {
    setTitle(title);
    setContent(content);
}

std::shared_ptr<ATOM_FEED_ITEM> ATOM_FEED_ITEM::atomFeedItemWithTitle(const QString &title, const QString &content) {
    return std::make_shared<ATOM_FEED_ITEM>(title, content);
}

// Only a QVariant holding an NSCodingObject is accepted; the dynamic cast gives null when the
// object is of another coding class.
std::shared_ptr<ATOM_FEED_ITEM> ATOM_FEED_ITEM::fromVariant(const QVariant &value) {
    if (value.metaType() != QMetaType::fromType<NSCodingObject>()) return nullptr;
    return std::dynamic_pointer_cast<ATOM_FEED_ITEM>(value.value<NSCodingObject>());
}

QVariant ATOM_FEED_ITEM::toVariant(const std::shared_ptr<ATOM_FEED_ITEM> &item) {
    return QVariant::fromValue<NSCodingObject>(item);
}

void ATOM_FEED_ITEM::setTitle(const QString &title) {
    mTitle = title.isNull() ? QStringLiteral("<empty title>") : title;
}

void ATOM_FEED_ITEM::setContent(const QString &content) {
    mContent = content.isNull() ? QStringLiteral("<empty content>") : content;
}

void ATOM_FEED_ITEM::encodeWithCoder(NSCoder &coder) const {
    coder.encodeObject(mTitle, QLatin1String(kTitleKey));
    coder.encodeObject(mContent, QLatin1String(kContentKey));
}

// A value that is present but not a string raises; a missing one decodes as null and so becomes
// the placeholder. Both keys are decoded before either setter runs, so a raise leaves the item as
// it was.
bool ATOM_FEED_ITEM::initWithCoder(NSCoder &coder) {
    const auto decodeString = [&coder](const char *key) {
        const QVariant value = coder.decodeObject(QLatin1String(key));
        if (value.isValid() && value.typeId() != QMetaType::QString)
            NSException::raise(NSInvalidUnarchiveOperationException,
                               QStringLiteral("ATOM_FEED_ITEM: %1 is not a string").arg(QLatin1String(key)));
        return value.toString();  // null for a missing value
    };
    const QString title = decodeString(kTitleKey);
    const QString content = decodeString(kContentKey);
    setTitle(title);
    setContent(content);
    return true;
}

// E.g. the title "Warm" with 12 content characters gives "<ATOM_FEED_ITEM Warm content:12
// characters>": the first arg fills %1 and %2, the second fills %3.
QString ATOM_FEED_ITEM::description() const {
    return QStringLiteral("<%1 %2 content:%3 characters>")
        .arg(QStringLiteral("ATOM_FEED_ITEM"), mTitle)
        .arg(mContent.length());
}

// ---------------------------------------------------------------------------------------------
// ATOM_FEED: download

int ATOM_FEED::downloadTimeoutMilliseconds() { return sDownloadTimeoutMilliseconds.load(); }
qint64 ATOM_FEED::maximumFeedBytes() { return sMaximumFeedBytes.load(); }

// A zero or negative value restores the default rather than lifting the limit.
void ATOM_FEED::setDownloadLimits(int timeoutMilliseconds, qint64 maximumBytes) {
    sDownloadTimeoutMilliseconds.store(timeoutMilliseconds > 0 ? timeoutMilliseconds : kDefaultDownloadTimeoutMilliseconds);
    sMaximumFeedBytes.store(maximumBytes > 0 ? maximumBytes : kDefaultMaximumFeedBytes);
}

struct ATOM_FEED::Download {
    QByteArray body;
    QString failure;  // the reason of a failed load; empty on success
};

// One GET with a network manager and event loop of this thread. The body is read as it
// arrives and the transfer is aborted as soon as it (or its declared length) passes the cap.
ATOM_FEED::Download ATOM_FEED::httpGet(const QUrl &url) {
    // Both limits are read once, so a setDownloadLimits call during this download does not change
    // it.
    const int timeout = downloadTimeoutMilliseconds();
    const qint64 cap = maximumFeedBytes();

    Download result;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Always fetched from the network and never cached, so each call sees the feed as it is now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // At most 8 redirects are followed, and none from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(8);

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Declared after the manager, the owned reply is destroyed before it.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));

    // The first reason wins, and later calls only abort a reply that is still running. Aborting
    // finishes the reply, and finished quits the loop.
    const auto fail = [&](const QString &reason) {
        if (result.failure.isEmpty()) result.failure = reason;
        if (!reply->isFinished()) reply->abort();
    };
    const auto tooLarge = [&] { fail(QStringLiteral("The feed is larger than %1 bytes.").arg(cap)); };
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        fail(QStringLiteral("The download timed out after %1 ms.").arg(timeout));
    });
    // A declared Content-Length above the cap fails before any body is read; a missing or
    // unparsable header is ignored.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > cap) tooLarge();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        // After a failure, incoming data is no longer appended.
        if (!result.failure.isEmpty()) return;
        result.body += reply->readAll();
        // E.g. with a cap of 1000, chunks of 600 and then 500 bytes make 1100, which fails and
        // aborts.
        if (result.body.size() > cap) tooLarge();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    deadline.start(timeout);
    // A reply that has already finished will not emit finished again, so exec is skipped. User
    // input is held back while the loop waits.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    if (result.failure.isEmpty()) {
        // Bytes still buffered when the reply finished are read here, and the cap is checked once
        // more.
        result.body += reply->readAll();
        if (result.body.size() > cap) result.failure = QStringLiteral("The feed is larger than %1 bytes.").arg(cap);
    }
    if (result.failure.isEmpty()) {
        // An HTTP status of 400 or above takes precedence over the network error: 404 with the
        // phrase "Not Found" gives "HTTP status 404 Not Found", and trimmed drops the trailing
        // space when the phrase is empty.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 400) {
            result.failure = QStringLiteral("HTTP status %1 %2")
                                 .arg(status)
                                 .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                                 .trimmed();
        } else if (reply->error() != QNetworkReply::NoError) {
            result.failure = reply->errorString();
        }
    }
    // A failed download never returns partial data.
    if (!result.failure.isEmpty()) result.body.clear();
    return result;
}

ATOM_FEED::ATOM_FEED() = default;

ATOM_FEED::ATOM_FEED(const QUrl &url) : mURL(url) {}

ATOM_FEED::~ATOM_FEED() {
    mXMLRoot.Clear();  // before the tree it points into goes
}

std::shared_ptr<ATOM_FEED> ATOM_FEED::feedWithURL(const QUrl &url) { return std::make_shared<ATOM_FEED>(url); }

bool ATOM_FEED::readRemoteData() { return readRemoteDataThrowingExceptions(true); }

bool ATOM_FEED::readRemoteDataThrowingExceptions(bool throwing) {
    // An empty, invalid or non-HTTP URL returns false without raising, even when throwing is true.
    if (mURL.isEmpty() || !mURL.isValid()) return false;
    if (!IsHTTP(mURL)) return false;  // nothing can load it

    Download download;
    if (NSIsMainThread()) {
        // Not on the main thread's event loop: queued main-thread work must not run inside a
        // synchronous download. The caller waits as it would for the loop.
        std::thread worker([&] { download = httpGet(mURL); });
        // The calling main thread blocks in join; the download's own deadline bounds the wait.
        worker.join();
    } else {
        download = httpGet(mURL);
    }

    if (!download.failure.isEmpty()) {
        if (throwing) NSException::raise(QString::fromLatin1(kDownloadFailed), download.failure);
        return false;
    }
    // A successful transfer with an empty body is reported as no data.
    if (download.body.isEmpty()) {
        if (throwing) NSException::raise(QString::fromLatin1(kNoData), QStringLiteral("Unknown error."));
        return false;
    }
    return setFeedData(download.body, throwing);
}

// ---------------------------------------------------------------------------------------------
// ATOM_FEED: the document

bool ATOM_FEED::setFeedData(const QByteArray &data, bool throwing) {
    // A null array returns false without raising and keeps the previous tree.
    if (data.isNull()) return false;
    const auto cfData = CFHolder<CFDataRef>::adopt(
        CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(data.constData()), CFIndex(data.size())));
    CFHolder<CFXMLTreeRef> tree;
    // The parser skips whitespace; if the CFData cannot be created, tree stays empty and the
    // result is handled as a parse failure.
    if (VERIFY(cfData))
        tree = CFHolder<CFXMLTreeRef>::adopt(
            CFXMLTreeCreateFromData(kCFAllocatorDefault, cfData.get(), nullptr, kCFXMLParserSkipWhitespace, 1));
    // mXMLRoot is cleared before mTreeRef is replaced because it refers into the old tree; on
    // failure both end up empty, so a failed parse also drops the previous document.
    mXMLRoot.Clear();
    mTreeRef = std::move(tree);
    mXMLRoot = mTreeRef.get();
    if (mTreeRef) return true;
    if (throwing)
        NSException::raise(QString::fromLatin1(kXMLParseFailed), QStringLiteral("The XML parser could not parse the RSS data."));
    return false;
}

bool ATOM_FEED::hasFeedElement() const {
    // False until a parse has succeeded.
    return mXMLRoot.IsValid() && mXMLRoot.HasChildElement("feed");
}

QString ATOM_FEED::titleText() const {
    CoreXMLTree feed;
    // Null when there is no feed element or no title element under it.
    if (!mXMLRoot.IsValid() || !mXMLRoot.GetChildElement(feed, "feed")) return QString();
    if (!feed.HasChildElement("title")) return QString();
    return TakeCFString(feed.GetElementEntityText("title"));
}

// Calls visit(title, content) for every entry of the feed element that has both. A title is
// the element's readable text (text and entity references joined), so "Warm &amp; Bright" is
// the name "Warm & Bright"; an empty title counts as none.
template <typename Visit>
void ATOM_FEED::visitEntries(Visit &&visit) const {
    CoreXMLTree atomFeed;
    if (mXMLRoot.IsValid()) mXMLRoot.GetChildElement(atomFeed, "feed");
    if (!atomFeed.IsValid()) return;
    const CFIndex count = atomFeed.GetElementCount("entry");
    for (CFIndex index = 0; index < count; ++index) {
        CoreXMLTree entry;
        // An entry that cannot be fetched by its index is skipped.
        if (!atomFeed.GetChildElement(entry, "entry", index)) continue;
        if (!entry.HasChildElement("title") || !entry.HasChildElement("content")) continue;
        const QString title = TakeCFString(entry.GetElementEntityText("title"));
        if (title.isEmpty()) continue;
        CFStringRef contentRef = entry.GetElementEntityText("content");
        // A content element with no text is skipped; the title has already been released as a
        // QString.
        if (contentRef == nullptr) continue;
        visit(title, stringWith_BR_ElementsConvertedTo_CRLF(TakeCFString(contentRef)));
    }
}

// Unlike feedEntries, a missing feed element is reported through VERIFY. Entries keep their feed
// order, and items with duplicate titles all appear.
QList<std::shared_ptr<ATOM_FEED_ITEM>> ATOM_FEED::newsItems() const {
    CoreXMLTree atomFeed;
    if (mXMLRoot.IsValid()) mXMLRoot.GetChildElement(atomFeed, "feed");
    QList<std::shared_ptr<ATOM_FEED_ITEM>> items;
    if (!VERIFY(atomFeed.IsValid())) return items;
    visitEntries([&items](const QString &title, const QString &content) {
        items.append(ATOM_FEED_ITEM::atomFeedItemWithTitle(title, content));
    });
    return items;
}

// Keyed by title, so a later entry with the same title replaces an earlier one, and the map is
// ordered by title rather than by feed order.
QVariantMap ATOM_FEED::feedEntries() const {
    QVariantMap entries;
    visitEntries([&entries](const QString &title, const QString &content) {
        entries.insert(title, ATOM_FEED_ITEM::toVariant(ATOM_FEED_ITEM::atomFeedItemWithTitle(title, content)));
    });
    return entries;
}

// E.g. "a<BR>b&nbsp;c" gives "a\nb c". Only the exact forms "<br>" and "<br />" are matched, in
// any case.
QString ATOM_FEED::stringWith_BR_ElementsConvertedTo_CRLF(const QString &text) {
    if (text.isNull()) return QString();
    QString result = text;
    result.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
    result.replace(QLatin1String("<br />"), QLatin1String("\n"), Qt::CaseInsensitive);
    result.replace(QLatin1String("<br>"), QLatin1String("\n"), Qt::CaseInsensitive);
    return result;
}

// ---------------------------------------------------------------------------------------------
// ATOM_FEED_HTTP_GET

ATOM_FEED_HTTP_GET::ATOM_FEED_HTTP_GET(const QString &feedURL) {
    // In StrictMode a malformed string gives an invalid URL, so mFeedURL stays empty and
    // backgroundGet logs and starts nothing.
    const QUrl url(feedURL, QUrl::StrictMode);
    if (!feedURL.isEmpty() && url.isValid()) mFeedURL = url;
}

QObject *ATOM_FEED_HTTP_GET::replyTarget() const {
    // Every accessor takes the lock, because the worker thread and the main-queue block read the
    // same request.
    std::lock_guard lock(mMutex);
    return mReplyTarget.data();
}

void ATOM_FEED_HTTP_GET::setReplyTarget(QObject *target) {
    std::lock_guard lock(mMutex);
    mReplyTarget = target;
}

QByteArray ATOM_FEED_HTTP_GET::replyAction() const {
    std::lock_guard lock(mMutex);
    return mReplyAction;
}

void ATOM_FEED_HTTP_GET::setReplyAction(const QByteArray &action) {
    std::lock_guard lock(mMutex);
    mReplyAction = action;
}

QUrl ATOM_FEED_HTTP_GET::feedURL() const {
    std::lock_guard lock(mMutex);
    return mFeedURL;
}

void ATOM_FEED_HTTP_GET::setFeedURL(const QUrl &url) {
    std::lock_guard lock(mMutex);
    mFeedURL = url;
}

std::shared_ptr<ATOM_FEED> ATOM_FEED_HTTP_GET::atomFeed() const {
    std::lock_guard lock(mMutex);
    return mAtomFeed;
}

void ATOM_FEED_HTTP_GET::setAtomFeed(const std::shared_ptr<ATOM_FEED> &feed) {
    std::lock_guard lock(mMutex);
    mAtomFeed = feed;
}

ATOM_FEED_HTTP_GET_Ref ATOM_FEED_HTTP_GET::fromVariant(const QVariant &value) {
    // Only a QVariant holding exactly this reference type is accepted; anything else gives null.
    if (value.metaType() != QMetaType::fromType<ATOM_FEED_HTTP_GET_Ref>()) return nullptr;
    return value.value<ATOM_FEED_HTTP_GET_Ref>();
}

int ATOM_FEED_HTTP_GET::runningBackgroundGets() { return sRunningBackgroundGets.load(); }

void ATOM_FEED_HTTP_GET::backgroundGet(const QString &feedURL, QObject *replyTarget, const QByteArray &replyAction) {
    // The thread and later the reply block each capture the shared request, so it lives until both
    // are done with it.
    const auto request = std::make_shared<ATOM_FEED_HTTP_GET>(feedURL);
    if (request->feedURL().isEmpty()) {
        NSLog(QStringLiteral("ATOM_FEED_HTTP_GET: no URL for \"%1\"; nothing downloaded").arg(feedURL));
        return;
    }
    request->setReplyTarget(replyTarget);
    request->setReplyAction(replyAction);
    request->setAtomFeed(nullptr);
    // Raised before the thread exists, so runningBackgroundGets already counts a download that is
    // just starting.
    ++sRunningBackgroundGets;
    try {
        std::thread([request] {
            backgroundThread_ATOM_FEED_GET(request);
            --sRunningBackgroundGets;
        }).detach();
    } catch (const std::system_error &error) {
        --sRunningBackgroundGets;
        NSLog(QStringLiteral("ATOM_FEED_HTTP_GET: cannot start the download of %1: %2")
                  .arg(feedURL, QString::fromLocal8Bit(error.what())));
    }
}

// The thread body. Every failure is logged and ends the thread without a reply, so the
// target keeps what it had: a failed load, no data, an unparseable body, and a URL that HTTP
// cannot load. Nothing may escape a thread, so other exceptions are logged too.
void ATOM_FEED_HTTP_GET::backgroundThread_ATOM_FEED_GET(const ATOM_FEED_HTTP_GET_Ref &request) {
    const QUrl url = request->feedURL();
    if (url.isEmpty()) return;
    const QString address = url.toString();
    try {
        const auto feed = ATOM_FEED::feedWithURL(url);
        // The feed is attached before loading, so the request carries it into the reply.
        request->setAtomFeed(feed);
        // readRemoteData raises on load and parse failures, which end in the handlers below; false
        // here comes from an empty, invalid or non-HTTP URL.
        if (!feed->readRemoteData()) {
            NSLog(QStringLiteral("ATOM_FEED_HTTP_GET: %1 cannot be loaded").arg(address));
            return;
        }
        deliverReply(request);
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("ATOM_FEED_HTTP_GET: %1: %2").arg(address, exception.description()));
    } catch (const std::exception &exception) {
        NSLog(QStringLiteral("ATOM_FEED_HTTP_GET: %1: %2").arg(address, QString::fromLocal8Bit(exception.what())));
    } catch (...) {
        NSLog(QStringLiteral("ATOM_FEED_HTTP_GET: %1: unknown exception").arg(address));
    }
}

// The target is looked at only on the main thread, where it lives and dies: a target that was
// destroyed in the meantime gets nothing.
void ATOM_FEED_HTTP_GET::deliverReply(const ATOM_FEED_HTTP_GET_Ref &request) {
    dispatch_async(dispatch_get_main_queue(), [request] {
        QObject *target = request->replyTarget();
        if (target == nullptr) return;
        const QByteArray action = request->replyAction();
        // A target without the selector gets a log line, not an exception.
        if (!respondsToSelector(target, action)) {
            NSLog(QStringLiteral("ATOM_FEED_HTTP_GET: the reply target does not answer %1").arg(QString::fromLatin1(action)));
            return;
        }
        try {
            // The target receives the whole request; its atomFeed holds the parsed feed.
            performSelector(target, action, QVariant::fromValue(request));
        } catch (const NSException &exception) {
            NSLog(QStringLiteral("ATOM_FEED_HTTP_GET: the reply %1 raised %2")
                      .arg(QString::fromLatin1(action), exception.description()));
        }
    });
}
