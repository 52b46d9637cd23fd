// Markdown export, the block layer: one rich-document subject becomes
// Markdown lines (headings, paragraphs, quotations, lists, pipe tables,
// fenced code, contents lists, thematic breaks and footnotes), and every
// kind of loss is reported once with its count. Block trees are written on
// an explicit stack of frames, each frame a block whose children are being
// written; a finished frame hands its line groups to the frame below it,
// so notices are counted in the order of a recursive walk.
#include <algorithm>
#include <string>

#include "document/kernel/kernel.h"
#include "document/limits.h"
#include "document/rich/markdown.h"
#include "document/rich/rich.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::rich::markdown {

namespace node = rt::node;
using node::NodeKind;

namespace {

using Lines = std::vector<std::string>;
using Groups = std::vector<Lines>;

// Puts one empty line between groups, the gap Markdown needs to keep neighbouring blocks from
// running together. Empty groups are skipped before the gap is added, so a block that wrote
// nothing leaves no double gap: {a}, {}, {b} gives a, "", b.
Lines separate(const Groups& groups) {
  Lines out;
  for (const Lines& g : groups) {
    if (g.empty()) continue;
    if (!out.empty()) out.emplace_back();
    out.insert(out.end(), g.begin(), g.end());
  }
  return out;
}

// Strips spaces only, no tabs: "> " becomes ">" and an indent made of spaces becomes the empty
// string.
std::string trim_end(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

Lines prefix(const Lines& lines, const std::string& first, const std::string& rest) {
  Lines out;
  out.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0) {
      out.push_back(first + lines[i]);
    } else {
      out.push_back(lines[i].empty() ? trim_end(rest) : rest + lines[i]);
    }
  }
  return out;
}

// Splits the inline text at its hard breaks and protects the start of each line, because a
// character such as "#" has block meaning only there. Protection must come before prefix() adds
// real markers, or those would be escaped too. Text that comes out empty gives no lines, which
// lets separate() drop the paragraph.
Lines paragraph(Context& c, const Value& content, const RunStyle& style) {
  std::string text = inline_text(c, content, style);
  Lines lines;
  if (text.empty()) return lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    lines.push_back(line_start(std::string_view(text).substr(start, end == std::string::npos ? end : end - start)));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// Takes the style by value, so the caller's style, which children still inherit, stays unchanged.
RunStyle with_bold(RunStyle s) {
  s.bold = true;
  return s;
}
RunStyle with_italic(RunStyle s) {
  s.italic = true;
  return s;
}

// Counts layout that is lost, once for each block that has it. A missing alignment and "start" are
// what Markdown shows anyway and stay silent, as does an indent of 0.
void layout_notice(Context& c, const Value& block) {
  std::string_view align = word(get(get(block, "format"), "align"));
  if (!align.empty() && align != "start") c.notice("Alignment is not part of Markdown and was left out");
  if (!rt::eq(indent_value(block), Value::native(0))) c.notice("Indents are not part of Markdown and were left out");
}

Lines heading(Context& c, const Value& name, int64_t depth, const RunStyle& style) {
  std::string text = inline_text(c, name, style);
  // Depth counts the enclosing sections from 0: depth 0 gives "#", depth 5 gives "######", and
  // depth 6 falls through to the bold paragraph. A heading must fit on one line, so its hard
  // breaks become spaces.
  int64_t level = depth + 1;
  if (level <= 6) return Lines{std::string(static_cast<size_t>(level), '#') + " " + unbreak(text, " ")};
  c.notice("Sections nested deeper than six levels are written as bold paragraphs");
  return paragraph(c, name, with_bold(style));
}

Lines code(const Value& block) {
  Lines lines;
  // Code lines are taken as they are, without escape(), since Markdown reads nothing inside a
  // fence.
  if (const ValueList* items = seq_items(get(block, "lines"))) {
    for (const Value& item : *items) lines.emplace_back(f_vk_display(item).text_view());
  }
  size_t longest = 0;
  for (const std::string& line : lines) {
    size_t run = 0;
    for (char ch : line) {
      run = ch == '`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  // The fence must be longer than the longest run of backticks in the code, or that run could
  // close it early. Code holding ``` gets a fence of four; code without backticks gets the minimum
  // of three.
  std::string fence(std::max<size_t>(3, longest + 1), '`');
  Lines out{fence};
  out.insert(out.end(), lines.begin(), lines.end());
  out.push_back(fence);
  return out;
}

Lines contents(Context& c, const Value& block) {
  std::string_view over = word(get(block, "over"));
  if (!over.empty() && over != "sections")
    c.notice("Contents lists of figures, tables or notes list the sections instead");
  // Six levels is the starting value, matching the deepest heading that heading() writes with "#".
  Value limit = Value::native(6);
  int_value(get(block, "depth"), limit);
  // The entries come from the whole body of the subject, not from the blocks around this one, so a
  // contents list gives the same result wherever it stands.
  const ValueList* body = seq_items(*c.subject.content);
  ValueList none;
  Value entries =
      contents_entries(body ? *body : none, ValueList{c.subject_id, constant("content")}, Value::native(0), limit);
  Lines lines;
  for (const Value& entry : entries.items()) {
    const ValueList& e = entry.items();
    int64_t level = e[2].as_native();
    std::string name = escape(e[0].text_view());
    // The entry's path is looked up among the anchors that collect_slugs stored, so both sides
    // must build paths from the same start: the subject's identifier, then "content".
    std::string anchor = anchor_for_path(c, e[1].items());
    // Two spaces for each level below the first nest the bullets: level 1 has none, level 3 has
    // four.
    std::string line(static_cast<size_t>(2 * (level - 1)), ' ');
    line += "- ";
    // Without an anchor the name is still listed, as plain text instead of a link.
    line += anchor.empty() ? name : "[" + name + "](#" + anchor + ")";
    lines.push_back(std::move(line));
  }
  return lines;
}

// A pipe table row is a single line, so the cell's own content and its child blocks are joined
// with "<br>", and hard breaks inside them are turned into "<br>" as well.
std::string cell_text(Context& c, const Value& cell, const RunStyle& style) {
  std::vector<std::string> parts;
  const Value& content = get(cell, "content");
  if (!is_kind(content, NodeKind::Absent)) parts.push_back(inline_text(c, content, style));
  const ValueList* children = seq_items(get(cell, "children"));
  // Counted once for each cell that has child blocks, however many it holds.
  if (children && !children->empty()) c.notice("Table cells holding several blocks are written on one line");
  if (children) {
    for (const Value& child : *children) {
      std::string_view kind = word(get(child, "block"));
      if (kind == "paragraph" || kind == "caption" || kind == "term" || kind == "definition" || kind == "list-item") {
        // The child's style is resolved on top of the cell's style, so formatting set on the cell
        // reaches the text of its blocks.
        parts.push_back(inline_text(c, get(child, "content"), resolved_style(child, style, c.subject)));
      } else {
        c.notice("The " + std::string(kind) + " blocks inside table cells are not included in Markdown");
      }
    }
  }
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "<br>" : "") + parts[i];
  return unbreak(joined, "<br>");
}

// Pads short rows so that each row of the table has the same number of columns: cells a, b at
// width 3 give "| a | b |  |".
std::string table_row(const std::vector<std::string>& cells, size_t width) {
  std::string line = "| ";
  for (size_t i = 0; i < width; ++i) {
    if (i) line += " | ";
    if (i < cells.size()) line += cells[i];
  }
  return line + " |";
}

// One part of the cell's span, "columns" or "rows", starting from 1, which means not merged.
Value span_part(const Value& cell, std::string_view part) {
  Value n = Value::native(1);
  int_value(get(get(cell, "span"), part), n);
  return n;
}

// The pipe table of the collected rows.
Lines pipe_table(Context& c, const std::vector<const Value*>& rows, const RunStyle& style) {
  std::vector<std::vector<std::string>> cells(rows.size());
  bool header = true;
  size_t width = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (const ValueList* children = seq_items(get(*rows[r], "children"))) {
      for (const Value& cell : *children) {
        // The first row serves as the header only if all its cells are table-header blocks; one
        // ordinary cell turns it into a body row.
        if (r == 0 && word(get(cell, "block")) != "table-header") header = false;
        Value columns = span_part(cell, "columns"), spanned_rows = span_part(cell, "rows");
        bool merged = rt::compare_integers(columns, Value::native(1)) > 0 ||
                      rt::compare_integers(spanned_rows, Value::native(1)) > 0;
        if (merged) c.notice("Markdown tables cannot merge cells; merged content is in its first cell");
        cells[r].push_back(cell_text(c, cell, resolved_style(cell, style, c.subject)));
        int64_t extra = 0;
        // The span is compared before it is read as a native integer, so as_native() is reached
        // only for values from 2 up to kSpanColumnLimit. The limit also bounds how many filler
        // cells one span can add.
        if (rt::compare_integers(columns, Value::native(kSpanColumnLimit)) > 0) {
          extra = kSpanColumnLimit - 1;
        } else if (rt::compare_integers(columns, Value::native(1)) > 0) {
          extra = columns.as_native() - 1;
        }
        // Filler cells keep later cells in their columns: a cell spanning 3 columns is followed by
        // 2 empty ones.
        cells[r].insert(cells[r].end(), static_cast<size_t>(extra), std::string());
      }
    }
    width = std::max(width, cells[r].size());
  }
  Lines lines;
  // Pipe tables must begin with a header line and a "---" line, so an empty header is written when
  // the first row is not one. That row then appears in the body, which is why the loop below
  // starts at 0 in that case. `rows` must not be empty here; finish() checks this.
  lines.push_back(table_row(header ? cells[0] : std::vector<std::string>{}, width));
  lines.push_back(table_row(std::vector<std::string>(width, "---"), width));
  for (size_t r = header ? 1 : 0; r < rows.size(); ++r) lines.push_back(table_row(cells[r], width));
  return lines;
}

// A block whose children are being written.
enum class FrameKind { Blocks, Quotation, List, Table, Footnote };

// The raw pointers here refer to blocks and child lists inside the document, so the document must
// outlive the frame. Which of the later fields are used depends on `kind`.
struct Frame {
  FrameKind kind = FrameKind::Blocks;
  const ValueList* children = nullptr;
  // Index of the next child to write. It is advanced before the child is handled, so the frame
  // resumes at the right place once a nested frame is popped.
  size_t next = 0;
  int64_t depth = 0;
  RunStyle style;  // the style the children inherit
  Groups groups;   // groups written so far
  const Value* block = nullptr;
  // Lists.
  Value counter;
  bool numbered = false;
  // Set when an item has more than one non-empty group; the items are then separated by empty
  // lines.
  bool loose = false;
  std::vector<Lines> items;
  // Tables.
  std::vector<const Value*> rows;
  // Footnotes.
  Value doc;
  size_t number = 0;
};

Frame children_frame(FrameKind kind, const ValueList* children, int64_t depth, const RunStyle& style) {
  Frame f;
  f.kind = kind;
  f.children = children;
  f.depth = depth;
  f.style = style;
  return f;
}

// One written item of a list.
void add_item(Frame& list, const Groups& groups) {
  // Only groups that wrote something count: an item with text and an empty child stays tight,
  // while text plus a nested list makes the whole list loose.
  size_t written = 0;
  for (const Lines& g : groups) written += !g.empty();
  if (written > 1) list.loose = true;
  Lines lines = separate(groups);
  // An item without text still needs one line to carry its marker.
  if (lines.empty()) lines.emplace_back();
  std::string marker = list.numbered ? rt::integer_text(list.counter) + "." : "-";
  // The counter moves on for bulleted lists too, so it holds the next number once the last item is
  // added.
  list.counter = rt::r_add(list.counter, Value::native(1));
  // Later lines are indented by the width of the marker and its space, which keeps them inside the
  // item: "-" gives two spaces, "10." gives four.
  list.items.push_back(prefix(lines, marker + " ", std::string(marker.size() + 1, ' ')));
}

// The frame of a list, its numbering read.
Frame list_frame(Context& c, const Value& block, int64_t depth, const RunStyle& style) {
  Frame f = children_frame(FrameKind::List, seq_items(get(block, "children")), depth, style);
  f.block = &block;
  f.counter = Value::native(1);
  std::string_view id;
  const Value* target = reference_target(get(block, "numbering"));
  if (target && entry_key(*target, "numbering", id)) {
    const Value& definition = get(*c.subject.numbering, id);
    std::string_view w = word(get(definition, "style"));
    // A list that refers to no numbering definition keeps `numbered` false and is bulleted. A
    // definition makes it numbered unless its style is "none".
    f.numbered = w != "none";
    if (w != "decimal" && w != "none")
      c.notice("Lists numbered with " + std::string(w) + " are written with decimal numbers");
    int_value(get(definition, "start"), f.counter);
    if (w == "none") c.notice("Unmarked lists are written as bulleted lists");
  }
  // Continuing an earlier list overrides the start value read above. An identifier with no
  // recorded list leaves the counter as it was.
  const Value& continues = reference_text(get(block, "continues"));
  if (!continues.text_view().empty()) {
    // Searched from the end, so if several finished lists share an identifier the latest one is
    // continued.
    for (size_t i = c.continuations.size(); i-- > 0;) {
      if (c.continuations[i].first.text_view() == continues.text_view()) {
        f.counter = c.continuations[i].second;
        break;
      }
    }
  }
  return f;
}

// Starts a block: either its groups at once (false) or a frame to push (true).
bool start_block(Context& c, const Value& block, int64_t depth, const RunStyle& inherited, Groups& out, Frame& frame) {
  std::string_view kind = word(get(block, "block"));
  RunStyle own = resolved_style(block, inherited, c.subject);
  const ValueList* children = seq_items(get(block, "children"));
  // Runs before the kind is examined, so layout losses are counted ahead of the notices from the
  // block's own content.
  layout_notice(c, block);
  if (kind == "paragraph" || kind == "definition" || kind == "section") {
    bool section = kind == "section";
    // The heading or text becomes the first group and the children's groups follow it. A section's
    // children go one level deeper, while its own heading uses the present depth.
    frame = children_frame(FrameKind::Blocks, children, section ? depth + 1 : depth, own);
    frame.groups.push_back(section ? heading(c, get(block, "name"), depth, own)
                                   : paragraph(c, get(block, "content"), own));
    return true;
  }
  if (kind == "term" || kind == "caption") {
    out.push_back(paragraph(c, get(block, "content"), kind == "term" ? with_bold(own) : with_italic(own)));
    return false;
  }
  if (kind == "quotation") {
    frame = children_frame(FrameKind::Quotation, children, depth, own);
    frame.block = &block;
    return true;
  }
  if (kind == "list") {
    frame = list_frame(c, block, depth, own);
    return true;
  }
  if (kind == "table") {
    frame = children_frame(FrameKind::Table, children, depth, own);
    frame.block = &block;
    // The name is written as a bold line above the table, from its plain text, so formatting
    // inside the name is not carried over.
    Value name = plain_of(get(block, "name"));
    if (!name.text_view().empty()) frame.groups.push_back(Lines{"**" + escape(name.text_view()) + "**"});
    return true;
  }
  if (kind == "contents") {
    out.push_back(contents(c, block));
    return false;
  }
  if (kind == "code") {
    out.push_back(code(block));
    return false;
  }
  if (kind == "separator") {
    // separate() leaves an empty line before this; directly under a line of text, "---" would turn
    // that text into a heading.
    out.push_back(Lines{"---"});
    return false;
  }
  // These two notices do not end the block: figures and forms go on to the frame below, and their
  // children are written.
  if (kind == "figure") c.notice("Figures are not included in Markdown yet; their captions are kept");
  if (kind == "form") c.notice("Forms are written as their text; Markdown has no form controls");
  if (kind == "group" || kind == "definition-list" || kind == "definitions" || kind == "list-item" ||
      kind == "figure" || kind == "form") {
    frame = children_frame(FrameKind::Blocks, children, depth, own);
    return true;
  }
  // Nothing is added to `out`, and the children of such a block are not visited.
  c.notice("The " + std::string(kind) + " blocks are not included in Markdown yet");
  return false;
}

// The groups a finished frame hands on.
Groups finish(Context& c, Frame& f) {
  switch (f.kind) {
    case FrameKind::Blocks:
      return std::move(f.groups);
    case FrameKind::Quotation: {
      Lines lines = separate(f.groups);
      const Value& source = get(*f.block, "source");
      if (!is_kind(source, NodeKind::Absent)) {
        // The empty line sets the source apart as a paragraph of its own inside the quotation.
        lines.emplace_back();
        lines.push_back("\u2014 " + inline_text(c, source, f.style));
      }
      return Groups{prefix(lines, "> ", "> ")};
    }
    case FrameKind::List: {
      const Value& id = identifier_of(*f.block);
      // Recorded only when the list is complete, so a list can continue one that ended earlier but
      // not one it is nested in. For a list with items 1 to 3, the stored counter is 4.
      if (!id.text_view().empty()) c.continuations.emplace_back(id, f.counter);
      Lines lines;
      for (size_t i = 0; i < f.items.size(); ++i) {
        if (i && f.loose) lines.emplace_back();
        lines.insert(lines.end(), f.items[i].begin(), f.items[i].end());
      }
      return Groups{std::move(lines)};
    }
    case FrameKind::Table:
      // The rows are written only now, because the column count depends on all of them. The table
      // therefore follows the name and any children that were not rows.
      if (!f.rows.empty()) f.groups.push_back(pipe_table(c, f.rows, f.style));
      return std::move(f.groups);
    case FrameKind::Footnote: {
      Lines lines = separate(f.groups);
      // A note whose blocks wrote nothing falls back to its "doc" text, so its "[^n]" reference
      // still has a definition.
      if (lines.empty()) lines.push_back(escape(f_vk_display(f.doc).text_view()));
      // Continuation lines take four spaces, which keeps further paragraphs within the footnote.
      // The result is exactly one group, and f_vmd_export relies on that.
      return Groups{prefix(lines, std::string("[^") + std::to_string(f.number) + "]: ", "    ")};
    }
  }
  return {};
}

// Hands a child's groups to its frame.
void deliver(Frame& f, Groups&& groups) {
  // In a list, each delivery is one item, whatever kind of block it came from; elsewhere the
  // groups are simply appended.
  if (f.kind == FrameKind::List) {
    add_item(f, groups);
    return;
  }
  for (Lines& g : groups) f.groups.push_back(std::move(g));
}

// Runs the frame and everything below it to the end; its finished groups.
Groups write(Context& c, Frame root) {
  std::vector<Frame> stack;
  stack.push_back(std::move(root));
  while (true) {
    c.work.spend();
    Frame& f = stack.back();
    if (!f.children || f.next == f.children->size()) {
      // The result must be taken before the pop, since `f` refers to the top of the stack.
      Groups done = finish(c, f);
      stack.pop_back();
      if (stack.empty()) return done;
      deliver(stack.back(), std::move(done));
      continue;
    }
    const Value& child = (*f.children)[f.next++];
    // Rows are only collected here; their cells are written when the table is finished.
    if (f.kind == FrameKind::Table && word(get(child, "block")) == "table-row") {
      f.rows.push_back(&child);
      continue;
    }
    Frame next;
    Groups now;
    if (f.kind == FrameKind::List) {
      RunStyle own = resolved_style(child, f.style, c.subject);
      if (word(get(child, "block")) == "list-item") {
        // List items bypass start_block, so their layout losses have to be counted here.
        layout_notice(c, child);
        next = children_frame(FrameKind::Blocks, seq_items(get(child, "children")), f.depth, own);
        next.groups.push_back(paragraph(c, get(child, "content"), own));
        stack.push_back(std::move(next));  // f is not used after this
        continue;
      }
    }
    if (start_block(c, child, f.depth, f.style, now, next)) {
      stack.push_back(std::move(next));  // f is not used after this
      continue;
    }
    // Reached when start_block pushed no frame. `f` is still valid because the stack has not
    // changed since it was taken.
    deliver(f, std::move(now));
  }
}

}  // namespace

}  // namespace velmar::rich::markdown

namespace velmar {

using rt::Value;
using rt::ValueList;

Value f_vmd_export(const Value& document, const Value& subject_id) {
  using namespace rich;
  using namespace rich::markdown;
  const Value& subject = get(document, rt::r_text(subject_id).text_view());
  Context c;
  c.subject = subject_of(subject);
  c.subject_id = subject_id;
  // Must run before the body is written: references take their numbers from these targets.
  collect_note_targets(*c.subject.content, c.notes);
  if (word(get(get(*c.subject.node, "locale"), "direction")) == "rtl") {
    c.notice("Markdown has no text direction; readers show it in their own");
  }
  // Links and contents lists may point to sections further on, so all anchors must exist before
  // the first line is written.
  collect_slugs(c, *c.subject.content);
  // text_segment compares fonts and sizes with these defaults, so they must be set before any text
  // is written.
  c.defaults = defaults_style(c.subject);
  Lines lines = separate(write(c, children_frame(FrameKind::Blocks, seq_items(*c.subject.content), 0, c.defaults)));
  Groups footnotes;
  // Notes are written after the body with the same context, so their losses are added to the same
  // tally.
  for (size_t i = 0; i < c.notes.texts.size(); ++i) {
    c.work.spend();
    std::string_view id;
    const Value& target = c.notes.texts[i];
    // A target that is not a key of "notes" gives an absent note, which has no children; its
    // footnote then takes the "doc" fallback in finish().
    const Value& note = entry_key(target, "notes", id) ? get(*c.subject.notes, id) : absent_node();
    Frame f = children_frame(FrameKind::Footnote, seq_items(get(note, "children")), 0, c.defaults);
    f.doc = get(note, "doc");
    // Footnotes are numbered from 1, since 0 is what inline_text treats as no number.
    f.number = i + 1;
    Groups written = write(c, std::move(f));
    footnotes.push_back(std::move(written[0]));
  }
  // The extra empty line separates the last body block from the first footnote.
  if (!footnotes.empty()) {
    lines.emplace_back();
    Lines notes = separate(footnotes);
    lines.insert(lines.end(), notes.begin(), notes.end());
  }
  // Each notice is its message with its count in brackets, such as "Figures are not included in
  // Markdown yet; their captions are kept (2)", in the order in which the messages first occurred.
  ValueList notices;
  for (const auto& [message, count] : c.tally)
    notices.push_back(Value::text(message + " (" + std::to_string(count) + ")"));
  std::string text;
  for (const std::string& line : lines) {
    c.work.spend();
    text += line;
    // The last line ends with a newline too; a subject that wrote no lines gives an empty text.
    text += '\n';
  }
  return Value::list({Value::text("text"), Value::text(std::move(text)), Value::list(std::move(notices))});
}

}  // namespace velmar
