// Fuzzes the presentation library's run entry. The input is a notation
// document whose root map holds "view", "subject" and optionally
// "libraries" and "cells" (rows of table cells for the spanning table).
// Whatever it holds, a render either returns an output block or fails with
// the library's own failure; rendering is deterministic; and the spanning
// table places cells without overlap.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "notation/text.h"
#include "presentation/generated/records.h"
#include "presentation/presentation.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

namespace rec = presentation::records;

const rt::Value* entry(const rt::Value& root, std::string_view key) { return rt::node::map_find(root, key); }

rt::Value render(const rt::Value& arguments) {
  try {
    return presentation::run(arguments);
  } catch (const rt::ArgumentError&) {
  } catch (const rt::ProgramError&) {
  }
  return rt::Value();
}

// Rows of integer pairs from a seq of seqs of int nodes; null when the value has another shape.
rt::Value table_rows(const rt::Value& cells) {
  if (!rt::node::is(cells, rt::node::NodeKind::Seq)) return rt::Value();
  rt::ValueList rows;
  for (const rt::Value& row : rt::node::seq_items(cells)) {
    if (!rt::node::is(row, rt::node::NodeKind::Seq)) return rt::Value();
    rt::ValueList out;
    for (const rt::Value& cell : rt::node::seq_items(row)) {
      if (!rt::node::is(cell, rt::node::NodeKind::Seq) || rt::node::seq_items(cell).size() != 2) return rt::Value();
      rt::ValueList spans;
      for (const rt::Value& n : rt::node::seq_items(cell)) {
        if (!rt::node::is(n, rt::node::NodeKind::Int)) return rt::Value();
        spans.push_back(rt::decimal_value(rt::node::payload(n).text_view()));
      }
      out.push_back(rt::Value::list(std::move(spans)));
    }
    rows.push_back(rt::Value::list(std::move(out)));
  }
  return rt::Value::list(std::move(rows));
}

void check_table(const rt::Value& rows) {
  rt::Value placed;
  try {
    placed = presentation_table::run(rows);
  } catch (const rt::ArgumentError&) {
    return;
  }
  std::set<std::pair<int64_t, int64_t>> taken;
  for (const rt::Value& p : placed.items()[rec::table::kPlacements].items()) {
    int64_t r, c, cs, rs;
    rt::to_int64(p.items()[rec::placement::kRow], r);
    rt::to_int64(p.items()[rec::placement::kColumn], c);
    rt::to_int64(p.items()[rec::placement::kColumnSpan], cs);
    rt::to_int64(p.items()[rec::placement::kRowSpan], rs);
    for (int64_t y = r; y < r + rs; ++y) {
      for (int64_t x = c; x < c + cs; ++x) {
        if (!taken.insert({y, x}).second) std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!rt::utf8_valid(input) || size > 20000) return 0;
  rt::Value document;
  try {
    document = text::parse(input);
  } catch (const rt::ProgramError&) {
    return 0;
  } catch (const rt::ArgumentError&) {
    return 0;
  }
  const rt::Value& root = rec::document_body::root(rec::document::body(document));
  if (!rt::node::is(root, rt::node::NodeKind::Map)) return 0;
  const rt::Value* view = entry(root, "view");
  const rt::Value* subject = entry(root, "subject");
  if (view && subject) {
    rt::ValueList args{*view, *subject};
    if (const rt::Value* libraries = entry(root, "libraries")) args.push_back(*libraries);
    rt::Value arguments = rt::Value::list(std::move(args));
    rt::Value first = render(arguments);
    rt::Value second = render(arguments);
    if (first.is_null() != second.is_null()) std::abort();
    if (!first.is_null() && !rt::deep_equal(first, second)) std::abort();
  }
  if (const rt::Value* cells = entry(root, "cells")) {
    rt::Value rows = table_rows(*cells);
    if (!rows.is_null()) check_table(rows);
  }
  return 0;
}
