// Fuzzes the document library's dispatcher. The bytes spell a short session
// of f_velmar requests: each takes a command from the route table (now and
// then something else), a state (none, a real opened document, the state
// the previous request left, one of these changed along a path, or any
// value) and an argument list (one that a scripted session passed, as it is
// or changed along a path, or any value trees). Whatever the request,
// f_velmar raises nothing but an argument error, a program error or the
// cancellation failure, and it never changes a list it is given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/records/state.h"
#include "document/velmar.h"
#include "fuzz/support/value_tree.h"
#include "value/runtime.h"

namespace {

using fuzz_support::Bytes;
using fuzz_support::Chunks;
using fuzz_support::TreeBuilder;
using rt::Value;

Value T(std::string_view s) { return Value::text(s); }

// Filled once by make_fixtures and then only read. The sessions add to states, arguments and
// chunks as they run, so a new scripted step widens what the fuzzer can pick without any other
// change.
struct Fixtures {
  std::vector<Value> commands;
  std::vector<Value> states;
  // Argument lists that real sessions pass, by command.
  std::unordered_map<std::string, std::vector<Value>> arguments;
  Chunks chunks;
};

// Every map key path of a document as a list of texts, sequence positions as
// decimal texts: the shape of the block and cell paths commands take.
void add_paths(const Value& document, Chunks& chunks) {
  // The node pointer refers into the document being walked, so that document must stay alive and
  // unchanged until the walk ends. The path is the frame's own copy, which lets siblings extend it
  // separately.
  struct Frame {
    const Value* node;
    std::vector<Value> path;
  };
  // An explicit stack keeps a deeply nested document from using up the call stack. The last frame
  // pushed is visited first, so later map entries and sequence items are reached before earlier
  // ones.
  std::vector<Frame> stack{{&document, {}}};
  size_t added = 0;
  while (!stack.empty() && added < 2000) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    // The root has an empty path and adds nothing. Below it, each visited node adds its path and
    // counts towards the limit of 2000 for this call.
    if (!f.path.empty()) {
      chunks.add_tree(Value::list(rt::ValueList(f.path.begin(), f.path.end())));
      ++added;
    }
    // A path of ten steps is still added above, but nothing below it is visited.
    if (f.path.size() >= 10) continue;
    if (rt::node::is(*f.node, rt::node::NodeKind::Map)) {
      for (const Value& pair : rt::node::map_pairs(*f.node)) {
        const Value& key = rt::node::pair_key(pair);
        // An entry whose key is not text is left out together with its whole subtree, since a path
        // is a list of texts.
        if (!rt::node::is(key, rt::node::NodeKind::Text)) continue;
        Frame next{&rt::node::pair_value(pair), f.path};
        next.path.push_back(rt::node::payload(key));
        stack.push_back(std::move(next));
      }
    } else if (rt::node::is(*f.node, rt::node::NodeKind::Seq)) {
      const rt::ValueList& items = rt::node::seq_items(*f.node);
      // Four items per sequence keep long documents from spending the whole limit on one list.
      // Positions become the texts "0" to "3".
      for (size_t i = 0; i < items.size() && i < 4; ++i) {
        Frame next{&items[i], f.path};
        next.path.push_back(Value::text(std::to_string(i)));
        stack.push_back(std::move(next));
      }
    } else if (rt::node::is(*f.node, rt::node::NodeKind::Tagged)) {
      // A tag is not a step of its own, so its content goes on with the same path.
      stack.push_back({&rt::node::tag_content(*f.node), f.path});
    }
  }
}

// The state a result leaves for the next request, when it is [state, effects].
Value next_state(const Value& result, const Value& state) {
  // Only a list of two whose first part is a list of eight counts as leaving a state. For another
  // result, such as a null one after a failed request, the caller's fallback comes back unchanged.
  if (!result.is_list() || result.items().size() != 2) return state;
  const Value s = velmar::records::step::state(result);
  return s.is_list() && s.items().size() == 8 ? s : state;
}

Value L(std::initializer_list<Value> items) { return Value::list(items); }
Value N(int64_t n) { return Value::integer(n); }
Value path(std::initializer_list<const char*> steps) {
  rt::ValueList items;
  for (const char* s : steps) items.push_back(T(s));
  return Value::list(std::move(items));
}

// Runs one request of a scripted session and keeps what it shows: its
// arguments as a template for the command, its result as a seed, and the
// state it leaves as a starting state. Answers that state, or `state` when
// the request failed or left none.
Value script(Fixtures& fx, const Value& state, const char* command, Value arguments) {
  // Recorded before the call, so a request that fails still leaves its arguments as a template to
  // pick or mutate.
  fx.arguments[command].push_back(arguments);
  Value result;
  try {
    result = velmar::f_velmar(L({T(command), state, arguments}));
  } catch (const rt::ArgumentError&) {
    return state;
  } catch (const rt::ProgramError&) {
    return state;
  }
  // The whole result becomes a seed even when it holds no state, so answers to plain queries are
  // available to later trees too.
  fx.chunks.add_seed(result);
  // The null fallback tells a request that left no state apart from one that did. Passing the
  // state itself would push it into the starting states again after each query.
  Value next = next_state(result, Value());
  if (next.is_null()) return state;
  fx.states.push_back(next);
  return next;
}

// Most steps start from the same earlier state instead of following one another, so a failing step
// does not disturb its siblings. script answers the state it was given on failure, so even
// dependent steps still run and leave templates.
void rich_session(Fixtures& fx, const Value& opened) {
  const Value first = path({"report", "content", "0", "content"});
  const Value second = path({"report", "content", "1", "content"});
  script(fx, opened, "document", L({T("report")}));
  Value hello = script(fx, opened, "doc-edit", L({first, T(""), T("Hello world")}));
  script(fx, hello, "doc-add", L({T("report")}));
  script(fx, hello, "doc-format", L({first, N(0), N(5), T("bold")}));
  // Offset 5 falls between "Hello" and " world", which is why the join that follows names the
  // second paragraph and passes the text " world".
  Value split = script(fx, hello, "doc-split", L({first, T("Hello world"), N(5), N(5)}));
  script(fx, split, "doc-join", L({second, T(" world")}));
  script(fx, hello, "doc-list", L({first, T("number")}));
  script(fx, hello, "doc-align", L({first, T("center")}));
  script(fx, hello, "doc-indent", L({first, N(1)}));
  // The table goes in at position 1, and the delete below names report/content/1. That delete
  // therefore has to start from this state and not from the one before it.
  Value table = script(fx, hello, "doc-table", L({T("insert"), T("report"), N(1), N(2), N(2), T("T"), Value::boolean(true)}));
  script(fx, table, "document", L({T("report")}));
  script(fx, table, "doc-table", L({T("delete"), path({"report", "content", "1"})}));
  script(fx, hello, "fields", L({T("report")}));
  script(fx, hello, "edit-text", L({path({"report", "content", "0", "content", "0"}), T("b")}));
  script(fx, hello, "bold", L({path({"report", "content", "0", "content", "0"})}));
  script(fx, hello, "rename-item", L({T("report"), T("New title")}));
  script(fx, hello, "resource", L({T("report"), T("logo")}));
  Value undone = script(fx, hello, "undo", L({}));
  script(fx, undone, "redo", L({}));
  Value saving = script(fx, hello, "save", L({}));
  // The revision is read only from a list of eight, the shape next_state asks of a state.
  if (saving.is_list() && saving.items().size() == 8) {
    const Value revision = velmar::records::state::revision(saving);
    // Both outcomes start from the same saving state and carry its revision, so they are
    // alternatives and not a sequence.
    script(fx, saving, "saved", L({revision, T("R2")}));
    script(fx, saving, "save-failed", L({revision, T("disk full")}));
  }
  script(fx, hello, "observe", L({}));
}

void sheet_session(Fixtures& fx, const Value& opened) {
  // Builds the arguments of a cell edit. The row is a text here, while the paste and selection
  // arguments below use integers.
  auto cell = [](const char* column, const char* row, const char* input) {
    return L({T("spreadsheet"), T("sheet1"), T("columns"), T(column), T(row), T(input)});
  };
  Value one = script(fx, opened, "cell", cell("B", "0", "2.50"));
  Value two = script(fx, one, "cell", cell("A", "1", "x"));
  Value sum = script(fx, two, "formula",
                     L({T("spreadsheet"), T("sheet1"), T("columns"), T("C"), T("subtract"), T("B"), T("B")}));
  script(fx, sum, "grid-paste", L({T("spreadsheet"), T("sheet1"), N(0), N(0), T("7\tx\n8\t\n")}));
  // This command wraps another: its arguments are a command name and that command's own argument
  // list.
  script(fx, sum, "command-entropy", L({T("cell"), cell("B", "1", "3")}));
  script(fx, sum, "fields", L({T("spreadsheet")}));
  Value grid;
  try {
    // Called directly because script answers only a state, and the grid itself is needed for the
    // steps below.
    grid = velmar::f_velmar(L({T("grid"), sum, L({T("spreadsheet")})}));
  } catch (const rt::ArgumentError&) {
    return;
  }
  fx.chunks.add_seed(grid);
  // The grid's parts, whichever of them the grid commands read.
  std::vector<Value> parts{grid};
  // The whole grid comes first, then each of its items. Each candidate is tried with all three
  // commands; those that are refused still stay as templates.
  if (grid.is_list()) parts.insert(parts.end(), grid.items().begin(), grid.items().end());
  const Value selection = L({N(1), N(1), N(0), N(0)});
  // The grid commands here get a null state and work from their arguments alone.
  script(fx, Value(), "grid-select", L({N(3), N(3), L({N(0), N(0), N(0), N(0)}), T("down")}));
  script(fx, Value(), "grid-select", L({N(3), N(3), L({N(0), N(0), N(0), N(0)}), T("goto"), N(2), N(1)}));
  for (const Value& part : parts) {
    script(fx, Value(), "grid-csv", L({part}));
    script(fx, Value(), "grid-summary", L({part, selection}));
    script(fx, Value(), "grid-copy", L({part, selection}));
  }
}

void graphic_session(Fixtures& fx, const Value& opened) {
  // Each vector command takes the subject, an operation, the selected ids and a list of name and
  // value pairs. Numbers are spelled as texts, such as "12.5".
  auto vc = [](const char* op, Value selected, Value options) { return L({T("graphic"), T(op), selected, options}); };
  auto opt = [](const char* k, const char* v) { return L({T(k), T(v)}); };
  Value one = script(fx, opened, "vector-command", vc("add", L({}), L({})));
  Value two = script(fx, one, "vector-command",
                     vc("add", L({}), L({opt("tool", "node"), opt("x", "300"), opt("y", "100"), opt("x2", "400"), opt("y2", "150")})));
  // The steps below name objects by fixed ids, so the order of the adds, this connect and the
  // group matters. Putting another object in between could shift what "v3" or "v4" refers to.
  Value linked = script(fx, two, "vector-command", vc("connect", L({T("v1"), T("v2")}), L({opt("route", "elbow"), opt("heads", "both")})));
  script(fx, linked, "vector-command", vc("move", L({T("v2")}), L({opt("dx", "12.5"), opt("dy", "-3")})));
  script(fx, linked, "vector-command", vc("branch", L({T("v1")}), L({})));
  script(fx, linked, "vector-command", vc("style", L({T("v3"), T("v1")}), L({opt("stroke", "#112233"), opt("width", "4")})));
  script(fx, linked, "vector-command", vc("caption", L({T("v1")}), L({opt("text", "a\nb")})));
  Value grouped = script(fx, linked, "vector-command", vc("group", L({T("v1"), T("v2")}), L({})));
  // Groups the same two ids from the state before the connect, so grouping is tried both with and
  // without a connector between them.
  script(fx, two, "vector-command", vc("group", L({T("v1"), T("v2")}), L({})));
  script(fx, grouped, "vector-command", vc("duplicate", L({T("v4")}), L({})));
  Value text = script(fx, one, "vector-command", vc("add", L({}), L({opt("tool", "text"), opt("text", "x\ty")})));
  // With a=0, b=1, c=-1 and d=0 the matrix is a quarter turn: the point (1, 0) goes to (0, 1).
  script(fx, text, "vector-command", vc("transform", L({T("v2")}), L({opt("a", "0"), opt("b", "1"), opt("c", "-1"), opt("d", "0")})));
  Value framed = script(fx, one, "vector-command", vc("canvas-border", L({}), L({opt("border", "double"), opt("fill", "#ffffff")})));
  script(fx, framed, "vector-command", vc("canvas-size", L({}), L({opt("width", "300"), opt("height", "200")})));
  script(fx, framed, "vector-command", vc("meme", L({}), L({})));
  script(fx, framed, "vector-command", vc("crop", L({}), L({opt("x", "10"), opt("y", "10"), opt("width", "50"), opt("height", "40")})));
  script(fx, linked, "vector", L({T("graphic")}));
  Value uml = script(fx, one, "vector-command", vc("add", L({}), L({opt("tool", "uml-class"), opt("x2", "300")})));
  script(fx, uml, "vector-command", vc("caption", L({T("v2")}), L({opt("text", "Shape\n+ area(p: Map<K, V>): Real")})));
  script(fx, uml, "vector-command", vc("duplicate", L({T("v2")}), L({})));
  script(fx, uml, "vector", L({T("graphic")}));
  // The import goes into the freshly opened state, and its second argument is the document taken
  // out of another step's state.
  script(fx, opened, "vector-import", L({T("graphic"), velmar::records::state::document(uml)}));
  script(fx, opened, "vector-import", L({T("graphic"), velmar::records::state::document(linked)}));
  script(fx, Value(), "vector-libraries", L({}));
  script(fx, Value(), "uml-check", L({T("Shape\n+ f(a: T): R")}));
  script(fx, Value(), "uml-fields", L({T("Shape\n+ x: List<T>\n- f()")}));
  script(fx, Value(), "uml-compose", L({T("Shape"), L({L({T("+"), T("x"), T("Real")})}), L({})}));
  script(fx, Value(), "uml-input", L({T("name"), T("_id$")}));
  script(fx, Value(), "uml-field", L({T("type"), T("List<")}));
  script(fx, Value(), "vector-connector-preview",
         L({L({T("0"), T("0"), T("100"), T("50")}), L({T("200"), T("0"), T("100"), T("50")}), T("curved"), T("end"),
            T("#749680"), T("2"), T("#749680")}));
}

// The commands and opened documents come first because the sessions need the opened states. A
// failure while creating or opening a document is not caught here, unlike one inside script.
Fixtures make_fixtures() {
  Fixtures fx;
  for (std::string_view command : velmar::command_names()) {
    fx.commands.push_back(T(command));
    fx.chunks.add_text(fx.commands.back());
  }
  std::vector<Value> opened;
  for (const char* kind : {"document", "spreadsheet", "graphic"}) {
    Value document = velmar::f_velmar(L({T("new-item"), Value(), L({T(kind), T("Title"), T("2024-05-01T10:00:00Z")})}));
    fx.arguments["new-item"].push_back(L({T(kind), T("Title"), T("2024-05-01T10:00:00Z")}));
    fx.arguments["open"].push_back(L({document, T("R1")}));
    opened.push_back(rt::item_at(velmar::f_velmar(L({T("open"), Value(), L({document, T("R1")})})), velmar::records::step::kState));
    fx.states.push_back(opened.back());
    fx.chunks.add_seed(opened.back());
    add_paths(document, fx.chunks);
    // The subject ids, alone and as the first step of a path.
    for (const Value& pair : rt::node::map_pairs(document)) fx.chunks.add_text(rt::node::payload(rt::node::pair_key(pair)));
    // These four lists are only recorded as templates; the commands are not run while the fixtures
    // are built.
    fx.arguments["check-document"].push_back(L({document}));
    fx.arguments["write-document"].push_back(L({document}));
    fx.arguments["prepare-document"].push_back(L({document}));
    fx.arguments["inspect-document"].push_back(L({document}));
  }
  rich_session(fx, opened[0]);
  sheet_session(fx, opened[1]);
  graphic_session(fx, opened[2]);
  fx.arguments["sync-decision"].push_back(L({T("L2"), T("R2"), T("L1"), T("R1"), Value::boolean(false)}));
  fx.arguments["cloud-access"].push_back(L({T("open"), T("admin"), Value::boolean(false)}));
  for (const char* word : {"", "0", "1", "2", "-1", "10", "content", "children", "text", "none", "bold", "italic",
                           "=1+2", "=A1*2", "2.50", "hello world", "columns", "cells", "rows", "sheet1", "a,b\n1,2"}) {
    fx.chunks.add_text(T(word));
  }
  return fx;
}

// Built on the first input and shared by all later ones. A request that changed a fixture in place
// would therefore affect later inputs, which the comparison after each request guards against.
const Fixtures& fixtures() {
  static const Fixtures fx = make_fixtures();
  return fx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Fixtures& fx = fixtures();
  Bytes in(data, size);
  TreeBuilder build(in, fx.chunks);
  Value state;
  // Runs one to four requests, with state carrying over from one to the next.
  for (size_t steps = 1 + in.below(4); steps > 0; --steps) {
    const uint8_t pick = in.byte();
    // 240 of the 256 byte values pick a known command; the other 16 build any value, which need
    // not be a text.
    Value command = pick < 240 ? fx.commands[in.below(fx.commands.size())] : build.value();
    Value chosen;
    // Two of the eight cases reuse the previous state and two take a fixture state as it is. On
    // the first request the previous state is still null, so cases 2 and 3 then act like case 0.
    switch (in.byte() % 8) {
      case 0: break;
      case 1: chosen = build.value(); break;
      case 2: case 3: chosen = state; break;
      case 4: case 5: chosen = fx.states[in.below(fx.states.size())]; break;
      case 6: chosen = build.mutate(fx.states[in.below(fx.states.size())]); break;
      default: chosen = build.mutate(state); break;
    }
    Value arguments;
    // A command that is not a text cannot be looked up, so it goes straight to the built
    // arguments.
    auto templates = command.is_text() ? fx.arguments.find(std::string(command.text_view())) : fx.arguments.end();
    // The byte is read only when templates exist. A known command then gets a template in 192 of
    // 256 cases, and a quarter of those are passed unchanged.
    if (templates != fx.arguments.end() && in.byte() < 192) {
      const Value& real = templates->second[in.below(templates->second.size())];
      arguments = in.byte() < 64 ? real : build.mutate(real);
    } else {
      rt::ValueList items;
      // Zero to six values, so lists that are too short or too long for a command come up as well.
      for (size_t n = in.below(7); n > 0; --n) items.push_back(build.value());
      arguments = Value::list(std::move(items));
    }
    rt::ValueList slots{command, chosen, arguments};
    // Six of the 256 byte values cut the request to its first zero to three slots; three leaves it
    // whole.
    if (in.byte() >= 250) slots.resize(in.below(4), Value());
    Value request = Value::list(std::move(slots));
    // The copy has to be deep: if it shared nodes with the request, a change in place would show
    // in both and the comparison would still match.
    Value before = fuzz_support::deep_copy(request);
    Value result;
    try {
      result = velmar::f_velmar(request);
    } catch (const rt::ArgumentError&) {
    } catch (const rt::ProgramError&) {
    } catch (const rt::Cancelled&) {
    }
    // Anything else thrown above is a finding; so is a request changed in place.
    if (!fuzz_support::same_tree(request, before)) std::abort();
    // After a caught error the result is still null, so the next request gets the state used here
    // if it was a list, or else the one carried before it.
    state = next_state(result, chosen.is_list() ? chosen : state);
  }
  return 0;
}
