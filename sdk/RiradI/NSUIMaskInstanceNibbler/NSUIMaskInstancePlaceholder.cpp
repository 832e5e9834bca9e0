/*
 * Switches the mask designer's slot between its two pages as the tab bar above it changes, and
 * exposes the selection as selectedSegment so it can be saved and restored. Every path ends in
 * showHideMaskViews, which installs the selected page and hides the other.
 */
#include "NSUIMaskInstancePlaceholder.h"

#include <Foundation/NSObjCRuntime.h>

#include <QTabBar>

NS_REGISTER_CLASS(NSUIMaskInstancePlaceholder);
// The segmented control of the nibs: Qt's form loader does not make tab bars itself.
NS_REGISTER_CLASS(QTabBar);

NSUIMaskInstancePlaceholder::NSUIMaskInstancePlaceholder(QWidget *parent) : NSUIViewPlaceholder(parent) {}

NSUIMaskInstancePlaceholder::~NSUIMaskInstancePlaceholder() = default;

void NSUIMaskInstancePlaceholder::setOutletSelectedMask(QTabBar *control) {
    // Drops the old control's connections to this object, so only the current control drives the
    // pages.
    if (_selectedMask != nullptr) disconnect(_selectedMask, nullptr, this, nullptr);
    _selectedMask = control;
    if (control != nullptr)
        connect(control, &QTabBar::currentChanged, this, [this] { selectedMaskViewChanged(_selectedMask); });
}

int NSUIMaskInstancePlaceholder::selectedSegment() const {
    return _selectedMask != nullptr ? _selectedMask->currentIndex() : 0;
}

void NSUIMaskInstancePlaceholder::setSelectedSegment(int segment) {
    // An out-of-range segment leaves the control as it is, but the pages are still brought in line
    // with the control's current selection.
    if (_selectedMask != nullptr && segment >= 0 && segment < _selectedMask->count())
        _selectedMask->setCurrentIndex(segment);
    showHideMaskViews();
}

void NSUIMaskInstancePlaceholder::showHideMaskViews() {
    const bool shape = selectedSegment() == 0;
    QWidget *shown = shape ? _maskView_A.data() : _maskView_B.data();
    QWidget *other = shape ? _maskView_B.data() : _maskView_A.data();
    // The other page is hidden only once it has a parent, that is, after it has been installed.
    if (other != nullptr && other != shown && other->parentWidget() != nullptr) other->hide();
    if (shown != nullptr) {
        installView(shown);
        shown->show();
    }
}

void NSUIMaskInstancePlaceholder::awakeFromNib() {
    if (_selectedMask != nullptr && _selectedMask->count() == 0) {
        // A form cannot list a tab bar's tabs: an empty control gets the two pages' titles.
        _selectedMask->addTab(tr("Shape"));
        _selectedMask->addTab(tr("Screen"));
    }
    // Setting index 0 emits no change when the index is already 0, so the pages are shown
    // explicitly below.
    if (_selectedMask != nullptr) _selectedMask->setCurrentIndex(0);
    showHideMaskViews();
}

void NSUIMaskInstancePlaceholder::selectedMaskViewChanged(QObject *) { showHideMaskViews(); }
