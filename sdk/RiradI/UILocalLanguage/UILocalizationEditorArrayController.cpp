/*
 * Edits, as a two-column table of string ID and text, the code string shared by the rows selected
 * in another array controller, the outlet. The outlet's selection and content signals lead to
 * selectionCodeString; the resulting text is parsed by NSUIDesignCodes into a dictionary and shown
 * as rows sorted by key. Edits are accepted only in the text column and mark the editor dirty.
 * updateValues writes the rows back into every selected outlet row as one code string, and
 * revertValues restores the text last loaded. mConnections holds the outlet signal links, and
 * mLastSeenCode filters content changes that leave the selection's code unchanged.
 */
#include "UILocalizationEditorArrayController.h"

#include "UILocalLanguageController.h"
#include "UILocalLanguageStringID.h"

#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>

#include <QCollator>
#include <QHeaderView>

#include <algorithm>
#include <memory>

NS_REGISTER_CLASS(UILocalizationEditorArrayController);

namespace {

// The header texts are looked up on each request, so they follow the selected language.
const UILocalLanguageStringID kColumnStringID("app.string.localization.column.id", "String ID");
const UILocalLanguageStringID kColumnText("app.string.localization.column.text", "Text");

}  // namespace

UILocalizationEditorArrayController::UILocalizationEditorArrayController(QObject *parent) : NSArrayController(parent) {
    // The column identifiers double as the row maps' keys, which tableViewObjectValue and
    // arrangedObjectsDictionary rely on.
    setColumnBindings({{kKeyPathColumn, kKeyPathColumn, false}, {kKeyValueColumn, kKeyValueColumn, true}});
    setAvoidsEmptySelection(false);
    setSelectsInsertedObjects(false);
}

UILocalizationEditorArrayController::~UILocalizationEditorArrayController() {
    for (const QMetaObject::Connection &connection : mConnections) disconnect(connection);
}

void UILocalizationEditorArrayController::setOutletArrayController(NSArrayController *controller) {
    // Clearing the list lets the next awakeFromNib connect to the new outlet; until then, the new
    // outlet's signals reach nothing.
    for (const QMetaObject::Connection &connection : mConnections) disconnect(connection);
    mConnections.clear();
    mArrayController = controller;
}

void UILocalizationEditorArrayController::awakeFromNib() {
    // Resets to no rows, no saved text and no last code; the signal is emitted explicitly because
    // setDirty emits only on a change.
    setContent({});
    mSavedText = QString();
    mLastSeenCode = QString();
    setDirty(false);
    emit editorStateChanged();
    if (mTableView) {
        bindTableView(mTableView.data());
        mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        mTableView->horizontalHeader()->setStretchLastSection(true);
    }
    if (mArrayController.isNull()) return;
    // Loads the outlet's current selection at once instead of waiting for its first signal.
    outletArrayControllerSelectionChanged();
    // Connections are made once, so a repeated awakeFromNib does not duplicate them.
    if (!mConnections.isEmpty()) return;
    NSArrayController *controller = mArrayController.data();
    mConnections.append(connect(controller, &NSArrayController::selectionIndexesChanged, this,
                                &UILocalizationEditorArrayController::outletArrayControllerSelectionChanged));
    mConnections.append(connect(controller, &NSArrayController::contentChanged, this,
                                &UILocalizationEditorArrayController::arrayControllerContentChanged));
    // Cell edits and model resets go through the same check as content changes.
    mConnections.append(connect(controller, &QAbstractItemModel::dataChanged, this,
                                &UILocalizationEditorArrayController::arrayControllerContentChanged));
    mConnections.append(connect(controller, &QAbstractItemModel::modelReset, this,
                                &UILocalizationEditorArrayController::arrayControllerContentChanged));
}

QString UILocalizationEditorArrayController::selectionCodeString() const {
    if (mArrayController.isNull()) return QString();
    const QVariantList selected = mArrayController->selectedObjects();
    if (selected.isEmpty()) return QString();
    QString code;
    // Every selected row must give the same string; "X" and "X" gives "X", while "X" and "Y", a
    // non-string value or a throwing row gives null.
    for (qsizetype index = 0; index < selected.size(); ++index) {
        QVariant value;
        try {
            value = NSArrayController::valueForKeyPathOfObject(selected.at(index), kSelectionCodeStringKey);
        } catch (const NSException &) {
            return QString();
        }
        if (value.typeId() != QMetaType::QString) return QString();
        if (index == 0) code = value.toString();
        else if (value.toString() != code) return QString();
    }
    return code;
}

void UILocalizationEditorArrayController::setSelectionCodeString(const QString &codeString) {
    if (mArrayController.isNull()) return;
    const NSIndexSet selection = mArrayController->selectionIndexes();
    if (selection.isEmpty()) return;
    QVariantList content = mArrayController->content();
    bool mapsChanged = false;
    // Indices past the content are skipped, and a row that throws is logged and left unchanged
    // while the others are still written.
    for (qsizetype index : selection) {
        if (index >= content.size()) continue;
        QVariant &row = content[index];
        try {
            NSArrayController::setValueForKeyPathOfObject(row, codeString, kSelectionCodeStringKey);
        } catch (const NSException &exception) {
            NSLog(QStringLiteral("UILocalizationEditorArrayController: %1").arg(exception.description()));
            continue;
        }
        // A row with no object behind it is a map value edited only in the copied list.
        if (NSArrayController::objectOfRow(row) == nullptr) mapsChanged = true;
    }
    // Map rows are values: the edited list goes back as the content (the selection stays);
    // object rows were edited in place.
    if (mapsChanged) mArrayController->setContent(content);
    else mArrayController->rearrangeObjects();
}

void UILocalizationEditorArrayController::outletArrayControllerSelectionChanged() {
    const QString code = selectionCodeString();
    mLastSeenCode = code;
    // A null code is passed on as an invalid QVariant, which empties the rows.
    controllerSelectionChanged(code.isNull() ? QVariant() : QVariant(code));
}

void UILocalizationEditorArrayController::arrayControllerContentChanged() {
    const QString code = selectionCodeString();
    // QString equality treats null and empty as equal, so nullness is compared too; moving from no
    // common code to an empty code still reloads.
    if (code == mLastSeenCode && code.isNull() == mLastSeenCode.isNull()) return;
    outletArrayControllerSelectionChanged();
}

void UILocalizationEditorArrayController::controllerSelectionChanged(const QVariant &value) {
    // Anything but a non-empty string leads to a null text and empty rows.
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        setArrangedObjectsStringValue(value.toString());
    else
        setArrangedObjectsStringValue(QString());
}

void UILocalizationEditorArrayController::setArrangedObjectsStringValue(const QString &text) {
    // The saved text is a copy of its own: the rows can always be reverted to what they showed.
    mSavedText = text.isNull() ? QString() : QString(text.constData(), text.size());
    // Reloading clears dirty through setArrangedObjectsDictionary.
    setArrangedObjectsDictionary(text.isNull() ? QVariantMap() : dictionaryFromScript(text));
}

QString UILocalizationEditorArrayController::arrangedObjectsStringValue() const {
    return scriptFromDictionary(arrangedObjectsDictionary());
}

void UILocalizationEditorArrayController::setArrangedObjectsDictionary(const QVariantMap &dictionary) {
    QStringList keys = dictionary.keys();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Keys are collated case-insensitively with exact comparison breaking ties: "Open" and "open"
    // collate equal and "Open" comes first because 'O' sorts before 'o'.
    std::stable_sort(keys.begin(), keys.end(), [&collator](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    QVariantList rows;
    rows.reserve(keys.size());
    for (const QString &key : keys)
        rows.append(QVariantMap{{kKeyPathColumn, key}, {kKeyValueColumn, dictionary.value(key)}});
    setContent(rows);
    setDirty(false);
    // Emitted even when dirty was already false, since the rows changed.
    emit editorStateChanged();
}

QVariantMap UILocalizationEditorArrayController::arrangedObjectsDictionary() const {
    QVariantMap dictionary;
    for (const QVariant &row : content()) {
        const QVariantMap map = row.toMap();
        const QString key = map.value(kKeyPathColumn).toString();
        // Rows with an empty ID are dropped, and for a repeated ID the later row's text wins.
        if (!key.isEmpty()) dictionary.insert(key, map.value(kKeyValueColumn));
    }
    return dictionary;
}

QVariantMap UILocalizationEditorArrayController::dictionaryFromScript(const QString &script) {
    // A null script, or one NSUIDesignCodes cannot parse, gives an empty map.
    if (script.isNull()) return QVariantMap();
    std::unique_ptr<NSUIDesignCodes> codes = NSUIDesignCodes::codesWithCodeString(script);
    return codes ? codes->codeDictionary() : QVariantMap();
}

QString UILocalizationEditorArrayController::scriptFromDictionary(const QVariantMap &dictionary) {
    return NSUIDesignCodes::codeStringFromDictionary(dictionary);
}

void UILocalizationEditorArrayController::updateValues(QObject *) {
    // Does nothing when canUpdateValues returns false.
    if (!canUpdateValues()) return;
    // The rows go into every selected outlet row; if the outlet then reports a new common code,
    // the rows reload from it and dirty is cleared.
    setSelectionCodeString(arrangedObjectsStringValue());
}

void UILocalizationEditorArrayController::revertValues(QObject *) {
    if (!canRevertValues()) return;
    // The text is taken before writing, because a reload triggered by the write can replace
    // mSavedText.
    const QString saved = mSavedText;
    setSelectionCodeString(saved);
    // Writing back an unchanged text tells nothing: the rows show it again all the same.
    if (mDirty) setArrangedObjectsStringValue(saved);
}

QVariant UILocalizationEditorArrayController::tableViewObjectValue(const QString &columnIdentifier, int row) const {
    // Out-of-range rows give an empty string rather than an invalid value.
    if (row < 0 || row >= content().size()) return QString();
    return content().at(row).toMap().value(columnIdentifier);
}

bool UILocalizationEditorArrayController::tableViewSetObjectValue(const QVariant &value,
                                                                  const QString &columnIdentifier, int row) {
    // Only the text column accepts edits; the ID column is read-only.
    if (columnIdentifier != QLatin1String(kKeyValueColumn)) return false;
    const int column = columnWithIdentifier(columnIdentifier);
    if (row < 0 || row >= rowCount() || column < 0) return false;
    // The value is stored as a string, and dirty is set only after the base model accepts it.
    if (!NSArrayController::setData(index(row, column), value.toString(), Qt::EditRole)) return false;
    setDirty(true);
    return true;
}

bool UILocalizationEditorArrayController::setData(const QModelIndex &index, const QVariant &value, int role) {
    // View edits go through tableViewSetObjectValue, so they get the same column check and dirty
    // mark.
    if (role != Qt::EditRole || !index.isValid() || index.column() >= columnBindings().size()) return false;
    return tableViewSetObjectValue(value, columnBindings().at(index.column()).identifier, index.row());
}

QVariant UILocalizationEditorArrayController::headerData(int section, Qt::Orientation orientation, int role) const {
    // Horizontal display headers come from the string IDs; every other request goes to the base
    // model.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnBindings().size())
        return UILocalLanguageStringWithID(columnBindings().at(section).identifier == QLatin1String(kKeyPathColumn)
                                               ? kColumnStringID
                                               : kColumnText);
    return NSArrayController::headerData(section, orientation, role);
}

void UILocalizationEditorArrayController::setDirty(bool dirty) {
    // The signal is emitted only when the flag actually changes.
    if (mDirty == dirty) return;
    mDirty = dirty;
    emit editorStateChanged();
}
