/*
 * Collects timing reports by name into a table of average durations. The constructor registers one
 * process-wide sampler. When a UCoreFnStageTimer is destroyed, it reports its elapsed time under
 * its label through sampleSharedFunctionName. The sampler adds that time to the entry with the
 * same name or appends a new one. After awakeFromNib attaches the table view and starts the
 * one-second timer, reloadData resets the model on each tick. The view reads rows through data,
 * which maps each column to its header text and shows the entry's total seconds as an average in
 * milliseconds.
 */
#include "UCoreFnSampler.h"

#include <Foundation/NSObjCRuntime.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

NS_REGISTER_CLASS(UCoreFnSampler);

namespace {

// The process-wide sampler. The lock is held while a sampler registers, leaves, or is reported
// to through sampleSharedFunctionName; the atomic lets sharedFnSampler() read without it.
constinit std::mutex sSharedSamplerLock;
constinit std::atomic<UCoreFnSampler *> sSharedSampler{nullptr};

}  // namespace

// ---- UCoreFunction ------------------------------------------------------------------------

UCoreFunction UCoreFunction::sampledFn(const char *functionName, double sampledTime) {
    UCoreFunction function;
    // A null name is stored as an empty string, and the entry starts as one sample of the given
    // time.
    function.mFunctionName = QString::fromUtf8(functionName != nullptr ? functionName : "");
    function.mSampledTime = sampledTime;
    function.mSampleCount = 1;
    return function;
}

QString UCoreFunction::averageFnTime() const {
    // Example: 0.03 seconds over 3 samples reads "10.0 msec (3)"; with no samples the average
    // reads 0.
    const double average = mSampleCount != 0 ? mSampledTime / double(mSampleCount) * 1000.0 : 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "%02.1lf msec (%d)", average, int(mSampleCount));
    return QString::fromLatin1(text);
}

// ---- UCoreFnSampler -----------------------------------------------------------------------

UCoreFnSampler::UCoreFnSampler(QObject *parent) : QAbstractTableModel(parent) {
    mRefreshTimer.setInterval(1000);
    mRefreshTimer.setSingleShot(false);
    connect(&mRefreshTimer, &QTimer::timeout, this, [this] { refreshTimer(&mRefreshTimer); });
    const std::lock_guard<std::mutex> lock(sSharedSamplerLock);
    // A newer sampler replaces any sampler already registered.
    sSharedSampler.store(this, std::memory_order_release);
}

UCoreFnSampler::~UCoreFnSampler() {
    mRefreshTimer.stop();
    const std::lock_guard<std::mutex> lock(sSharedSamplerLock);
    UCoreFnSampler *self = this;
    // Unregisters only if this is still the shared sampler, so a newer one stays registered.
    // Taking the lock first waits for any report still running in sampleSharedFunctionName.
    sSharedSampler.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

UCoreFnSampler *UCoreFnSampler::sharedFnSampler() { return sSharedSampler.load(std::memory_order_acquire); }

bool UCoreFnSampler::sampleSharedFunctionName(const char *functionName, double functionTime) {
    // The lock is held for the whole report, so the sampler's destructor cannot finish
    // unregistering until the report is done. Returns false when no sampler is registered.
    const std::lock_guard<std::mutex> lock(sSharedSamplerLock);
    UCoreFnSampler *sampler = sSharedSampler.load(std::memory_order_acquire);
    if (sampler == nullptr) return false;
    sampler->sampleFunctionName(functionName, functionTime);
    return true;
}

void UCoreFnSampler::awakeFromNib() {
    if (QTableView *tableView = mTableView.data(); tableView != nullptr && tableView->model() != this)
        tableView->setModel(this);
    mRefreshTimer.start();
}

void UCoreFnSampler::refreshTimer(QObject *) { reloadData(); }

void UCoreFnSampler::sampleFunctionName(const char *functionName, double functionTime) {
    // Null names and NaN or infinite times are dropped, so a bad report cannot spoil an average.
    if (functionName == nullptr || !std::isfinite(functionTime)) return;
    const QString name = QString::fromUtf8(functionName);
    const std::lock_guard<std::mutex> lock(mFunctionsLock);
    // Searches by name in order: entries stay in first-reported order and each name appears once.
    for (UCoreFunction &function : mFunctions) {
        if (function.functionName() == name) {
            function.setSampledTime(function.sampledTime() + functionTime);
            function.setSampleCount(function.sampleCount() + 1);
            return;
        }
    }
    mFunctions.push_back(UCoreFunction::sampledFn(functionName, functionTime));
}

void UCoreFnSampler::resetAction(QObject *) {
    {
        const std::lock_guard<std::mutex> lock(mFunctionsLock);
        mFunctions.clear();
    }
    reloadData();
}

std::vector<UCoreFunction> UCoreFnSampler::functions() const {
    const std::lock_guard<std::mutex> lock(mFunctionsLock);
    return mFunctions;
}

int UCoreFnSampler::numberOfRowsInTableView(QTableView *) const {
    const std::lock_guard<std::mutex> lock(mFunctionsLock);
    return int(mFunctions.size());
}

QVariant UCoreFnSampler::tableViewObjectValue(const QString &columnIdentifier, int row) const {
    const std::lock_guard<std::mutex> lock(mFunctionsLock);
    // A row outside the current list reads as empty text.
    if (row < 0 || size_t(row) >= mFunctions.size()) return QString();
    const UCoreFunction &function = mFunctions[size_t(row)];
    if (columnIdentifier == QLatin1StringView(kFunctionNameColumn)) return function.functionName();
    if (columnIdentifier == QLatin1StringView(kFunctionTimeColumn)) return function.averageFnTime();
    return QString();
}

void UCoreFnSampler::reloadData() {
    beginResetModel();
    // The row count is snapshotted here, so rowCount stays fixed between resets while other
    // threads keep appending entries.
    mShownRows = numberOfRowsInTableView();
    endResetModel();
}

int UCoreFnSampler::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : mShownRows; }

int UCoreFnSampler::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant UCoreFnSampler::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    // The column's header text serves as its identifier, so column 0 gives the name and column 1
    // the formatted average.
    return tableViewObjectValue(headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString(), index.row());
}

QVariant UCoreFnSampler::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0) return QString::fromLatin1(kFunctionNameColumn);
        if (section == 1) return QString::fromLatin1(kFunctionTimeColumn);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---- UCoreFnStageTimer --------------------------------------------------------------------

UCoreFnStageTimer::UCoreFnStageTimer(const char *label) : mLabel(label) {}

UCoreFnStageTimer::~UCoreFnStageTimer() {
    // Reports the time mElapsed has measured, in seconds, under this timer's label to the shared
    // sampler, if any.
    const double seconds = double(mElapsed.Elapsed_nsec()) / 1000.0 / 1000.0 / 1000.0;
    try {
        UCoreFnSampler::sampleSharedFunctionName(mLabel, seconds);
    } catch (...) {
        // A report that cannot be stored (no memory) is dropped: a destructor never throws.
    }
}
