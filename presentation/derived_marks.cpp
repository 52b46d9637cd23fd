// Derived marks and view preparation. A derived mark is a macro: a use names
// a definition in the view's own `derived` block or in a supplied library
// document, passes arguments in `with`, and is replaced, before anything is
// evaluated, by the kernel marks its body gives once the arguments are
// substituted. Preparation expands the marks of every scene block of a view.
//
// Expansion recurses on the C++ stack within fixed bounds: 64 levels of
// preparation ("view depth limit"), 64 of expansion ("mark expansion depth
// limit") and 128 inside one body ("mark substitution depth limit"). A
// definition used twice side by side doubles its output per level, which
// the depth bounds alone would let grow to 2^64 marks, so every mark made
// and every node substituted spends from the render's work budget.
#include <string>

#include "presentation/limits.h"
#include "presentation/marks.h"
#include "value/runtime.h"

namespace presentation {

namespace {

constexpr int64_t kSubstitutionDepthLimit = 128;

// What library() resolves a use to. The document is kept with the entry because the body is
// expanded against it: references inside a library's body look at that library's own uses and
// derived blocks, not at those of the document holding the use.
struct Definition {
  Value definition;
  Value document;
  // Library part and name joined by a dot, as the use wrote them; expand_derived() compares it
  // with the definitions being expanded to detect recursion.
  std::string identity;
};

// Holds two borrowed references and nothing else, so it must not outlive the libraries or the
// budget. The context, the stack of active definitions and the depth travel as arguments.
struct Expander {
  const Value& libraries;
  rt::Budget& work;

  // True when a map with both space and marks is found at this node or below it. Each visited node
  // costs a unit, since prepared() repeats this search at every level it descends.
  bool scenic(const Value& node, int64_t depth) {
    if (depth > kDepthLimit) return false;
    work.spend();
    const Value& n = f_pr_strip(node);
    if (is_map(n)) {
      if (f_pr_has(n, "space") && f_pr_has(n, "marks")) return true;
      for (const Value& pair : node_items(n)) {
        if (scenic(pair_value(pair), depth + 1)) return true;
      }
      return false;
    }
    if (is_seq(n)) {
      for (const Value& item : node_items(n)) {
        if (scenic(item, depth + 1)) return true;
      }
    }
    return false;
  }

  // Rebuilds just the paths that lead to a scene; a subtree without one is returned as it came.
  // The context passes down unchanged, so all scenes resolve their derived marks against the same
  // document.
  Value prepared(const Value& node, const Value& context, int64_t depth) {
    if (depth >= kDepthLimit) rt::fail("view depth limit");
    if (!scenic(node, 0)) return node;
    const Value& n = f_pr_strip(node);
    if (is_seq(n)) {
      ValueList items;
      for (const Value& item : node_items(n)) items.push_back(prepared(item, context, depth + 1));
      return f_pr_anns(node, seq_node(std::move(items)), false);
    }
    Value out = map_node();
    bool scene = f_pr_has(n, "space") && f_pr_has(n, "marks");
    std::vector<std::string> stack;
    for (const Value& pair : node_items(n)) {
      std::string_view key = f_pr_text(pair_key(pair));
      // Only the marks of a scene are expanded. A map with marks but no space is walked like any
      // other, its entries searched for scenes and not read as marks.
      if (scene && key == "marks") {
        f_pr_set(out, key, seq_node(expand_list(pair_value(pair), context, stack, 0)));
      } else {
        f_pr_set(out, key, prepared(pair_value(pair), context, depth + 1));
      }
    }
    return f_pr_anns(node, out, false);
  }

  // Keeps the order of the marks while letting each turn into none, one or many. Depth is not
  // raised here; callers raise it when they step into a nested list.
  ValueList expand_list(const Value& marks, const Value& context, std::vector<std::string>& stack, int64_t depth) {
    ValueList out;
    for (const Value& mark : f_pr_list(f_pr_strip(marks))) {
      for (Value& m : expand_mark(mark, context, stack, depth)) out.push_back(std::move(m));
    }
    return out;
  }

  ValueList expand_mark(const Value& mark, const Value& context, std::vector<std::string>& stack, int64_t depth) {
    if (depth >= kDepthLimit) rt::fail("mark expansion depth limit");
    const Value& m = f_pr_strip(mark);
    if (!is_map(m)) rt::fail("a mark is a block");
    work.spend(1 + static_cast<int64_t>(node_items(m).size()));  // the mark and each entry it copies
    const Value& kind = f_pr_strip(f_pr_get(m, "mark"));
    if (has_tag(kind, kReference)) return expand_derived(m, context, stack, depth);
    if (!has_tag(kind, kSymbol)) rt::fail("a mark's :mark is a kind from kernel-marks or a reference");
    Value out = map_node();
    for (const Value& pair : node_items(m)) {
      std::string_view key = f_pr_text(pair_key(pair));
      // A kernel mark may hold further marks. They are expanded with the same context and stack,
      // so a recursive use is still caught inside a nested list.
      if (key == "marks") {
        f_pr_set(out, key, seq_node(expand_list(pair_value(pair), context, stack, depth + 1)));
      } else {
        f_pr_set(out, key, pair_value(pair));
      }
    }
    return {out};
  }

  ValueList expand_derived(const Value& use, const Value& context, std::vector<std::string>& stack, int64_t depth) {
    std::string_view reference = f_pr_text(f_pr_get(use, "mark"));
    // Splits at the last dot, so a.b.c gives library a.b and name c.
    size_t dot = reference.rfind('.');
    if (dot == std::string_view::npos) rt::fail("a derived mark is named -> @library.name");
    for (const Value& pair : node_items(use)) {
      std::string_view key = f_pr_text(pair_key(pair));
      if (key != "mark" && key != "each" && key != "when" && key != "with") {
        rt::fail("a derived mark takes :mark, :each, :when and :with and no other key");
      }
    }
    Definition d = library(reference.substr(0, dot), reference.substr(dot + 1), context);
    // Catches indirect recursion too: if the body of x uses y and the body of y uses x, the stack
    // holds both when x is met again.
    for (const std::string& active : stack) {
      if (active == d.identity) rt::fail("a derived mark reached again through its own :body");
    }
    const Value& definition = f_pr_strip(d.definition);
    const Value& body = f_pr_strip(f_pr_get(definition, "body"));
    if (!is_seq(body)) rt::fail("a derived mark requires a :body");
    if (kind(f_pr_strip(f_pr_get(definition, "doc"))) != NodeKind::Text) {
      rt::fail("a derived mark requires a :doc naming every variable its body binds");
    }
    // Arguments are bound while this definition is not yet on the stack. A use of the same
    // definition inside a marks argument is therefore legal, because it belongs to the caller and
    // not to this body.
    Value bindings = arguments(definition, use, context, stack, depth);
    Value substituted = substitute(body, bindings, 0);
    stack.push_back(d.identity);
    // Marks spliced in from arguments are kernel marks by now, so going through expansion again
    // needs no lookup for them in the definition's document.
    ValueList marks = expand_list(substituted, d.document, stack, depth + 1);
    stack.pop_back();
    bool each = f_pr_has(use, "each"), when = f_pr_has(use, "when");
    if (!each && !when) return marks;
    // The each and when of a use apply to it as a whole. A body of three marks used with each
    // gives one repeat mark holding three, not three repeats.
    Value repeat = map_node();
    f_pr_set(repeat, "mark", symbol_node("repeat"));
    if (each) f_pr_set(repeat, "each", f_pr_get(use, "each"));
    if (when) f_pr_set(repeat, "when", f_pr_get(use, "when"));
    f_pr_set(repeat, "marks", seq_node(std::move(marks)));
    return {repeat};
  }

  // A prefix listed in the context's uses is looked up in that library alone, and a missing name
  // fails there with no fallback. A prefix not listed there resolves to the context's own derived
  // block.
  Definition library(std::string_view library_name, std::string_view name, const Value& context) {
    std::string identity = std::string(library_name) + "." + std::string(name);
    const Value& c = f_pr_strip(context);
    for (const Value& used : f_pr_list(f_pr_strip(f_pr_get(c, "uses")))) {
      if (f_pr_text(used) != library_name) continue;
      if (!f_pr_has(libraries, library_name)) rt::fail("a derived mark's library is not among the documents supplied");
      const Value& document = f_pr_strip(f_pr_get(libraries, library_name));
      const Value& derived = f_pr_get(document, "derived");
      if (!f_pr_has(derived, name)) rt::fail("a :mark that is a reference resolving to no :derived entry");
      return {f_pr_get(derived, name), document, identity};
    }
    const Value& derived = f_pr_get(c, "derived");
    if (!f_pr_has(derived, name)) rt::fail("a :mark that is a reference resolving to no :derived entry");
    return {f_pr_get(derived, name), c, identity};
  }

  // Returns a map from each declared parameter to a two-item sequence, the kind as text and then
  // the argument. parameter(), splices() and substitute() rely on that layout.
  Value arguments(const Value& definition, const Value& use, const Value& context, std::vector<std::string>& stack,
                  int64_t depth) {
    const Value& params = f_pr_strip(f_pr_get(definition, "params"));
    const Value& with = f_pr_strip(f_pr_get(use, "with"));
    if (is_map(with)) {
      for (const Value& pair : node_items(with)) {
        if (!is_map(params) || !f_pr_has(params, f_pr_text(pair_key(pair)))) {
          rt::fail("a derived mark given an argument its :params does not declare");
        }
      }
    }
    Value bindings = map_node();
    if (!is_map(params)) return bindings;
    for (const Value& pair : node_items(params)) {
      work.spend();
      std::string_view name = f_pr_text(pair_key(pair));
      const Value& declared = f_pr_strip(pair_value(pair));
      bool given = is_map(with) && f_pr_has(with, name);
      Value argument = given ? f_pr_get(with, name) : Value();
      std::string kind;
      if (is_map(declared)) {
        kind = f_pr_text(f_pr_get(declared, "kind"));
        // A default counts only when the use gives no argument. The short form, where the
        // parameter's value is just its kind, has no room for a default, so that parameter must be
        // given.
        if (!given && f_pr_has(declared, "default")) {
          argument = f_pr_get(declared, "default");
          given = true;
        }
      } else {
        kind = f_pr_text(declared);
      }
      if (!given) rt::fail("a derived mark not given a parameter its :params declares without a :default");
      if (kind != "expression" && kind != "marks") rt::fail("a parameter's kind is :expression or :marks");
      if (kind == "marks") argument = seq_node(expand_list(argument, context, stack, depth + 1));
      f_pr_set(bindings, name, seq_node({text_node(kind), argument}));
    }
    return bindings;
  }

  // The bound parameter a reference names, or nothing for other nodes.
  const Value* parameter(const Value& node, const Value& bindings) {
    const Value& n = f_pr_strip(node);
    if (!has_tag(n, kReference) || !f_pr_prefix(f_pr_text(n), "params.")) return nullptr;
    std::string_view p = f_pr_tail(f_pr_text(n), "params.");
    // params.size names the parameter size, but params.size.x fails: a bound value is inserted
    // whole and cannot be read into.
    if (p.find('.') != std::string_view::npos) rt::fail("a derived mark's body reading -> @params.p.more");
    if (!f_pr_has(bindings, p)) rt::fail("a derived mark given an argument its :params does not declare");
    return &f_pr_get(bindings, p);
  }

  // Only marks arguments are spliced. An expression argument that happens to be a sequence stays
  // one item, which keeps its structure.
  bool splices(const Value& node, const Value& bindings) {
    const Value* binding = parameter(node, bindings);
    return binding && f_pr_text(node_items(*binding)[0]) == "marks";
  }

  Value substitute(const Value& node, const Value& bindings, int64_t depth) {
    if (depth >= kSubstitutionDepthLimit) rt::fail("mark substitution depth limit");
    work.spend();
    // The argument is inserted as it stands and not searched again, so a params reference inside
    // it is not taken for a parameter of this body.
    if (const Value* binding = parameter(node, bindings)) return node_items(*binding)[1];
    const Value& n = f_pr_strip(node);
    if (is_map(n)) {
      Value out = map_node();
      for (const Value& pair : node_items(n)) {
        f_pr_set(out, f_pr_text(pair_key(pair)), substitute(pair_value(pair), bindings, depth + 1));
      }
      return out;
    }
    if (!is_seq(n)) return n;
    ValueList items;
    for (const Value& item : node_items(n)) {
      // Asked of the original item, since the substituted value no longer shows its parameter.
      // With inner bound to marks x and y, [a, -> @params.inner, b] becomes [a, x, y, b]; left
      // nested, the inner sequence would fail in expand_mark() as not being a block.
      bool splice = splices(item, bindings);
      Value v = substitute(item, bindings, depth + 1);
      if (!splice) {
        items.push_back(std::move(v));
        continue;
      }
      const Value& s = f_pr_strip(v);
      if (is_seq(s)) {
        for (const Value& x : node_items(s)) items.push_back(x);
      }
    }
    return seq_node(std::move(items));
  }
};

}  // namespace

// The view is both the tree to rebuild and the context in which its marks are resolved.
Value f_pk_prepare(const Value& view, const Value& libraries, rt::Budget& work) {
  return Expander{libraries, work}.prepared(view, view, 0);
}

// Expands a list of marks on its own, without walking a view. The context must be the document
// whose uses and derived blocks the marks refer to.
ValueList f_pk_expand_list(const Value& marks, const Value& context, const Value& libraries, rt::Budget& work) {
  std::vector<std::string> stack;
  return Expander{libraries, work}.expand_list(marks, context, stack, 0);
}

}  // namespace presentation
