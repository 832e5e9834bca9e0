/*
 * Default delegate answer: nullopt, so the cell keeps its own text.
 */
#include "protocol_NSUIControlCellDelegate.h"

std::optional<QString> protocol_NSUIControlCellDelegate::controlCell(QObject *, const QVariant &) {
    return std::nullopt;
}
