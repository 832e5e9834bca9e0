/*
 * Ties named settings to the controls that show them and moves values between those controls and a
 * string dictionary. ParamMapping keeps one row per table entry: its transformer is resolved once,
 * and a guarded pointer holds the control that SetParamControl binds later. Reads and writes do
 * nothing for a row until its control is bound. Values reach a control through the NSParamMapping
 * functions, which try three routes in turn: the control's own selector, a writable "setX"
 * property, then a vocabulary of functions keyed by class name. A process-wide atomic lock makes
 * the colour-well and colour-scheme setters leave colours alone.
 */
#include "NSUIParamMapping.h"

#include "NSUIDesignCodes.h"

#include <RiradI/CocoaFoundation/NSStringNumberValues.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>

#include <AppKit/NSButton.h>

#include <QColor>
#include <QComboBox>
#include <QHash>
#include <QMetaProperty>

#include <atomic>
#include <charconv>

// ---- The table ------------------------------------------------------------------------------

ParamMapping::ParamMapping(const ParamMappingRow *table) {
    // A null table leaves mRows empty, so every lookup answers "none" and the dictionary methods
    // do nothing.
    if (table == nullptr) return;
    // The sentinel row whose name is null is not stored. Each stored row starts with no control
    // bound.
    for (const ParamMappingRow *row = table; row->name != nullptr; ++row)
        mRows.push_back({row, QString::fromUtf8(row->name),
                         NSUIParamTransformer::transformerForTypeWord(row->transformer), nullptr});
}

std::size_t ParamMapping::FindRowIndex(const QString &name) const {
    // A null name never matches any row.
    if (name.isNull()) return mRows.size();
    // A linear scan where the first match wins, so a later row with the same name can't be reached
    // by name. AddParamsToDictionary still visits that row, because it walks mRows directly.
    for (std::size_t index = 0; index < mRows.size(); ++index)
        if (mRows[index].name.compare(name, Qt::CaseInsensitive) == 0) return index;
    return mRows.size();
}

const ParamMapping::Row *ParamMapping::FindRow(const QString &name) const {
    const std::size_t index = FindRowIndex(name);
    // The pointer into mRows stays valid because only the constructor changes the vector's size.
    return index < mRows.size() ? &mRows[index] : nullptr;
}

// Takes a snapshot of the row. The control is the raw pointer at this moment, and it is null once
// the bound control has been destroyed, because QPointer clears itself.
ParamMapping::Param ParamMapping::ParamOf(const Row &row) const {
    Param param;
    param.kind = row.row->kind;
    param.pass = row.row->pass;
    param.name = row.name;
    param.control = row.control.data();
    // A null selector becomes an empty byte array, which GetParamValue and AddParam treat as
    // "cannot read".
    param.getter = row.row->getter ? QByteArray(row.row->getter) : QByteArray();
    param.setter = row.row->setter ? QByteArray(row.row->setter) : QByteArray();
    param.transformer = row.transformer;
    return param;
}

ParamMapping::Param ParamMapping::FindParam(const QString &name) const {
    const Row *row = FindRow(name);
    // Param() has an empty name, which every reader below rejects.
    return row ? ParamOf(*row) : Param();
}

void ParamMapping::SetParamControl(const QString &name, QObject *control) {
    // Passing null can't unbind a row; a row is unbound only when its control is destroyed.
    if (control == nullptr) return;
    const std::size_t index = FindRowIndex(name);
    if (index < mRows.size()) mRows[index].control = control;
}

QObject *ParamMapping::GetParamControl(const QString &name) const {
    const Row *row = FindRow(name);
    return row ? row->control.data() : nullptr;
}

// Answers the control's raw value. Any transformer is applied afterwards by AddParam.
QVariant ParamMapping::GetParamValue(const Param &param) const {
    if (param.kind == kParamMappingWriteOnly || param.name.isEmpty() || param.control == nullptr ||
        param.getter.isEmpty())
        return QVariant();
    return NSParamMapping::sendGetter(param.control, param.getter);
}

QVariant ParamMapping::GetParamValueByName(const QString &name) const { return GetParamValue(FindParam(name)); }

void ParamMapping::SetParamsFromDictionary(const QVariantMap &dictionary) const {
    if (dictionary.isEmpty()) return;
    // Sweeping the dictionary once per pass applies every pass-0 key before any pass-1 key,
    // whatever the map's key order. For example, a pass-2 row is set in the third sweep. Rows
    // whose pass lies outside 0 to 4 are never set.
    for (int32_t pass = 0; pass <= 4; ++pass) {
        for (auto entry = dictionary.constBegin(); entry != dictionary.constEnd(); ++entry) {
            const Row *row = FindRow(entry.key());
            // Skips a key with no row, an unbound or destroyed control, a read-only row, a row of
            // another pass, or a null or empty setter.
            if (row == nullptr || row->control.isNull() || row->row->kind == kParamMappingReadOnly ||
                row->row->pass != pass || row->row->setter == nullptr || *row->row->setter == 0)
                continue;
            QVariant value = entry.value();
            try {
                // The transformer turns the dictionary's value into what the setter takes.
                // sendSetter's false result for a selector nobody answers is ignored, so such a
                // key is silently dropped.
                if (row->transformer) value = row->transformer->objectValueFromParamValue(value);
                NSParamMapping::sendSetter(row->control.data(), row->row->setter, value);
            } catch (const NSException &exception) {
                // Only NSException is caught here; exceptions of any other type leave this method.
                NSLog(QStringLiteral("ParamMapping::SetParamsFromDictionary: paramName:%1 exception:%2")
                          .arg(row->name, exception.description()));
            }
        }
    }
}

// format is the prefix put in front of each log line for this row.
void ParamMapping::AddParam(const Param &param, QVariantMap &dictionary, const char *format) const {
    // Rows that cannot be read give nothing: no value, no transformed nil.
    if (param.kind == kParamMappingWriteOnly || param.name.isEmpty() || param.control == nullptr ||
        param.getter.isEmpty())
        return;
    QVariant value;
    QVariant transformed;
    try {
        value = GetParamValue(param);
        transformed = param.transformer ? param.transformer->paramValueFromObjectValue(value) : value;
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("%1 paramName:%2 exception:%3")
                  .arg(QLatin1String(format), param.name, exception.description()));
        // A row that raises adds nothing, and the dictionary is unchanged for it.
        return;
    }
    // Nil values show as "(null)" in the trace.
    const auto describe = [](const QVariant &v) {
        return NSKeyValueCoding::isNil(v) ? QStringLiteral("(null)") : NSUIDesignCodes::valueString(v);
    };
    // A trace of every row: the debug log's (the system log in the program), not standard
    // error, where each copy of the look as text would print a screenful.
    CoreMachDebugLog("%s\n", QStringLiteral("%1 paramName:%2 controlValue:%3 transformedControlValue:%4")
                                 .arg(QLatin1String(format), param.name, describe(value), describe(transformed))
                                 .toUtf8()
                                 .constData());
    // Nil results are left out rather than stored as nil. insert replaces any existing entry with
    // the same exact-case key, so a later duplicate row overwrites an earlier one.
    if (!NSKeyValueCoding::isNil(transformed)) dictionary.insert(param.name, transformed);
}

void ParamMapping::AddParamsToDictionary(QVariantMap &dictionary) const {
    // Walks every row in table order, bound or not; AddParam drops the ones that can't be read.
    for (const Row &row : mRows) AddParam(ParamOf(row), dictionary, "ParamMapping::AddParamsToDictionary:");
}

void ParamMapping::AddParamsWithPrefixToDictionary(QVariantMap *dictionary, const QString &prefix) const {
    // An empty, non-null prefix matches every row, since every name starts with the empty string.
    if (dictionary == nullptr || prefix.isNull()) return;
    for (const Row &row : mRows) {
        if (!row.name.startsWith(prefix, Qt::CaseInsensitive)) continue;
        AddParam(ParamOf(row), *dictionary, "ParamMapping::AddParamsWithPrefixToDictionary:");
    }
}

// ---- The vocabulary of the control families -------------------------------------------------

namespace NSParamMapping {

namespace {

// Atomic so that the lock can be set and read from any thread.
constinit std::atomic<bool> sColorParamsLocked{false};

using Getter = QVariant (*)(QObject *control);
using Setter = void (*)(QObject *control, const QVariant &value);

// A vocabulary entry. Getter-named entries fill only getter, and setter-named entries fill only
// setter.
struct Method {
    Getter getter = nullptr;
    Setter setter = nullptr;
};

// A readable / writable property of the class (never a dynamic property).
QMetaProperty FindProperty(const QObject *object, std::initializer_list<const char *> names) {
    const QMetaObject *meta = object->metaObject();
    for (const char *name : names) {
        const int index = meta->indexOfProperty(name);
        // The first name the class declares wins, so the order of the list is the order of
        // preference.
        if (index >= 0) return meta->property(index);
    }
    return QMetaProperty();
}

QVariant ReadValue(QObject *control, std::initializer_list<const char *> names) {
    const QMetaProperty property = FindProperty(control, names);
    // A missing or write-only property reads as nil.
    return property.isValid() && property.isReadable() ? property.read(control) : QVariant();
}

void WriteValue(QObject *control, std::initializer_list<const char *> names, const QVariant &value) {
    const QMetaProperty property = FindProperty(control, names);
    // A missing or read-only property is skipped without notice.
    if (property.isValid() && property.isWritable()) property.write(control, value);
}

int IntValue(QObject *control) {
    return NSStringNumberValues::variantIntValue(ReadValue(control, {"intValue", "value"}));
}
double DoubleValue(QObject *control, bool preferFloat) {
    const QVariant value = preferFloat ? ReadValue(control, {"floatValue", "doubleValue", "value"})
                                       : ReadValue(control, {"doubleValue", "floatValue", "value"});
    return NSStringNumberValues::variantDoubleValue(value);
}

// Only the text "true", in any case, is true. "TRUE" gives true and "1" gives false; a QVariant
// bool true converts to "true".
bool IsTrueText(const QVariant &value) {
    return !NSKeyValueCoding::isNil(value) &&
           value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// NSControl
QVariant ControlIntParam(QObject *c) { return IntValue(c); }
void ControlSetIntParam(QObject *c, const QVariant &v) {
    WriteValue(c, {"intValue", "value"}, NSStringNumberValues::variantIntValue(v));
}
QVariant ControlBoolParam(QObject *c) {
    // Only the low 8 bits are tested, so an int value of 256 reads "false" and 257 reads "true".
    return (IntValue(c) & 0xFF) != 0 ? QStringLiteral("true") : QStringLiteral("false");
}
void ControlSetBoolParam(QObject *c, const QVariant &v) { WriteValue(c, {"intValue", "value"}, IsTrueText(v) ? 1 : 0); }
// The value is narrowed to float, so the answer carries float precision.
QVariant ControlFloatParam(QObject *c) { return static_cast<float>(DoubleValue(c, true)); }
void ControlSetFloatParam(QObject *c, const QVariant &v) {
    WriteValue(c, {"floatValue", "doubleValue", "value"},
               static_cast<float>(NSStringNumberValues::variantDoubleValue(v)));
}
QVariant ControlDoubleParam(QObject *c) { return DoubleValue(c, false); }
void ControlSetDoubleParam(QObject *c, const QVariant &v) {
    WriteValue(c, {"doubleValue", "floatValue", "value"}, NSStringNumberValues::variantDoubleValue(v));
}
// Answers an empty string, not nil.
QVariant ControlWriteOnlyParam(QObject *) { return QStringLiteral(""); }
void ControlSetReadOnlyParam(QObject *, const QVariant &) {}

// NSPopUpButton (QComboBox)
QVariant PopUpIntParam(QObject *c) { return static_cast<QComboBox *>(c)->currentIndex(); }
// The static_cast depends on FindMethod having matched this entry under the class name
// "QComboBox".
void PopUpSetIntParam(QObject *c, const QVariant &v) {
    static_cast<QComboBox *>(c)->setCurrentIndex(NSStringNumberValues::variantIntValue(v));
    // setCurrentIndex does not emit QComboBox::activated, so the action is fired here to let
    // listeners react as they would to a user's choice.
    paramTargetActionWithObject(c, c);
}

// NSSegmentedControl
QVariant SegmentIntParam(QObject *c) {
    return NSStringNumberValues::variantIntValue(ReadValue(c, {"selectedSegment"}));
}
void SegmentSetIntParam(QObject *c, const QVariant &v) {
    WriteValue(c, {"selectedSegment"}, NSStringNumberValues::variantIntValue(v));
    paramTargetActionWithObject(c, c);
}

// NSColorWell
// Reads "<prefix>%f,%f,..." the way sscanf would, locale-independent: the fields read
// before the first mismatch. A number may carry a C float suffix ("1.0f", as in the default
// "rgba(0.0f,0.0f,0.0f,1.0f)"); sscanf stopped at it, so "rgba(1.0f,1.0f,1.0f,1.0f)" read red.
int ScanColorFields(const QByteArray &text, const char *prefix, float *fields, int count) {
    const char *p = text.constData();
    const char *end = p + text.size();
    // The prefix must match exactly. A mismatch or a text that is too short gives 0 and leaves
    // every field as the caller set it.
    for (const char *f = prefix; *f; ++f, ++p)
        if (p == end || *p != *f) return 0;
    // Fields after the point where scanning stops keep their defaults.
    int scanned = 0;
    for (; scanned < count; ++scanned) {
        if (scanned > 0) {
            // Fields are separated by a comma with nothing before it. Whitespace is skipped after
            // it, as sscanf's %f skips leading whitespace.
            if (p == end || *p != ',') break;
            ++p;
        }
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
        bool negative = false;
        // The sign is taken here because from_chars rejects a leading '+'.
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        // Requiring a digit or '.' stops at text such as "inf" or "nan", which from_chars would
        // otherwise accept.
        if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) break;
        double value = 0;
        const auto result = std::from_chars(p, end, value, std::chars_format::general);
        if (result.ec != std::errc()) break;
        p = result.ptr;
        // One suffix letter is skipped. For example, "rgba(1.0f,0.5f,0,1)" reads as 1, 0.5, 0, 1,
        // and "rgb(0.2, 0.4" reads 2 fields.
        if (p < end && (*p == 'f' || *p == 'F')) ++p;
        fields[scanned] = static_cast<float>(negative ? -value : value);
    }
    // The closing parenthesis is never checked.
    return scanned;
}

bool ColorText(const QVariant &value, QByteArray *utf8) {
    // Nil or a value that can't become a string gives false and leaves utf8 untouched.
    if (NSKeyValueCoding::isNil(value) || !value.canConvert<QString>()) return false;
    *utf8 = value.toString().toUtf8();
    return true;
}

// qobject_cast answers null for a control that is not an NSColorWell.
NSColorWell *Well(QObject *c) { return qobject_cast<NSColorWell *>(c); }

// A component as ScanColorFields takes it in: the number read as a double, then as a float.
float ReadComponent(const QByteArray &text) {
    double value = 0;
    // The parse result is ignored; on failure the value stays 0.
    std::from_chars(text.constData(), text.constData() + text.size(), value, std::chars_format::general);
    return static_cast<float>(value);
}

// The well keeps a channel in 16 bits, so a component is written with the fewest decimals (one
// at least) that read back as the same 16-bit channel: a colour written and read again is the
// colour it was (every 8-bit colour among them), and simple values stay short ("0.5", "1.0").
QString ComponentText(float component) {
    // Maps a component to the 16-bit red channel that QColor keeps for it.
    const auto channel = [](float value) { return QColor::fromRgbF(value, 0, 0).rgba64().red(); };
    const quint16 kept = channel(component);
    // Simple values stop at the first try: 0.5 gives "0.5", and 1.0 gives "1.0".
    for (int decimals = 1; decimals <= 9; ++decimals) {
        const QByteArray text = QByteArray::number(double(component), 'f', decimals);
        if (channel(ReadComponent(text)) == kept) return QString::fromLatin1(text);
    }
    // Used only when no text of 1 to 9 decimals reads back as the same channel.
    return QString::number(double(component), 'f', 9);
}

QVariant WellColor3DParam(QObject *c) {
    const color_3D color = Well(c)->getColor3DOpaque();
    return QStringLiteral("rgb(%1,%2,%3)").arg(ComponentText(color.red), ComponentText(color.green),
                                                ComponentText(color.blue));
}
void WellSetColor3DParam(QObject *c, const QVariant &v) {
    // A field that can't be read stays 0, so a missing or malformed value sets that channel to 0.
    float fields[3] = {0, 0, 0};
    QByteArray utf8_string;
    if (VERIFY_TEXT(ColorText(v, &utf8_string), " code : utf8_string"))
        ScanColorFields(utf8_string, "rgb(", fields, 3);
    // The text is still parsed while locked, but nothing is written.
    if (colorParamsLocked()) return;
    Well(c)->setColor3DOpaque({fields[0], fields[1], fields[2]});
}
QVariant WellColor4DParam(QObject *c) {
    const color_4D color = Well(c)->getColor4D();
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(ComponentText(color.red), ComponentText(color.green), ComponentText(color.blue), ComponentText(color.alpha));
}
void WellSetColor4DParam(QObject *c, const QVariant &v) {
    // Alpha defaults to 1, so "rgba(1,0,0)" reads as 1, 0, 0, 1.
    float fields[4] = {0, 0, 0, 1};
    QByteArray utf8_string;
    if (VERIFY_TEXT(ColorText(v, &utf8_string), " code : utf8_string"))
        ScanColorFields(utf8_string, "rgba(", fields, 4);
    // Under the lock only opacity is applied, and the well keeps its red, green and blue.
    if (colorParamsLocked())
        Well(c)->setColorAlpha(fields[3]);
    else
        Well(c)->setColor4D({fields[0], fields[1], fields[2], fields[3]});
}

// NSUIColorizer: the colour wheel's controller (UFColorWheelController), whose "colorScheme"
// is the hue combination.
QVariant ColorizerColorSchemeParam(QObject *c) {
    return NSStringNumberValues::variantIntValue(ReadValue(c, {"colorScheme"}));
}
void ColorizerSetColorSchemeParam(QObject *c, const QVariant &v) {
    // While locked, the scheme is not written at all.
    if (colorParamsLocked()) return;
    WriteValue(c, {"colorScheme"}, NSStringNumberValues::variantIntValue(v));
}

// NSButton: the state as text; setting it fires the action of the button's cell.
QVariant ButtonStateParam(QObject *c) { return QString::asprintf("%d", static_cast<NSButton *>(c)->state()); }
void ButtonSetButtonStateParam(QObject *c, const QVariant &v) {
    // The static_cast depends on the vocabulary lookup having matched the class name "NSButton".
    auto *button = static_cast<NSButton *>(c);
    button->setState(NSStringNumberValues::variantIntValue(v));
    QObject *target = button->cell()->target();
    const QByteArray action = button->cell()->action();
    // Nothing is sent when the cell has no target or no action.
    if (target != nullptr && !action.isEmpty())
        ::performSelectorOnMainThread(target, action, NSKeyValueCoding::variantFromObject(button), true);
}

using MethodTable = QHash<QByteArray, Method>;

// The vocabulary by class name, made on first use.
const QHash<QByteArray, MethodTable> &Vocabulary() {
    // A function-local static is built once on the first call, and C++ makes that initialisation
    // thread-safe. The "QObject" entry serves any control, because every meta-object chain ends at
    // QObject.
    static const QHash<QByteArray, MethodTable> vocabulary = {
        {"QObject",
         {{"intParam", {ControlIntParam, nullptr}},
          {"setIntParam", {nullptr, ControlSetIntParam}},
          {"boolParam", {ControlBoolParam, nullptr}},
          {"setBoolParam", {nullptr, ControlSetBoolParam}},
          {"floatParam", {ControlFloatParam, nullptr}},
          {"setFloatParam", {nullptr, ControlSetFloatParam}},
          {"doubleParam", {ControlDoubleParam, nullptr}},
          {"setDoubleParam", {nullptr, ControlSetDoubleParam}},
          {"writeOnlyParam", {ControlWriteOnlyParam, nullptr}},
          {"setReadOnlyParam", {nullptr, ControlSetReadOnlyParam}}}},
        {"QComboBox", {{"intParam", {PopUpIntParam, nullptr}}, {"setIntParam", {nullptr, PopUpSetIntParam}}}},
        {"NSSegmentedControl",
         {{"intParam", {SegmentIntParam, nullptr}}, {"setIntParam", {nullptr, SegmentSetIntParam}}}},
        {"NSColorWell",
         {{"color3DParam", {WellColor3DParam, nullptr}},
          {"setColor3DParam", {nullptr, WellSetColor3DParam}},
          {"color4DParam", {WellColor4DParam, nullptr}},
          {"setColor4DParam", {nullptr, WellSetColor4DParam}}}},
        {"NSButton",
         {{"buttonStateParam", {ButtonStateParam, nullptr}},
          {"setButtonStateParam", {nullptr, ButtonSetButtonStateParam}}}},
        {"UFColorWheelController",
         {{"colorSchemeParam", {ColorizerColorSchemeParam, nullptr}},
          {"setColorSchemeParam", {nullptr, ColorizerSetColorSchemeParam}}}},
    };
    return vocabulary;
}

// Cuts at the first colon, so "setIntParam:" becomes "setIntParam"; a selector without a colon is
// kept whole.
QByteArray MethodName(const QByteArray &selector) {
    const qsizetype colon = selector.indexOf(':');
    return colon < 0 ? selector : selector.left(colon);
}

// The vocabulary method of the nearest class of the control that has one.
Method FindMethod(const QObject *control, const QByteArray &name) {
    const auto &vocabulary = Vocabulary();
    // Walks from the most derived class upward. A class table without the name doesn't end the
    // search: a QComboBox asked for "floatParam" falls through to the QObject entry.
    for (const QMetaObject *meta = control->metaObject(); meta; meta = meta->superClass()) {
        const auto table = vocabulary.constFind(QByteArray(meta->className()));
        if (table == vocabulary.constEnd()) continue;
        const auto method = table->constFind(name);
        if (method != table->constEnd()) return *method;
    }
    return Method();
}

// The property a setter selector "setX" writes ("x"), when the control has it writable.
QMetaProperty SetterProperty(const QObject *control, const QByteArray &name) {
    // Needs "set" and at least one more character.
    if (name.size() < 4 || !name.startsWith("set")) return QMetaProperty();
    QByteArray property = name.mid(3);
    // Only the first letter is lowered, so "setTint" becomes "tint".
    if (property[0] >= 'A' && property[0] <= 'Z') property[0] = static_cast<char>(property[0] - 'A' + 'a');
    const int index = control->metaObject()->indexOfProperty(property.constData());
    if (index < 0) return QMetaProperty();
    const QMetaProperty metaProperty = control->metaObject()->property(index);
    // A read-only property counts as absent.
    return metaProperty.isWritable() ? metaProperty : QMetaProperty();
}

}  // namespace

bool colorParamsLocked() { return sColorParamsLocked.load(); }

void setColorParamsLocked(bool locked) { sColorParamsLocked.store(locked); }

// True when any route answers: the control's own selector, a writable "setX" property, or a
// vocabulary entry with either function filled.
bool respondsToParamSelector(QObject *control, const QByteArray &selector) {
    if (control == nullptr) return false;
    const QByteArray name = MethodName(selector);
    if (::respondsToSelector(control, name) || SetterProperty(control, name).isValid()) return true;
    const Method method = FindMethod(control, name);
    return method.getter || method.setter;
}

QVariant sendGetter(QObject *control, const QByteArray &selector) {
    if (control == nullptr || selector.isEmpty()) return QVariant();
    const QByteArray name = MethodName(selector);
    // The control's own method comes first, so a class declaring "intParam" itself overrides the
    // vocabulary. Getters have no property route.
    if (::respondsToSelector(control, name)) return ::performSelector(control, name);
    const Method method = FindMethod(control, name);
    return method.getter ? method.getter(control) : QVariant();
}

bool sendSetter(QObject *control, const QByteArray &selector, const QVariant &value) {
    if (control == nullptr || selector.isEmpty()) return false;
    const QByteArray name = MethodName(selector);
    if (::respondsToSelector(control, name)) {
        ::performSelector(control, name, value);
        return true;
    }
    const QMetaProperty property = SetterProperty(control, name);
    if (property.isValid()) {
        // The property is written through key-value coding by its name, not by a direct
        // QMetaProperty::write.
        NSKeyValueCoding::setValueForKey(control, value, QString::fromLatin1(property.name()));
        return true;
    }
    const Method method = FindMethod(control, name);
    // Answers false only after all three routes have failed.
    if (method.setter == nullptr) return false;
    method.setter(control, value);
    return true;
}

void paramTargetActionWithObject(QObject *control, QObject *object) {
    if (control == nullptr) return;
    const QMetaProperty targetProperty = FindProperty(control, {"target"});
    const QMetaProperty actionProperty = FindProperty(control, {"action"});
    // Both properties must exist. When they do, but the target is null or the action is empty,
    // nothing is sent and the QComboBox signal is not emitted either.
    if (targetProperty.isValid() && actionProperty.isValid()) {
        QObject *target = NSKeyValueCoding::objectFromVariant(targetProperty.read(control));
        const QByteArray action = actionProperty.read(control).toByteArray();
        if (target != nullptr && !action.isEmpty())
            ::performSelector(target, action, NSKeyValueCoding::variantFromObject(object));
        return;
    }
    // Emitting activated with the current index imitates a user's choice. A control with neither
    // target/action properties nor a QComboBox class gets nothing.
    if (auto *popUp = qobject_cast<QComboBox *>(control)) emit popUp->activated(popUp->currentIndex());
}

}  // namespace NSParamMapping
