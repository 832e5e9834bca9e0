/*
 * Answers the payload questions by mapping a payload's file name to its copy in the bundle through
 * the AuthDittoTool lookups, and to its installed place through the helper's "where" answer or
 * AuthDittoTool's location table. That answer is cached per helper, location and file. Installed
 * means that path exists; up to date compares Info.plist identifier and version for bundles, or
 * bytes for single files. Install and removal check the location, the source and the helper,
 * record a failure text for whichever is missing, and then run the helper synchronously. The
 * helper's exit status and error lines become mLastFailure, and the calling thread blocks while
 * the helper runs.
 */
#include "AuthDittoToolController.h"

#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSPropertyList.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVariantMap>

NS_REGISTER_CLASS(AuthDittoToolController);

namespace {

std::string Local8(const QString &text) { return text.toStdString(); }
QString FromLocal8(const std::string &text) { return QString::fromStdString(text); }

// The Info.plist dictionary of the bundle at the path; empty when it is no bundle.
QVariantMap BundleInfo(const QString &path) {
    QFile file(path + "/Contents/Info.plist");
    // An empty path is rejected first, so "/Contents/Info.plist" at the root is never read. The 1
    // MiB cap keeps a large file from being read whole. A missing file has size 0 and then fails
    // to open, giving an empty map.
    if (path.isEmpty() || file.size() > (1 << 20) || !file.open(QIODevice::ReadOnly)) return {};
    return NSPropertyListSerialization::propertyListWithData(file.readAll()).toMap();
}

bool SameFileContents(const QString &first, const QString &second) {
    QFile a(first), b(second);
    // Both paths must be regular files, not folders, and of equal size, so files of different
    // lengths are rejected without reading.
    if (!QFileInfo(first).isFile() || !QFileInfo(second).isFile() || a.size() != b.size()) return false;
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) return false;
    while (!a.atEnd()) {
        // Compares 64 KiB chunks; because the sizes match, each pair of reads has the same length
        // while the files stay unchanged.
        if (a.read(1 << 16) != b.read(1 << 16)) return false;
    }
    return true;
}

}  // namespace

AuthDittoToolController::AuthDittoToolController(QObject *parent)
    : QObject(parent), mHelperName(QStringLiteral("LumoraInstallHelper")) {}

AuthDittoToolController::~AuthDittoToolController() = default;

QString AuthDittoToolController::mainBundlePayloadPathForPayloadName(const QString &name) const {
    const std::string bundle = Local8(mBundlePath);
    const std::string file = Local8(name);
    // The first non-empty answer wins, so a name found in Resources hides a file of the same name
    // in PlugIns or Helpers.
    for (const std::string &path : {AuthDittoTool::mainBundlePayloadPathForResourceName(file, bundle),
                                    AuthDittoTool::mainBundlePayloadPathForPlugInName(file, bundle),
                                    AuthDittoTool::mainBundlePayloadPathForHelperName(file, bundle)}) {
        if (!path.empty()) return FromLocal8(path);
    }
    return {};
}

QString AuthDittoToolController::authDittoToolHelperPath() const {
    return FromLocal8(AuthDittoTool::mainBundlePayloadPathForHelperName(Local8(mHelperName), Local8(mBundlePath)));
}

QString AuthDittoToolController::bundlePayloadSourcePath(const tagBundlePayload &payload) const {
    return mainBundlePayloadPathForPayloadName(FromLocal8(payload.FileName));
}

QString AuthDittoToolController::bundlePayloadSystemInstallationPath(const tagBundlePayload &payload) const {
    // An unknown location answers empty before any helper is run, and nothing is cached for it.
    if (AuthDittoTool::locationWithName(payload.SystemLocation) == nullptr) return {};
    // The helper is the bundle's, which may change.
    const QString helper = authDittoToolHelperPath();
    const QString key = helper + QLatin1Char('\n') + FromLocal8(payload.SystemLocation) +
                        QLatin1Char('\n') + FromLocal8(payload.FileName);
    if (const auto known = mDestinations.constFind(key); known != mDestinations.constEnd()) return *known;
    QString path = helperDestination(helper, payload);
    // The fallback is cached as well, even when empty, so a helper that does not answer is not
    // asked again for the same key.
    if (path.isEmpty()) path = FromLocal8(AuthDittoTool::destinationWithLocationName(payload.SystemLocation, payload.FileName));
    mDestinations.insert(key, path);
    return path;
}

QString AuthDittoToolController::helperDestination(const QString &helper, const tagBundlePayload &payload) {
    // Without a helper path or a file name, no process is started.
    if (helper.isEmpty() || payload.FileName.empty()) return {};
    QProcess task;
    task.setProgram(helper);
    // The helper path is also passed as the first argument, as launchHelperWithArguments does, and
    // the file name gets a leading slash.
    task.setArguments({helper, QStringLiteral("where"), FromLocal8(payload.SystemLocation),
                       QLatin1Char('/') + FromLocal8(payload.FileName)});
    task.setStandardInputFile(QProcess::nullDevice());
    task.setStandardErrorFile(QProcess::nullDevice());
    task.start();
    // After kWhereMilliseconds (10 s) the helper is killed and reaped, so no process is left
    // behind, and the caller falls back.
    if (!task.waitForFinished(kWhereMilliseconds)) {
        task.kill();
        task.waitForFinished();
        return {};
    }
    if (task.exitStatus() != QProcess::NormalExit || task.exitCode() != 0) return {};
    // Trimming removes the trailing newline. For file "Foo.plugin", "/Library/X/Foo.plugin\n"
    // passes the check below, while a relative path, several lines or a path ending in another
    // name give empty.
    const QString path = QString::fromLocal8Bit(task.readAllStandardOutput()).trimmed();
    // One absolute path, ending in the payload's name.
    return path.startsWith(QLatin1Char('/')) && !path.contains(QLatin1Char('\n')) &&
                   path.endsWith(QLatin1Char('/') + FromLocal8(payload.FileName))
               ? path
               : QString();
}

bool AuthDittoToolController::bundlePayloadIsInstalled(const tagBundlePayload &payload) const {
    const QString path = bundlePayloadSystemInstallationPath(payload);
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool AuthDittoToolController::bundlePayloadInstalledWithExtendedVerification(const tagBundlePayload &payload) const {
    if (!bundlePayloadIsInstalled(payload)) return false;
    const QString source = bundlePayloadSourcePath(payload);
    const QString installed = bundlePayloadSystemInstallationPath(payload);
    // No source copy in the bundle means the payload cannot be confirmed up to date.
    if (source.isEmpty()) return false;
    // A single file is compared byte for byte; anything else is treated as a bundle and compared
    // through its Info.plist.
    if (QFileInfo(source).isFile()) return SameFileContents(source, installed);
    const QVariantMap mine = BundleInfo(source);
    const QVariantMap theirs = BundleInfo(installed);
    const QString identifier = mine.value(QStringLiteral("CFBundleIdentifier")).toString();
    const QString version = mine.value(QStringLiteral("CFBundleVersion")).toString();
    // A source whose Info.plist lacks an identifier or version never counts as up to date, even
    // when the installed copy matches.
    return !identifier.isEmpty() && !version.isEmpty() &&
           theirs.value(QStringLiteral("CFBundleIdentifier")).toString() == identifier &&
           theirs.value(QStringLiteral("CFBundleVersion")).toString() == version;
}

QString AuthDittoToolController::bundleVersionSummaryString(const QString &path) {
    const QVariantMap info = BundleInfo(path);
    const QString name = info.value(QStringLiteral("CFBundleName")).toString();
    const QString version = info.value(QStringLiteral("CFBundleVersion")).toString();
    if (name.isEmpty() || version.isEmpty()) return {};
    return QStringLiteral("%1 %2").arg(name, version);
}

QString AuthDittoToolController::bundlePayloadSourceVersionSummary(const tagBundlePayload &payload) const {
    return bundleVersionSummaryString(bundlePayloadSourcePath(payload));
}

QString AuthDittoToolController::bundlePayloadSystemVersionSummary(const tagBundlePayload &payload) const {
    // Only an installed payload gets a summary with a verdict; the verdict runs the same
    // verification as payloadInstalledAndUpToDate.
    if (!bundlePayloadIsInstalled(payload)) return QStringLiteral("NOT INSTALLED");
    const QString summary = bundleVersionSummaryString(bundlePayloadSystemInstallationPath(payload));
    return (bundlePayloadInstalledWithExtendedVerification(payload) ? QStringLiteral("%1 (IS UP TO DATE)")
                                                                    : QStringLiteral("%1 (NEEDS UPDATING)"))
        .arg(summary);
}

bool AuthDittoToolController::bundlePayloadInstallYESRemoveNO(const tagBundlePayload &payload, bool install) {
    // lastFailure is cleared first, so a call that finds the payload already in the requested
    // state answers false with an empty failure; callers use this to tell "nothing done" from
    // "failed".
    mLastFailure.clear();
    const bool installed = bundlePayloadIsInstalled(payload);
    if (install == installed) return false;
    return this->install(install, payload);
}

bool AuthDittoToolController::install(bool install, const tagBundlePayload &payload) {
    mLastFailure.clear();
    const QString file = FromLocal8(payload.FileName);
    // Each missing precondition sets a translated text and returns false without starting a
    // process.
    if (AuthDittoTool::locationWithName(payload.SystemLocation) == nullptr) {
        mLastFailure = tr("\"%1\" cannot be installed: \"%2\" is no known location.")
                           .arg(file, FromLocal8(payload.SystemLocation));
        return false;
    }
    const QString source = bundlePayloadSourcePath(payload);
    if (source.isEmpty()) {
        mLastFailure = tr("The application holds no \"%1\".").arg(file);
        return false;
    }
    const QString helper = authDittoToolHelperPath();
    if (helper.isEmpty()) {
        mLastFailure = tr("The install helper \"%1\" is missing from the application.").arg(mHelperName);
        return false;
    }
    // Removal passes "delete" along with the source path in the bundle, not the installed path;
    // the argument shape is the same for both actions.
    return launchHelperWithArguments({helper, install ? QStringLiteral("install") : QStringLiteral("delete"),
                                      FromLocal8(payload.SystemLocation), source});
}

bool AuthDittoToolController::launchHelperWithArguments(const QStringList &arguments) {
    // An empty list answers false without setting a failure text.
    if (arguments.isEmpty()) return false;
    QProcess task;
    task.setProgram(arguments.first());
    // arguments[0] is both the program and its first argument, so the helper receives its own path
    // right after argv[0].
    task.setArguments(arguments);
    task.setProcessChannelMode(QProcess::SeparateChannels);
    task.setStandardInputFile(QProcess::nullDevice());
    // Standard output is discarded; standard error stays on its own channel so its error lines can
    // be read after exit.
    task.setStandardOutputFile(QProcess::nullDevice());
    task.start();
    return sleepUntilTaskExits(&task);
}

bool AuthDittoToolController::sleepUntilTaskExits(QProcess *task) {
    if (task == nullptr) return false;
    const QString program = QFileInfo(task->program()).fileName();
    // -1 waits without limit; if the start fails, the process error text is recorded.
    if (!task->waitForStarted(-1)) {
        mLastFailure = tr("The install helper could not be started: %1").arg(task->errorString());
        return false;
    }
    // The helper may wait for the user to answer the administrator password dialog.
    task->waitForFinished(-1);
    // Standard error is read only after the helper has ended, so all of its lines are available.
    const QString log = QString::fromLocal8Bit(task->readAllStandardError());
    if (task->exitStatus() == QProcess::NormalExit && task->exitCode() == 0) {
        mLastFailure.clear();
        return true;
    }
    QStringList errors;
    // For each line holding the marker, the text after it is kept, so "... LumoraInstallHelper
    // error: no such folder" gives "no such folder"; other lines are dropped.
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        const int at = line.indexOf(QLatin1String("LumoraInstallHelper error: "));
        if (at >= 0) errors << line.mid(at + int(qstrlen("LumoraInstallHelper error: ")));
    }
    // A normal exit with a non-zero status gives "<program> failed with status N."; a crash gives
    // "<program> ended abnormally."; any collected error lines follow, one per line.
    mLastFailure = task->exitStatus() == QProcess::NormalExit
                       ? tr("%1 failed with status %2.").arg(program).arg(task->exitCode())
                       : tr("%1 ended abnormally.").arg(program);
    if (!errors.isEmpty()) mLastFailure += QLatin1Char('\n') + errors.join(QLatin1Char('\n'));
    return false;
}
