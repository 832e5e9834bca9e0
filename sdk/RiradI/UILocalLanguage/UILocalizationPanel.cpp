/*
 * A floating tool window that hosts the localisation nibbler. awakeFromNib, once a nibbler is set,
 * subscribes to the launch and terminate notifications and registers the panel for persistence.
 * The destructor undoes both only if that registration happened. At launch the panel pushes the
 * feed settings into the nibbler's bookmarks controller by key and then forwards the notification;
 * at termination it only forwards it. An NSException from any of these calls is logged and
 * swallowed, so one failing key does not stop the others.
 */
#include "UILocalizationPanel.h"

#include <AppKit/NSWindow.h>

#include <Foundation/NSApplication.h>
#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

#include <QKeyEvent>

NS_REGISTER_CLASS(UILocalizationPanel);

// Qt::Tool makes the panel a separate floating window over its parent.
UILocalizationPanel::UILocalizationPanel(QWidget *parent) : QWidget(parent, Qt::Tool) {}

// A key event rather than a window shortcut: a shortcut needs the panel to be the active
// window, which a tool window shown over another one is not always yet.
void UILocalizationPanel::keyPressEvent(QKeyEvent *event) {
    // Only a bare Escape closes the panel; Escape with any modifier goes on to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

UILocalizationPanel::~UILocalizationPanel() {
    if (mObserving) {
        NSNotificationCenter::defaultCenter().removeObserver(this);
        UPersistentObjectsController::unregisterPersistentObjectShared(this);
    }
}

void UILocalizationPanel::awakeFromNib() {
    // Without a nibbler there is no controller to forward to; mObserving keeps a second awakening
    // from subscribing and registering twice.
    if (mNibbler.isNull() || mObserving) return;
    mObserving = true;
    NSNotificationCenter &center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, "applicationDidFinishLaunching", NSApplicationDidFinishLaunchingNotification, nullptr);
    center.addObserver(this, "applicationWillTerminate", NSApplicationWillTerminateNotification, nullptr);
    UPersistentObjectsController::registerPersistentObjectShared(this, true);
}

namespace {

void Forward(QObject *controller, QByteArrayView selector, const NSNotification &notification) {
    // A missing controller, or one that lacks the selector, is skipped without a log.
    if (controller == nullptr || !respondsToSelector(controller, selector)) return;
    try {
        performSelector(controller, selector, QVariant::fromValue(notification));
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("UILocalizationPanel: %1").arg(exception.description()));
    }
}

}  // namespace

void UILocalizationPanel::applicationDidFinishLaunching(const NSNotification &notification) {
    QObject *controller = mNibbler ? mNibbler->bookmarksController() : nullptr;
    if (controller == nullptr) return;
    // The settings are set before the notification is forwarded, so they are in place when the
    // controller handles the launch.
    const std::pair<const char *, QVariant> settings[] = {
        {"blogspotDomain", QString::fromLatin1(kUILocalizationBlogspotDomain)},
        {"blogspotLabelPrimary", QString::fromLatin1(kUILocalizationLabelPrimary)},
        {"blogspotLabelSecondary", QString::fromLatin1(kUILocalizationLabelSecondary)},
        {"feedburnerSameLabel", true},
    };
    for (const auto &[key, value] : settings) {
        try {
            NSKeyValueCoding::setValueForKey(controller, value, QString::fromLatin1(key));
        } catch (const NSException &exception) {
            NSLog(QStringLiteral("UILocalizationPanel: %1").arg(exception.description()));
        }
    }
    Forward(controller, "applicationDidFinishLaunching", notification);
}

void UILocalizationPanel::applicationWillTerminate(const NSNotification &notification) {
    Forward(mNibbler ? mNibbler->bookmarksController() : nullptr, "applicationWillTerminate", notification);
}

// The persistence controller saves and restores exactly these two key paths through the panelFrame
// and panelVisible properties.
QSet<QString> UILocalizationPanel::persistentObjectKeyPaths() const { return {"panelFrame", "panelVisible"}; }

QString UILocalizationPanel::panelFrame() const { return NSWindow::stringWithSavedFrame(this); }

void UILocalizationPanel::setPanelFrame(const QString &frame) { NSWindow::setFrameFromString(this, frame); }
