// NSUIImageViewParam: an image view whose picture is a parameter value (a drop parameter): the
// name of an application image, a file path or a URL. The value is set by dropping a file or a
// link on the view, by choosing an entry of its presets pop-up, or through the parameter
// mapping (setNameParamValue, setPathParamValue, setURLParamValue of category_NSUIDropViewParam).
//
// Loading a URL never blocks the main thread. A dropped link first goes to the URL delegate off
// the main thread (category_NSUIDropViewParam); when the contents end up a URL, its bytes are
// fetched on a background queue (file URLs read as picture files are, http and https through
// Qt Network; both within the limits below), decoded there, and the picture is shown on the
// main thread. Until then the view shows nothing; newer contents, or the view's end, give up
// the fetch under way at once and drop its answer. The view's end also waits for every web
// fetch it started that has begun (a newer one's predecessors too) to end, which they do at
// once, so that none runs on once the view, or the application quitting, is gone; it never
// waits on a file's read.
//
// A picture file is read only when it is a regular file (a FIFO or a device is refused without
// being waited on) of at most the size cap (NSImage::readPictureFile).
//
// The presets pop-up (outlet "outletPresets") is a QComboBox whose first entry is fixed (its
// title); the others are presets, and activating one sets the name parameter to its title.
// "No preset selected" is the fixed first entry being current.
//
// Without drag and drop the picture is chosen in a file dialog (a click on the view, or Space
// or Return while it has the focus) or pasted (Ctrl+V while it has the focus): a picture file
// or address copied (or text naming one), or a picture's pixels. A file that holds no picture,
// an address from which none can be fetched, or a clipboard without one, is refused with a user
// notice (which says so of a file that is no regular file, and of a picture over the size cap)
// and the view keeps its picture and its parameter. A file chosen, dropped or pasted, and a
// pasted address, is read or fetched (off the main thread) before it is taken, and then is not
// read again.
#pragma once

#include "category_NSUIDropViewParam.h"

#include <AppKit/NSImageView.h>

#include <QByteArray>
#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAction;

class NSUIImageViewParam : public NSImageView, public NSUIDropViewContents {
    Q_OBJECT
    Q_PROPERTY(QObject *outletPresets READ presets WRITE setPresets)
    Q_PROPERTY(QVariant contents READ contents WRITE setContentsValue)
    Q_PROPERTY(int contentsType READ contentsType WRITE setContentsType)
    // The action sent (with the view) when the contents are set as a parameter.
    Q_PROPERTY(QObject *target READ target WRITE setTarget)
    Q_PROPERTY(QByteArray action READ action WRITE setAction)

public:
    // Limits of a URL fetch: the whole fetch within the deadline, the body (or a file address's
    // file, and a file chosen, dropped or pasted) within the size cap (a larger one, even
    // announced, is refused), at most so many redirects, none from https to http nor to another
    // kind of address.
    static constexpr int kURLTimeoutMilliseconds = 30 * 1000;
    static constexpr qint64 kMaximumURLBytes = 64 * 1024 * 1024;
    static constexpr int kMaximumURLRedirects = 8;
    struct URLLimits {
        int timeoutMilliseconds = kURLTimeoutMilliseconds;
        qint64 maximumBytes = kMaximumURLBytes;
        int maximumRedirects = kMaximumURLRedirects;
    };
    // The limits of the fetches started from now on (main thread); the constants above by default.
    static void setURLLimits(const URLLimits &limits);
    static URLLimits urlLimits();

    explicit NSUIImageViewParam(QWidget *parent = nullptr);
    ~NSUIImageViewParam() override;

    Q_INVOKABLE void awakeFromNib();

    QObject *target() const { return mTarget.data(); }
    void setTarget(QObject *target) { mTarget = target; }
    QByteArray action() const { return mAction; }
    void setAction(const QByteArray &action) { mAction = action; }

    QObject *presets() const { return mPresets.data(); }
    // A pop-up that is not a QComboBox is left unconnected (null).
    void setPresets(QObject *presets);

    std::shared_ptr<protocol_URLCached> contentsURLDelegate() const override { return mDelegate; }
    void setContentsURLDelegate(std::shared_ptr<protocol_URLCached> delegate) { mDelegate = std::move(delegate); }

    // The drop-view parameter selectors (category_NSUIDropViewParam) as the view's own methods,
    // so that the parameter mapping and the camera view reach them by name ("setPathParamValue:"
    // for File > Open Background Image…, the bookmarks' picture rows). A getter answers nil
    // when the contents are of another type, so that a bookmark keeps only the row that holds
    // the picture. Main thread.
    Q_INVOKABLE QVariant nameParamValue() const;
    Q_INVOKABLE void setNameParamValue(const QString &name);
    Q_INVOKABLE QVariant pathParamValue() const;
    Q_INVOKABLE void setPathParamValue(const QString &path);
    Q_INVOKABLE QVariant URLParamValue() const;
    Q_INVOKABLE void setURLParamValue(const QString &urlString);

    // The current parameter value and its type (kNSUIDropViewContents...). Any thread.
    QVariant contents() const override;
    void setContentsValue(const QVariant &contents);
    int contentsType() const override;
    void setContentsType(int type);

    // Stores both, then loads the picture (name, file, URL; anything else an empty image) and
    // brings the presets into line. Main thread.
    void setContents(const QVariant &contents, int type) override;
    // Contents nil, type 0, no picture.
    void clearContents() override;
    // Clears the contents, then shows the image when one is given.
    void setImage(std::shared_ptr<NSImage> image) override;

    // The name parameter becomes the item's title.
    Q_INVOKABLE void setImageNamedBySenderTitle(QAction *item);
    // Removes every entry but the first from the presets pop-up; returns the pop-up (null
    // without one).
    QComboBox *removeAllCurrentPresetMenuItems();
    // Clears the presets, then adds one entry per name.
    void setPresetsMenuResourceFileNames(const QStringList &names);

    // The file dialog of every view: answers the chosen file, or an empty string when
    // cancelled. The default is a QFileDialog of picture files that starts in the user's
    // Pictures folder; the application sets its own (which remembers the last folder). A null
    // chooser puts the default back. Main thread.
    using PictureChooser = std::function<QString(QWidget *view)>;
    static void setPictureChooser(PictureChooser chooser);
    static QString defaultPictureChooser(QWidget *view);
    // Asks the chooser for a file and takes it as the path parameter once its picture is read
    // (off the main thread); a file that holds no picture is refused (notice) and changes nothing.
    Q_INVOKABLE void choosePicture();
    // Takes the clipboard's picture: a local file (the path parameter, once its picture was
    // read), a picture's pixels (shown, the contents cleared), or an address (the URL parameter,
    // once its picture was fetched and read), then sends the action. False (notice, nothing
    // changed) when the clipboard holds none of them, or an address of another kind than
    // http(s); true for a file being read or an address being fetched, which, when it gives no
    // picture, is refused with a notice and changes nothing.
    Q_INVOKABLE bool pastePicture();

    // True while a URL's picture is being fetched (for the contents, or a pasted, dropped or
    // chosen file or address checked). New contents, or the view's end, give up the fetch.
    bool isLoadingURL() const;
    // Fetches of every view still running on their background threads.
    static int runningURLLoads();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class URLFetch;

    // Reads the file's picture off the main thread, then takes the path as the path parameter
    // with that picture, or gives a notice; true.
    bool takePicturePath(const QString &path);
    // Fetches the http(s) address's picture, then takes the address as the URL parameter with
    // that picture, or gives a notice; another kind of address: a notice and false.
    bool takePictureURL(const QUrl &url);
    // Reads or fetches the picture at the address off the main thread, then sets the contents of
    // that type to `contents` with it, or gives a notice naming `shown` (and why, when the file
    // is no regular file or the picture is over the size cap).
    void checkPicture(const QUrl &url, const QString &shown, int type, const QString &contents);
    // A new fetch of the view, among those its end gives up and waits for.
    std::shared_ptr<URLFetch> startFetch(const QUrl &url);
    void cancelPastedURLCheck();
    void loadPicture(const QString &text, int type);
    void loadURLPicture(const QString &text);
    void cancelURLLoad();
    void selectPreset(const QString &text, int type);
    void presetActivated(int index);

    std::shared_ptr<protocol_URLCached> mDelegate;
    QPointer<QObject> mTarget;
    QByteArray mAction;
    QPointer<QComboBox> mPresets;
    QMetaObject::Connection mPresetsConnection;
    mutable std::mutex mContentsLock;
    QString mContents;
    bool mHasContents = false;
    int mContentsType = kNSUIDropViewContentsEmpty;
    quint64 mLoadGeneration = 0;  // a URL answer for an older generation is dropped
    bool mLoadingURL = false;
    bool mPressed = false;  // a left press inside the view waits for its release
    std::shared_ptr<URLFetch> mLoadFetch;   // the contents' fetch under way
    quint64 mPasteGeneration = 0;           // an answer for an older paste is dropped
    std::shared_ptr<URLFetch> mPasteFetch;  // a pasted address's fetch under way
    QString mCheckedContents;                         // a pasted file or address being taken, and
    std::shared_ptr<NSImage> mCheckedPicture;         // the picture read from it
    std::vector<std::shared_ptr<URLFetch>> mFetches;  // every fetch started that may still run
};
