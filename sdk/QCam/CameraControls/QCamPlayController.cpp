/*
 * Controls the camera source panel: the available-source pop-up, the play, pause and loop buttons,
 * opening files and the camera device menu, all acting on the switcher held as _camera. openFile
 * sorts a path by its exact suffix, refuses unknown suffixes and remote file systems, and hands
 * the rest to one of three open methods that pass a file URL to the switcher. Every refusal goes
 * through NoticeRefusal. The play and pause buttons behave like a pair of radio buttons remembered
 * in _playState, and the loop button's state is saved to and loaded from user defaults.
 */
#include <CoreFoundation/CFHolder.h>
#include <QCam/CameraControls/QCamPlayController.h>

#include <CoreFoundation/CFURL.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/NSUserNotice.h>
#include <QCam/Camera/QCamFileLocation.h>
#include <QCam/Camera/QCamSwitcher.h>

#include <QFileInfo>
#include <QStringList>

namespace {

// The check lives in a function-local static so that setRemotePathCheck can swap it for tests; it
// starts as QCamIsRemotePath.
QCamPlayController::RemotePathCheck &RemoteCheck() {
    static QCamPlayController::RemotePathCheck sCheck = [](const std::string &path, std::string *type) {
        return QCamIsRemotePath(path, type);
    };
    return sCheck;
}

bool EndsWithAny(const QString &path, const QStringList &suffixes) {
    // The match is case-sensitive, so "clip.Mov" matches none of the listed suffixes and its kind
    // is Unknown.
    for (const QString &suffix : suffixes)
        if (path.endsWith(suffix, Qt::CaseSensitive)) return true;
    return false;
}

// Tells the user why the file was not opened (and the debug log).
void NoticeRefusal(const QString &path, const QString &reason) {
    // Only the file name appears in the message, e.g. "/tmp/a.txt" is shown as "a.txt".
    const QString message = QCamPlayController::tr("Cannot open “%1”: %2.").arg(QFileInfo(path).fileName(), reason);
    CoreMachDebugLog("QCamPlayController: %s\n", message.toUtf8().constData());
    NSPostUserNotice(message);
}

// A file URL of the path (null when it cannot be made). The caller releases it.
CFURLRef FileURLOf(const QString &path) {
    const QByteArray bytes = path.toUtf8();
    // An empty path gives no URL, and the open methods then return false with an empty reason.
    if (bytes.isEmpty()) return nullptr;
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(bytes.constData()),
                                                   CFIndex(bytes.size()), false);
}

}  // namespace

QCamPlayController::QCamPlayController(QWidget *parent) : NSUICamImageControls(parent) {}

void QCamPlayController::setRemotePathCheck(RemotePathCheck check) {
    // An empty function puts back the default check, so the static is never left empty.
    RemoteCheck() = check ? std::move(check) : [](const std::string &path, std::string *type) {
        return QCamIsRemotePath(path, type);
    };
}

void QCamPlayController::awakeFromNib() {
    VERIFY_TEXT(_cameraMenuController != nullptr, "_cameraMenuController");
    VERIFY_TEXT(mAvailablePopupButton != nullptr, "mAvailablePopupButton");
    VERIFY_TEXT(_loopedButton != nullptr, "_loopedButton");
    VERIFY_TEXT(_playButton != nullptr, "_playButton");
    // A camera menu without a target of its own reports its choices here.
    if (_cameraMenuController != nullptr && _cameraMenuController->target() == nullptr) {
        _cameraMenuController->setTarget(this);
        _cameraMenuController->setAction("cameraDeviceInputChanged");
    }
    // The play button starts as the chosen one of the play/pause pair.
    setStateButton(_playButton);
}

void QCamPlayController::setCamera(QCamSwitcher *camera) {
    NSUICamImageControls::setCamera(camera);
    // With no switcher the controls keep their state; otherwise the loop state, the pop-up's
    // source, the camera menu and the play state are pushed to the new switcher in that order,
    // with the loop state pushed once more at the end.
    if (camera == nullptr) return;
    loopControlChanged(_loopedButton);
    reflectAvailablePopupState();
    if (_cameraMenuController != nullptr) _cameraMenuController->updateForCameraGrabber(camera);
    playPauseButtonChanged(_playState);
    loopControlChanged(_loopedButton);
}

// ---- Files ----------------------------------------------------------------------------------

QStringList QCamPlayController::suffixesOf(FileKind kind) {
    switch (kind) {
    case FileKind::Movie:
        // The three suffix lists share no entry, so the order in which kindOfFile tries them does
        // not change its result; e.g. "scan.JPEG" is Raster.
        return {".mov", ".MOV", ".dv", ".DV", ".avi", ".AVI", ".wmv", ".WMV", ".flv", ".FLV", ".m4v", ".M4V", ".mp4", ".MP4"};
    case FileKind::Vector: return {".pdf", ".PDF"};
    // What the still-image importer reads: PNG, JPEG and TIFF.
    case FileKind::Raster:
        return {".png", ".PNG", ".jpg", ".JPG", ".jpeg", ".JPEG", ".tif", ".TIF", ".tiff", ".TIFF"};
    default: return {};
    }
}

QString QCamPlayController::dialogPatternsOf(FileKind kind) {
    QStringList patterns;
    // Each suffix becomes a pattern, e.g. Vector gives "*.pdf *.PDF".
    for (const QString &suffix : suffixesOf(kind)) patterns.append(QLatin1Char('*') + suffix);
    return patterns.join(QLatin1Char(' '));
}

QCamPlayController::FileKind QCamPlayController::kindOfFile(const QString &path) {
    for (const FileKind kind : {FileKind::Movie, FileKind::Vector, FileKind::Raster})
        if (EndsWithAny(path, suffixesOf(kind))) return kind;
    return FileKind::Unknown;
}

bool QCamPlayController::openFile(const QString &path) {
    const QByteArray text = path.toUtf8();
    const FileKind kind = kindOfFile(path);
    if (kind == FileKind::Unknown) {
        NoticeRefusal(path, tr("Lumora opens movies (.mov .mp4 .m4v .avi .dv .wmv .flv), PDF documents (.pdf) "
                               "and images (.png .jpg .jpeg .tif .tiff)"));
        return false;
    }
    std::string fileSystem;
    // The remote check runs only after the suffix test, so a network path with an unknown suffix
    // is refused for its type instead.
    if (RemoteCheck()(text.toStdString(), &fileSystem)) {
        NoticeRefusal(path, tr("it lies on a network file system (%1), which could stall the picture; copy it to a "
                               "local folder first")
                                .arg(QString::fromStdString(fileSystem)));
        return false;
    }
    std::string why;
    bool success = false;
    switch (kind) {
    case FileKind::Movie: success = openMovieFile(path, &why); break;
    case FileKind::Vector: success = openVectorFile(path, &why); break;
    default: success = openRasterFile(path, &why); break;
    }
    if (!success) {
        // An empty reason from the switcher falls back to a generic one.
        NoticeRefusal(path, why.empty() ? tr("it cannot be read") : QString::fromStdString(why));
        return false;
    }
    // After a successful open no entry of the pop-up stays selected; reflectAvailablePopupState
    // then returns early because the index is -1.
    if (mAvailablePopupButton != nullptr) mAvailablePopupButton->setCurrentIndex(-1);
    return true;
}

bool QCamPlayController::openMovieFile(const QString &path, std::string *why) {
    // Without a switcher this reports success without opening anything, so openFile treats the
    // path as opened.
    if (_camera == nullptr) return true;
    const auto url = CFHolder<CFURLRef>::adopt(FileURLOf(path));
    if (!url) return false;
    return _camera->OpenMovieFile(url.get(), why);
}

bool QCamPlayController::openVectorFile(const QString &path, std::string *why) {
    if (_camera == nullptr) return true;
    const auto url = CFHolder<CFURLRef>::adopt(FileURLOf(path));
    if (!url) return false;
    return _camera->OpenVectorFile(url.get(), why);
}

bool QCamPlayController::openRasterFile(const QString &path, std::string *why) {
    if (_camera == nullptr) return true;
    const auto url = CFHolder<CFURLRef>::adopt(FileURLOf(path));
    if (!url) return false;
    return _camera->OpenRasterFile(url.get(), why);
}

// ---- Available sources ----------------------------------------------------------------------

void QCamPlayController::reflectAvailablePopupState() {
    if (mAvailablePopupButton == nullptr) return;
    const int index = mAvailablePopupButton->currentIndex();
    // An index below 0, as after a file was opened, fails the check and leaves the switcher as it
    // is.
    if (!VERIFY_TEXT(index >= 0, " code : selectedItem")) return;
    if (_camera == nullptr) return;
    // An item with a non-zero tag names a source resource and is opened by its text; a tag of 0
    // goes back to the camera if one is open.
    if (mAvailablePopupButton->tagAt(index) != 0) {
        const QByteArray name = mAvailablePopupButton->itemText(index).toUtf8();
        _camera->OpenSourceResource(name.constData());
    } else {
        _camera->UseCameraIfOpen();
    }
}

void QCamPlayController::selectSourceByName(const QString &name) {
    if (mAvailablePopupButton == nullptr) return;
    const int index = mAvailablePopupButton->findText(name);
    // An unknown name leaves both the pop-up and the switcher unchanged.
    if (index < 0) return;
    mAvailablePopupButton->setCurrentIndex(index);
    reflectAvailablePopupState();
}

void QCamPlayController::selectAvailable(QObject *) {
    if (mAvailablePopupButton != nullptr) {
        // Only the pop-up's selection moves here, without reflectAvailablePopupState; the play
        // state is then pushed again.
        const int index = mAvailablePopupButton->availableMenuItem();
        if (index >= 0) mAvailablePopupButton->setCurrentIndex(index);
    }
    playPauseButtonChanged(_playState);
}

void QCamPlayController::availableSourceChanged(QObject *) { reflectAvailablePopupState(); }

// ---- Play, pause, loop ----------------------------------------------------------------------

void QCamPlayController::setStateButton(QObject *sender) {
    NSButton *button = qobject_cast<NSButton *>(sender);
    if (!VERIFY_TEXT(button != nullptr, "stateType")) return;
    _playState = button;
    // Whichever button is chosen gets state 1 and the other gets 0, so the pair acts as radio
    // buttons.
    if (_playButton != nullptr) _playButton->setState(button == _playButton ? 1 : 0);
    if (_pauseButton != nullptr) _pauseButton->setState(button == _pauseButton ? 1 : 0);
}

int QCamPlayController::playStateButton() const {
    // With no button remembered the result is 1, i.e. playing.
    return _playState != nullptr && _playState == _pauseButton ? 0 : 1;
}

void QCamPlayController::playPauseButtonChanged(QObject *sender) {
    if (sender != nullptr) setStateButton(sender);
    if (_camera != nullptr) _camera->SetPlayState(playStateButton());
}

void QCamPlayController::loopControlChanged(QObject *sender) {
    const NSButton *button = qobject_cast<NSButton *>(sender);
    if (button == nullptr || _camera == nullptr) return;
    // Only state 1 turns looping on; every other state, mixed included, turns it off.
    _camera->SetLooping(button->state() == 1);
}

void QCamPlayController::showLoopButton(bool show) {
    if (_loopedButton != nullptr) _loopedButton->setVisible(show);
}

// ---- Camera menu ----------------------------------------------------------------------------

void QCamPlayController::cameraOpened() {
    if (!VERIFY_TEXT(_camera != nullptr, " code : _camera")) return;
    if (_cameraMenuController != nullptr) _cameraMenuController->updateForCameraGrabber(_camera);
}

void QCamPlayController::cameraDeviceMenuChanged(QObject *) { cameraOpened(); }

void QCamPlayController::cameraDeviceInputChanged(QObject *) {
    if (!VERIFY_TEXT(_cameraMenuController != nullptr, " code : _cameraMenuController")) return;
    if (!VERIFY_TEXT(_camera != nullptr, " code : _camera")) return;
    // This is the camera menu's action from awakeFromNib: the menu has already taken the chosen
    // title as its input name, and the switch is made here.
    _cameraMenuController->changeCameraGrabberDevice(_camera);
}

// ---- Preferences ----------------------------------------------------------------------------

void QCamPlayController::loadPreferences() {
    NSUICamImageControls::loadPreferences();
    const QVariant stored = NSUserDefaults::standardUserDefaults().objectForKey(QString::fromLatin1(kLoopedKey));
    // A missing key means looping is on; any non-zero stored value counts as 1.
    const int state = stored.isValid() ? stored.toInt() : 1;
    if (_loopedButton != nullptr) _loopedButton->setState(state != 0 ? 1 : 0);
    loopControlChanged(_loopedButton);
}

void QCamPlayController::savePreferences() {
    NSUICamImageControls::savePreferences();
    // With no loop button nothing is written, so any stored value stays as it was.
    if (_loopedButton != nullptr)
        NSUserDefaults::standardUserDefaults().setInteger(_loopedButton->state(), QString::fromLatin1(kLoopedKey));
}
