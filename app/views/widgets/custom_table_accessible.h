#pragma once

class CustomTableBody;
class CustomTableHeader;

// What a screen reader sees of the data table. The rows and the header are painted, so Qt's
// own item-view interfaces would show model columns in model order, a Toggle that selects and
// a header without cells: the table gives its own instead. The rows are a table of cells in the
// order shown; the header is a group of column-header cells that sort when pressed.
namespace table_accessibility {

// Makes the interfaces known to Qt; once per process, before the first table is looked at.
void install();
// The row now selected (-1: none), as a selection and, while the rows have the focus, as the
// focused cell.
void reportSelectedRow(CustomTableBody *body, int row);
// The header cell the keys are on, while the header has the focus.
void reportFocusedHeader(CustomTableHeader *header, int position);

} // namespace table_accessibility
