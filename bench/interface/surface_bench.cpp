// Building and rebuilding a panel of about 500 nodes (a table of 100 rows
// over a state list, 50 inputs, headings and texts) on the offscreen
// platform. A rebuild follows a state change, as after a user's edit, and
// includes the deletion of the old controls and the new tree's layout.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>

#include <memory>
#include <string>

#include "interface/json.h"
#include "interface/surface.h"

namespace {

// The document: "rows" feeds the table; 50 inputs of five kinds.
std::string panelDocument() {
  std::string state = R"("rows": {"initial": [)";
  for (int i = 0; i < 100; ++i) {
    if (i) state += ",";
    state += "{\"id\": " + std::to_string(i) + ", \"item\": \"Item " + std::to_string(i) +
             "\", \"qty\": " + std::to_string(i % 7) + "}";
  }
  state += "]}, \"tick\": {\"initial\": 0}";
  std::string inputs;
  const char* roles[] = {"text-field", "number-field", "checkbox", "select", "stepper"};
  for (int i = 0; i < 50; ++i) {
    const std::string key = "f" + std::to_string(i);
    const char* role = roles[i % 5];
    state += ", \"" + key + "\": {\"initial\": " + (i % 5 == 2 ? "false" : i % 5 == 0 ? "\"x\"" : "1") + "}";
    inputs += std::string(i ? "," : "") + "{\"role\": \"" + role + "\", \"id\": \"" + key + "\", \"name\": \"Field " +
              std::to_string(i) + "\", \"value\": {\"$ref\": \"state." + key + "\"}" +
              (i % 5 == 3 ? ", \"options\": [{\"value\": 1, \"label\": \"One\"}, {\"value\": 2, \"label\": \"Two\"}]" : "") +
              "}";
  }
  return R"({"state": {)" + state + R"(}, "surface": {"role": "surface", "children": [
    {"role": "heading", "text": "Orders"},
    {"role": "text", "value": {"$ref": "state.tick"}},
    {"role": "table", "each": {"of": {"$ref": "state.rows"}, "as": "row", "key": {"$ref": "row.id"}}, "children": [
      {"role": "table-row", "children": [{"role": "table-header", "text": "Id"},
        {"role": "table-header", "text": "Item"}, {"role": "table-header", "text": "Quantity"}]},
      {"role": "table-row", "children": [{"role": "table-cell", "text": {"$ref": "row.id"}},
        {"role": "table-cell", "text": {"$ref": "row.item"}},
        {"role": "table-cell", "children": [{"role": "text", "value": {"$ref": "row.qty"}}]}]}]},
    {"role": "form", "children": [)" + inputs + R"(]}]}})";
}

struct Panel {
  Panel() : rt(ui::decodeDocument(panelDocument())), panel(rt, rt.document()["surface"]) {
    panel.resize(1200, 900);
    panel.show();
    settle();
  }
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  ui::UiRuntime rt;
  ui::UiPanel panel;
};

void BM_BuildPanel(benchmark::State& state) {
  for (auto _ : state) {
    Panel p;
    benchmark::DoNotOptimize(p.panel.content());
  }
  Panel::settle();
}
BENCHMARK(BM_BuildPanel)->Unit(benchmark::kMillisecond);

void BM_RebuildAfterChange(benchmark::State& state) {
  Panel p;
  int tick = 0;
  for (auto _ : state) {
    p.rt.applyHostState(ui::Json{{"tick", ++tick}});
    p.panel.rebuild();
    Panel::settle();
  }
  // surface, heading, text, table, header row of 3, 100 rows of 4 nodes and a text, form, 50 inputs
  state.counters["nodes"] = 1 + 1 + 1 + 1 + 4 + 100 * 5 + 1 + 50;
}
BENCHMARK(BM_RebuildAfterChange)->Unit(benchmark::kMillisecond);

// The offscreen platform warns that it cannot resize windows to their hints.
QtMessageHandler defaultHandler = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("propagateSizeHints")) return;
  defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  defaultHandler = qInstallMessageHandler(quietHandler);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
