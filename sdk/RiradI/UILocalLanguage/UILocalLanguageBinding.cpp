/*
 * Binds text properties of interface elements to string IDs of the language controller. bind
 * removes any earlier binding of the same property, creates a binding as a child of the element,
 * registers it with the controller as an observer of the ID, and then shows the current text once.
 * Each later change goes through observeValueForKeyPath to showValue, which writes only single
 * text values into the element's property by key-value coding. The table-column and menu-item
 * classes turn a model header or a menu title into a property that can be bound.
 */
#include "UILocalLanguageBinding.h"

#include "UILocalLanguageController.h"

#include <Foundation/NSException.h>

#include <QMenu>

UILocalLanguageBinding::UILocalLanguageBinding(QObject *element, QString property, QString keyPath,
                                               UILocalLanguageController *controller)
    : QObject(element), mProperty(std::move(property)), mKeyPath(std::move(keyPath)), mController(controller) {}

UILocalLanguageBinding::~UILocalLanguageBinding() {
    // The controller is held by a QPointer, so a controller that is already gone is skipped;
    // otherwise the observer registration ends with the binding.
    if (!mController.isNull()) mController->removeObserver(this, mKeyPath);
}

UILocalLanguageBinding *UILocalLanguageBinding::bindingOf(QObject *element, const QString &property) {
    if (element == nullptr) return nullptr;
    // Only direct children are searched, so bindings on the element's own children never match
    // here.
    for (UILocalLanguageBinding *binding :
         element->findChildren<UILocalLanguageBinding *>(QString(), Qt::FindDirectChildrenOnly))
        if (binding->mProperty == property) return binding;
    return nullptr;
}

void UILocalLanguageBinding::unbind(QObject *element, const QString &property) {
    delete bindingOf(element, property);
}

UILocalLanguageBinding *UILocalLanguageBinding::bind(QObject *element, const QString &property,
                                                     const QString &stringID, UILocalLanguageController *controller) {
    if (element == nullptr || property.isEmpty() || stringID.isEmpty()) return nullptr;
    if (controller == nullptr) controller = UILocalLanguageController::language();
    if (controller == nullptr) return nullptr;
    // Unbinding first keeps at most one binding per element property, and deleting the old binding
    // also ends its observer registration.
    unbind(element, property);
    auto *binding = new UILocalLanguageBinding(element, property, stringID, controller);
    // The binding must already be the element's child at this point: the controller's addObserver
    // asks it for "object" to capture the element's current text as the ID's default before
    // showText reads the ID.
    controller->addObserver(binding, stringID, NSKeyValueObservingOptionNew);
    binding->showText();
    return binding;
}

void UILocalLanguageBinding::observeValueForKeyPath(const QString &, QObject *, const QVariantMap &change, void *) {
    // A change that carries the new value shows it directly; one without it makes the binding
    // re-read the ID from the controller.
    const auto value = change.constFind(QString::fromLatin1(NSKeyValueChangeNewKey));
    if (value != change.constEnd())
        showValue(*value);
    else
        showText();
}

void UILocalLanguageBinding::showText() {
    if (mController.isNull()) return;
    showValue(NSKeyValueCoding::valueForKeyPath(mController.data(), mKeyPath));
}

void UILocalLanguageBinding::showValue(const QVariant &value) {
    if (NSKeyValueCoding::isNil(value)) return;
    const int type = value.typeId();
    // Containers are skipped even when they convert to text, so only a single text ever reaches
    // the property.
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList || type == QMetaType::QStringList ||
        !value.canConvert<QString>())
        return;
    try {
        // An exception from setting the key is logged with the property, the ID and its
        // description, and does not leave this method.
        NSKeyValueCoding::setValueForKey(parent(), QVariant(value.toString()), mProperty);
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("UILocalLanguageBinding %1 of %2: %3")
                  .arg(mProperty, mKeyPath, exception.description()));
    }
}

UILocalLanguageTableColumn::UILocalLanguageTableColumn(QAbstractItemModel *model, int column, QObject *parent)
    : QObject(parent), mModel(model), mColumn(column) {}

QString UILocalLanguageTableColumn::headerTitle() const {
    // A model that is gone or a column outside 0..columnCount()-1 answers "" rather than reading
    // an invalid header.
    if (mModel.isNull() || mColumn < 0 || mColumn >= mModel->columnCount()) return QStringLiteral("");
    return mModel->headerData(mColumn, Qt::Horizontal, Qt::DisplayRole).toString();
}

void UILocalLanguageTableColumn::setHeaderTitle(const QString &title) {
    if (mModel.isNull() || mColumn < 0 || mColumn >= mModel->columnCount()) return;
    mModel->setHeaderData(mColumn, Qt::Horizontal, title, Qt::DisplayRole);
}

void UILocalLanguageNSMenuItem::setTitle(const QString &title) {
    setText(title);
    for (QObject *holder : associatedObjects())
        if (auto *menu = qobject_cast<QMenu *>(holder)) menu->setTitle(title);
    if (QMenu *submenu = menu<QMenu *>()) submenu->setTitle(title);
}
