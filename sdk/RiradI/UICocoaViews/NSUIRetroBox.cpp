/*
 * Implements the box as a QWidget that paints in AppKit coordinates (y upwards from the
 * bottom-left) and carries a row of cells along its top edge. Each add call builds or takes a cell
 * and places it at the running x in _leftButtonX, which then moves right, so cells appear in the
 * order they are added. paintEvent makes a Quartz buffer, points mPainting at it, and converts
 * Qt's dirty rectangle to y-up. It then runs drawRect (background, title, cells) and copies the
 * buffer to the widget. Mouse events reach the cell attachments first and fall back to QWidget
 * only when no cell takes them.
 */
#include "NSUIRetroBox.h"

#include "NSViewQuartzPainting.h"

#include <CoreG/Drawing/namespace_CoreGraphics_ScaledRoundRect.h>
#include <CoreX/CoreMachDebugLog.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include <Foundation/NSObjCRuntime.h>

// Made by name when a .ui file names the class.
NS_REGISTER_CLASS(NSUIRetroBox);

namespace {

constexpr const char *kFile = "/Code/sdk/RiradI/UICocoaViews/NSUIRetroBox";

// The system font size of the mini control size.
constexpr int kMiniFontSize = 9;

// A variant that holds no colour yields Qt's default, invalid QColor.
QColor ColorOf(const QVariant &value) { return value.value<QColor>(); }

// A 16 x 16 picture drawn for a box button when the bundle has none.
QImage DrawnButtonImage(const QString &name) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pressed and locked pictures use darker, more opaque ink: "ResetButtonDown" and
    // "LockedButton" get (40, 40, 40, 230), the others (90, 90, 90, 200).
    const bool down = name.endsWith(QLatin1String("Down")) || name == QLatin1String("LockedButton");
    const QColor ink = down ? QColor(40, 40, 40, 230) : QColor(90, 90, 90, 200);
    painter.setPen(QPen(ink, 1.6));
    if (name.startsWith(QLatin1String("Reset"))) {
        // A circular arrow.
        const QRectF ring(3.5, 3.5, 9, 9);
        // Qt arc angles are in sixteenths of a degree. The arc starts at 60° and sweeps 300°,
        // leaving the gap from 0° to 60° at the upper right, where the arrowhead is drawn.
        painter.drawArc(ring, 60 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(12.8, 1.8);
        head.lineTo(13.4, 6.4);
        head.lineTo(9.0, 5.2);
        painter.setBrush(ink);
        painter.drawPath(head);
    } else {
        // A padlock, closed for "LockedButton".
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(3.5, 7.5, 9, 7), 1, 1);
        painter.setBrush(Qt::NoBrush);
        // The shackle is the upper half of a 6 x 9 ellipse. At y 2.5 its ends reach about y 7, at
        // the body's top (7.5). At y 0.5 the ends stop at 5, lifted above the body.
        painter.drawArc(QRectF(5, down ? 2.5 : 0.5, 6, 9), 0, 180 * 16);
        // For the open padlock, only the right leg is joined down to the body, so the shackle
        // looks swung open.
        if (!down) painter.drawLine(QPointF(11, 5), QPointF(11, 7.5));
    }
    return image;
}

}  // namespace

// The call is qualified and runs during base construction, so this class's version runs, and with
// it only the base setBoxDefaults.
NSUIRetroBox::NSUIRetroBox(QWidget *parent) : QWidget(parent) { NSUIRetroBox::initBoxAttributes(); }

NSUIRetroBox::~NSUIRetroBox() = default;

void NSUIRetroBox::initBoxAttributes() {
    // Resetting the free x here means a second call, from a subclass constructor, starts the cell
    // row again at the margin.
    _leftButtonX = constButtonCellMargin;
    setBoxDefaults();
    // The colours are assigned after the setBoxDefaults hook, so they replace any colour the hook
    // sets.
    _borderColor = color_4D{0.6f, 0.6f, 0.6f, 0.46199998f};
    _fillColor = color_4D{0.1f, 0.1f, 0.1f, 0.1f};
}

void NSUIRetroBox::setTitle(const QString &title) {
    mTitle = title;
    update();
}

void NSUIRetroBox::setBoxBorderColor(color_4D color) {
    _borderColor = color;
    update();
}

void NSUIRetroBox::setBoxFillColor(color_4D color) {
    _fillColor = color;
    update();
}

// The base adds no cells. Subclass overrides add theirs here, after the outlets are connected.
void NSUIRetroBox::awakeFromNib() {}

// The origin is always zero, so the box.origin terms in addAttachmentCell add nothing.
CGRect NSUIRetroBox::bounds() const { return CGRectMake(0, 0, width(), height()); }

const QVariantMap &NSUIRetroBox::titleTextAttributesOfClass() {
    // The map is built once, on the first call, from the application font at that moment. Later
    // font changes do not reach it.
    static const QVariantMap sTitleAttributes = [] {
        QFont font = QApplication::font();
        font.setBold(true);
        font.setPixelSize(kMiniFontSize);
        QColor color;
        color.setRgbF(0.1f, 0.1f, 0.1f, 0.8f);
        return QVariantMap{{QStringLiteral("NSFont"), font},
                           {QStringLiteral("NSColor"), color},
                           {QStringLiteral("NSParagraphStyle"),
                            QVariantMap{{QStringLiteral("alignment"), 0}, {QStringLiteral("lineBreakMode"), 4}}}};
    }();
    return sTitleAttributes;
}

// Builds a borderless, title-free, image-only cell. Pass a downImage only when there is a second
// picture for it to show.
std::shared_ptr<NSButtonCell> NSUIRetroBox::buttonCellType(int type, std::shared_ptr<NSImage> upImage,
                                                           std::shared_ptr<NSImage> downImage,
                                                           const QByteArray &action, QObject *target) {
    auto cell = std::make_shared<NSButtonCell>();
    cell->setButtonType(type);
    cell->setBezelStyle(NSShadowlessSquareBezelStyle);
    cell->setImagePosition(NSImageOnly);
    cell->setBezeled(false);
    cell->setBordered(false);
    cell->setTitle(QString());
    cell->setImage(std::move(upImage));
    // With an alternate image, highlightsBy 0 plus lights-by-contents makes the pressed or on
    // state show the alternate picture instead of a drawn highlight.
    if (downImage) {
        cell->setAlternateImage(std::move(downImage));
        cell->setHighlightsBy(0);
        cell->setCellAttribute(NSCellLightsByContents, 1);
    }
    cell->setAction(action);
    cell->setTarget(target);
    return cell;
}

// A count of 5 gives values 0 to 4 on 5 tick marks, and the knob can stop only on ticks.
std::shared_ptr<NSSliderCell> NSUIRetroBox::kindSliderCell(int count, const QByteArray &action, QObject *target) {
    auto cell = std::make_shared<NSSliderCell>();
    cell->setControlSize(NSMiniControlSize);
    cell->setMinValue(0);
    cell->setMaxValue(count - 1);
    cell->setNumberOfTickMarks(count);
    cell->setAllowsTickMarkValuesOnly(true);
    cell->setContinuous(true);
    cell->setTickMarkPosition(NSTickMarkAbove);
    cell->setIntegerValue(0);
    cell->setAction(action);
    cell->setTarget(target);
    return cell;
}

std::shared_ptr<NSCell> NSUIRetroBox::addAttachmentCell(std::shared_ptr<NSCell> cell, CGPoint origin, CGSize size,
                                                        CGFloat margin) {
    const CGRect box = bounds();
    // Example: a 200 x 30 box and its first 16 x 16 button through addButtonCell (origin (0, -4),
    // margin 4, free x 4). This gives x = 4 and y = -4 + 30 - 16 - 4 = 6, so the button's top is
    // at 22. The next free x becomes 4 + 16 + 4 = 24.
    const CGPoint at = CGPointMake(box.origin.x + origin.x + _leftButtonX,
                                   box.origin.y + origin.y + box.size.height - size.height - margin);
    cellAttachmentsAdd(this, _attachments, cell, at, size);
    _leftButtonX += size.width + margin;
    return cell;
}

std::shared_ptr<NSCell> NSUIRetroBox::addAttachmentCell(std::shared_ptr<NSCell> cell) {
    // A null cell is given zero size and is still passed on.
    const NSSize size = cell ? cell->cellSize() : NSMakeSize(0, 0);
    return addAttachmentCell(std::move(cell), CGPointMake(0, 0), CGSizeMake(size.width, size.height), 0);
}

std::shared_ptr<NSCell> NSUIRetroBox::addButtonCell(std::shared_ptr<NSCell> cell) {
    const NSSize size = cell ? cell->cellSize() : NSMakeSize(0, 0);
    return addAttachmentCell(std::move(cell), CGPointMake(0, -constButtonCellMargin),
                             CGSizeMake(size.width, size.height), constButtonCellMargin);
}

std::shared_ptr<NSButtonCell> NSUIRetroBox::addPushButton(std::shared_ptr<NSImage> upImage,
                                                          std::shared_ptr<NSImage> downImage,
                                                          const QByteArray &action) {
    auto cell = buttonCellType(NSMomentaryPushInButton, std::move(upImage), std::move(downImage), action, this);
    addButtonCell(cell);
    return cell;
}

std::shared_ptr<NSButtonCell> NSUIRetroBox::addPushButton(std::shared_ptr<NSImage> image, const QByteArray &action) {
    return addPushButton(std::move(image), nullptr, action);
}

std::shared_ptr<NSButtonCell> NSUIRetroBox::addPushOnOffButton(std::shared_ptr<NSImage> upImage,
                                                               std::shared_ptr<NSImage> downImage,
                                                               const QByteArray &action) {
    auto cell = buttonCellType(NSToggleButton, std::move(upImage), std::move(downImage), action, this);
    addButtonCell(cell);
    return cell;
}

std::shared_ptr<NSSliderCell> NSUIRetroBox::addIntSliderCell(int count, const QByteArray &action) {
    return addSliderCell(kindSliderCell(count, action, this));
}

std::shared_ptr<NSSliderCell> NSUIRetroBox::addSliderCell(std::shared_ptr<NSSliderCell> sliderCell) {
    if (!sliderCell) {
        _CoreMachDebugVerifyBody("-[NSUIRetroBox addSliderCell:]", kFile, 233, " code : sliderCell");
        return nullptr;
    }
    // The width is 20 points per step. A five-value slider has maxValue 4, so it is 80 wide. trunc
    // drops any fraction of maxValue.
    const CGFloat width = 20.0 * std::trunc(sliderCell->maxValue());
    addAttachmentCell(sliderCell, CGPointMake(0, 2.0), CGSizeMake(width, 12.0), 0);
    return sliderCell;
}

CGPoint NSUIRetroBox::attachmentOrigin(const NSCell *cell) const {
    return cellAttachmentsOrigin(const_cast<NSUIRetroBox *>(this), _attachments, cell);
}

std::shared_ptr<NSImage> NSUIRetroBox::boxImageNamed(const QString &name) {
    static const QStringList kNames = {QStringLiteral("ResetButton"), QStringLiteral("ResetButtonDown"),
                                       QStringLiteral("LockButton"), QStringLiteral("LockedButton")};
    // An unknown name returns null before any file lookup or drawing.
    if (!kNames.contains(name)) return nullptr;
    // The program is <bundle>/Contents/Linux/<name>; its pictures are in Contents/Resources.
    if (QCoreApplication::instance() != nullptr) {
        // The lookup runs only when an application object exists. A missing or unreadable file
        // falls through to the drawn picture.
        const QString path =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Resources/") + name + ".png");
        if (QFileInfo::exists(path)) {
            const QImage image(path);
            if (!image.isNull()) return NSImage::imageWithQImage(image);
        }
    }
    return NSImage::imageWithQImage(DrawnButtonImage(name));
}

void NSUIRetroBox::drawRoundRect(CGContextRef context, CGRect, CGRect roundRect, color_4D fillColor,
                                 color_4D strokeColor, CGFloat radius) {
    if (context == nullptr) return;
    // Example: a 40 x 20 roundRect with radius 0.5 gives corners of 20 x 0.5 x 0.55 = 5.5.
    const CGFloat corner = std::min(roundRect.size.width, roundRect.size.height) * 0.5 * (radius + 0.05);
    const CoreGraphics::ScaledRoundRect record(roundRect, corner, corner);
    CGContextSetRGBFillColor(context, fillColor.red, fillColor.green, fillColor.blue, fillColor.alpha);
    CGContextSetRGBStrokeColor(context, strokeColor.red, strokeColor.green, strokeColor.blue, strokeColor.alpha);
    CoreGraphics::RoundRectPathDraw(record, context, 0, 0, 1.0);
}

// Null outside paintEvent, so drawing helpers called at other times do nothing.
CGContextRef NSUIRetroBox::currentContext() const { return mPainting != nullptr ? mPainting->context() : nullptr; }

void NSUIRetroBox::withCurrentPainter(const std::function<void(QPainter &)> &drawing) {
    if (mPainting != nullptr) mPainting->withPainter(drawing);
}

// The background is drawn first so the title and cells lie on top. The title is laid out against
// the whole bounds, not only the dirty part.
void NSUIRetroBox::drawRect(CGRect dirtyRect) {
    drawBackground(dirtyRect);
    drawTitleText(bounds());
    drawAttachments(dirtyRect);
}

void NSUIRetroBox::drawBackground(CGRect) {
    CGContextRef context = currentContext();
    if (context == nullptr) return;
    CGContextSaveGState(context);
    // The fill and border use a rectangle inset by the border width. A 100 x 40 box gives (1, 1,
    // 98, 38).
    const CGRect inner = CGRectInset(bounds(), borderWidth, borderWidth);
    // A colour with zero alpha is skipped entirely rather than drawn invisibly.
    if (_fillColor.alpha > 0) {
        CGContextSetRGBFillColor(context, _fillColor.red, _fillColor.green, _fillColor.blue, _fillColor.alpha);
        CGContextFillRect(context, inner);
    }
    if (_borderColor.alpha > 0) {
        CGContextSetRGBStrokeColor(context, _borderColor.red, _borderColor.green, _borderColor.blue,
                                   _borderColor.alpha);
        CGContextStrokeRectWithWidth(context, inner, borderWidth);
    }
    CGContextRestoreGState(context);
}

void NSUIRetroBox::adjustTitleRectSelf(CGRect boxRect, CGRect &titleRect) {
    // Right-aligns the title with a 2-point margin. A 200-wide box and a 50-wide title give x =
    // 200 - 52 = 148.
    titleRect.origin.x = boxRect.origin.x + boxRect.size.width - (titleRect.size.width + constTitleMargin);
}

void NSUIRetroBox::drawTitleText(CGRect boxRect) {
    if (mTitle.isEmpty()) return;
    const QVariantMap &attributes = titleTextAttributes();
    const QFont font = attributes.value(QStringLiteral("NSFont")).value<QFont>();
    const QFontMetricsF metrics(font);
    const CGSize size = CGSizeMake(metrics.horizontalAdvance(mTitle), metrics.height());
    // The starting rectangle sits 5 points in from the left and 2 below the top. Its width is the
    // text width plus 1, capped at the box width minus 10.
    CGRect titleRect = CGRectMake(boxRect.origin.x + 5.0,
                                  boxRect.origin.y + boxRect.size.height - size.height - constTitleMargin,
                                  std::min(size.width + 1.0, boxRect.size.width - 10.0), size.height);
    adjustTitleRectSelf(boxRect, titleRect);
    // A box narrower than 10 points gives a width of zero or less, and then nothing is drawn. With
    // a width of 8, the cap is -2.
    if (titleRect.size.width <= 0) return;
    // Converts the y-up rectangle into Qt's y-down widget coordinates before the text is drawn
    // through Qt.
    const QRectF target = cellAttachmentsQtRect(this, titleRect);
    // Text longer than the rectangle is cut at the right with an ellipsis.
    const QString shown = metrics.elidedText(mTitle, Qt::ElideRight, target.width());
    const QColor color = ColorOf(attributes.value(QStringLiteral("NSColor")));
    withCurrentPainter([&](QPainter &painter) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(target, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    });
}

void NSUIRetroBox::drawAttachments(CGRect rect) {
    // The attachment bounds are set on every draw, so a resized box lays its cells out again
    // before drawing them.
    cellAttachmentsSetBounds(this, _attachments, bounds(), constAttachmentsMargin);
    withCurrentPainter([&](QPainter &painter) { cellAttachmentsDraw(this, _attachments, rect, painter); });
}

void NSUIRetroBox::paintEvent(QPaintEvent *event) {
    // A fresh buffer is made for each paint. mPainting points at this stack object only while
    // drawRect runs and is cleared before the object goes away.
    NSViewQuartzPainting painting(this);
    if (painting.context() == nullptr) return;
    mPainting = &painting;
    const QRect dirty = event->rect();
    // Flips y. A widget 100 high with a dirty rectangle at y 10, height 20 gives a y-up origin of
    // 100 - 10 - 20 = 70.
    drawRect(CGRectMake(dirty.x(), height() - dirty.y() - dirty.height(), dirty.width(), dirty.height()));
    mPainting = nullptr;
    QPainter painter(this);
    // The finished buffer is copied onto the widget at its top-left corner.
    painter.drawImage(QPointF(0, 0), painting.image());
}

void NSUIRetroBox::mousePressEvent(QMouseEvent *event) {
    // The cells get the press first. Only one they leave untaken goes to QWidget's default
    // handling.
    if (cellAttachmentsMouseDown(this, _attachments, event)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void NSUIRetroBox::mouseMoveEvent(QMouseEvent *event) {
    if (cellAttachmentsMouseDragged(this, _attachments, event)) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void NSUIRetroBox::mouseReleaseEvent(QMouseEvent *event) {
    if (cellAttachmentsMouseUp(this, _attachments, event)) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
