// The Markdown export's shared context and its inline layer: escaping,
// line-start protection, hard breaks, emphasis, link destinations, heading
// slugs and the notice tally. One context serves one export and lives for
// that call only; the block layer (markdown_export.cpp) builds lines around
// the inline texts made here. Texts are UTF-8 strings while the export runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/rich/content.h"
#include "value/budget.h"

namespace velmar::rich::markdown {

struct Context {
  Subject subject;
  Value subject_id;
  RunStyle defaults;  // f_vd_defaults of the subject, computed once
  NoteTargets notes;

  // The tally: one [message, count] per distinct message, in first-seen order.
  std::vector<std::pair<std::string, int64_t>> tally;
  std::unordered_map<std::string, size_t> tally_index;
  void notice(std::string message);

  // List continuations: [list identifier, next item number].
  std::vector<std::pair<Value, Value>> continuations;

  // Section anchors, collected before the first block is written.
  struct Anchor {
    std::string path;  // the name's path joined with "/"
    std::string slug;
    std::string identifier;
  };
  std::vector<Anchor> anchors;
  std::unordered_set<std::string> slugs;
  std::unordered_map<std::string, size_t> by_identifier;  // first anchor with it
  std::unordered_map<std::string, size_t> by_path;

  rt::Budget work = rt::Budget::unbounded();  // one step a block, a run and a written line
};

// Text helpers.
std::string escape(std::string_view text);
std::string line_start(std::string_view line);
std::string unbreak(std::string_view text, std::string_view joiner);
std::string emphasis(std::string_view text, bool bold, bool italic, bool strikethrough);
std::string destination(std::string_view target);

// The Markdown text of a run content under a style ("" when nothing is written).
std::string inline_text(Context& c, const Value& content, const RunStyle& style);

// Slugs and anchors.
void collect_slugs(Context& c, const Value& blocks);
std::string slug(Context& c, std::string_view text);
std::string anchor_for_identifier(const Context& c, std::string_view identifier);
std::string anchor_for_path(const Context& c, const ValueList& path);

}  // namespace velmar::rich::markdown
