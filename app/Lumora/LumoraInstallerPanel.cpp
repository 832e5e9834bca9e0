/*
 * Loads the installer form, builds one grid row per payload object found in the window, and keeps
 * each row's texts and buttons in step with its payload. Install and Remove go through run, which
 * starts a worker QThread that drives its own AuthDittoToolController with the form controller's
 * bundle path and helper name. The worker writes its outcome into a shared struct, and workerDone
 * reads it on the main thread once the thread has finished. While mWorker is set, isBusy is true
 * and refreshRow disables every button, so only one run happens at a time. The event filter starts
 * the payloads refreshing when the window shows, stops them and stores the frame when it hides,
 * and closes the window on a plain Escape.
 */
#include "LumoraInstallerPanel.h"

#include <algorithm>

#include <AppKit/NSNib.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSException.h>
#include <Foundation/NSUserDefaults.h>
#include <LumoraApp/Skin/LumoraScreenPlace.h>
#include <LumoraApp/Installer/AuthDittoBundlePayloadController.h>
#include <LumoraApp/Installer/AuthDittoToolController.h>

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QWidget>

namespace {

// What the form wrote on a payload object beside its own properties (the row's words, kept by
// its placeholder widget).
QString FormString(const QObject *payload, const char *name) {
    // The form's words sit on the payload's parent, its placeholder, not on the payload itself; a
    // payload without a parent, or a missing property, gives an empty string.
    const QObject *holder = payload->parent();
    return holder != nullptr ? holder->property(name).toString() : QString();
}

QString Title(const AuthDittoBundlePayloadController *payload) {
    // An empty or missing PayloadTitle falls back to the file name.
    const QString title = FormString(payload, "PayloadTitle");
    return title.isEmpty() ? payload->fileName() : title;
}

// A summary without the controller's " (IS UP TO DATE)" / " (NEEDS UPDATING)": the state
// column says that.
// A single file (a composition) has no version: it is the same file or another one.
QString InstalledVersion(const AuthDittoBundlePayloadController *payload, bool upToDate) {
    if (!payload->payloadInstalled()) return LumoraInstallerPanel::tr("none");
    QString summary = payload->payloadSystemSummary();
    // Cuts at the last " (", so a summary "2.1 (IS UP TO DATE)" becomes "2.1".
    const int at = summary.lastIndexOf(QLatin1String(" ("));
    if (at >= 0) summary.truncate(at);
    // An empty summary, such as a single file's, falls back to a phrase chosen by upToDate.
    if (!summary.isEmpty()) return summary;
    return upToDate ? LumoraInstallerPanel::tr("the same file") : LumoraInstallerPanel::tr("another version of the file");
}

QString BundledVersion(const AuthDittoBundlePayloadController *payload) {
    const QString summary = payload->payloadSourceSummary();
    // An empty source summary becomes "this version's file".
    return summary.isEmpty() ? LumoraInstallerPanel::tr("this version's file") : summary;
}

}  // namespace

LumoraInstallerPanel::LumoraInstallerPanel(QObject *parent) : QObject(parent) {
    std::unique_ptr<NSNib> nib = NSNib::initWithNibNamed(QStringLiteral("InstallerPanel"));
    QList<QObject *> top;
    // A null nib, a failed instantiation or no top-level object is logged and the leftovers are
    // deleted; mWindow stays null, so widget() returns null and show() does nothing.
    if (nib == nullptr || !nib->instantiateNibWithOwner(nullptr, &top) || top.isEmpty()) {
        NSLog(QStringLiteral("LumoraInstallerPanel: the form \"InstallerPanel\" does not load"));
        qDeleteAll(top);
        return;
    }
    // The first top-level object is taken as the window and the others are deleted; the tool
    // controller and the payloads are looked up among the window's children.
    auto *window = qobject_cast<QWidget *>(top.takeFirst());
    qDeleteAll(top);
    // A first object that is not a widget leaves the panel without a window, as a failed load
    // does.
    if (window == nullptr) return;
    mWindow.reset(window);
    mWindow->setWindowFlags(Qt::Tool);
    // Each lookup can come back null: with no tool controller every button stays disabled and run
    // returns at once; with no indicator or status line, runs go on without showing them.
    mToolController = mWindow->findChild<AuthDittoToolController *>(QStringLiteral("authDittoToolController"));
    mBusyIndicator = mWindow->findChild<QProgressBar *>(QStringLiteral("busyIndicator"));
    mStatus = mWindow->findChild<QLabel *>(QStringLiteral("statusLabel"));
    if (mBusyIndicator != nullptr) mBusyIndicator->hide();
    if (auto *close = mWindow->findChild<QPushButton *>(QStringLiteral("closeButton")))
        connect(close, &QPushButton::clicked, mWindow.get(), &QWidget::close);
    buildRows();
    // The payloads started refreshing at awakeFromNib: only while the panel is shown.
    for (const Row &row : mRows)
        if (row.payload) row.payload->endRefreshing();
    // Installed only after the rows exist, because Show begins refreshing every row's payload.
    mWindow->installEventFilter(this);
    new LumoraWindowPlace(mWindow.get());
    // Restored before growToFitTexts, so the height is worked out at the restored width.
    restoreFrame();
    growToFitTexts();
}

void LumoraInstallerPanel::growToFitTexts() {
    QLayout *layout = mWindow != nullptr ? mWindow->layout() : nullptr;
    if (layout == nullptr) return;
    // Activated so that the minimum size and the height hints take in the rows just built.
    layout->activate();
    const int width = std::max(mWindow->width(), layout->minimumSize().width());
    // The height comes from height-for-width when wrapped labels need it; otherwise it comes from
    // the size hint.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    // The width may grow or shrink, but the height only ever grows. For a 400x300 window, a
    // minimum width of 450 and 360 needed, it becomes 450x360; with 250 needed, it becomes
    // 450x300.
    if (width != mWindow->width() || height > mWindow->height()) mWindow->resize(width, std::max(height, mWindow->height()));
}

LumoraInstallerPanel::~LumoraInstallerPanel() {
    if (mWorker != nullptr) {
        // Blocks until the worker's function returns, which can mean waiting for the helper and
        // its password prompt, so the QThread is never deleted while it runs.
        mWorker->wait();
        delete mWorker;
    }
    if (mWindow != nullptr) {
        // The filter is removed first: mWindow is a member and is destroyed after this body, so
        // events from its teardown must not reach this object.
        mWindow->removeEventFilter(this);
        storeFrame();
    }
}

QList<AuthDittoBundlePayloadController *> LumoraInstallerPanel::payloads() const {
    QList<AuthDittoBundlePayloadController *> list;
    // Rows whose payload object is gone are skipped, so the list can be shorter than the rows, and
    // its indexes need not match those that installPayload takes.
    for (const Row &row : mRows)
        if (row.payload) list << row.payload.data();
    return list;
}

void LumoraInstallerPanel::buildRows() {
    QWidget *rows = mWindow->findChild<QWidget *>(QStringLiteral("payloadRows"));
    auto *grid = rows != nullptr ? qobject_cast<QGridLayout *>(rows->layout()) : nullptr;
    if (grid == nullptr) {
        NSLog(QStringLiteral("LumoraInstallerPanel: the form has no grid \"payloadRows\""));
        return;
    }
    // previous chains the tab order from row to row; line is the next free grid line, two or three
    // per payload.
    QWidget *previous = nullptr;
    int line = 0;
    // The rows follow the order in which findChildren returns the payloads.
    const QList<AuthDittoBundlePayloadController *> found = mWindow->findChildren<AuthDittoBundlePayloadController *>();
    for (AuthDittoBundlePayloadController *payload : found) {
        const QString name = payload->objectName();
        const QString title = Title(payload);
        // The row's place in mRows, captured by the button lambdas below; it stays valid because
        // rows are only ever appended.
        const int index = int(mRows.size());

        if (index > 0) {
            // Every row after the first begins with a sunken rule spanning all five columns.
            auto *rule = new QFrame(rows);
            rule->setFrameShape(QFrame::HLine);
            rule->setFrameShadow(QFrame::Sunken);
            grid->addWidget(rule, line++, 0, 1, 5);
        }
        Row row;
        row.payload = payload;
        auto *heading = new QLabel(rows);
        heading->setObjectName(name + QStringLiteral("Title"));
        heading->setTextFormat(Qt::RichText);
        // The texts are escaped so that words from the form and file names are not read as markup
        // in the rich-text label.
        heading->setText(QStringLiteral("<b>%1</b><br>%2<br><small>%3</small>")
                             .arg(title.toHtmlEscaped(), FormString(payload, "PayloadPurpose").toHtmlEscaped(),
                                  payload->fileName().toHtmlEscaped()));
        heading->setWordWrap(true);
        heading->setAccessibleName(title);
        heading->setToolTip(tr("%1 (%2)").arg(payload->fileName(), payload->systemLocation()));
        grid->addWidget(heading, line, 0);

        row.versions = new QLabel(rows);
        row.versions->setObjectName(name + QStringLiteral("Versions"));
        row.versions->setAccessibleName(tr("%1 versions").arg(title));
        grid->addWidget(row.versions, line, 1);

        row.state = new QLabel(rows);
        row.state->setObjectName(name + QStringLiteral("State"));
        row.state->setAccessibleName(tr("%1 state").arg(title));
        row.state->setToolTip(tr("Whether the plug-in is installed, and the same as the one in Lumora"));
        grid->addWidget(row.state, line, 2);

        row.install = new QPushButton(tr("Install"), rows);
        row.install->setObjectName(name + QStringLiteral("Install"));
        row.install->setAutoDefault(false);
        grid->addWidget(row.install, line, 3);
        row.remove = new QPushButton(tr("Remove"), rows);
        row.remove->setObjectName(name + QStringLiteral("Remove"));
        row.remove->setAutoDefault(false);
        row.remove->setAccessibleName(tr("Remove %1").arg(title));
        grid->addWidget(row.remove, line, 4);
        ++line;

        // A full-width line under the row's buttons, hidden until a failure is recorded; it is
        // selectable so the text can be copied.
        row.failure = new QLabel(rows);
        row.failure->setObjectName(name + QStringLiteral("Failure"));
        row.failure->setWordWrap(true);
        row.failure->setTextFormat(Qt::RichText);
        row.failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row.failure->setAccessibleName(tr("%1 failure").arg(title));
        row.failure->hide();
        grid->addWidget(row.failure, line++, 0, 1, 5);

        // The buttons call the public entry points, so each click goes through run's checks.
        connect(row.install, &QPushButton::clicked, this, [this, index] { installPayload(index); });
        connect(row.remove, &QPushButton::clicked, this, [this, index] { removePayload(index); });
        // The payload announces its state once a second while refreshing, and after each run.
        connect(payload, &AuthDittoBundlePayloadController::payloadInstalledChanged, this, [this, index] {
            // The bound stops a signal that arrives before this row is appended from reading past
            // the end of mRows.
            if (index < mRows.size()) refreshRow(mRows.at(index));
        });

        // Tab: each row's Install then Remove, top to bottom, then Close.
        if (previous != nullptr) QWidget::setTabOrder(previous, row.install);
        QWidget::setTabOrder(row.install, row.remove);
        previous = row.remove;
        mRows.append(row);
    }
    // The title column takes three parts of any spare width and the versions column two; the state
    // and button columns take none.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    if (auto *close = mWindow->findChild<QPushButton *>(QStringLiteral("closeButton")); close && previous)
        QWidget::setTabOrder(previous, close);
    if (mRows.isEmpty()) NSLog(QStringLiteral("LumoraInstallerPanel: the form names no payload"));
    // Fills in every row once, before the window is ever shown.
    refreshRows();
}

void LumoraInstallerPanel::refreshRows() {
    for (const Row &row : mRows) refreshRow(row);
    // A failure shown, or versions that take more room, need more height.
    if (mWindow->isVisible()) growToFitTexts();
}

void LumoraInstallerPanel::refreshRow(const Row &row) {
    AuthDittoBundlePayloadController *payload = row.payload.data();
    // A payload that is gone leaves the row's old texts as they were.
    if (payload == nullptr) return;
    const bool installed = payload->payloadInstalled();
    const bool upToDate = installed && payload->payloadInstalledAndUpToDate();
    const QString title = Title(payload);
    // Every row's buttons are disabled while any helper runs, not only the busy row's.
    const bool usable = mToolController != nullptr && !isBusy();

    // The folder is the helper's (see AuthDittoToolController): where Install puts it and Remove
    // takes it from.
    const QString folder = payload->payloadInstalledLocationFolder();
    row.versions->setText(tr("In Lumora: %1\nInstalled: %2").arg(BundledVersion(payload), InstalledVersion(payload, upToDate)));
    row.versions->setToolTip(payload->payloadInstalledLocation());
    row.state->setText(!installed ? tr("Not installed") : upToDate ? tr("Installed") : tr("Out of date"));

    row.install->setText(installed ? tr("Update") : tr("Install"));
    row.install->setAccessibleName(installed ? tr("Update %1").arg(title) : tr("Install %1").arg(title));
    row.install->setToolTip(installed ? tr("Replace the installed %1 with the one in Lumora").arg(title)
                                      : tr("Install %1 for every user, in %2").arg(title, folder));
    // Install is enabled when nothing is installed or the copy is out of date; an installed,
    // up-to-date payload disables it. Remove needs an installed copy.
    row.install->setEnabled(usable && !upToDate);
    row.remove->setToolTip(tr("Remove %1 from %2").arg(title, folder));
    row.remove->setEnabled(usable && installed);

    const QString failure = payload->payloadFailure();
    QString lines = failure.toHtmlEscaped();
    // Escaped before the line breaks become <br>, so "a<b\nc" becomes "a&lt;b<br>c".
    lines.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    row.failure->setText(failure.isEmpty() ? QString()
                                           : QStringLiteral("<b>%1</b> %2").arg(tr("The last attempt failed:"), lines));
    row.failure->setToolTip(failure);
    // Hidden when empty, so the row takes no extra height.
    row.failure->setVisible(!failure.isEmpty());
}

void LumoraInstallerPanel::show() {
    if (mWindow == nullptr) return;
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void LumoraInstallerPanel::installPayload(int index) { run(index, true); }
void LumoraInstallerPanel::removePayload(int index) { run(index, false); }

void LumoraInstallerPanel::run(int index, bool install) {
    // Refused while busy, without a tool controller, or for an index outside the rows.
    if (isBusy() || mToolController == nullptr || index < 0 || index >= mRows.size()) return;
    AuthDittoBundlePayloadController *payload = mRows.at(index).payload.data();
    if (payload == nullptr) return;
    const bool installed = payload->payloadInstalled();
    // Update: the helper copies over what is there, so the old copy goes first.
    const bool update = install && installed && !payload->payloadInstalledAndUpToDate();
    // Install on an up-to-date copy, or Remove with nothing installed, does nothing, matching the
    // enabled state of the buttons for callers of the public methods.
    if (install ? installed && !update : !installed) return;

    struct Outcome {
        bool done = false;
        QString failure;
    };
    // Shared so that both the worker lambda and the finished slot hold it: the worker writes it,
    // and the slot reads it only after the thread has ended.
    auto outcome = std::make_shared<Outcome>();
    // Copied out on the main thread; the worker builds its own controller and never touches the
    // form's.
    const QString bundle = mToolController->payloadBundlePath();
    const QString helper = mToolController->authDittoToolHelperName();
    const tagBundlePayload what = payload->bundlePayload();
    mWorker = QThread::create([outcome, bundle, helper, what, install, update] {
        AuthDittoToolController tool;
        tool.setPayloadBundlePath(bundle);
        tool.setAuthDittoToolHelperName(helper);
        // For an update, the removal runs first and the install only if it succeeded. A failed
        // removal gives done false and the removal's lastFailure.
        bool done = !update || tool.bundlePayloadInstallYESRemoveNO(what, false);
        if (done) done = tool.bundlePayloadInstallYESRemoveNO(what, install);
        outcome->done = done;
        outcome->failure = done ? QString() : tool.lastFailure();
    });
    // The finished handler runs in this object's thread, the main one, and hands the outcome to
    // workerDone.
    connect(mWorker, &QThread::finished, this,
            [this, index, install, outcome] { workerDone(index, install, outcome->done, outcome->failure); });

    const QString title = Title(payload);
    if (mStatus != nullptr)
        mStatus->setText((update ? tr("Updating %1…") : install ? tr("Installing %1…") : tr("Removing %1…")).arg(title) +
                         QLatin1Char(' ') + tr("The helper may ask for an administrator's password."));
    if (mBusyIndicator != nullptr) mBusyIndicator->show();
    // mWorker is already set here, so the refreshRows below disables every button before the
    // thread starts.
    mWindow->setCursor(Qt::BusyCursor);
    refreshRows();
    mWorker->start();
}

void LumoraInstallerPanel::workerDone(int index, bool install, bool done, const QString &failure) {
    if (mWorker != nullptr) {
        // finished can come just before the thread has fully ended, so it waits, then deletes the
        // thread and clears mWorker, and isBusy turns false again.
        mWorker->wait();
        delete mWorker;
        mWorker = nullptr;
    }
    mWindow->unsetCursor();
    if (mBusyIndicator != nullptr) mBusyIndicator->hide();
    AuthDittoBundlePayloadController *payload = index < mRows.size() ? mRows.at(index).payload.data() : nullptr;
    // A row whose payload is gone returns here, with the cursor and indicator already reset but
    // the status line left as it was.
    if (payload == nullptr) return;
    const QString title = Title(payload);
    if (mStatus != nullptr) {
        // Where the helper put it (or took it from), as the row now shows it.
        const QString folder = payload->payloadInstalledLocationFolder();
        if (done) mStatus->setText(install ? tr("%1 is installed in %2.").arg(title, folder) : tr("%1 is removed from %2.").arg(title, folder));
        else if (!failure.isEmpty()) mStatus->setText(tr("%1 could not be %2; see its row.").arg(title, install ? tr("installed") : tr("removed")));
        else mStatus->clear();
    }
    // Announces the new state: every row refreshes (the buttons are usable again).
    payload->payloadInstallDidEnd(done, failure);
    // Re-enables the buttons and grows the window if a failure line now shows.
    refreshRows();
}

bool LumoraInstallerPanel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == mWindow.get()) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            // A key event rather than a shortcut: a tool window is not always the active window.
            auto *key = static_cast<QKeyEvent *>(event);
            // Only Escape with no modifier is taken; consuming it keeps it from the focused
            // control.
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                mWindow->close();
                return true;
            }
            break;
        }
        case QEvent::Show:
            // Refreshing runs only while the panel is shown, and then the texts and height are
            // brought up to date.
            for (const Row &row : mRows)
                if (row.payload) row.payload->beginRefreshing();
            refreshRows();
            growToFitTexts();
            break;
        case QEvent::Hide:
            // Closing the window hides it, so both close paths stop refreshing and store the
            // frame.
            for (const Row &row : mRows)
                if (row.payload) row.payload->endRefreshing();
            storeFrame();
            break;
        default:
            break;
        }
    }
    // Every event, handled or not, also goes to the base filter, whose result is returned.
    return QObject::eventFilter(watched, event);
}

void LumoraInstallerPanel::restoreFrame() { NSWindow::setFrameUsingName(mWindow.get(), QString::fromLatin1(kFrameKey)); }

void LumoraInstallerPanel::storeFrame() {
    NSWindow::saveFrameUsingName(mWindow.get(), QString::fromLatin1(kFrameKey));
    // Written at once, so a frame stored on hide or destruction is not left pending.
    NSUserDefaults::standardUserDefaults().synchronize();
}
