/*
 * Keeps the segment list and its child tool buttons in step. Each setter checks the index, stores
 * the value, then either redraws that one button (showSegment) or lays out every button again.
 * mSelected holds the selection, and syncChecks copies it onto the buttons' checked flags,
 * overriding Qt's own toggling on click. A click selects that button's index and runs
 * segmentChangedAction, which hands the selected label to the delegate host.
 */
#include <RiradI/NSUIMultiViewController/NSUIMultiViewSegmentedControlBase.h>

#include <RiradI/NSUIMultiViewController/protocol_NSUIMultiView.h>

#include <AppKit/NSBitmapImageRep.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QToolButton>

#include <cmath>

NS_REGISTER_CLASS(NSUIMultiViewSegmentedControlBase);

NSUIMultiViewSegmentedControlBase::NSUIMultiViewSegmentedControlBase(QWidget *parent) : QWidget(parent) {}

NSUIMultiViewSegmentedControlBase::~NSUIMultiViewSegmentedControlBase() = default;

void NSUIMultiViewSegmentedControlBase::setSegmentCount(int count) {
    // A negative count is taken as 0. Removal takes from the end and deletes the button, so the
    // first segments keep their label, image and width.
    count = std::max(0, count);
    while (mSegments.size() > count) delete mSegments.takeLast().button;
    while (mSegments.size() < count) {
        Segment segment;
        segment.button = new QToolButton(this);
        segment.button->setCheckable(true);
        segment.button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        QToolButton *button = segment.button;
        // The lambda captures the button rather than an index and looks the index up on each
        // click.
        connect(button, &QToolButton::clicked, this, [this, button] {
            for (int i = 0; i < mSegments.size(); ++i)
                if (mSegments[i].button == button) setSelectedSegment(i);
            syncChecks();
            segmentChangedAction(this);
        });
        // A child widget added after its parent is visible is not shown by Qt on its own.
        button->show();
        mSegments.append(segment);
    }
    // A selection past the new end becomes -1; for example, selected 3 with count 2 gives -1,
    // while index 1 would stay.
    if (mSelected >= count) mSelected = -1;
    syncChecks();
    layoutSegments();
}

void NSUIMultiViewSegmentedControlBase::setSelectedSegment(int segment) {
    // With 3 segments, both 5 and -2 give -1.
    mSelected = segment >= 0 && segment < mSegments.size() ? segment : -1;
    syncChecks();
}

QString NSUIMultiViewSegmentedControlBase::labelForSegment(int segment) const {
    if (segment < 0 || segment >= mSegments.size()) return QString();
    return mSegments[segment].label;
}

void NSUIMultiViewSegmentedControlBase::setLabelForSegment(const QString &label, int segment) {
    if (segment < 0 || segment >= mSegments.size()) return;
    mSegments[segment].label = label;
    showSegment(mSegments[segment]);
}

std::shared_ptr<NSImage> NSUIMultiViewSegmentedControlBase::imageForSegment(int segment) const {
    if (segment < 0 || segment >= mSegments.size()) return nullptr;
    return mSegments[segment].image;
}

void NSUIMultiViewSegmentedControlBase::setImageForSegment(std::shared_ptr<NSImage> image, int segment) {
    if (segment < 0 || segment >= mSegments.size()) return;
    mSegments[segment].image = std::move(image);
    showSegment(mSegments[segment]);
}

double NSUIMultiViewSegmentedControlBase::widthForSegment(int segment) const {
    if (segment < 0 || segment >= mSegments.size()) return 0;
    return mSegments[segment].width;
}

void NSUIMultiViewSegmentedControlBase::setWidthForSegment(double width, int segment) {
    if (segment < 0 || segment >= mSegments.size() || !std::isfinite(width)) return;
    // Widths that are not finite are ignored, and negative ones become 0, which makes the segment
    // automatic in layoutSegments.
    mSegments[segment].width = std::max(0.0, width);
    layoutSegments();
}

double NSUIMultiViewSegmentedControlBase::segmentWidth() const {
    if (mSegmentWidthPixels.isValid() && !mSegmentWidthPixels.isNull()) return mSegmentWidthPixels.toInt();
    // For example, width 300 with 4 segments gives (300 - 8) / 4 = 73.
    if (segmentCount() > 0) return (width() - defaultAutoSegmentMarginWidth()) / segmentCount();
    return 72.0;
}

bool NSUIMultiViewSegmentedControlBase::hasSelectedSegment() const {
    return segmentCount() > 0 && selectedSegment() != -1;
}

QString NSUIMultiViewSegmentedControlBase::selectedSegmentLabel() const {
    try {
        return hasSelectedSegment() ? labelForSegment(selectedSegment()) : QString();
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NSUIMultiViewSegmentedControl::selectedSegmentLabel: exception:%1\n")
                  .arg(exception.reason()));
        return QString();
    }
}

void NSUIMultiViewSegmentedControlBase::segmentChangedAction(QObject *) {
    if (auto *host = dynamic_cast<NSUIMultiViewHostProtocol *>(mDelegate.data()))
        host->setSelectedMultiViewTitle(selectedMultiViewTitleOfSegments());
}

void NSUIMultiViewSegmentedControlBase::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutSegments();
}

void NSUIMultiViewSegmentedControlBase::layoutSegments() {
    // Segments of width 0 share the room that the sized ones leave.
    double fixed = 0;
    int automatic = 0;
    for (const Segment &segment : mSegments) {
        if (segment.width > 0)
            fixed += segment.width;
        else
            ++automatic;
    }
    // For example, width 300 and segment widths 100, 0, 0 give fixed 100, automatic 2 and share
    // 100. The share never goes below 0 when the fixed widths exceed the control.
    const double share = automatic > 0 ? std::max(0.0, (width() - fixed) / automatic) : 0;
    double x = 0;
    for (const Segment &segment : mSegments) {
        const double w = segment.width > 0 ? segment.width : share;
        // x is summed unrounded, so each left edge is rounded on its own and errors do not build
        // up from segment to segment; every button takes the full height.
        segment.button->setGeometry(static_cast<int>(std::lround(x)), 0, static_cast<int>(std::lround(w)), height());
        x += w;
    }
}

void NSUIMultiViewSegmentedControlBase::showSegment(const Segment &segment) {
    segment.button->setText(segment.label);
    segment.button->setAccessibleName(segment.label);
    QIcon icon;
    // Only the first representation is used; with no image or no representations, the icon is
    // cleared.
    if (segment.image != nullptr && !segment.image->representations().empty())
        icon = QIcon(QPixmap::fromImage(segment.image->representations().front()->toQImage()));
    segment.button->setIcon(icon);
}

void NSUIMultiViewSegmentedControlBase::syncChecks() {
    // Button i ends up checked exactly when i equals mSelected, so at most one button is checked
    // and none is for -1.
    for (int i = 0; i < mSegments.size(); ++i) mSegments[i].button->setChecked(i == mSelected);
}
