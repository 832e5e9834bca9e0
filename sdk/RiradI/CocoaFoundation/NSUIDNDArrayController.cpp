/*
 * Makes a table's rows draggable through one array controller that is both the Qt model and the
 * drop handler. Outgoing drags go from mimeData to writeRowsWithIndexes, which packs the row
 * indexes, property-list copies of the rows and at most one URL. Incoming drags are caught by the
 * viewport event filter. It picks the landing row with proposedRowAt and the operation with
 * validateDrop, and on the drop itself calls acceptDrop. acceptDrop tries, in turn, a same-table
 * move, copied rows, local files and a single URL. awakeFromNib must run after the table outlet is
 * set.
 */
#include "NSUIDNDArrayController.h"

#include <Foundation/NSException.h>
#include <Foundation/NSKeyedArchiver.h>
#include <Foundation/NSPropertyList.h>

#include <QDateTime>
#include <QDropEvent>
#include <QHeaderView>
#include <QUrl>

#include <optional>

namespace {

// Every failure returns an empty URL, so callers test only isEmpty. Failures are a row whose
// key-value lookup raises, a non-string value, an empty string, or text that strict parsing
// rejects.
QUrl RowURL(const QVariant &row) {
    QVariant value;
    try {
        value = NSArrayController::valueForKeyPathOfObject(row, QStringLiteral("url"));
    } catch (const NSException &) {
        return QUrl();
    }
    if (value.typeId() != QMetaType::QString) return QUrl();
    const QString text = value.toString();
    if (text.isEmpty()) return QUrl();
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

// The moved rows' indexes, each inside the list; nothing for unreadable data.
std::optional<NSIndexSet> MovedRows(const QByteArray &data, qsizetype count) {
    QVariant root;
    try {
        // The allowed classes limit decoding to an array of numbers. A decoding error is logged
        // and treated as no move.
        root = NSKeyedUnarchiver::unarchivedObjectOfClass(
            QStringLiteral("NSArray"), {QStringLiteral("NSArray"), QStringLiteral("NSNumber")}, data);
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NSUIDNDArrayController: unreadable moved rows: %1").arg(exception.description()));
        return std::nullopt;
    }
    NSIndexSet rows;
    for (const QVariant &entry : root.toList()) {
        bool ok = false;
        const qlonglong index = entry.toLongLong(&ok);
        // One bad entry rejects the whole drag instead of moving part of it. With 5 rows, indexes
        // [1, 7] give nullopt because 7 >= 5, so a drag from a list that has since shrunk is
        // refused.
        if (!ok || index < 0 || index >= count) return std::nullopt;
        rows.addIndex(qsizetype(index));
    }
    // An empty archive, or a root that yields no list entries, also counts as unreadable.
    if (rows.isEmpty()) return std::nullopt;
    return rows;
}

}  // namespace

NSUIDNDArrayController::NSUIDNDArrayController(QObject *parent) : NSArrayController(parent) {}

NSUIDNDArrayController::~NSUIDNDArrayController() {
    // mTableView is a QPointer, so it is null if the table was destroyed first; the filter is then
    // not touched.
    if (mTableView != nullptr) mTableView->viewport()->removeEventFilter(this);
}

void NSUIDNDArrayController::awakeFromNib() {
    // With no table set, the controller gets no view and no drag handling.
    if (mTableView == nullptr) return;
    bindTableView(mTableView);
    mTableView->setDragEnabled(true);
    mTableView->setAcceptDrops(true);
    // Drag events arrive at the viewport, not the table widget, so the viewport must accept drops
    // for the event filter to see them.
    mTableView->viewport()->setAcceptDrops(true);
    mTableView->setDragDropMode(QAbstractItemView::DragDrop);
    // A view ending a move would otherwise blank the dragged cells itself.
    mTableView->setDragDropOverwriteMode(false);
    mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The filter routes drag events to validateDrop and acceptDrop; events it consumes never reach
    // the view's own drop handling.
    mTableView->viewport()->installEventFilter(this);
}

int NSUIDNDArrayController::numberOfRowsInTableView(QTableView *) const { return int(arrangedObjects().size()); }

bool NSUIDNDArrayController::writeRowsWithIndexes(const NSIndexSet &rows, QMimeData *pasteboard) const {
    if (pasteboard == nullptr) return false;
    const QVariantList objects = arrangedObjects();
    QVariantList indexes;
    QVariantList copied;
    for (qsizetype row : rows) {
        // Indexes past the end are skipped, so indexes and copied stay the same length and in the
        // same order.
        if (row >= objects.size()) continue;
        indexes.append(qlonglong(row));
        copied.append(objects.at(row));
    }
    // The index archive is written even when no row survives; the resulting empty array is
    // rejected later by MovedRows.
    pasteboard->setData(QString::fromLatin1(NSUIDNDArrayController_MovedRowsTypeID),
                        NSKeyedArchiver::archivedDataWithRootObject(indexes));
    QString error;
    const QByteArray list = NSPropertyListSerialization::dataWithPropertyList(copied, &error);
    // An empty result is treated as a failed serialization, for example a row holding a value with
    // no property-list form. The copied-rows type is then left out, so only an own-table move or
    // the URL can use this drag.
    if (!list.isEmpty())
        pasteboard->setData(QString::fromLatin1(NSUIDNDArrayController_CopiedRowsTypeID), list);
    else
        NSLog(QStringLiteral("NSUIDNDArrayController: the rows are no property list: %1").arg(error));
    // A URL is offered only for a single row; dragging several rows yields no uri-list.
    if (copied.size() == 1) {
        const QUrl url = RowURL(copied.first());
        if (!url.isEmpty()) pasteboard->setUrls({url});
    }
    return true;
}

NSDragOperation NSUIDNDArrayController::validateDrop(QObject *draggingSource, qsizetype, bool optionKey) const {
    // The source object's identity decides. A drag from another table, or from another program
    // where Qt reports a null source, counts as foreign and copies.
    const bool ownTable = mTableView != nullptr && draggingSource == mTableView;
    if (ownTable && !optionKey) return NSDragOperationMove;
    return NSDragOperationCopy;
}

bool NSUIDNDArrayController::acceptDrop(const QMimeData *pasteboard, QObject *draggingSource, qsizetype row,
                                        bool optionKey) {
    if (pasteboard == nullptr) return false;
    const qsizetype count = arrangedObjects().size();
    // Clamping keeps the row a valid insertion point: -3 becomes 0, and with 4 rows, 9 becomes 4,
    // which appends.
    row = std::clamp<qsizetype>(row, 0, count);
    const bool ownTable = mTableView != nullptr && draggingSource == mTableView;

    // An own-table drag with unreadable moved-rows data fails here rather than falling through to
    // a copy, so rows are never duplicated without the option key.
    if (ownTable && !optionKey) {
        const auto moved =
            MovedRows(pasteboard->data(QString::fromLatin1(NSUIDNDArrayController_MovedRowsTypeID)), count);
        if (!moved) return false;
        setSelectionIndexes(moveObjectsInArrangedObjectsFromIndexes(*moved, row));
        return true;
    }

    if (pasteboard->hasFormat(QString::fromLatin1(NSUIDNDArrayController_CopiedRowsTypeID))) {
        QString error;
        const QVariant list = NSPropertyListSerialization::propertyListWithData(
            pasteboard->data(QString::fromLatin1(NSUIDNDArrayController_CopiedRowsTypeID)), nullptr, &error);
        // Data that does not parse, or parses to an empty list, aborts the drop with nothing
        // inserted.
        if (list.typeId() != QMetaType::QVariantList || list.toList().isEmpty()) {
            NSLog(QStringLiteral("NSUIDNDArrayController: unreadable copied rows %1").arg(error));
            return false;
        }
        const QVariantList objects = list.toList();
        // The copies go in as one contiguous block starting at row, which then becomes the
        // selection: three objects dropped at row 2 take indexes 2, 3 and 4.
        const NSIndexSet indexes = NSIndexSet::indexSetWithIndexesInRange(row, objects.size());
        insertObjectsAtArrangedObjectIndexes(objects, indexes);
        setSelectionIndexes(indexes);
        return true;
    }

    const QList<QUrl> urls = pasteboard->urls();
    QList<QUrl> files;
    // Local files take precedence over other URLs. Each file becomes a new object inserted after
    // the previous one, so files a and b dropped at row 1 land at rows 1 and 2. Unlike the other
    // paths, these rows are not selected.
    for (const QUrl &url : urls)
        if (url.isLocalFile()) files.append(url);
    if (!files.isEmpty()) {
        for (qsizetype i = 0; i < files.size(); ++i) {
            QVariant object = newObject();
            setValueForKeyPathOfObject(object, files.at(i).toString(QUrl::FullyEncoded), QStringLiteral("url"));
            insertObjectAtArrangedObjectIndex(object, row + i);
        }
        return true;
    }

    // Only the first URL is taken, and it is stamped with the current date. With no valid URL the
    // drop returns false and leaves the list unchanged.
    if (!urls.isEmpty() && urls.first().isValid()) {
        QVariant object = newObject();
        setValueForKeyPathOfObject(object, urls.first().toString(QUrl::FullyEncoded), QStringLiteral("url"));
        setValueForKeyPathOfObject(object, QDateTime::currentDateTime(), QStringLiteral("date"));
        insertObjectAtArrangedObjectIndex(object, row);
        setSelectionIndexes(NSIndexSet{row});
        return true;
    }
    return false;
}

NSIndexSet NSUIDNDArrayController::moveObjectsInArrangedObjectsFromIndexes(const NSIndexSet &indexes,
                                                                           qsizetype toIndex) {
    const QVariantList objects = arrangedObjects();
    NSIndexSet moving;
    QVariantList moved;
    for (qsizetype index : indexes) {
        if (index >= objects.size()) continue;
        moving.addIndex(index);
        moved.append(objects.at(index));
    }
    // Only indexes inside the list move, and the target is clamped the same way acceptDrop clamps
    // it.
    toIndex = std::clamp<qsizetype>(toIndex, 0, objects.size());
    const qsizetype below = CountOfIndexesInRange::countOfIndexesInRange(moving, 0, toIndex);
    // Removing moved rows that sit above the target shifts the target up by their count. Moving
    // rows 0 and 1 of five to index 4: two moved indexes lie below 4, so the block lands at 2 and
    // 3, just before the old row 4.
    const NSIndexSet destination = NSIndexSet::indexSetWithIndexesInRange(toIndex - below, moving.count());
    if (moving.isEmpty()) return destination;
    // Removal comes before insertion so that the destination indexes refer to the shortened list.
    removeObjectsAtArrangedObjectIndexes(moving);
    insertObjectsAtArrangedObjectIndexes(moved, destination);
    return destination;
}

QStringList NSUIDNDArrayController::mimeTypes() const {
    return {QString::fromLatin1(NSUIDNDArrayController_CopiedRowsTypeID),
            QString::fromLatin1(NSUIDNDArrayController_MovedRowsTypeID), QStringLiteral("text/uri-list")};
}

QMimeData *NSUIDNDArrayController::mimeData(const QModelIndexList &indexes) const {
    NSIndexSet rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid()) rows.addIndex(index.row());
    // With no valid index there is nothing to drag, and a null answer gives the view no data to
    // drag.
    if (rows.isEmpty()) return nullptr;
    auto *pasteboard = new QMimeData;
    writeRowsWithIndexes(rows, pasteboard);
    return pasteboard;
}

Qt::DropActions NSUIDNDArrayController::supportedDragActions() const {
    // Link is offered beside copy and move, though this controller's own drops only ever perform
    // copy or move.
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions NSUIDNDArrayController::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

Qt::ItemFlags NSUIDNDArrayController::flags(const QModelIndex &index) const {
    // The invalid index stands for the area outside the rows, so drops are enabled there too; only
    // real rows can start a drag.
    Qt::ItemFlags flags = NSArrayController::flags(index) | Qt::ItemIsDropEnabled;
    if (index.isValid()) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

qsizetype NSUIDNDArrayController::proposedRowAt(const QPoint &position) const {
    // Only called from eventFilter after it has checked mTableView. Rows split at their middle:
    // for a 20-pixel row 3 starting at viewport y 60, a drop at y 65 lands above row 3 and one at
    // y 75 lands at row 4. A position under the last row appends.
    const int row = mTableView->rowAt(position.y());
    if (row < 0) return arrangedObjects().size();
    const int middle = mTableView->rowViewportPosition(row) + mTableView->rowHeight(row) / 2;
    return position.y() > middle ? row + 1 : row;
}

bool NSUIDNDArrayController::eventFilter(QObject *watched, QEvent *event) {
    // Events for any other object are passed on by answering false.
    if (mTableView == nullptr || watched != mTableView->viewport()) return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QMimeData *pasteboard = drop->mimeData();
        const bool usable = pasteboard != nullptr &&
                            (pasteboard->hasFormat(QString::fromLatin1(NSUIDNDArrayController_MovedRowsTypeID)) ||
                             pasteboard->hasFormat(QString::fromLatin1(NSUIDNDArrayController_CopiedRowsTypeID)) ||
                             pasteboard->hasUrls());
        // Unusable data is ignored but the event is still consumed, so the view's own drop code
        // never runs.
        if (!usable) {
            drop->ignore();
            return true;
        }
        // Each enter, move and drop event recomputes the row and the operation, so pressing or
        // releasing Alt mid-drag switches between move and copy.
        const qsizetype row = proposedRowAt(drop->position().toPoint());
        const bool optionKey = drop->modifiers().testFlag(Qt::AltModifier);
        const NSDragOperation operation = validateDrop(drop->source(), row, optionKey);
        drop->setDropAction(operation == NSDragOperationMove ? Qt::MoveAction : Qt::CopyAction);
        // Enter and move events are accepted once the action is set. Only the drop event runs
        // acceptDrop, and a false answer ignores the drop.
        if (event->type() != QEvent::Drop || acceptDrop(pasteboard, drop->source(), row, optionKey))
            drop->accept();
        else
            drop->ignore();
        return true;
    }
    default:
        return false;
    }
}
