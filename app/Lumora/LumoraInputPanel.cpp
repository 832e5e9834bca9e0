/*
 * Loads the input settings panel from a form and wires it up. LumoraPanelSwitch and
 * LumoraPanelPushButton are NSButtons that the Qt style sizes and draws as check boxes, radio
 * buttons or push buttons. The constructor takes the form's first top-level widget as a tool
 * window of the camera window, then joinButtonActions, joinCamera and joinStage, in that order,
 * tie form controls to their controllers and hand the camera and tint nibblers to the
 * QTZInputController. One eventFilter does three jobs: it keeps the stage view on its nibbler's
 * bounds, saves the frame and visibility when the panel hides or closes, and shows or hides labels
 * and frames along with the controls they belong to. Visibility and frame are kept in the standard
 * user defaults.
 */
#include "LumoraInputPanel.h"

#include <AppKit/NSNib.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSWindow.h>
#include <CocoaQZ/CIControls/CIImageMouseDragView.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSApplication.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSUserDefaults.h>
#include <LumoraApp/Skin/LumoraScreenPlace.h>
#include <LumoraApp/CameraSources/CamInputVDIGController.h>
#include <LumoraApp/TintStage/QTZInputController.h>
#include <LumoraApp/TintStage/ZodAzerController.h>
#include <LumoraApp/TintStage/ZodAzerMaskViewNibbler.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIContextMaskOperatorTypeSlider.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIContextMaskScreenTypeSlider.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIContextMaskShapeTypeSlider.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskImageView.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskImageViewController.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskInstanceController.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskInstancePlaceholder.h>
#include <QCam/CameraControls/QCamPlayController.h>
#include <QCam/CameraControls/QCamReflecterView.h>
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>
#include <RiradI/UICocoaColor/UFColorSchemeController.h>
#include <RiradI/UICocoaControls/NSSlider.h>
#include <RiradI/UICocoaControls/NSUIImageViewParam.h>

#include <QAbstractButton>
#include <QToolButton>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

// The panel's own buttons and the classes its forms name that no other module registers.
NS_REGISTER_CLASS(LumoraPanelSwitch);
NS_REGISTER_CLASS(LumoraPanelPushButton);
NS_REGISTER_CLASS(QCamReflecterView);
NS_REGISTER_CLASS(QCamPlayController);
NS_REGISTER_CLASS(NSColorWellWithAlpha);

namespace {

// A null root gives null instead of a search; otherwise this returns the first child of type T
// with that object name, at any depth, since findChild searches recursively by default.
template <typename T>
T *Child(const QObject *root, const char *name) {
    return root != nullptr ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// The style option of a button drawn as a check box, radio button or push button.
QStyleOptionButton ButtonOption(const NSButton &button, bool checkable) {
    // initFrom copies the button's rectangle, palette, enabled and focus state; only the text and
    // the press and check states are added here.
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.title();
    if (button.isDown()) option.state |= QStyle::State_Sunken;
    // State 1 draws as on, a negative state as mixed, and 0 or any other value as off.
    if (checkable) option.state |= button.state() == 1 ? QStyle::State_On : button.state() < 0 ? QStyle::State_NoChange : QStyle::State_Off;
    else option.state |= QStyle::State_Raised;
    return option;
}

}  // namespace

// ---- The panel's buttons -----------------------------------------------------------------------

LumoraPanelSwitch::LumoraPanelSwitch(QWidget *parent) : NSButton(parent) {
    // A check box cell by default; setRadio switches it to a radio button.
    cell()->setButtonType(NSSwitchButton);
    cell()->setShowsStateBy(NSContentsCellMask);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The size hint depends on mRadio (radio button or check box contents), so the layout is told to
// ask again and the button is repainted.
void LumoraPanelSwitch::setRadio(bool radio) {
    mRadio = radio;
    cell()->setButtonType(radio ? NSRadioButton : NSSwitchButton);
    cell()->setShowsStateBy(NSContentsCellMask);
    updateGeometry();
    update();
}

QSize LumoraPanelSwitch::sizeHint() const {
    const QStyleOptionButton option = ButtonOption(*this, true);
    // With TextShowMnemonic the "&" of a mnemonic adds no width of its own.
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, title());
    return style()->sizeFromContents(mRadio ? QStyle::CT_RadioButton : QStyle::CT_CheckBox, &option, text, this);
}

// The whole rectangle takes clicks, the text as well as the indicator.
bool LumoraPanelSwitch::hitButton(const QPoint &position) const { return rect().contains(position); }

void LumoraPanelSwitch::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    const QStyleOptionButton option = ButtonOption(*this, true);
    painter.drawControl(mRadio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox, option);
}

LumoraPanelPushButton::LumoraPanelPushButton(QWidget *parent) : NSButton(parent) {
    cell()->setButtonType(NSMomentaryPushInButton);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LumoraPanelPushButton::sizeHint() const {
    const QStyleOptionButton option = ButtonOption(*this, false);
    QSize text = fontMetrics().size(Qt::TextShowMnemonic, title());
    // The style's button margin is added on both sides of the text before the style works out the
    // push button's size.
    text.rwidth() += 2 * style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
}

void LumoraPanelPushButton::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_PushButton, ButtonOption(*this, false));
}

// ---- The panel ---------------------------------------------------------------------------------

LumoraInputPanel::LumoraInputPanel(QTZInputController *input, QWidget *window, QObject *parent) : QObject(parent) {
    // On any load failure, the loaded objects are deleted and mPanel stays null; every public
    // method tests mPanel, and mObserving stays false, so the destructor removes no observer.
    std::unique_ptr<NSNib> nib = NSNib::initWithNibNamed(QString::fromLatin1(kNibName));
    QList<QObject *> topLevel;
    if (nib == nullptr || !nib->instantiateNibWithOwner(this, &topLevel) || topLevel.isEmpty()) {
        CoreMachDebugLog("Lumora: the input settings panel does not load\n");
        for (QObject *object : topLevel) delete object;
        return;
    }
    // The first top-level object is the panel; the rest of the form's top-level objects are
    // deleted next.
    auto *panel = qobject_cast<QWidget *>(topLevel.takeFirst());
    for (QObject *object : topLevel) delete object;
    if (panel == nullptr) return;
    // A tool window of the camera window: above it, gone with it.
    panel->setParent(window, Qt::Tool);
    // Closing only hides the panel, so mPanel and the controllers' widgets stay valid for the next
    // show.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    mPanel = panel;
    new LumoraWindowPlace(panel);
    mReflecterView = Child<QCamReflecterView>(panel, "camReflectorView");
    mTintMaskNibbler = Child<ZodAzerMaskViewNibbler>(panel, "tintMaskNibbler");

    // Button actions come first: they install the event filter on every control with a label or
    // frame, so the hides the camera and stage controllers do while they are set up are already
    // followed. The loop below then applies each control's final state.
    joinButtonActions();
    joinCamera(input);
    joinStage(input);
    // What the controllers hid while they were set up.
    for (QObject *control : std::as_const(mCompanionOwners))
        if (auto *widget = qobject_cast<QWidget *>(control)) showCompanions(widget, !widget->isHidden());
    mCompanionOwners.clear();  // the filters stay; the pointers would outlive the widgets

    // WindowShortcut: it fires only while the panel is the active window, and hide() also stores
    // the panel as closed.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &LumoraInputPanel::hide);
    // Before the panel is ever shown, so the first show uses the stored or default frame.
    restoreFrame();
    panel->installEventFilter(this);
    NSNotificationCenter::defaultCenter().addObserver(this, "applicationDidFinishLaunching",
                                                      QString::fromLatin1(NSApplicationDidFinishLaunchingNotification), nullptr);
    NSNotificationCenter::defaultCenter().addObserver(this, "applicationWillTerminate",
                                                      QString::fromLatin1(NSApplicationWillTerminateNotification), nullptr);
    // Set only after a full load, so the destructor removes observers only when they were added.
    mObserving = true;
}

LumoraInputPanel::~LumoraInputPanel() {
    // The filters go before the objects, so no event reaches a half-destroyed panel.
    if (mObserving) NSNotificationCenter::defaultCenter().removeObserver(this);
    if (mPanel != nullptr) mPanel->removeEventFilter(this);
    if (mStageView != nullptr) mStageView->removeEventFilter(this);
    if (mStageHost != nullptr) mStageHost->removeEventFilter(this);
    // The nibbler, which was given the controller, is deleted before it, and both before the panel
    // that holds the reflecter view.
    delete mCameraNibbler.data();
    delete mCameraController.data();
    delete mPanel.data();
}

CamInputVDIGController *LumoraInputPanel::cameraController() const { return mCameraController.data(); }
CamInputVDIGNibbler *LumoraInputPanel::cameraNibbler() const { return mCameraNibbler.data(); }
QCamReflecterView *LumoraInputPanel::reflecterView() const { return mReflecterView.data(); }
ZodAzerMaskViewNibbler *LumoraInputPanel::tintMaskNibbler() const { return mTintMaskNibbler.data(); }

// Null when the form had no reflecter view or it has been deleted.
QCamPlayController *LumoraInputPanel::cameraControls() const {
    return mReflecterView != nullptr ? mReflecterView->camController() : nullptr;
}

ZodAzerController *LumoraInputPanel::tintController() const {
    return mTintMaskNibbler != nullptr ? mTintMaskNibbler->tintController() : nullptr;
}

// Each row names a button, the object that receives its action, and the selector sent with the
// button as argument. A row whose button or target the form lacks is skipped. Play and pause share
// one selector.
void LumoraInputPanel::joinButtonActions() {
    // NSButtons carry no action of their own in a form: each sends its controller's action here.
    struct Action {
        const char *button;
        const char *target;
        const char *selector;
    };
    const Action actions[] = {
        {"previewButton", "camReflectorView", "previewButtonChanged:"},
        {"enabledButton", "camControls", "enabledButtonChanged:"},
        {"lowLightButton", "camControls", "lowLightButtonChanged:"},
        {"resetButton", "camControls", "resetButtonChanged:"},
        {"playButton", "camControls", "playPauseButtonChanged:"},
        {"pauseButton", "camControls", "playPauseButtonChanged:"},
        {"loopedButton", "camControls", "loopControlChanged:"},
        {"stencilInvertButton", "outletSampledMaskController", "imageChanged:"},
    };
    for (const Action &action : actions) {
        NSButton *button = Child<NSButton>(mPanel, action.button);
        QObject *target = Child<QObject>(mPanel, action.target);
        if (button == nullptr || target == nullptr) continue;
        const QByteArray selector(action.selector);
        connect(button, &QAbstractButton::clicked, target, [button, target, selector] { performSelector(target, selector, QVariant::fromValue<QObject *>(button)); });
    }
    // Controls that their controllers show and hide (the camera adjustments, the tint kind's
    // views) take their labels and frames with them.
    for (auto *label : mPanel->findChildren<QLabel *>())
        if (QWidget *buddy = label->buddy()) mCompanionOwners.insert(buddy);
    for (const char *well : {"tintImageWell", "stencilImageWell"})
        if (QWidget *view = Child<QWidget>(mPanel, well)) mCompanionOwners.insert(view);
    // The last branch of eventFilter reacts to these owners showing and hiding.
    for (QObject *control : mCompanionOwners) control->installEventFilter(this);
}

void LumoraInputPanel::joinCamera(QTZInputController *input) {
    // The source chain: the reflecter view (camera, still, movie or test camera) with its
    // controls from the form, its controller, and the nibbler the input controller pulls
    // frames from.
    if (mReflecterView == nullptr) return;
    auto *controller = new CamInputVDIGController;
    controller->setCamReflectorView(mReflecterView);
    // The view is given to the controller before awakeFromNib runs.
    controller->awakeFromNib();
    auto *nibbler = new CamInputVDIGNibbler;
    nibbler->hide();
    nibbler->setNibblerController(controller);
    mCameraController = controller;
    mCameraNibbler = nibbler;
    // Preferences are loaded once the controller and nibbler are in place; the input controller is
    // joined only when one was given.
    if (QCamPlayController *controls = cameraControls()) controls->loadPreferences();
    if (input != nullptr) input->setCamViewNibbler(nibbler);
}

void LumoraInputPanel::joinStage(QTZInputController *input) {
    ZodAzerMaskViewNibbler *stage = mTintMaskNibbler.data();
    if (stage == nullptr) return;
    // The stage's form is loaded by the nibbler itself (the form sent it awakeFromNib). Its view
    // is kept on the nibbler's bounds, and the nibbler takes the height the view asks for.
    if (QWidget *view = stage->nibblerView()) {
        // Both are kept through QPointers; fitStageView and eventFilter do nothing once either is
        // gone.
        mStageView = view;
        mStageHost = stage;
        // Fixed vertically: fitStageView sets the height, and the layout does not stretch it.
        stage->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        stage->installEventFilter(this);
        view->installEventFilter(this);
        fitStageView();
    }
    ZodAzerController *tint = stage->tintController();
    if (tint != nullptr) {
        // The scheme is set before setDefaultValues below, which reads the colours from it.
        tint->setColorSchemeController(UFColorSchemeController::sharedColorSchemeController());
        auto *one = qobject_cast<NSUIColorWellBase *>(tint->colorWellOne());
        auto *two = qobject_cast<NSUIColorWellBase *>(tint->colorWellTwo());
        // Each well's value is bound to one of the tint's colours, and its action goes to the
        // tint.
        if (one != nullptr) one->bind(QStringLiteral("value"), tint, QStringLiteral("colorOne"));
        if (two != nullptr) two->bind(QStringLiteral("value"), tint, QStringLiteral("colorTwo"));
        for (NSUIColorWellBase *well : {one, two})
            if (well != nullptr) {
                well->setTarget(tint);
                well->setAction("controllerColorChanged:");
            }
        if (auto *kinds = qobject_cast<NSSegmentedControl *>(tint->tintTypeSelected())) {
            // One tip for each of the three segments, in segment order 0 to 2.
            const char *const tips[] = {"Tints with a gradient from colour one to colour two", "Tints with colour one",
                                        "Tints with the colours of a picture"};
            for (int segment = 0; segment < 3; ++segment)
                if (QAbstractButton *button = kinds->segmentButton(segment)) button->setToolTip(QObject::tr(tips[segment]));
        }
        if (auto *popUp = qobject_cast<QComboBox *>(tint->gradientTypePopUp()))
            connect(popUp, &QComboBox::activated, tint, [tint] { tint->controllerGradientChanged(); });
        // The colours now come from the scheme: the defaults again, with the tint images.
        tint->setDefaultValues();
        tint->setTarget(stage);
        tint->setAction("inputMaskTintingChanged:");
    }
    if (auto *stencil = qobject_cast<NSUIMaskImageViewController *>(stage->sampledMaskController())) {
        stencil->setTarget(stage);
        stencil->setAction("inputMaskSampledChanged:");
    }
    if (auto *mask = qobject_cast<NSUIMaskInstance *>(stage->filterMaskController())) {
        // The shape and screen pop-ups name the types the type sliders step through.
        mMaskTypes = new NSUIMaskInstanceController(this);
        mMaskTypes->setOutletMaskInstance(mask);
        NSUIMaskInstanceController *types = mMaskTypes.data();
        struct PopUp {
            const char *name;
            QStringList names;
            QVariant (NSUIMaskInstanceController::*type)() const;
            void (NSUIMaskInstanceController::*setType)(const QVariant &);
        };
        const PopUp popUps[] = {
            {"outletShapeTypePopUp", NSUIMaskInstanceController::shapeTypeNames(), &NSUIMaskInstanceController::shapeType,
             &NSUIMaskInstanceController::setShapeType},
            {"outletScreenTypePopUp", NSUIMaskInstanceController::screenTypeNames(),
             &NSUIMaskInstanceController::screenType, &NSUIMaskInstanceController::setScreenType},
        };
        for (const PopUp &entry : popUps) {
            QComboBox *popUp = Child<QComboBox>(stage, entry.name);
            if (popUp == nullptr) continue;
            popUp->addItems(entry.names);
            // The pop-up starts on the controller's current type, and a choice sets the type by
            // its index.
            popUp->setCurrentIndex((types->*entry.type)().toInt());
            auto setType = entry.setType;
            connect(popUp, &QComboBox::activated, types, [types, setType](int index) { (types->*setType)(index); });
        }
        // The type sliders move the pop-ups along.
        if (QComboBox *popUp = Child<QComboBox>(stage, "outletShapeTypePopUp"))
            if (NSSlider *slider = types->shapeTypeSlider())
                connect(slider, &NSSlider::doubleValueChanged, popUp, [popUp, types] { popUp->setCurrentIndex(types->shapeType().toInt()); });
        // The pop-up reads the type back from the controller rather than from the slider's value.
        if (QComboBox *popUp = Child<QComboBox>(stage, "outletScreenTypePopUp"))
            if (NSSlider *slider = types->screenTypeSlider())
                connect(slider, &NSSlider::doubleValueChanged, popUp, [popUp, types] { popUp->setCurrentIndex(types->screenType().toInt()); });
        // Run once both pop-ups are filled and set.
        mask->updateMaskContext();
    }
    if (input != nullptr) input->setTintMaskNibbler(stage);
}

void LumoraInputPanel::show() {
    if (mPanel == nullptr) return;
    // Stored as open before showing; raise and activateWindow bring the panel above the camera
    // window and give it the keys.
    NSUserDefaults::standardUserDefaults().setBool(true, QString::fromLatin1(kVisibleKey));
    mPanel->show();
    mPanel->raise();
    mPanel->activateWindow();
}

void LumoraInputPanel::hide() {
    if (mPanel == nullptr) return;
    NSUserDefaults::standardUserDefaults().setBool(false, QString::fromLatin1(kVisibleKey));
    // Stored as closed; the Hide event that follows saves the frame through eventFilter.
    mPanel->hide();
}

void LumoraInputPanel::applicationDidFinishLaunching(const NSNotification &) {
    if (NSUserDefaults::standardUserDefaults().boolForKey(QString::fromLatin1(kVisibleKey))) {
        // After the delegate has made it a tool window (which hides a shown window).
        QPointer<LumoraInputPanel> self(this);
        // Queued to run after the current notification; the QPointer keeps a panel deleted before
        // then from being shown.
        QMetaObject::invokeMethod(this, [self] { if (self) self->show(); }, Qt::QueuedConnection);
    }
}

void LumoraInputPanel::applicationWillTerminate(const NSNotification &) {
    // However it was opened (the menu shows the window itself), it is open now.
    if (mPanel == nullptr) return;
    // The visibility is taken from the window itself, then the frame is saved.
    NSUserDefaults::standardUserDefaults().setBool(mPanel->isVisible(), QString::fromLatin1(kVisibleKey));
    saveFrame();
}

// Fits only when the view is a direct child of the stage. The stage takes the view's least width
// and its preferred height; for hints of 300 wide and 180 tall, the stage gets a 300-pixel minimum
// width and a fixed 180-pixel height. The view then fills the stage's rectangle. Sizes are set
// only when one differs, so a fitted stage is left alone.
void LumoraInputPanel::fitStageView() {
    QWidget *view = mStageView.data();
    QWidget *stage = mStageHost.data();
    if (view == nullptr || stage == nullptr || view->parentWidget() != stage) return;
    const QSize wanted(view->minimumSizeHint().width(), view->sizeHint().height());
    if (stage->minimumWidth() != wanted.width() || stage->height() != wanted.height() || stage->minimumHeight() != wanted.height()) {
        stage->setMinimumWidth(wanted.width());
        stage->setFixedHeight(wanted.height());
    }
    if (view->geometry() != stage->rect()) view->setGeometry(stage->rect());
}

bool LumoraInputPanel::eventFilter(QObject *watched, QEvent *event) {
    if (mStageView != nullptr && (watched == mStageView.data() || watched == mStageHost.data())) {
        // The nibbler moves its view by the change of its own size; the view stays on its bounds.
        const QEvent::Type type = event->type();
        // The queued fit runs after the nibbler has handled the event and moved its view; a layout
        // request on the view is also fitted at once.
        if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::LayoutRequest || type == QEvent::Show) {
            QPointer<LumoraInputPanel> self(this);
            QMetaObject::invokeMethod(this, [self] { if (self) self->fitStageView(); }, Qt::QueuedConnection);
            if (watched == mStageView.data() && type == QEvent::LayoutRequest) fitStageView();
        }
        // Every branch returns false, so the watched widgets still handle each event.
        return false;
    }
    if (watched == mPanel.data()) {
        switch (event->type()) {
        case QEvent::Hide:
            // Every hide saves the frame, whether it came from Escape, the menu or the close
            // button.
            saveFrame();
            break;
        case QEvent::Close:
            // The window's close button: remembered as closed, as Escape does.
            NSUserDefaults::standardUserDefaults().setBool(false, QString::fromLatin1(kVisibleKey));
            break;
        default:
            break;
        }
        return false;
    }
    // Any other watched widget is a control with companions.
    if (mPanel != nullptr && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        showCompanions(qobject_cast<QWidget *>(watched), event->type() == QEvent::ShowToParent);
    return false;
}

// Shows or hides the labels whose buddy is this control, and its frame: a parent whose name is the
// control's name with "Frame" added, such as "stencilImageWellFrame" around "stencilImageWell".
void LumoraInputPanel::showCompanions(QWidget *control, bool shown) {
    if (control == nullptr || mPanel == nullptr) return;
    for (auto *label : mPanel->findChildren<QLabel *>())
        if (label->buddy() == control) label->setVisible(shown);
    // A well's frame (named after it) goes with it.
    QWidget *parent = control->parentWidget();
    if (parent != nullptr && parent->objectName() == control->objectName() + QStringLiteral("Frame")) parent->setVisible(shown);
}

void LumoraInputPanel::saveFrame() const { NSWindow::saveFrameUsingName(mPanel, QString::fromLatin1(kFrameKey)); }

void LumoraInputPanel::restoreFrame() {
    // A stored frame too small to use is left alone; one off the screen is placed when shown.
    const QString key = QString::fromLatin1(kFrameKey);
    const QRect frame = NSWindow::frameFromString(NSUserDefaults::standardUserDefaults().stringForKey(key));
    // A stored frame is used only when it is at least 100 by 100 and is applied; an 80 by 600
    // frame falls through to the default size below.
    if (frame.width() >= 100 && frame.height() >= 100 && NSWindow::setFrameUsingName(mPanel, key)) return;
    NSWindow::setFrameUsingName(mPanel, QString());  // followed all the same
    // The default: wide enough for the sliders, as tall as a screen allows (it scrolls).
    QSize size = mPanel->sizeHint().expandedTo(QSize(420, 720));
    if (QScreen *screen = QGuiApplication::primaryScreen()) size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    mPanel->resize(size);
}
