/*
 * Sets up the inspector panel. Once its nib has loaded, it moves to the normal window level, loads
 * the texture-matrix form into its container and wires that form to the layer panel, and fills the
 * backgrounds pop-up from the resources folder. At launch it restores its frame and visibility
 * from the user defaults and then notifies the layer panel; at terminate it notifies the layer
 * panel first and then stores them. The layer panel must be connected before awakeFromNib, because
 * the matrix wiring and the backgrounds pop-up both read it then.
 */
#include "AppInspector.h"

#include <LumoraApp/FrameLoop/LumMatrixController.h>
#include <LumoraApp/FrameLoop/LumoraLayerViewNibbler.h>
#include <LumoraApp/Skin/LumoraScreenPlace.h>

#include <AppKit/NSNib.h>
#include <AppKit/NSWindow.h>
#include <RiradI/CocoaFoundation/PersistentKeyPaths.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSUserDefaults.h>
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>
#include <RiradI/UICocoaControls/NSUIImageViewParam.h>

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>

NS_REGISTER_CLASS(AppInspector);
// The colour well the form names.
NS_REGISTER_CLASS(NSColorWellWithAlpha);

AppInspector::AppInspector(QWidget *parent) : LumoraPanel(QRect(), 0, 2, false, parent) {
    setWindowTitle(QStringLiteral("Inspector"));
    new LumoraWindowPlace(this);
}

AppInspector::~AppInspector() = default;

// Null when no controller was set, when it has been destroyed (the QPointer clears itself), or
// when it is not a LumoraLayerViewNibbler.
LumoraLayerViewNibbler *AppInspector::lumoraLayerController() const {
    return qobject_cast<LumoraLayerViewNibbler *>(mLayerController.data());
}
QObject *AppInspector::lumoraLayerControllerObject() const { return mLayerController.data(); }
void AppInspector::setLumoraLayerControllerObject(QObject *controller) {
    // A later call with another type clears any earlier connection, because the failed cast stores
    // null.
    mLayerController = qobject_cast<LumoraLayerViewNibbler *>(controller);
}

LumMatrixController *AppInspector::matrixController() const { return mMatrix.data(); }

void AppInspector::awakeFromNib() {
    LumoraPanel::awakeFromNib();
    // The normal window level: a tool window that does not stay above other applications.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // The matrix form and the backgrounds both read the layer panel, which the nib must already
    // have set.
    loadMatrixForm();
    fillBackgrounds();
}

void AppInspector::loadMatrixForm() {
    // Stops a second awakeFromNib from loading a second form.
    if (mMatrix) return;
    auto *container = findChild<QWidget *>(QStringLiteral("matrixContainer"));
    std::unique_ptr<NSNib> nib = NSNib::initWithNibNamed(QStringLiteral("LumMatrixController"));
    QList<QObject *> top;
    // A missing container, a missing nib, a failed instantiation or no top-level objects each
    // abandon the form and free whatever was made. matrixController() then stays null.
    if (container == nullptr || nib == nullptr || !nib->instantiateNibWithOwner(nullptr, &top) || top.isEmpty()) {
        NSLog(QStringLiteral("AppInspector: the texture matrix form does not load"));
        qDeleteAll(top);
        return;
    }
    auto *matrix = qobject_cast<LumMatrixController *>(top.takeFirst());
    qDeleteAll(top);
    if (matrix == nullptr) return;
    matrix->setParent(container);  // a child view now, no window of its own
    // Indented under its header as the other sections are.
    if (QLayout *own = matrix->layout()) own->setContentsMargins(12, 0, 0, 0);
    if (QLayout *layout = container->layout()) layout->addWidget(matrix);
    mMatrix = matrix;
    // Without a layer panel the form is loaded but stays unconnected: its changes reach no target.
    if (LumoraLayerViewNibbler *layer = lumoraLayerController()) {
        layer->setLayerMatrixController(matrix);
        // The matrix form's texture switch draws the layer or not: it is the layer's draw button.
        layer->outletLayerDrawButton = matrix->_textureEnabled();
        // From here on, each change of the matrix is sent to the layer as
        // layerTextureMatrixChanged:.
        matrix->setTarget(layer);
        matrix->setAction(QByteArrayLiteral("layerTextureMatrixChanged:"));
    }
}

QStringList AppInspector::backgroundPictureNames(const QString &folder) {
    // An empty folder gives no names, rather than letting QDir list the current directory, which
    // an empty path would mean.
    if (folder.isEmpty()) return {};
    QStringList names;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                                      QStringLiteral("*.tif"), QStringLiteral("*.tiff")},
                                                     QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString &file : files) {
        const QString name = QFileInfo(file).completeBaseName();
        // Names stay unique and keep the case-insensitive file order: sky.jpg and sky.png give one
        // "sky", and "a.b.png" gives "a.b".
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    }
    return names;
}

void AppInspector::fillBackgrounds() {
    LumoraLayerViewNibbler *layer = lumoraLayerController();
    // Nothing is filled unless the layer panel exists and its background view is an
    // NSUIImageViewParam.
    auto *view = layer != nullptr ? qobject_cast<NSUIImageViewParam *>(layer->outletBackgroundImageView.data()) : nullptr;
    if (view != nullptr) view->setPresetsMenuResourceFileNames(backgroundPictureNames(DirectoryLocations::mainBundleResourcesFolder()));
}

void AppInspector::applicationDidFinishLaunching(const NSNotification &notification) {
    NSWindow::setFrameUsingName(this, QString::fromLatin1(kFrameKey));
    // Shown only for a stored non-zero value; the frame is restored before the panel shows.
    if (NSUserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(kVisibleKey)) != 0) show();
    if (LumoraLayerViewNibbler *layer = lumoraLayerController()) layer->applicationDidFinishLaunching(notification);
}

void AppInspector::applicationWillTerminate(const NSNotification &notification) {
    if (LumoraLayerViewNibbler *layer = lumoraLayerController()) layer->applicationWillTerminate(notification);
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    NSWindow::saveFrameUsingName(this, QString::fromLatin1(kFrameKey));
    defaults.setInteger(isVisible() ? 1 : 0, QString::fromLatin1(kVisibleKey));
    defaults.synchronize();
}

void AppInspector::selectDefaultPanel(QObject *) {}

// A key event rather than a window shortcut: a shortcut needs the panel to be the active
// window, which a tool window shown over another one is not always yet.
void AppInspector::keyPressEvent(QKeyEvent *event) {
    // Only a bare Escape closes the panel. Shift+Escape and every other key go on to the panel's
    // base handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    LumoraPanel::keyPressEvent(event);
}
