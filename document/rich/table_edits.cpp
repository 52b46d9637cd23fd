// Table edits ("doc-table"): insert a table, add a paragraph after one,
// delete or rename one, and insert or delete rows and columns of regular
// tables. Merged or irregular tables keep their rows and cells untouched;
// they can still be renamed, deleted and followed by a paragraph.
#include <string>
#include <string_view>

#include "document/kernel/kernel.h"
#include "document/limits.h"
#include "document/records/generated/rich_arguments.h"
#include "document/rich/edit_kit.h"
#include "document/rich/rich.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace ti = rich_args::table_insert;
namespace tc = rich_args::table_command;
using rt::ValueList;
namespace node = rt::node;

namespace {

using namespace rich;

Value key(std::string_view k) { return constant(k); }

// An empty cell holds one empty text, not an empty sequence.
Value empty_runs() { return node::seq({node::text(empty_text())}); }

// f_vd_table_cell
Value table_cell(bool header) {
  if (!header) {
    return node::map({node::pair(node::text(key("block")), node::symbol("table-cell")),
                      node::pair(node::text(key("content")), empty_runs())});
  }
  // The scope pair matters later: restructure treats a cell as a column header only if it has both
  // this block kind and this scope.
  return node::map({node::pair(node::text(key("block")), node::symbol("table-header")),
                    node::pair(node::text(key("content")), empty_runs()),
                    node::pair(node::text(key("scope")), node::symbol("column"))});
}

// f_vd_table_row
Value table_row(int64_t columns, bool header) {
  ValueList cells;
  cells.reserve(static_cast<size_t>(columns));
  for (int64_t i = 0; i < columns; ++i) cells.push_back(table_cell(header));
  return node::map({node::pair(node::text(key("block")), node::symbol("table-row")),
                    node::pair(node::text(key("children")), node::seq(std::move(cells)))});
}

// Shared by inserting and renaming, so both refuse an empty name with the same message and store
// the name as a sequence of one text.
Value name_runs(const Value& name) {
  if (utf16_length(name) <= 0) rt::fail("Give the table a name");
  return node::seq({node::text(name)});
}

Value insert_table(const Value& document, const Value& arguments) {
  Value subject_id = rt::r_get(arguments, Value::native(ti::kSubject));
  f_vd_document(document, subject_id);
  const ValueList* found = seq_items(get(get(document, rt::r_text(subject_id).text_view()), "content"));
  // Works on a copy of the list, so the document's own list is not touched by the insertion. A
  // subject without a content sequence counts as empty, which leaves 0 as its one valid position.
  ValueList items = found ? *found : ValueList{};
  int64_t position = int_argument(rt::r_get(arguments, Value::native(ti::kPosition)));
  // A position equal to the item count is valid and appends the table.
  if (position < 0 || position > static_cast<int64_t>(items.size())) rt::fail("Invalid table position");
  int64_t rows = int_argument(rt::r_get(arguments, Value::native(ti::kRows)));
  int64_t columns = int_argument(rt::r_get(arguments, Value::native(ti::kColumns)));
  // Tested before any cell is built, so the sizes passed to table_row are small and positive. The
  // message spells out the ranges and has to change along with the constants.
  if (rows < 1 || rows > kMaxInsertRows || columns < 1 || columns > kMaxInsertColumns) {
    rt::fail("Choose 1\u2013100 rows and 1\u201320 columns");
  }
  Value name = name_runs(rt::r_get(arguments, Value::native(ti::kName)));
  Value header = rt::r_get(arguments, Value::native(ti::kHeader));
  ValueList table_rows;
  // Only the first row can be a header row: with three rows and the header set, row 0 gets header
  // cells and rows 1 and 2 plain ones.
  for (int64_t r = 0; r < rows; ++r) table_rows.push_back(table_row(columns, rt::truth(header) && r == 0));
  Value table =
      node::map({node::pair(node::text(key("block")), node::symbol("table")), node::pair(node::text(key("name")), name),
                 node::pair(node::text(key("children")), node::seq(std::move(table_rows)))});
  // Must be taken before the insertion, which makes the list longer. With two items and position
  // 2, the table lands at index 2 and an empty paragraph follows at 3, so the content does not end
  // with the new table; at position 1 no paragraph is added.
  bool at_end = position == static_cast<int64_t>(items.size());
  items.insert(items.begin() + position, table);
  if (at_end) items.push_back(empty_paragraph());
  return vk_replace(document, Value::list({subject_id, key("content")}), node::seq(std::move(items)));
}

// Rows or columns of a regular table.
Value restructure(const Value& table, std::string_view command, const Value& arguments) {
  // Has to come first: the code below dereferences the child sequences and reads the first row
  // without checks of its own, relying on the table being regular.
  if (!table_safe(table)) {
    rt::fail("Structural editing of merged or irregular tables is not supported; existing content is preserved");
  }
  const ValueList& rows = *seq_items(get(table, "children"));
  auto row_count = static_cast<int64_t>(rows.size());
  auto column_count = static_cast<int64_t>(seq_items(get(rows[0], "children"))->size());
  bool row_command = command == "row-before" || command == "row-after" || command == "row-delete";
  bool column_command = command == "column-before" || command == "column-after" || command == "column-delete";
  // f_vd_table passes on every command it does not handle itself, so an unknown name, or the empty
  // view of a command that is not a text, is refused here.
  if (!row_command && !column_command) rt::fail("Unknown table command");
  // The operand is a zero-based row index for row commands and a column index for column commands,
  // so the bound follows the command.
  int64_t bound = row_command ? row_count : column_count;
  int64_t at = int_argument(rt::r_get(arguments, Value::native(tc::kOperand)));
  if (at < 0 || at >= bound) rt::fail("Select a table cell");
  bool remove = command == "row-delete" || command == "column-delete";
  // Applies to the addressed direction only: a table of one row and three columns can lose a
  // column but not its row.
  if (remove && bound <= 1) rt::fail("Keep at least one row and column, or delete the table");
  bool before = command == "row-before" || command == "column-before";
  ValueList rebuilt;
  // Rebuilds the rows in order and acts at index at. For rows A, B, C and at 1, row-before gives
  // A, new, B, C; row-after gives A, B, new, C; row-delete gives A, C.
  for (int64_t r = 0; r < row_count; ++r) {
    const Value& row = rows[static_cast<size_t>(r)];
    if (row_command) {
      // An added row has plain cells, even beside a header row, and as many as the table has
      // columns, which keeps the table regular.
      if (r == at && before) rebuilt.push_back(table_row(column_count, false));
      if (!(r == at && remove)) rebuilt.push_back(row);
      if (r == at && !before && !remove) rebuilt.push_back(table_row(column_count, false));
      continue;
    }
    const ValueList& cells = *seq_items(get(row, "children"));
    const Value& addressed = cells[static_cast<size_t>(at)];
    // Decided afresh in each row from the cell at the selected column, so a new column gets a
    // header cell in a header row and plain cells in the others. A header with a different scope
    // yields a plain cell.
    bool header = word(get(addressed, "block")) == "table-header" && word(get(addressed, "scope")) == "column";
    ValueList changed;
    for (int64_t c = 0; c < column_count; ++c) {
      if (c == at && before) changed.push_back(table_cell(header));
      if (!(c == at && remove)) changed.push_back(cells[static_cast<size_t>(c)]);
      if (c == at && !before && !remove) changed.push_back(table_cell(header));
    }
    rebuilt.push_back(f_vk_set(row, key("children"), node::seq(std::move(changed))));
  }
  return f_vk_set(table, key("children"), node::seq(std::move(rebuilt)));
}

}  // namespace

Value f_vd_table(const Value& document, const Value& arguments) {
  Value command = rt::r_get(arguments, Value::native(tc::kCommand));
  // c is a view of the command's text, so command has to stay alive as long as c is used.
  std::string_view c = command.is_text() ? command.text_view() : std::string_view();
  // Insertion leaves before the path is read, because it names a subject and a position and has
  // its own argument layout; the other commands address an existing table.
  if (c == "insert") return insert_table(document, arguments);
  Value path = rt::r_get(arguments, Value::native(tc::kPath));
  const ValueList& steps = rt::r_list(path).items();
  // A path needs at least a subject, "content" and one further step, such as [subject, "content",
  // 4]. The size is tested first so that the second step can be read.
  if (steps.size() < 3 || !steps[1].is_text() || steps[1].text_view() != "content") {
    rt::fail("Select a document table");
  }
  f_vd_document(document, steps[0]);
  Value table = vk_path(document, path);
  // The path may lead to some other block, so the target is checked before any command changes it.
  if (word(get(table, "block")) != "table") rt::fail("Select a table");
  if (c == "paragraph-after" || c == "delete") {
    Value container_path = parent_path(path);
    int64_t at = last_position(path);
    // Held in a local because items points into it until the copy is made.
    const Value container = vk_path(document, container_path);
    const ValueList* items = seq_items(container);
    if (!items) rt::fail("expected list");
    ValueList rebuilt = *items;
    if (c == "paragraph-after") {
      // With blocks A, T, B and the table T at 1, the paragraph goes in at index 2, directly
      // behind the table.
      rebuilt.insert(rebuilt.begin() + at + 1, empty_paragraph());
    } else {
      rebuilt.erase(rebuilt.begin() + at);
      // Deleting the sole block leaves an empty paragraph in its place, so the container is not
      // left empty.
      if (rebuilt.empty()) rebuilt.push_back(empty_paragraph());
    }
    return vk_replace(document, container_path, node::seq(std::move(rebuilt)));
  }
  if (c == "name") {
    Value name = name_runs(rt::r_get(arguments, Value::native(tc::kOperand)));
    return vk_replace(document, path, f_vk_set(table, key("name"), name));
  }
  return vk_replace(document, path, restructure(table, c, arguments));
}

}  // namespace velmar
