/*
 * Keeps a list of named presets, each a snapshot of chosen key-path values from a source object.
 * The list is shown in a table through an array controller and stored in user defaults.
 * NSUIKeyPathPreset captures values through optional messages to the source and writes them back
 * on apply, between will-change and did-change messages. The controller loads stored presets, or
 * on first launch a default-values file, in awakeFromNib. It then hands the list to the array
 * controller and serializes it again after each reported content change or successful import.
 */
#include "NSUIKeyPathsPresetsController.h"

#include "NSDictionaryPropertyListArchiving.h"
#include "NSUITableViewArrayController.h"
#include "PersistentKeyPaths.h"

#include <Foundation/NSException.h>
#include <Foundation/NSUserDefaults.h>

#include <QFile>
#include <QFileDialog>

#include <algorithm>
#include <atomic>

// Both preset classes get both registrations and the controller only the first kind;
// allowedArchiveClasses names the same two preset classes for decoding.
NS_REGISTER_CLASS(NSUIKeyPathPreset);
NS_REGISTER_CODING_CLASS(NSUIKeyPathPreset);
NS_REGISTER_CLASS(NSUIColorKeyPathPreset);
NS_REGISTER_CODING_CLASS(NSUIColorKeyPathPreset);
NS_REGISTER_CLASS(NSUIKeyPathsPresetsController);

namespace {

// This key is both the dictionary key of the stored record and the key path that
// applyStoredDictionary sets on this controller.
const QString kPresetsArrayKey = QStringLiteral("keyPathPresetsArray");
const QString kPresetName = QStringLiteral("presetName");
const QString kKeyPathValues = QStringLiteral("keyPathValues");

// Numbers the default names across all presets, starting with "Preset 0"; being atomic, it gives
// distinct numbers even to presets made on different threads.
std::atomic<unsigned> gPresetCounter{0};

// A message to the source or delegate when it answers it; nil otherwise. A message that raises
// is logged and answers nil.
QVariant SendIfAnswered(QObject *target, const char *selector, QObject *argument) {
    // A target answers only the messages it implements, so a missing method gives the same nil
    // answer as no target and is never an error.
    if (target == nullptr || !respondsToSelector(target, selector)) return QVariant();
    try {
        return performSelector(target, selector, QVariant::fromValue(argument));
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NSUIKeyPathPreset: %1 failed: %2").arg(QLatin1String(selector), exception.description()));
        return QVariant();
    }
}

// The key paths the source names for the preset; nothing when the answer is no set.
std::optional<QStringList> KeyPathSet(const QVariant &answer) {
    // Only a QSet<QString> counts. The keys are sorted because set enumeration order is not
    // stable.
    if (answer.metaType() != QMetaType::fromType<QSet<QString>>()) return std::nullopt;
    QStringList keyPaths = answer.value<QSet<QString>>().values();
    std::sort(keyPaths.begin(), keyPaths.end());
    return keyPaths;
}

// Nil, an empty set and an empty list count as empty; any other answer counts as non-empty, even
// one that KeyPathSet rejects.
bool IsEmptyAnswer(const QVariant &answer) {
    if (NSKeyValueCoding::isNil(answer)) return true;
    if (answer.metaType() == QMetaType::fromType<QSet<QString>>()) return answer.value<QSet<QString>>().isEmpty();
    if (answer.canConvert<QVariantList>()) return answer.value<QVariantList>().isEmpty();
    return false;
}

}  // namespace

// NSUIKeyPathPreset

NSUIKeyPathPreset::NSUIKeyPathPreset() = default;
NSUIKeyPathPreset::~NSUIKeyPathPreset() = default;

void NSUIKeyPathPreset::initWithSource(QObject *source) {
    // The numbered name is set first, so a source that gives no usable name still leaves a
    // distinct one. The values start empty, so a null source gives a named preset with no values.
    setPresetName(QStringLiteral("Preset %1").arg(gPresetCounter.fetch_add(1)));
    setKeyPathValues(QVariantMap());
    if (source == nullptr) return;
    const QVariant name = SendIfAnswered(source, "favoritesNameForNewBookmark", this);
    if (name.typeId() == QMetaType::QString) setPresetName(name.toString());
    const std::optional<QStringList> keyPaths =
        KeyPathSet(SendIfAnswered(source, "favoritesKeyPathsForSerialization", this));
    // Values are read from the source only for a non-empty set of key paths.
    if (keyPaths && !keyPaths->isEmpty())
        setKeyPathValues(PersistentKeyPaths::persistentDictionaryWithValuesForKeyPaths(source, *keyPaths));
}

std::shared_ptr<NSUIKeyPathPreset> NSUIKeyPathPreset::presetWithSource(QObject *source, NSClass presetClass) {
    // A null class, or one outside the NSUIKeyPathPreset hierarchy, gives null without creating
    // anything. The qobject_cast also checks the created object, which is deleted if it is not a
    // preset.
    if (presetClass == nullptr || !presetClass->inherits(&staticMetaObject)) return nullptr;
    QObject *object = NSClassCreateInstance(presetClass);
    auto *preset = qobject_cast<NSUIKeyPathPreset *>(object);
    if (preset == nullptr) {
        delete object;
        return nullptr;
    }
    // The shared_ptr owns the preset from here on, and initWithSource runs only for a preset
    // actually made, so failed attempts use no counter number.
    std::shared_ptr<NSUIKeyPathPreset> shared(preset);
    shared->initWithSource(source);
    return shared;
}

NSUIKeyPathPreset *NSUIKeyPathPreset::presetOfRow(const QVariant &row) {
    // Rows hold presets wrapped as NSCodingObject; any other row value, or a coding object of
    // another class, gives null.
    if (row.metaType() != QMetaType::fromType<NSCodingObject>()) return nullptr;
    return dynamic_cast<NSUIKeyPathPreset *>(row.value<NSCodingObject>().get());
}

void NSUIKeyPathPreset::applyPresetToSource(QObject *source) const {
    // The messages pass the preset as their argument, which needs a non-const pointer.
    auto *self = const_cast<NSUIKeyPathPreset *>(this);
    const QVariant answer = SendIfAnswered(source, "favoritesKeyPathsForSerialization", self);
    // A missing or empty key-path answer returns before any will or did message, so the source is
    // not told of a change that never happens.
    if (IsEmptyAnswer(answer)) return;
    SendIfAnswered(source, "favoritesWillChangeKeyPathValues", self);
    // The key paths come from the source's current answer, not from the keys stored in the preset.
    if (const std::optional<QStringList> keyPaths = KeyPathSet(answer))
        PersistentKeyPaths::setPersistentDictionary(source, keyPathValues(), *keyPaths);
    SendIfAnswered(source, "favoritesDidChangeKeyPathValues", self);
}

QString NSUIKeyPathPreset::presetName() const { return mPresetName; }

void NSUIKeyPathPreset::setPresetName(const QString &name) {
    // Both setters compare first, so change signals fire only on real changes and repeating a
    // value is silent.
    if (name == mPresetName) return;
    mPresetName = name;
    emit presetNameChanged();
}

QVariantMap NSUIKeyPathPreset::keyPathValues() const { return mKeyPathValues; }

void NSUIKeyPathPreset::setKeyPathValues(const QVariantMap &values) {
    if (values == mKeyPathValues) return;
    mKeyPathValues = values;
    emit keyPathValuesChanged();
}

QString NSUIKeyPathPreset::presetButtonText() const { return QStringLiteral("\u2588"); }

QString NSUIKeyPathPreset::description() const {
    // A colour preset named Warm holding three values would describe itself as
    // "NSUIColorKeyPathPreset.Warm[3]".
    return QStringLiteral("%1.%2[%3]").arg(className(), mPresetName).arg(mKeyPathValues.size());
}

void NSUIKeyPathPreset::encodeWithCoder(NSCoder &coder) const {
    coder.encodeObject(mPresetName, kPresetName);
    coder.encodeObject(mKeyPathValues, kKeyPathValues);
}

// A missing key decodes as an invalid QVariant and gives an empty name or map. A present value of
// the wrong type rejects the whole object and leaves its fields unchanged.
bool NSUIKeyPathPreset::initWithCoder(NSCoder &coder) {
    const QVariant name = coder.decodeObject(kPresetName);
    const QVariant values = coder.decodeObject(kKeyPathValues);
    if (name.isValid() && name.typeId() != QMetaType::QString) return false;
    if (values.isValid() && values.typeId() != QMetaType::QVariantMap) return false;
    mPresetName = name.toString();
    mKeyPathValues = values.toMap();
    return true;
}

// NSUIColorKeyPathPreset

NSUIColorKeyPathPreset::NSUIColorKeyPathPreset() = default;

// The colour accessors read fixed key paths from the stored values; a preset that never captured
// them answers an invalid QVariant.
QVariant NSUIColorKeyPathPreset::dominantColor() const {
    return keyPathValues().value(QStringLiteral("colorScheme.dominantColor"));
}

QVariant NSUIColorKeyPathPreset::secondaryColor() const {
    return keyPathValues().value(QStringLiteral("colorScheme.secondaryColor"));
}

QVariant NSUIColorKeyPathPreset::tertiaryColor() const {
    return keyPathValues().value(QStringLiteral("colorScheme.tertiaryColor"));
}

QString NSUIColorKeyPathPreset::dominantHeader() const { return QStringLiteral("\u2588\u2588\u2588"); }
QString NSUIColorKeyPathPreset::columnHeader() const { return QStringLiteral("\u2588\u2588\u2588"); }

// NSUIKeyPathsPresetsController

NSUIKeyPathsPresetsController::NSUIKeyPathsPresetsController()
    : mFavoritesSerializationKey(favoritesSerializationKeyDefault()), mKeyPathPresetClass(classNSUIKeyPathPreset()) {}

NSUIKeyPathsPresetsController::~NSUIKeyPathsPresetsController() = default;

// The class name is the fallback defaults key, used when the delegate gives no string for
// favoritesSerializationKey.
QString NSUIKeyPathsPresetsController::favoritesSerializationKeyDefault() {
    return QString::fromLatin1(staticMetaObject.className());
}

NSClass NSUIKeyPathsPresetsController::classNSUIKeyPathPreset() { return &NSUIKeyPathPreset::staticMetaObject; }

// Decoding accepts only the default property-list classes plus these two preset classes.
QStringList NSUIKeyPathsPresetsController::allowedArchiveClasses() {
    return PropertyListArchiving::defaultAllowedClasses() +
           QStringList{QStringLiteral("NSUIKeyPathPreset"), QStringLiteral("NSUIColorKeyPathPreset")};
}

std::optional<QVariantMap> NSUIKeyPathsPresetsController::presetsDictionaryWithData(const QByteArray &data,
                                                                                    const QString &rootKey,
                                                                                    QString *error) {
    // Every failure sets the error text, if one was asked for, and returns nullopt; success clears
    // the text.
    auto fail = [error](const QString &reason) -> std::optional<QVariantMap> {
        if (error) *error = reason;
        return std::nullopt;
    };
    std::optional<QVariantMap> dictionary;
    try {
        dictionary = PropertyListArchiving::dictionaryWithPropertyListData(data, rootKey, allowedArchiveClasses());
    } catch (const NSException &exception) {
        return fail(exception.reason());
    }
    if (!dictionary) return fail(QStringLiteral("the archive holds no dictionary under %1").arg(rootKey));
    const QVariant presets = dictionary->value(kPresetsArrayKey);
    if (presets.typeId() != QMetaType::QVariantList)
        return fail(QStringLiteral("the dictionary holds no array under %1").arg(kPresetsArrayKey));
    // A single non-preset entry rejects the whole archive, so a partly valid list is never
    // applied.
    for (const QVariant &row : presets.toList())
        if (NSUIKeyPathPreset::presetOfRow(row) == nullptr)
            return fail(QStringLiteral("the array holds a %1, not a preset").arg(NSKeyedUnarchiver::classNameOfValue(row)));
    if (error) error->clear();
    return dictionary;
}

QVariantList NSUIKeyPathsPresetsController::keyPathPresetsArray() const {
    // Until awakeFromNib hands the list over, the local copy is authoritative; afterwards the
    // array controller's content is, since table edits change it there.
    if (mArrayControllerHoldsList && mArrayController != nullptr) return mArrayController->content();
    return mKeyPathPresetsArray;
}

void NSUIKeyPathsPresetsController::setKeyPathPresetsArray(const QVariantList &presets) {
    // The local copy is updated as well as the array controller's content.
    mKeyPathPresetsArray = presets;
    if (mArrayControllerHoldsList && mArrayController != nullptr) mArrayController->setContent(presets);
}

QString NSUIKeyPathsPresetsController::delegateFavoritesSerializationKey() const {
    const QVariant key =
        SendIfAnswered(mDelegate, "favoritesSerializationKey", const_cast<NSUIKeyPathsPresetsController *>(this));
    // No delegate, no answering method or a non-string answer falls back to the stored key, which
    // defaults to the class name.
    if (key.typeId() == QMetaType::QString) return key.toString();
    return mFavoritesSerializationKey;
}

QObject *NSUIKeyPathsPresetsController::delegateSourceObject() const {
    // The source is asked of the delegate on every call, so it can differ between adding and
    // applying. A null source makes a new preset keep only its numbered name.
    return NSKeyValueCoding::objectFromVariant(SendIfAnswered(
        mDelegate, "favoritesSourceObjectWithKeyPaths", const_cast<NSUIKeyPathsPresetsController *>(this)));
}

void NSUIKeyPathsPresetsController::setOutletKeyPathPresetClass(const QString &className) {
    const NSClass cls = NSClassFromString(className);
    // An unknown class, or one outside the preset hierarchy, is ignored and the previous class
    // kept.
    if (cls == nullptr || !cls->inherits(&NSUIKeyPathPreset::staticMetaObject)) return;
    mKeyPathPresetClass = cls;
    if (mArrayController != nullptr) mArrayController->setObjectClass(cls);
}

QString NSUIKeyPathsPresetsController::outletKeyPathPresetClass() const { return NSStringFromClass(mKeyPathPresetClass); }

void NSUIKeyPathsPresetsController::applyStoredDictionary(const QVariantMap &dictionary) {
    // Only the presets array is set, through key-value coding; any other key in a stored record is
    // ignored.
    PersistentKeyPaths::setPersistentDictionary(this, dictionary, {kPresetsArrayKey});
}

void NSUIKeyPathsPresetsController::awakeFromNib() {
    // Becoming the table controller's delegate is how arrayControllerDidChangeContents reaches
    // this object and saves the list after edits.
    if (auto *tableController = qobject_cast<NSUITableViewArrayController *>(mArrayController))
        tableController->setDelegate(this);

    const QString key = delegateFavoritesSerializationKey();
    bool stored = false;
    // Defaults are read before the array controller is set up. The loaded list therefore goes into
    // mKeyPathPresetsArray and is handed over below in one step.
    const QByteArray data = NSUserDefaults::standardUserDefaults().dataForKey(key);
    if (!data.isEmpty()) {
        QString error;
        if (const auto dictionary = presetsDictionaryWithData(
                data, QString::fromLatin1(PersistentKeyPaths::kPersistentObjectsArchiveKey), &error)) {
            applyStoredDictionary(*dictionary);
        } else {
            NSLog(QStringLiteral("NSUIKeyPathsPresetsController: the presets stored under %1 are unreadable: %2")
                      .arg(key, error));
        }
        // A stored record, even an unreadable one, is no first launch.
        stored = true;
    }
    // The default-values file is read only when no record is stored at all. save is false, so on
    // this launch nothing is written back.
    if (!stored) {
        const QString path = PersistentKeyPaths::persistentObjectDefaultValuesFilePath(key);
        if (!path.isEmpty()) importPresetsFromFile(path, nullptr, false);
    }

    if (mArrayController != nullptr) {
        if (auto *synchronized = qobject_cast<NSUISynchronizedArrayController *>(mArrayController)) {
            // A synchronized controller is given the same defaults key before it receives its
            // content.
            synchronized->setOutletSynchronizationKey(key);
            synchronized->setContentArray(mKeyPathPresetsArray);
        } else {
            mArrayController->setContent(mKeyPathPresetsArray);
        }
        // From here on, keyPathPresetsArray reads from the array controller and
        // setKeyPathPresetsArray writes through to it.
        mArrayControllerHoldsList = true;
        // Inserted presets are not selected, the array controller is set to avoid an empty
        // selection, and new objects are created from the preset class.
        mArrayController->setSelectsInsertedObjects(false);
        mArrayController->setAvoidsEmptySelection(true);
        mArrayController->setObjectClass(mKeyPathPresetClass);
    }

    if (mTableView != nullptr && mArrayController != nullptr) {
        mArrayController->bindTableView(mTableView);
        // Editing starts only from the edit key; double clicks go to actionTableDoubleClicked
        // instead of opening an editor.
        mTableView->setEditTriggers(QAbstractItemView::EditKeyPressed);
        connect(mTableView, &QTableView::doubleClicked, this,
                [this](const QModelIndex &index) { actionTableDoubleClicked(index.row(), index.column()); });
    }
}

void NSUIKeyPathsPresetsController::actionAddKeyPathPreset(QObject *) {
    if (mArrayController == nullptr) return;
    const std::shared_ptr<NSUIKeyPathPreset> preset =
        NSUIKeyPathPreset::presetWithSource(delegateSourceObject(), mKeyPathPresetClass);
    if (preset) mArrayController->addObject(QVariant::fromValue(NSCodingObject(preset)));
}

void NSUIKeyPathsPresetsController::actionRemoveKeyPathPreset(QObject *) {
    if (mArrayController != nullptr) mArrayController->remove();
}

void NSUIKeyPathsPresetsController::actionApplyKeyPathPreset(QObject *) {
    if (NSUIKeyPathPreset *preset = selectedKeyPathPreset()) preset->applyPresetToSource(delegateSourceObject());
}

void NSUIKeyPathsPresetsController::actionDefaultNoKeyPathPreset(QObject *sender) {
    // Resetting is left entirely to the source: one without favoritesResetKeyPathValuesToDefault
    // makes this do nothing. The sender is passed as the argument.
    SendIfAnswered(delegateSourceObject(), "favoritesResetKeyPathValuesToDefault", sender);
}

void NSUIKeyPathsPresetsController::actionImportSerializedPresets(QObject *) {
    const QString key = delegateFavoritesSerializationKey();
    // The panel starts in the application support directory and proposes a file named after the
    // defaults key with the persistent property-list extension.
    const QString fileName = key + QLatin1Char('.') + PersistentKeyPaths::persistentPlistFileExtension();
    QFileDialog panel(nullptr, QString(), DirectoryLocations::applicationSupportDirectory().toLocalFile(), fileName);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setNameFilter(QStringLiteral("*.%1").arg(PersistentKeyPaths::persistentPlistFileExtension()));
    // A cancelled panel, or anything other than exactly one selected file, does nothing.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().size() != 1) return;
    importPresetsFromFile(panel.selectedFiles().first());
}

bool NSUIKeyPathsPresetsController::importPresetsFromFile(const QString &path, QString *error) {
    // The public form always saves after a successful import.
    return importPresetsFromFile(path, error, true);
}

bool NSUIKeyPathsPresetsController::importPresetsFromFile(const QString &path, QString *error, bool save) {
    QString reason;
    QFile file(path);
    std::optional<QVariantMap> dictionary;
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
    } else {
        // Files are read under PropertyListArchiving's default root key, while user defaults are
        // read under the persistent-objects key.
        dictionary = presetsDictionaryWithData(file.readAll(), QString::fromLatin1(PropertyListArchiving::kDefaultKey),
                                               &reason);
    }
    // On failure the current list stays untouched, and the reason goes to the log and to error if
    // given.
    if (!dictionary) {
        NSLog(QStringLiteral("NSUIKeyPathsPresetsController: cannot import the presets of %1: %2").arg(path, reason));
        if (error) *error = reason;
        return false;
    }
    applyStoredDictionary(*dictionary);
    // Saving takes the same path as after an edit, persistentObjectSerializeData.
    if (save) persistentObjectSerializeData();
    if (error) error->clear();
    return true;
}

void NSUIKeyPathsPresetsController::actionTableDoubleClicked(int clickedRow, int clickedColumn) {
    // A negative row, such as a click outside the rows, does nothing.
    if (mArrayController == nullptr || clickedRow < 0) return;
    const qsizetype selected = mArrayController->selectionIndex();
    // A double click in the editPresetName column edits the name of the selected row; anywhere
    // else it applies the selected preset.
    if (clickedColumn >= 0 && clickedColumn == mArrayController->columnWithIdentifier(QStringLiteral("editPresetName"))) {
        if (selected >= 0 && mTableView != nullptr) mTableView->edit(mArrayController->index(int(selected), clickedColumn));
        return;
    }
    if (selected >= 0) actionApplyKeyPathPreset(mTableView);
}

NSUIKeyPathPreset *NSUIKeyPathsPresetsController::selectedKeyPathPreset() const {
    if (mArrayController == nullptr) return nullptr;
    const QVariantList selected = mArrayController->selectedObjects();
    // When several rows are selected only the first counts, and a non-preset row gives null.
    return selected.isEmpty() ? nullptr : NSUIKeyPathPreset::presetOfRow(selected.first());
}

bool NSUIKeyPathsPresetsController::hasSelection() const { return selectedKeyPathPreset() != nullptr; }

NSIndexSet NSUIKeyPathsPresetsController::arraySelectionIndexes() const {
    // Without an array controller the selection is kept locally; setArraySelectionIndexes always
    // updates that local copy too.
    return mArrayController != nullptr ? mArrayController->selectionIndexes() : mArraySelectionIndexes;
}

void NSUIKeyPathsPresetsController::setArraySelectionIndexes(const NSIndexSet &indexes) {
    mArraySelectionIndexes = indexes;
    if (mArrayController != nullptr) mArrayController->setSelectionIndexes(indexes);
}

NSIndexSet NSUIKeyPathsPresetsController::indexSetForSelectedObject() const {
    const NSIndexSet selection = arraySelectionIndexes();
    // Always exactly one index: the first selected one, or 0 when nothing is selected, even if the
    // list is empty.
    return NSIndexSet{selection.isEmpty() ? 0 : selection.firstIndex()};
}

void NSUIKeyPathsPresetsController::arrayControllerDidChangeContents(QObject *) { persistentObjectSerializeData(); }

void NSUIKeyPathsPresetsController::persistentObjectSerializeData() {
    const QString key = delegateFavoritesSerializationKey();
    // An empty key, for example an empty string from the delegate, skips saving altogether.
    if (key.isEmpty()) return;
    // The record holds only the presets array, under the same key that applyStoredDictionary reads
    // back.
    const QVariantMap dictionary{{kPresetsArrayKey, keyPathPresetsArray()}};
    PersistentKeyPaths::savePersistentObjectData(dictionary, key);
    PersistentKeyPaths::persistentObjectSaveDefaultValues(dictionary, key);
}
