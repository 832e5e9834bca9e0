/*
 * Collects multi-view clients as they register. On awake it adds them all, selects the first and
 * completes the awake on a later turn of the main queue. Its selected title is kept in step with a
 * switching control in both directions: setting a title updates the control, and a change in the
 * control updates only the base.
 */
#include <RiradI/NSUIMultiViewController/NSUIMultiViewController.h>

#include <RiradI/NSUIMultiViewController/NSView_protocol_NSUIMultiViewBox.h>

#include <Foundation/NSObjCRuntime.h>
#include <dispatch/dispatch.h>

NS_REGISTER_CLASS(NSUIMultiViewController);

NSUIMultiViewController::NSUIMultiViewController(QObject *parent) : NSUIMultiViewControllerBase(parent) {}

NSUIMultiViewController::~NSUIMultiViewController() = default;

// Clients destroyed after registering are left out.
QList<QWidget *> NSUIMultiViewController::registeredClients() const {
    QList<QWidget *> clients;
    for (const QPointer<QWidget> &client : mRegisteredClients)
        if (!client.isNull()) clients.append(client.data());
    return clients;
}

void NSUIMultiViewController::registerMultiViewClient(QWidget *view) {
    // Views that are not multi-view clients are ignored without a report.
    if (dynamic_cast<NSUIMultiViewClientProtocol *>(view) != nullptr) mRegisteredClients.append(view);
}

void NSUIMultiViewController::awakeFromNib() {
    createViewDictionaryOnce(true);
    // With no clients the awake ends here, without awakeFromNibCompleted.
    if (registeredClients().isEmpty()) return;
    // The weak pointer lets the block skip a controller destroyed before it runs.
    QPointer<NSUIMultiViewController> self(this);
    dispatch_async(dispatch_get_main_queue(), [self] {
        if (!self.isNull()) self->runAwakeBlock();
    });
}

void NSUIMultiViewController::runAwakeBlock() {
    // Clients are read again when the block runs, so any destroyed in the meantime are dropped.
    const QList<QWidget *> clients = registeredClients();
    if (clients.isEmpty()) return;
    for (QWidget *client : clients) addMultiView(client);
    QWidget *first = clients.first();
    selectMultiView(first);
    setSelectedMultiViewTitle(protocol_NSUIMultiViewBox::multiViewTitle(first));
    awakeFromNibCompleted();
}

void NSUIMultiViewController::multiViewClientListChanged(const QString &title) {
    // A null title is ignored, but an empty one still refreshes the control.
    if (title.isNull()) return;
    if (auto *control = dynamic_cast<NSUIMultiViewSwitchingControlProtocol *>(mSwitchingControl.data()))
        control->refreshMultiViewTitlesWithSelection(title);
}

void NSUIMultiViewController::setSelectedMultiViewTitle(const QString &title) {
    NSUIMultiViewControllerBase::setSelectedMultiViewTitle(title);
    setSwitchingControlSelectedMultiViewTitle(title);
}

void NSUIMultiViewController::multiViewSwitchingControlSelectionChanged(QObject *) {
    // Calls the base directly, so the title taken from the control is not written back to it.
    NSUIMultiViewControllerBase::setSelectedMultiViewTitle(switchingControlSelectedMultiViewTitle());
}

void NSUIMultiViewController::setSwitchingControlSelectedMultiViewTitle(const QString &title) {
    if (auto *control = dynamic_cast<NSUIMultiViewSwitchingControlProtocol *>(mSwitchingControl.data()))
        control->setSelectedMultiViewTitle(title);
}

QString NSUIMultiViewController::switchingControlSelectedMultiViewTitle() const {
    auto *control = dynamic_cast<NSUIMultiViewSwitchingControlProtocol *>(mSwitchingControl.data());
    // Without a control that takes the protocol, the title is a null QString.
    return control == nullptr ? QString() : control->selectedMultiViewTitle();
}
