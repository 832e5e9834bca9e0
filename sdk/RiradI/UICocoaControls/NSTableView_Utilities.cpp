/*
 * Sets a table view's cell font and resizes its rows to fit that font, while the header fonts are
 * pinned so they keep their current look.
 */
#include "NSTableView_Utilities.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QTableView>

#include <cmath>

namespace NSTableViewUtilities {

void setFontUtility(QTableView *tableView, const QFont &font) {
    if (tableView == nullptr) return;
    const float lineHeight = static_cast<float>(QFontMetricsF(font).lineSpacing());
    // Example: a line spacing of 15.3 gives 17.3, which rounds up to 18 pixels.
    const int rowHeight = static_cast<int>(std::ceil(lineHeight + 2.0f));
    QHeaderView *columns = tableView->horizontalHeader();
    QHeaderView *rows = tableView->verticalHeader();
    // The headers' current fonts, made their own so that they no longer follow the view's.
    QFont columnsFont = columns->font();
    // A fully set resolve mask stops the header from inheriting the font given to the view below.
    columnsFont.setResolveMask(QFont::AllPropertiesResolved);
    QFont rowsFont = rows->font();
    rowsFont.setResolveMask(QFont::AllPropertiesResolved);
    tableView->setFont(font);
    columns->setFont(columnsFont);
    rows->setFont(rowsFont);
    // The minimum is lowered first; otherwise a larger minimum would keep the rows taller than
    // rowHeight.
    if (rows->minimumSectionSize() > rowHeight) rows->setMinimumSectionSize(rowHeight);
    rows->setDefaultSectionSize(rowHeight);
    // Existing rows are resized here; rows added later get the default section size.
    for (int row = 0; row < rows->count(); ++row) tableView->setRowHeight(row, rowHeight);
}

}  // namespace NSTableViewUtilities
