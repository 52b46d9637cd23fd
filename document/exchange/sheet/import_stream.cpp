// The worksheet part in one pass: the XML reader's tokenizer hands its
// events to a receiver that builds the tree of everything but the first
// sheetData of the root, and reads that sheetData's rows and cells as they
// come, each cell into a CellXml, so that no tree of the cells is held. The
// receiver picks what the tree accessors would: the first sheetData child of
// the first element, its x:row children, their x:c children, and of a cell
// the first v, f and is children; elements still open where the text ends
// count as closed there, as they stand in the tree.
#include <optional>

#include "document/exchange/package/package.h"
#include "document/exchange/sheet/internal/xlsx.h"
#include "value/runtime.h"

namespace velmar::xlsx {

using rt::Value;

namespace {

std::string_view first_attr(const std::vector<XmlAttribute>& attributes, std::string_view name) {
  for (const XmlAttribute& a : attributes)
    if (a.name.text_view() == name) return a.value;
  return {};
}

class SheetStream final : public XmlEvents {
 public:
  explicit SheetStream(SheetCells& cells) : cells_(cells) {}

  void start(const Value& name, const std::vector<XmlAttribute>& attributes) override {
    if (!in_data_) {
      if (tree_.depth() == 0) ++tops_;
      if (!data_seen_ && tops_ == 1 && tree_.depth() == 1 && name.text_view() == "x:sheetData") {
        data_seen_ = in_data_ = true;
      }
      tree_.start(name, attributes);
      return;
    }
    if (inline_) {
      inline_->start(name, attributes);
      roles_.push_back(Role::Other);
      return;
    }
    std::string_view n = name.text_view();
    Role role = Role::Other;
    switch (roles_.empty() ? Role::Data : roles_.back()) {
      case Role::Data:
        if (n == "x:row") {
          role = Role::Row;
          cells_.row(first_attr(attributes, "r"));
        }
        break;
      case Role::Row:
        if (n == "x:c") {
          role = Role::Cell;
          cell_.r = first_attr(attributes, "r");
          cell_.t = first_attr(attributes, "t");
          cell_.s = first_attr(attributes, "s");
          cell_.has_v = cell_.has_f = false;
          cell_.v.clear();
          cell_.f_type.clear();
          cell_.f_si.clear();
          cell_.f_text.clear();
          cell_.inline_string = Value();
        }
        break;
      case Role::Cell:
        if (n == "x:v" && !cell_.has_v) {
          role = Role::Captured;
          cell_.has_v = true;
          capture_ = &cell_.v;
        } else if (n == "x:f" && !cell_.has_f) {
          role = Role::Captured;
          cell_.has_f = true;
          cell_.f_type = first_attr(attributes, "t");
          cell_.f_si = first_attr(attributes, "si");
          capture_ = &cell_.f_text;
        } else if (n == "x:is" && cell_.inline_string.is_null()) {
          role = Role::Inline;
          inline_.emplace();
          inline_->start(name, attributes);
        }
        break;
      default: break;
    }
    roles_.push_back(role);
  }

  void text(std::string_view text) override {
    if (!in_data_) {
      tree_.text(text);
    } else if (inline_) {
      inline_->text(text);
    } else if (capture_) {
      capture_->append(text);
    }
  }

  void end() override {
    if (!in_data_) {
      tree_.end();
      return;
    }
    if (roles_.empty()) {
      in_data_ = false;
      tree_.end();
      return;
    }
    Role role = roles_.back();
    roles_.pop_back();
    if (inline_) {
      inline_->end();
      if (role == Role::Inline) {
        cell_.inline_string = inline_->first_element();
        inline_.reset();
      }
      return;
    }
    if (role == Role::Captured) capture_ = nullptr;
    if (role == Role::Cell) cells_.cell(cell_);
  }

  void finish() override {
    while (in_data_) end();
  }

  Value root() const { return tree_.first_element(); }

 private:
  // What an open element below the sheetData is to the reading.
  enum class Role { Data, Row, Cell, Captured, Inline, Other };

  SheetCells& cells_;
  XmlTreeBuilder tree_;
  int64_t tops_ = 0;  // elements begun at the document's level
  bool data_seen_ = false, in_data_ = false;
  std::vector<Role> roles_;  // the open elements below the sheetData
  CellXml cell_;
  std::string* capture_ = nullptr;  // the text beneath the open v or f
  std::optional<XmlTreeBuilder> inline_;  // the open is element
};

}  // namespace

Value f_vxi_stream_sheet(std::string_view text, SheetCells& cells) {
  SheetStream stream(cells);
  f_vxp_read(text, stream);
  return stream.root();
}

void f_vxi_tree_sheet(const Value& root, SheetCells& cells) {
  const Value* data = child(root, "x:sheetData");
  if (!data) return;
  for (const Value& row : children(*data)) {
    if (!is_element(row) || name_of(row) != "x:row") continue;
    cells.row(attr(row, "r"));
    for (const Value& c : children(row)) {
      if (!is_element(c) || name_of(c) != "x:c") continue;
      CellXml cell;
      cell.r = attr(c, "r");
      cell.t = attr(c, "t");
      cell.s = attr(c, "s");
      const Value* v = child(c, "x:v");
      const Value* f = child(c, "x:f");
      const Value* is = child(c, "x:is");
      cell.has_v = v != nullptr;
      if (v) cell.v = text_of(*v);
      cell.has_f = f != nullptr;
      if (f) {
        cell.f_type = attr(*f, "t");
        cell.f_si = attr(*f, "si");
        cell.f_text = text_of(*f);
      }
      if (is) cell.inline_string = *is;
      cells.cell(cell);
    }
  }
}

}  // namespace velmar::xlsx
