/*
 * Connects a nib-configured controller to one USandboxUserFolder. The folder outlet supplies both
 * the bookmark and its defaults key; the controller loads it in awakeFromNib, saves it after each
 * browse, and saves again when the application-will-terminate notification arrives. Without a
 * folder outlet, loading and saving do nothing, and browsing answers false.
 * USandboxFriendlyQuickSaveFolder adds a shared instance and passes the folder's path to
 * QuickSaveFile.
 */
#include <RiradI/USecuritySandbox/USandboxFolderController.h>

#include <QFileDialog>
#include <QFile>

#include <RiradI/CocoaGraphics/NSBitmapImageRep_QuickSaveFile.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSNotification.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>

NS_REGISTER_CLASS(USandboxFolderController);
NS_REGISTER_CLASS(USandboxFriendlyQuickSaveFolder);

namespace {
const QString kWillTerminate = QStringLiteral("NSApplicationWillTerminateNotification");
// A QPointer, so sharedInstance answers null once that controller is destroyed.
QPointer<USandboxFriendlyQuickSaveFolder> sSharedQuickSaveFolder;
}  // namespace

USandboxFolderController::USandboxFolderController(QObject *parent) : NSObject(parent) {}

USandboxFolderController::~USandboxFolderController() {
    // Removes itself only while still registered; applicationWillTerminate has already removed it
    // otherwise.
    if (mObservingTermination) NSNotificationCenter::defaultCenter().removeObserver(this);
}

QObject *USandboxFolderController::outletRequiredPrefsFolder() const { return mFolder.data(); }

void USandboxFolderController::setOutletRequiredPrefsFolder(QObject *folder) {
    // qobject_cast gives null for an object that is not a USandboxUserFolder, which VERIFY
    // reports; a null outlet is accepted.
    mFolder = qobject_cast<USandboxUserFolder *>(folder);
    VERIFY(folder == nullptr || mFolder != nullptr);
}

void USandboxFolderController::awakeFromNib() {
    serializedPrefsLoad(this);
    // The flag keeps a repeated awakeFromNib from registering the observer twice.
    if (!mObservingTermination) {
        NSNotificationCenter::defaultCenter().addObserver(this, "applicationWillTerminate", kWillTerminate, nullptr);
        mObservingTermination = true;
    }
}

void USandboxFolderController::applicationWillTerminate() {
    // Saves, then stops observing, so a second notification would not save again.
    serializedPrefsSave(this);
    NSNotificationCenter::defaultCenter().removeObserver(this, kWillTerminate, nullptr);
    mObservingTermination = false;
}

QString USandboxFolderController::serializationKey() const {
    // With a folder outlet, the nib's optional key is ignored.
    if (mFolder) return mFolder->serializationKey();
    if (!mOptionalUserDefaultsKey.isEmpty()) return mOptionalUserDefaultsKey;
    return className();
}

void USandboxFolderController::serializedPrefsSave(QObject *) {
    if (mFolder) mFolder->serializeSaveDataWithKey(serializationKey());
}

void USandboxFolderController::serializedPrefsLoad(QObject *) {
    if (mFolder) mFolder->serializeLoadDataWithKey(serializationKey());
}

QUrl USandboxFolderController::runFolderPanel(const QString &startFolder) {
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, QString(), startFolder);
    // The dialog answers an empty string on cancel, which becomes an empty URL.
    return chosen.isEmpty() ? QUrl() : QUrl::fromLocalFile(chosen);
}

bool USandboxFolderController::browseForFolder(QObject *) {
    // The panel opens even without a folder outlet, and the choice is then dropped.
    const QUrl url = runFolderPanel(mFolder ? mFolder->folderPath() : QString());
    if (url.isEmpty() || !mFolder) return false;
    // The URL and its bookmark are set together and saved at once, so the choice does not wait for
    // quit.
    mFolder->setSandboxURLForSandboxBookmarkData(url, USandboxUserFolder::sandboxBookmarkDataWithFolderURL(url));
    serializedPrefsSave(this);
    return true;
}

USandboxFriendlyQuickSaveFolder::USandboxFriendlyQuickSaveFolder(QObject *parent) : USandboxFolderController(parent) {}

USandboxFriendlyQuickSaveFolder::~USandboxFriendlyQuickSaveFolder() = default;

USandboxFriendlyQuickSaveFolder *USandboxFriendlyQuickSaveFolder::sharedInstance() { return sSharedQuickSaveFolder.data(); }

void USandboxFriendlyQuickSaveFolder::awakeFromNib() {
    // The last controller to wake replaces any earlier shared instance.
    sSharedQuickSaveFolder = this;
    USandboxFolderController::awakeFromNib();
    loadQuickSaveDocumentFolderPathFromPreferences();
    QuickSaveFile::setQuikSaveImageType(QuikSaveImageType_PNG);
}

bool USandboxFriendlyQuickSaveFolder::loadQuickSaveDocumentFolderPathFromPreferences() {
    serializedPrefsLoad(this);
    return !quickSaveDocumentFolder().isEmpty();
}

QUrl USandboxFriendlyQuickSaveFolder::quickSaveDocumentFolder() const { return folder() ? folder()->folderURL() : QUrl(); }

std::string USandboxFriendlyQuickSaveFolder::quickSaveDocumentFolderPath(bool browse) {
    // Reloads from the defaults only when no folder URL is known yet.
    if (quickSaveDocumentFolder().isEmpty()) loadQuickSaveDocumentFolderPathFromPreferences();
    if (browse) browseQuickSaveDocumentFolder(this);
    if (!folder()) return {};
    const QString path = folder()->folderPath();
    // encodeName gives the file-system bytes; sharedSnapshotFolder turns them back with
    // decodeName.
    return path.isNull() ? std::string() : QFile::encodeName(path).toStdString();
}

bool USandboxFriendlyQuickSaveFolder::browseQuickSaveDocumentFolder(QObject *sender) { return browseForFolder(sender); }

void USandboxFriendlyQuickSaveFolder::quickSaveDocumentsFolderBrowseAction(QObject *) {
    const std::string path = quickSaveDocumentFolderPath(true);
    // The writer's folder changes only when a path is known.
    if (!path.empty()) QuickSaveFile::setQuickSaveFolderUnixPathUTF8(path.c_str());
}

void USandboxFriendlyQuickSaveFolder::quickSaveDocumentsFolderUpdateAction(QObject *) {
    const std::string path = quickSaveDocumentFolderPath(false);
    if (!path.empty()) QuickSaveFile::setQuickSaveFolderUnixPathUTF8(path.c_str());
}

QString USandboxFriendlyQuickSaveFolder::sharedSnapshotFolder() {
    USandboxFriendlyQuickSaveFolder *shared = sharedInstance();
    if (shared == nullptr) return {};
    const std::string path = shared->quickSaveDocumentFolderPath(false);
    // A path the quick-save writer refuses also answers null.
    if (path.empty() || !QuickSaveFile::setQuickSaveFolderUnixPathUTF8(path.c_str())) return {};
    return QFile::decodeName(QByteArray::fromStdString(path));
}
