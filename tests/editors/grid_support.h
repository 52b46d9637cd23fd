// Helpers of the grid editor's tests: grid models built from records, a
// command callback that records what the editor sends and answers on the
// next turn of the event loop, and key presses.
#pragma once

#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/records/sheet.h"
#include "editors/grid/grid.h"
#include "tests/workspace/screen/support.h"

namespace grid_test {

using editors::SpreadsheetGrid;
using rt::Value;
using shell_test::drain;
using shell_test::L;
using shell_test::T;
using shell_test::waitUntil;
namespace records = velmar::records;

inline Value texts(std::initializer_list<const char*> items) {
  rt::ValueList list;
  for (const char* s : items) list.push_back(Value::text(s));
  return Value::list(std::move(list));
}

inline Value column(const char* key, const char* header, const char* type, Value values, bool calculated = false,
                    const char* formula = "") {
  return records::grid_column::make(T(key), T(header), T(type), Value::boolean(calculated), std::move(values),
                                    T(formula));
}

inline Value sheet(const char* key, const char* title, std::initializer_list<Value> columns, Value cells = L({})) {
  return records::grid_sheet::make(T(key), T(title), Value::list(columns), std::move(cells));
}

// Two sheets: "regions" (a text, a number, a calculated number and a date
// column over 3 stored rows, one single cell) and "empty" without columns.
inline Value model() {
  Value cells = L({records::grid_cell::make(T("grand-total"), T("number"), T("4.5"), Value::boolean(true))});
  return L({sheet("regions", "Regions",
                  {column("name", "Region", "text", texts({"North", "East", "South"})),
                   column("units", "Units", "number", texts({"1.5", "2.25", ""})),
                   column("total", "Total", "number", texts({"3", "4.5", ""}), true, "units * 2"),
                   column("since", "", "date", texts({"2024-01-01", "", ""}))},
                  cells),
            sheet("empty", "Empty", {})});
}

// Records the commands and answers each on the next turn: with success, or
// with the refusal set.
struct Commands {
  struct Sent {
    std::string command;
    Value arguments;
  };
  std::vector<Sent> sent;
  std::optional<std::string> refusal;
  editors::CommandCallback callback() {
    return [this](const std::string& command, const Value& arguments, editors::Completion done) {
      sent.push_back({command, arguments});
      auto answer = refusal ? editors::Outcome::failed(*refusal) : editors::Outcome::success();
      QTimer::singleShot(0, [done, answer] { done(answer); });
    };
  }
};

inline std::string words(const Value& list) {
  std::string out;
  for (const Value& v : list.items()) {
    if (!out.empty()) out += "|";
    out += v.is_text() ? std::string(v.text_view()) : std::to_string(v.is_int() ? v.as_native() : -1);
  }
  return out;
}

inline std::vector<int64_t> at(const SpreadsheetGrid& grid) {
  return {grid.selection()[0], grid.selection()[1], grid.selection()[2], grid.selection()[3]};
}

// A grid of the model in a window of its own.
inline std::unique_ptr<SpreadsheetGrid> shownGrid(Commands& commands, Value grids = model(), int width = 1000,
                                                  int height = 700) {
  auto grid = std::make_unique<SpreadsheetGrid>(grids, "book", std::nullopt, commands.callback());
  grid->resize(width, height);
  grid->show();
  drain(20);
  grid->refresh();
  return grid;
}

inline void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  const QString& text = {}) {
  QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(target, &event);
}

}  // namespace grid_test
