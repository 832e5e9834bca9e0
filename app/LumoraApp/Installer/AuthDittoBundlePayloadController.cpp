/*
 * Implements the panel side of one payload. Each state getter builds a tagBundlePayload from the
 * FileName and SystemLocation strings and asks the tool controller, answering empty or false when
 * no tool controller is set. setPayloadInstalled runs the install or removal and passes the
 * outcome to payloadInstallDidEnd, which keeps the failure text and emits the change signals;
 * installPayload and removePayload then show that text in a warning. After awakeFromNib, a
 * one-second timer re-emits the state signals so that bound controls re-read their values.
 */
#include "AuthDittoBundlePayloadController.h"

#include <Foundation/NSObjCRuntime.h>

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

NS_REGISTER_CLASS(AuthDittoBundlePayloadController);

AuthDittoBundlePayloadController::AuthDittoBundlePayloadController(QObject *parent) : QObject(parent) {}

// Stops and frees the refresh timer here; deleting the timer also takes it off this object's
// children.
AuthDittoBundlePayloadController::~AuthDittoBundlePayloadController() { endRefreshing(); }

tagBundlePayload AuthDittoBundlePayloadController::bundlePayload() const {
    return {mFileName.toStdString(), mSystemLocation.toStdString()};
}

QString AuthDittoBundlePayloadController::payloadSystemSummary() const {
    return mToolController ? mToolController->bundlePayloadSystemVersionSummary(bundlePayload()) : QString();
}

QString AuthDittoBundlePayloadController::payloadSourceSummary() const {
    return mToolController ? mToolController->bundlePayloadSourceVersionSummary(bundlePayload()) : QString();
}

QString AuthDittoBundlePayloadController::payloadInstalledLocation() const {
    return mToolController ? mToolController->bundlePayloadSystemInstallationPath(bundlePayload()) : QString();
}

QString AuthDittoBundlePayloadController::payloadInstalledLocationFolder() const {
    const QString location = payloadInstalledLocation();
    // QFileInfo::path drops the last component, so "/Library/Foo/Bar.plugin" gives "/Library/Foo".
    return location.isEmpty() ? QString() : QFileInfo(location).path();
}

bool AuthDittoBundlePayloadController::payloadInstalled() const {
    return mToolController && mToolController->bundlePayloadIsInstalled(bundlePayload());
}

bool AuthDittoBundlePayloadController::payloadInstalledAndUpToDate() const {
    return mToolController && mToolController->bundlePayloadInstalledWithExtendedVerification(bundlePayload());
}

bool AuthDittoBundlePayloadController::setPayloadInstalled(bool installed) {
    if (!mToolController) return false;
    const bool done = mToolController->bundlePayloadInstallYESRemoveNO(bundlePayload(), installed);
    // The failure is read right after the call, while lastFailure still holds this run's text.
    // When the payload is already in the requested state, the call answers false with an empty
    // lastFailure, so the kept failure is cleared and showFailure shows no warning.
    payloadInstallDidEnd(done, done ? QString() : mToolController->lastFailure());
    return done;
}

void AuthDittoBundlePayloadController::payloadInstallDidEnd(bool done, const QString &failure) {
    const QString kept = done ? QString() : failure;
    // Only a changed text emits payloadFailureChanged. The state signals below are always emitted,
    // because a failed run may still have changed the installed state.
    if (kept != mFailure) {
        mFailure = kept;
        emit payloadFailureChanged();
    }
    emit payloadInstalledAndUpToDateChanged();
    emit payloadSystemSummaryChanged();
    emit payloadInstalledChanged();
}

void AuthDittoBundlePayloadController::installPayload() {
    if (!setPayloadInstalled(true)) showFailure();
}

void AuthDittoBundlePayloadController::removePayload() {
    if (!setPayloadInstalled(false)) showFailure();
}

void AuthDittoBundlePayloadController::showFailure() {
    // Nothing is shown without a failure text, or when the application object is not a
    // QApplication, since QMessageBox needs a widget application.
    if (mFailure.isEmpty() || qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr) return;
    QMessageBox::warning(nullptr, tr("Plug-in installation"), mFailure);
}

void AuthDittoBundlePayloadController::awakeFromNib() { beginRefreshing(); }

void AuthDittoBundlePayloadController::beginRefreshing() {
    // Repeated calls keep the one running timer.
    if (mBindingsRefresher != nullptr) return;
    mBindingsRefresher = new QTimer(this);
    mBindingsRefresher->setInterval(1000);
    connect(mBindingsRefresher, &QTimer::timeout, this, &AuthDittoBundlePayloadController::bindingsRefreshTimer);
    mBindingsRefresher->start();
}

void AuthDittoBundlePayloadController::endRefreshing() {
    if (mBindingsRefresher == nullptr) return;
    mBindingsRefresher->stop();
    delete mBindingsRefresher;
    mBindingsRefresher = nullptr;
}

void AuthDittoBundlePayloadController::bindingsRefreshTimer() {
    emit payloadInstalledAndUpToDateChanged();
    emit payloadSystemSummaryChanged();
    emit payloadSourceSummaryChanged();
    emit payloadInstalledLocationChanged();
    emit payloadInstalledLocationFolderChanged();
    emit payloadInstalledChanged();
}
