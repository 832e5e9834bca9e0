/*
 * Connects a page to its multi-view box when the nib wakes. With the box outlet set, the holder
 * hands itself to the box; without it, the missing outlet is reported and nothing is added.
 */
#include <RiradI/NSUIMultiViewController/NSUIMultiViewHolder.h>

#include <RiradI/NSUIMultiViewController/NSUIMultiViewBox.h>

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIMultiViewHolder);

NSUIMultiViewHolder::NSUIMultiViewHolder(QWidget *parent) : NSUIViewHolder(parent) {}

NSUIMultiViewHolder::~NSUIMultiViewHolder() = default;

NSUIMultiViewBox *NSUIMultiViewHolder::multiViewBox() const {
    // The outlet is held as a QWidget pointer and cast on each read, so a widget of another type
    // reads as no box.
    return qobject_cast<NSUIMultiViewBox *>(mMultiViewBox.data());
}

void NSUIMultiViewHolder::setMultiViewBox(NSUIMultiViewBox *box) { mMultiViewBox = box; }

void NSUIMultiViewHolder::awakeFromNib() {
    if (NSUIMultiViewBox *box = multiViewBox()) {
        box->addSenderToViewList(this);
        return;
    }
    _CoreMachDebugVerifyBody("-[NSUIMultiViewHolder awakeFromNib]",
                             "/Code/sdk/RiradI/NSUIMultiViewController/NSUIMultiViewBox", 306, " code : _multiViewBox");
}
