/*
 * Implements a slider that reserves room at its start for attached button cells. origin sums the
 * cell sizes along the current orientation, and sliderCellRect takes that room out of a rectangle.
 * initStyleOption hands the result to the Qt style, so the groove, knob and value mapping use only
 * the remaining space. Cells are laid out again before each paint and press, and mouse events are
 * offered to the attachments first, reaching the slider only when no cell takes them.
 */
#include "PointelCellSlider.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <cmath>

NS_REGISTER_CLASS(PointelCellSlider);

namespace {

constexpr const char *kFile = "/Code/sdk/RiradI/NSUIMaskInstanceNibbler/PointelBaseControls";

// A pair without a cell takes no room.
NSSize CellSize(const NSViewCellAttachments::Pair &pair) { return pair.cell ? pair.cell->cellSize() : NSSize{0, 0}; }

}  // namespace

PointelCellSlider::PointelCellSlider(QWidget *parent) : PointelBaseSlider(parent) {}

PointelCellSlider::~PointelCellSlider() = default;

CGPoint PointelCellSlider::origin() const {
    CGPoint room = CGPointMake(0, 0);
    for (const auto &pair : _attachments.pairs) {
        // The orientation is read on every pass, so the sum follows the orientation the slider has
        // now, not the one it had when the cells were added.
        if (isVerticalSlider())
            room.y += CellSize(pair).height;
        else
            room.x += CellSize(pair).width;
    }
    return room;
}

CGRect PointelCellSlider::sliderCellRect(CGRect rect) const {
    const CGPoint room = origin();
    if (isVerticalSlider()) {
        // Only the height shrinks: in Qt's y-down coordinates this takes the room from the bottom
        // while the top stays put.
        rect.size.height -= room.y;
    } else {
        // Example: two 12-wide cells give room.x 24, so a rectangle at x 0 and 200 wide becomes x
        // 26 and 174 wide, the extra 2 being a gap before the track.
        rect.origin.x += room.x + 2;
        rect.size.width -= room.x + 2;
    }
    return rect;
}

CGRect PointelCellSlider::sliderCellBounds() const { return sliderCellRect(CGRectMake(0, 0, width(), height())); }

CGRect PointelCellSlider::sliderCellFrame() const { return sliderCellRect(CGRectMake(x(), y(), width(), height())); }

CGRect PointelCellSlider::buttonCellBounds() const {
    CGRect rect = CGRectMake(0, 0, width(), height());
    if (isVerticalSlider()) {
        // A horizontal slider gets the full bounds unchanged.
        rect.size.height = origin().y;
        rect.origin.x -= 1;
        rect.origin.y -= 1;
    }
    return rect;
}

std::shared_ptr<NSCell> PointelCellSlider::addButtonCell(std::shared_ptr<NSCell> cell) {
    if (cell == nullptr) {
        _CoreMachDebugVerifyBody("-[PointelCellSlider addButtonCell:]", kFile, __LINE__, " code : cell");
        return nullptr;
    }
    // Only button cells are told their control view; other cell kinds are attached as given.
    if (auto *button = qobject_cast<NSButtonCell *>(cell.get())) button->setControlView(this);
    // The current origin is just past the cells already added, so the new cell goes after them.
    cellAttachmentsAdd(this, _attachments, cell, origin());
    // This lays the cells out and repaints at once, so the track shrinks as soon as the cell
    // appears.
    recalculateSliderCell();
    return cell;
}

std::shared_ptr<NSCell> PointelCellSlider::addPushButton(std::shared_ptr<NSImage> upImage,
                                                         std::shared_ptr<NSImage> downImage,
                                                         const QByteArray &action) {
    // The slider itself is the target, so the action must name a slot of the slider, as
    // resetDefaultValue: does for PointelDefaultSlider.
    return addButtonCell(buttonCellType(NSMomentaryPushInButton, std::move(upImage), std::move(downImage), action, this));
}

std::shared_ptr<NSCell> PointelCellSlider::addPushButton(std::shared_ptr<NSImage> upImage, const QByteArray &action) {
    return addPushButton(std::move(upImage), nullptr, action);
}

void PointelCellSlider::layoutButtonCells() {
    CGFloat along = 0;
    for (auto &pair : _attachments.pairs) {
        const NSSize size = CellSize(pair);
        // Frames start at 0 along the axis; for example, cells 12 and 16 wide get positions 0 and
        // 12.
        pair.frame = isVerticalSlider() ? CGRectMake(0, along, size.width, size.height)
                                        : CGRectMake(along, 0, size.width, size.height);
        along += isVerticalSlider() ? size.height : size.width;
    }
}

void PointelCellSlider::recalculateSliderCell() {
    layoutButtonCells();
    // updateGeometry tells layouts that the size hint may have changed, and update schedules a
    // repaint.
    updateGeometry();
    update();
}

void PointelCellSlider::initStyleOption(QStyleOptionSlider *option) const {
    PointelBaseSlider::initStyleOption(option);
    // The base fills in the option first, and only its rect is replaced.
    if (option == nullptr) return;
    const CGRect track = sliderCellBounds();
    // Negative sizes are clamped to 0, so a slider shorter than its cells gets an empty track
    // rectangle.
    option->rect = QRect(int(std::lround(track.origin.x)), int(std::lround(track.origin.y)),
                         int(std::lround(std::max<CGFloat>(0, track.size.width))),
                         int(std::lround(std::max<CGFloat>(0, track.size.height))));
}

void PointelCellSlider::paintEvent(QPaintEvent *event) {
    // The layout is redone here because the orientation may have changed since the cells were
    // added.
    layoutButtonCells();
    {
        // The painter lives in its own scope, so it has ended before the base paint opens its own
        // painter on this widget.
        QPainter painter(this);
        cellAttachmentsDraw(this, _attachments, CGRectMake(0, 0, width(), height()), painter);
    }
    PointelBaseSlider::paintEvent(event);
}

void PointelCellSlider::mousePressEvent(QMouseEvent *event) {
    layoutButtonCells();
    // Only a left press goes to the cells; other buttons, and presses that miss every cell, fall
    // through to normal slider tracking.
    if (event != nullptr && event->button() == Qt::LeftButton &&
        cellAttachmentsMouseDown(this, _attachments, event)) {
        event->accept();
        return;
    }
    PointelBaseSlider::mousePressEvent(event);
}

void PointelCellSlider::mouseMoveEvent(QMouseEvent *event) {
    if (cellAttachmentsMouseDragged(this, _attachments, event)) {
        event->accept();
        return;
    }
    PointelBaseSlider::mouseMoveEvent(event);
}

void PointelCellSlider::mouseReleaseEvent(QMouseEvent *event) {
    if (cellAttachmentsMouseUp(this, _attachments, event)) {
        event->accept();
        return;
    }
    PointelBaseSlider::mouseReleaseEvent(event);
}
