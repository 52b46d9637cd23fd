// Rich-document benchmarks: one keystroke ("doc-edit") followed by the view
// the editor redraws from ("document"), on a subject of 5,000 blocks with a
// thousand notes; and the two halves alone. Target: the pair under 10 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "document/records/state.h"
#include "document/rich/rich.h"
#include "document/velmar.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

// The sample document mixes two kinds of string: T makes a plain runtime value for command names,
// paths and typed text, while the helpers below go through node and make the parts of the document
// itself.
Value T(const std::string& s) { return Value::text(s); }
Value entry(const char* key, Value v) { return node::pair(node::text(key), std::move(v)); }
Value sym(const char* s) { return node::symbol(s); }
Value reference(const std::string& s) { return node::tagged(node::kTagReference, node::text(s)); }
// A bold run is a map with its kind, text and format, whereas plain runs are bare text nodes, so a
// paragraph here mixes both shapes.
Value bold(const std::string& t) {
  return node::map({entry("kind", sym("text")), entry("text", node::text(t)),
                    entry("format", node::map({entry("weight", node::integer(700))}))});
}
// Every block carries its kind under "block" plus one key chosen by the caller: "content" for runs
// of text, "children" for nested blocks.
Value block(const char* kind, Value key, Value value) {
  return node::map({entry("block", sym(kind)), node::pair(key, value)});
}
Value paragraph(ValueList runs) { return block("paragraph", node::text("content"), node::seq(std::move(runs))); }

constexpr int kBlocks = 5000;
// This is 2501: 2501 % 5 is 1, so no note reference ends the paragraph, and 2501 % 50 is 1, so it
// is neither list nor table. Typist::base spells out this paragraph's text, so a new value must
// keep both properties.
constexpr int kEdited = kBlocks / 2 + 1;  // a paragraph without a note, mid-body

// 5,000 blocks: paragraphs of plain and bold runs, every fifth with a note
// reference, every fiftieth a list of three items, every hundredth a table.
Value large_document() {
  ValueList blocks, notes;
  for (int i = 0; i < kBlocks; ++i) {
    std::string n = std::to_string(i);
    // The table test comes before the list test because i = 99 satisfies both (99 % 50 is 49); the
    // other way round no table would be made. With 5,000 blocks this gives 50 tables, 50 lists and
    // 4,900 paragraphs.
    if (i % 100 == 99) {
      ValueList rows;
      for (int r = 0; r < 3; ++r) {
        ValueList cells;
        for (int c = 0; c < 3; ++c)
          cells.push_back(block("table-cell", node::text("content"), node::seq({node::text("cell")})));
        rows.push_back(block("table-row", node::text("children"), node::seq(std::move(cells))));
      }
      blocks.push_back(node::map({entry("block", sym("table")), entry("name", node::seq({node::text("Table " + n)})),
                                  entry("children", node::seq(std::move(rows)))}));
    } else if (i % 50 == 49) {
      ValueList items;
      for (int k = 0; k < 3; ++k)
        items.push_back(block("list-item", node::text("content"), node::seq({node::text("item")})));
      // The reference names the "steps" entry that the subject below defines under "numbering";
      // rename both together.
      blocks.push_back(node::map({entry("block", sym("list")), entry("numbering", reference("numbering.steps")),
                                  entry("children", node::seq(std::move(items)))}));
    } else {
      ValueList runs{node::text("Paragraph " + n + " holds "), bold("some bold"), node::text(" and plain text.")};
      // Indexes of lists and tables end in 49 or 99, so they are never multiples of five, and all
      // 1,000 multiples reach this test. The notes get the keys n0 to n999; block 2500, for
      // example, refers to n500.
      if (i % 5 == 0) {
        std::string note = std::string("n") + std::to_string(i / 5);
        runs.push_back(node::map({entry("kind", sym("note")), entry("to", reference("notes." + note))}));
        // The entry's key is the same string the reference above was built from, which ties the
        // two together. The notes gather here and move into the subject after the loop.
        notes.push_back(
            entry(note.c_str(), node::map({entry("doc", node::text("Note")),
                                           entry("children", node::seq({paragraph({node::text("Note text.")})}))})));
      }
      blocks.push_back(paragraph(std::move(runs)));
    }
  }
  Value subject = node::map(
      {entry("conforms", reference("vocab/rich-document/v0")), entry("title", node::text("Large")),
       entry("defaults", node::map({entry("size", node::tagged(node::kTagAnnotated, node::seq({node::seq({sym("pt")}),
                                                                                               node::integer(11)})))})),
       entry("numbering", node::map({entry("steps", node::map({entry("style", sym("decimal"))}))})),
       entry("notes", node::map(std::move(notes))), entry("content", node::seq(std::move(blocks)))});
  // "report" is the name under which the edit path, the view and the Markdown export look for the
  // subject.
  return node::map({entry("report", subject)});
}

Value call(const char* command, const Value& state, Value arguments) {
  return velmar::f_velmar(Value::list({T(command), state, std::move(arguments)}));
}

// The document is built and opened once, on the first call, and then shared by the benchmarks.
// Each calls this before its timed loop, so the opening is not measured.
const Value& opened() {
  static const Value state = [] {
    Value s = velmar::records::step::state(call("open", Value(), Value::list({large_document(), Value()})));
    return s;
  }();
  return state;
}

// The steps lead from the subject to its block list, to block 2501 and to that block's runs. The
// index is passed as text.
Value edited_path() { return Value::list({T("report"), T("content"), T(std::to_string(kEdited)), T("content")}); }

// Alternates between the paragraph's text and that text with one more letter.
struct Typist {
  Value state = opened();
  Value path = edited_path();
  // This must equal the three runs of block kEdited joined together: "Paragraph 2501 holds ",
  // "some bold" and " and plain text.".
  std::string base = std::string("Paragraph ") + std::to_string(kEdited) + " holds some bold and plain text.";
  bool longer = false;

  // Each edit starts from the state the previous one returned, and its old text is what that edit
  // left behind. The first call adds the "x" and the second removes it, so the paragraph stays the
  // same size however many iterations run.
  Value keystroke() {
    // Both strings depend on longer, so they must be made before it is flipped.
    std::string from = longer ? base + "x" : base, to = longer ? base : base + "x";
    longer = !longer;
    state = velmar::records::step::state(call("doc-edit", state, Value::list({path, T(from), T(to)})));
    return state;
  }
};

void BM_EditAndView(benchmark::State& bench) {
  Typist typist;
  for (auto _ : bench) {
    // The view is asked of the state this keystroke just returned, so every measured view follows
    // a fresh edit.
    Value state = typist.keystroke();
    benchmark::DoNotOptimize(call("document", state, Value::list({T("report")})));
  }
}
BENCHMARK(BM_EditAndView)->Unit(benchmark::kMillisecond);

void BM_Edit(benchmark::State& bench) {
  Typist typist;
  for (auto _ : bench) benchmark::DoNotOptimize(typist.keystroke());
}
BENCHMARK(BM_Edit)->Unit(benchmark::kMillisecond);

// Asks for the view of one unchanged state each time; no edit comes between two views, unlike in
// BM_EditAndView.
void BM_View(benchmark::State& bench) {
  Value state = opened();
  for (auto _ : bench) benchmark::DoNotOptimize(call("document", state, Value::list({T("report")})));
}
BENCHMARK(BM_View)->Unit(benchmark::kMillisecond);

void BM_Markdown(benchmark::State& bench) {
  // The document is taken out of the state before the loop, so only the export is timed, called
  // directly and not through the dispatcher.
  Value document = velmar::records::state::document(opened());
  for (auto _ : bench) benchmark::DoNotOptimize(velmar::f_vmd_export(document, T("report")));
}
BENCHMARK(BM_Markdown)->Unit(benchmark::kMillisecond);

}  // namespace
