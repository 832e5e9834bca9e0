/*
 * Binds segment labels to string IDs through key-value coding. A key path ending in
 * "segment.<n>.label" is routed to segment n, and any other key path falls through to the generic
 * property walk. Binding records the first label given under the key path, registers the segment's
 * current label as the ID's default, and shows the ID's text. awakeFromNib binds every listed key
 * path and then subscribes once to language changes, after which the recorded segments are
 * relabelled. mObserving pairs that subscription with the removal in the destructor.
 */
#include "UILocalLanguageNSSegmentedControl.h"

#include "UILocalLanguageController.h"

#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(UILocalLanguageNSSegmentedControl);

namespace {

// For segment 1 this gives "segment.1.label", which "app.panel.mode.segment.1.label" ends with.
QString SegmentLabelPattern(int segment) { return QStringLiteral("segment.%1.label").arg(segment); }

}  // namespace

UILocalLanguageNSSegmentedControl::UILocalLanguageNSSegmentedControl(QWidget *parent) : NSSegmentedControl(parent) {}

UILocalLanguageNSSegmentedControl::~UILocalLanguageNSSegmentedControl() {
    // Only awakeFromNib subscribes, so a control that never woke has nothing to remove.
    if (mObserving) NSNotificationCenter::defaultCenter().removeObserver(this);
}

int UILocalLanguageNSSegmentedControl::isLocalizedSegmentLabelWithKeyPath(const QString &keyPath) const {
    // Only existing segments are tested: "x.segment.1.label" gives 1 with three segments but -1
    // with one, and any key path gives -1 with no segments.
    for (int segment = 0; segment < segmentCount(); ++segment)
        if (keyPath.endsWith(SegmentLabelPattern(segment))) return segment;
    return -1;
}

QVariant UILocalLanguageNSSegmentedControl::valueForKeyPath(const QString &keyPath) {
    const int segment = isLocalizedSegmentLabelWithKeyPath(keyPath);
    if (segment < 0) return NSKeyValueCoding::walkValueForKeyPath(this, keyPath);
    const QString text = UILocalLanguageController::stringWithID(keyPath);
    // A null text means no source knows the ID, so the segment's shown label answers instead.
    return text.isNull() ? QVariant(labelForSegment(segment)) : QVariant(text);
}

void UILocalLanguageNSSegmentedControl::setValueForKeyPath(const QVariant &value, const QString &keyPath) {
    const int segment = isLocalizedSegmentLabelWithKeyPath(keyPath);
    if (segment < 0) {
        NSKeyValueCoding::walkSetValueForKeyPath(this, value, keyPath);
        return;
    }
    // A value that is not a string, an int for example, changes nothing at all.
    if (value.typeId() != QMetaType::QString) return;
    const QString label = value.toString();
    setSegmentNumberDefaultLabel(segment, label, label, keyPath);
    setSegmentNumberLocalizedLabel(segment, label, keyPath);
}

void UILocalLanguageNSSegmentedControl::setValueForUndefinedKey(const QVariant &, const QString &) {}

void UILocalLanguageNSSegmentedControl::setSegmentNumberDefaultLabel(int segment, const QString &defaultLabel,
                                                                     const QString &, const QString &keyPath) {
    // The first label under a key path wins, so later bindings neither replace it nor register the
    // default again.
    if (mDefaultLanguage.contains(keyPath)) return;
    mDefaultLanguage.insert(keyPath, defaultLabel);
    // This reads the label before setSegmentNumberLocalizedLabel relabels the segment, so the
    // registered default is what the segment showed at binding time; a null label registers
    // nothing.
    const QString nibLabel = labelForSegment(segment);
    if (!nibLabel.isNull()) UILocalLanguageController::registerDefaultValue(nibLabel, keyPath);
}

void UILocalLanguageNSSegmentedControl::setSegmentNumberLocalizedLabel(int segment, const QString &localizedLabel,
                                                                       const QString &keyPath) {
    const QString text = UILocalLanguageController::stringWithID(keyPath);
    setLabel(text.isNull() ? localizedLabel : text, segment);
}

void UILocalLanguageNSSegmentedControl::languageSettingsChangedRefreshSegmentLabels(const NSNotification &) {
    // Only key paths recorded in mDefaultLanguage are refreshed, and a key that no longer names an
    // existing segment is skipped.
    for (auto entry = mDefaultLanguage.constBegin(); entry != mDefaultLanguage.constEnd(); ++entry) {
        const int segment = isLocalizedSegmentLabelWithKeyPath(entry.key());
        if (segment < 0) continue;
        const QString text = UILocalLanguageController::stringWithID(entry.key());
        // When no source knows the ID, the segment keeps its current label.
        if (!text.isNull()) setLabel(text, segment);
    }
}

void UILocalLanguageNSSegmentedControl::awakeFromNib() {
    // The loop is bounded by both the list and the segment count, so extra list entries are
    // ignored.
    for (int segment = 0; segment < mLocalizedSegmentKeyPaths.size() && segment < segmentCount(); ++segment) {
        const QString keyPath = mLocalizedSegmentKeyPaths.at(segment);
        if (keyPath.isEmpty()) continue;
        // The ID must name this very index; listing "a.segment.1.label" at entry 0 is logged and
        // skipped.
        if (isLocalizedSegmentLabelWithKeyPath(keyPath) != segment) {
            NSLog(QStringLiteral("UILocalLanguageNSSegmentedControl: %1 does not name segment %2").arg(keyPath).arg(segment));
            continue;
        }
        // The nib label serves as both the recorded default and the registered default.
        setValueForKeyPath(labelForSegment(segment), keyPath);
    }
    // A second awakeFromNib does not add a second observer.
    if (!mObserving) {
        NSNotificationCenter::defaultCenter().addObserver(this, "languageSettingsChangedRefreshSegmentLabels",
                                                          UILocalLanguageControllerDidChangeLanguage, nullptr);
        mObserving = true;
    }
}
