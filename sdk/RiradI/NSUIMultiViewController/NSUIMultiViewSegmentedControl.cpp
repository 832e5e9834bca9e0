/*
 * Fills the segmented switching control from its host and selects segments by title. A refresh
 * sizes the segments to the host's title list. It then labels each segment, sets its icon and
 * width, selects the host's selected title and finally tells the host. Selecting by title searches
 * segment labels, which refresh sets only when showTitles is on.
 */
#include <RiradI/NSUIMultiViewController/NSUIMultiViewSegmentedControl.h>

#include <RiradI/NSUIMultiViewController/NSView_protocol_NSUIMultiViewBox.h>

#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIMultiViewSegmentedControl);

NSUIMultiViewSegmentedControl::NSUIMultiViewSegmentedControl(QWidget *parent)
    : NSUIMultiViewSegmentedControlBase(parent) {}

NSUIMultiViewSegmentedControl::~NSUIMultiViewSegmentedControl() = default;

void NSUIMultiViewSegmentedControl::refreshMultiViewTitlesWithSelection(const QString &) {
    auto *host = dynamic_cast<NSUIMultiViewHostProtocol *>(delegate());
    if (host == nullptr) return;
    const QStringList titles = host->switchingMultiViewTitleList();
    // Resizing keeps the first segments and their buttons, so going from titles A, B to A, B, C
    // adds just one segment, at index 2.
    setSegmentCount(static_cast<int>(titles.size()));
    const QString selected = host->selectedMultiViewTitle();
    // Read once before the loop, so every segment gets the same width, worked out for the new
    // segment count.
    const double width = segmentWidth();
    for (int i = 0; i < titles.size(); ++i) {
        const QString &title = titles[i];
        if (showTitles()) setLabelForSegment(title, i);
        if (showIconImages()) {
            auto *client = dynamic_cast<NSUIMultiViewClientProtocol *>(host->multiViewWithTitle(title));
            if (client != nullptr)
                if (std::shared_ptr<NSImage> image = client->multiViewIconImage()) setImageForSegment(image, i);
        }
        setWidthForSegment(width, i);
        // Selects only when not already selected; when the host's title is on no segment, the old
        // selection stays.
        if (title == selected && !isSelectedForSegment(i)) setSelectedSegment(i);
    }
    // Sent even when nothing changed; the host's default implementation ignores it.
    host->multiViewSwitchingControlSelectionChanged(this);
}

void NSUIMultiViewSegmentedControl::setSelectedMultiViewTitle(const QString &title) {
    if (title == selectedMultiViewTitle()) return;
    try {
        int found = -1;
        // Stops at the first match, so with duplicate labels the lowest index wins; when nothing
        // matches, -1 clears the selection.
        for (int i = 0; i < segmentCount() && found < 0; ++i)
            if (labelForSegment(i) == title) found = i;
        setSelectedSegment(found);
    } catch (const NSException &) {
    }
}
