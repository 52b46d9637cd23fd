// Markdown inline text: run content becomes escaped text with emphasis
// markers, hard breaks, links and footnote references, and each kind of
// formatting Markdown cannot hold is counted in the context's tally. Links
// and ruby runs nest run content inside run content, so the runs are walked
// on an explicit stack; a link's text is finished before its destination is
// decided, as the notices' order requires.
#include <string>

#include "document/kernel/kernel.h"
#include "document/rich/markdown.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::rich::markdown {

namespace node = rt::node;
namespace nd = rt::rec::node;
using node::NodeKind;

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
// True for the second and later bytes of a UTF-8 character, whose top two bits are 10.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One chunk of finished Markdown and the emphasis over all of it.
struct Segment {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool strikethrough = false;
};
using Segments = std::vector<Segment>;

// Keeps only the three styles that Markdown can mark; losses of other formatting are counted
// elsewhere.
Segment flagged(std::string text, const RunStyle& s) {
  return Segment{std::move(text), s.bold, s.italic, s.strikethrough};
}

// Maximal runs of equal emphasis merged, then marked.
std::string merge(const Segments& segments) {
  std::string out;
  for (size_t i = 0; i < segments.size();) {
    // Merging first avoids markers that collide: bold "a" and bold "b" become "**ab**", not
    // "**a****b**". The inner loop takes at least the segment at i, so the outer loop moves on
    // each time.
    const Segment& first = segments[i];
    std::string text;
    size_t j = i;
    for (; j < segments.size() && segments[j].bold == first.bold && segments[j].italic == first.italic &&
           segments[j].strikethrough == first.strikethrough;
         ++j) {
      text += segments[j].text;
    }
    out += emphasis(text, first.bold, first.italic, first.strikethrough);
    i = j;
  }
  return out;
}

// A colour equal to the subject's default is not reported, since nothing that sets the text apart
// is lost.
void colour_notice(Context& c, const Value& colour) {
  const Value* fallback = text_of(get(*c.subject.defaults, "colour"));
  if (fallback && fallback->text_view() == colour.text_view()) return;
  c.notice("Text colour is not part of Markdown and was left out");
}

// f_vmd_text_segment
void text_segment(Context& c, const Value& text, const RunStyle& style, Segments& out) {
  std::string_view t = text.text_view();
  // Empty text returns before the notices, so formatting on a run without characters is not
  // counted as a loss.
  if (t.empty()) return;
  if (style.underline) c.notice("Underline is not part of Markdown and was left out");
  if (!style.colour.text_view().empty()) colour_notice(c, style.colour);
  if (style.family.text_view() != c.defaults.family.text_view() ||
      style.size.text_view() != c.defaults.size.text_view()) {
    c.notice("Fonts and text sizes are not part of Markdown and were left out");
  }
  std::string written, chunk;
  char previous = 0;
  for (char ch : t) {
    // "\r\n", "\r" and "\n" each make one hard break. In "a\r\nb" the "\r" writes the break, and
    // the "\n" matches no branch because `previous` is "\r".
    bool line_end = ch == '\r' || (ch == '\n' && previous != '\r');
    if (line_end) {
      // Escaping is done piece by piece so that the backslash of the hard break itself is not
      // escaped.
      written += escape(chunk);
      written += "\\\n";
      chunk.clear();
    } else if (ch != '\n' && static_cast<unsigned char>(ch) < 0x20 && ch != '\t') {
      // One notice for each character left out. Bytes from 0x80 up belong to UTF-8 characters; the
      // unsigned cast keeps them from looking smaller than 0x20.
      c.notice("Control characters were left out");
    } else if (ch != '\n') {
      chunk += ch;
    }
    previous = ch;
  }
  written += escape(chunk);
  out.push_back(flagged(std::move(written), style));
}

std::string joined(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a);
  out.append(b);
  return out;
}

// Targets with one of these prefixes are written as they stand; other targets are looked up as
// identifiers of sections.
bool web_target(std::string_view t) {
  return t.starts_with("https://") || t.starts_with("http://") || t.starts_with("mailto:");
}

}  // namespace

// The index finds a message without a search, while the vector keeps the order of first use.
void Context::notice(std::string message) {
  auto found = tally_index.find(message);
  if (found != tally_index.end()) {
    ++tally[found->second].second;
    return;
  }
  // The size before the append is the new entry's index, and the message must be copied into the
  // index before it is moved into the tally.
  tally_index.emplace(message, tally.size());
  tally.emplace_back(std::move(message), 1);
}

// Puts a backslash before characters that have meaning anywhere in a line; those that matter only
// at its start are left to line_start. The input must be raw text, as text that is already
// Markdown would have its markers escaped.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (std::string_view("\\`*_[]<>|~&").find(ch) != std::string_view::npos) out += '\\';
    out += ch;
  }
  return out;
}

// Expects one line that has already been escaped, so it does not look for "*" or ">": a bare "*"
// here is an emphasis marker and must stay.
std::string line_start(std::string_view line) {
  if (line.empty()) return std::string();
  char first = line[0];
  if (first == '#' || first == '+' || first == '-' || first == '=') return joined("\\", line);
  // Markdown drops leading spaces and reads four of them as code, so the first one is written as
  // an entity. The others then no longer stand at the line's start.
  if (first == ' ') return joined("&#32;", line.substr(1));
  if (first == '\t') return joined("&#9;", line.substr(1));
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  // Digits followed by "." or ")" would open a numbered list: "12. May" becomes "12\. May", while
  // "2024" alone is left as it is.
  if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) {
    std::string out(line.substr(0, digits));
    out += '\\';
    out.append(line.substr(digits));
    return out;
  }
  return std::string(line);
}

// Replaces each hard break, a backslash and a newline, with the joiner: "a\", newline, "b" becomes
// "a b" for a heading and "a<br>b" for a table cell. It relies on inline_text putting a backslash
// before each newline it writes.
std::string unbreak(std::string_view text, std::string_view joiner) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out += text.substr(start);
      return out;
    }
    std::string_view chunk = text.substr(start, end - start);
    // Drop the chunk's last character: the backslash of the hard break.
    size_t cut = chunk.size();
    if (cut > 0) {
      --cut;
      while (cut > 0 && continuation(static_cast<unsigned char>(chunk[cut]))) --cut;
    }
    out += chunk.substr(0, cut);
    out += joiner;
    start = end + 1;
  }
}

// Markdown does not accept an opening marker followed by a space or a closing one preceded by it,
// so outer blanks are moved outside: bold " hi " becomes " **hi** ".
std::string emphasis(std::string_view text, bool bold, bool italic, bool strikethrough) {
  if (!bold && !italic && !strikethrough) return std::string(text);
  size_t lead = 0;
  while (lead < text.size() && blank(text[lead])) ++lead;
  size_t trail = text.size();
  while (trail > lead && blank(text[trail - 1])) --trail;
  // Text made only of blanks gets no markers, as there is nothing for them to enclose.
  if (lead == trail) return std::string(text);
  // The closing markers mirror the opening ones so that they nest: struck bold italic "x" becomes
  // "~~***x***~~".
  std::string open = std::string(strikethrough ? "~~" : "") + (bold ? "**" : "") + (italic ? "*" : "");
  std::string close = std::string(italic ? "*" : "") + (bold ? "**" : "") + (strikethrough ? "~~" : "");
  return std::string(text.substr(0, lead)) + open + std::string(text.substr(lead, trail - lead)) + close +
         std::string(text.substr(trail));
}

// The result is placed between "<" and ">", where spaces are allowed but angle brackets and line
// breaks are not. Brackets are percent-encoded and bytes below 0x20 are dropped.
std::string destination(std::string_view target) {
  std::string out;
  for (char ch : target) {
    if (ch == '<') {
      out += "%3C";
    } else if (ch == '>') {
      out += "%3E";
    } else if (static_cast<unsigned char>(ch) >= 0x20) {
      out += ch;
    }
  }
  return out;
}

std::string inline_text(Context& c, const Value& content, const RunStyle& style) {
  // Each frame walks one run content into one segment list; a link's frame
  // has a list of its own that becomes one segment of its parent's list.
  struct Frame {
    Runs runs;
    size_t next;
    RunStyle style;
    // An index rather than a pointer, because `lists` can move its elements when it grows.
    size_t list;
    const Value* link;  // the link run whose text this frame writes
    RunStyle link_style;
    size_t parent_list;
  };
  // List 0 collects the segments of the whole content. Each open link adds one list at the end,
  // and links close in reverse order, so the list of the link being closed is the last one.
  std::vector<Segments> lists(1);
  std::vector<Frame> stack;
  stack.push_back(Frame{runs_of(content), 0, style, 0, nullptr, RunStyle{}, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.runs.size()) {
      if (f.link) {
        std::string text = merge(lists[f.list]);
        const Value& target = reference_text(get(*f.link, "to"));
        std::string_view t = target.text_view();
        std::string dest;
        if (web_target(t)) {
          dest = std::string(t);
        } else if (!t.empty()) {
          // Only sections have anchors, so an identifier that belongs to another kind of block, or
          // to none here, leaves `dest` empty and the link becomes plain text.
          std::string section = anchor_for_identifier(c, t);
          if (!section.empty()) dest = "#" + section;
        }
        Segment done;
        if (dest.empty()) {
          c.notice("Links to other documents or untitled blocks are kept as text");
          done = flagged(std::move(text), f.link_style);
        } else {
          // The link's own emphasis covers the finished segment, so a bold link is written as
          // "**[text](<target>)**" and can merge with bold text beside it.
          done = flagged("[" + text + "](<" + destination(dest) + ">)", f.link_style);
        }
        // Copied before the lists change; the finished link becomes a single segment in the list
        // it was found in.
        size_t parent = f.parent_list;
        lists.pop_back();
        lists[parent].push_back(std::move(done));
      }
      stack.pop_back();
      continue;
    }
    c.work.spend();
    const Value& run = f.runs[f.next++];
    // Copied now because pushing a frame can move the stack and leave `f` dangling.
    size_t list = f.list;
    if (is_kind(run, NodeKind::Text)) {
      // A bare text run has no formatting of its own and takes the style of its frame.
      text_segment(c, rt::r_text(rt::r_get(run, Value::native(nd::kPayload))), f.style, lists[list]);
      continue;
    }
    std::string_view kind = word(get(run, "kind"));
    RunStyle own = resolved_style(run, f.style, c.subject);
    if (kind == "text") {
      text_segment(c, f_vk_display(get(run, "text")), own, lists[list]);
    } else if (kind == "break") {
      lists[list].push_back(flagged("\\\n", own));
    } else if (kind == "tab") {
      lists[list].push_back(flagged("\t", own));
    } else if (kind == "link") {
      // Bold, italic, strikethrough and underline are not passed on, since the link's emphasis is
      // put around the whole link afterwards and would otherwise be marked twice. Colour, font and
      // size are passed on so that their loss is still counted for the text inside.
      RunStyle inner;
      inner.colour = own.colour;
      inner.family = own.family;
      inner.size = own.size;
      lists.emplace_back();
      stack.push_back(Frame{runs_of(get(run, "content")), 0, inner, lists.size() - 1, &run, own, list});
    } else if (kind == "note") {
      size_t number = c.notes.number(reference_text(get(run, "to")));
      // 0 means that the target has no footnote number; the reference is then counted and left
      // out.
      if (number == 0) {
        c.notice("Note references inside notes are left out");
      } else {
        lists[list].push_back(flagged(std::string("[^") + std::to_string(number) + "]", own));
      }
    } else if (kind == "ruby") {
      c.notice("Ruby annotations are written as their base text only");
      // The base shares the present list instead of having its own, so its text merges with its
      // neighbours. With no link set, finishing this frame only pops it.
      stack.push_back(Frame{runs_of(get(run, "base")), 0, own, list, nullptr, RunStyle{}, 0});
    } else if (kind == "image") {
      c.notice("Inline images are not included in Markdown yet");
    } else if (kind == "field") {
      c.notice("Form fields are not included in Markdown");
    } else if (kind == "marker") {
      c.notice("Index and running-head markers are not included in Markdown");
    } else {
      c.notice("Inline " + std::string(kind) + " content is not included in Markdown yet");
    }
  }
  return merge(lists[0]);
}

// ---- Slugs and anchors ----------------------------------------------------------------

std::string slug(Context& c, std::string_view text) {
  std::string base;
  // Spaces become "-", ASCII capitals become small letters, other ASCII punctuation is dropped,
  // and bytes of non-ASCII characters are kept: "My Plan, v2" gives "my-plan-v2".
  for (char ch : text) {
    auto u = static_cast<unsigned char>(ch);
    if (ch == ' ') {
      base += '-';
    } else if (ch == '-' || ch == '_' || (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || u >= 0x80) {
      base += ch;
    } else if (ch >= 'A' && ch <= 'Z') {
      base += static_cast<char>(ch - 'A' + 'a');
    }
  }
  // Only reads the set of taken slugs; the caller must insert the result before asking for the
  // next. Three sections named "Intro" get "intro", "intro-1" and "intro-2".
  if (!c.slugs.count(base)) return base;
  // At most one candidate per earlier anchor is taken, so this ends.
  for (size_t n = 1;; ++n) {
    c.work.spend();
    std::string candidate = base + "-" + std::to_string(n);
    if (!c.slugs.count(candidate)) return candidate;
  }
}

void collect_slugs(Context& c, const Value& blocks) {
  const ValueList* top = seq_items(blocks);
  if (!top) return;
  // Paths are built to match those that contents() looks up, for example
  // "s/content/0/children/2/name" for a section inside the first block of subject "s".
  std::string base = std::string(c.subject_id.text_view()) + "/content";
  walk_blocks(*top, base, [&](const Value& block, size_t i, const std::string& at, std::string& inner) {
    std::string path = at + "/" + std::to_string(i);
    if (word(get(block, "block")) == "section") {
      std::string s = slug(c, plain_of(get(block, "name")).text_view());
      Context::Anchor anchor{path + "/name", s, std::string(identifier_of(block).text_view())};
      c.slugs.insert(anchor.slug);
      // The index is the anchor's position to come, so it must be taken before the anchor is
      // appended.
      c.by_path.emplace(anchor.path, c.anchors.size());
      // emplace keeps an existing entry, so when two sections share an identifier, links lead to
      // the first one collected. Sections without an identifier can be reached only by path.
      if (!anchor.identifier.empty()) c.by_identifier.emplace(anchor.identifier, c.anchors.size());
      c.anchors.push_back(std::move(anchor));
    }
    inner = path + "/children";
    // Children of all kinds of block are walked, so sections nested inside other blocks get
    // anchors too.
    return seq_items(get(block, "children"));
  });
}

// An empty result means that there is no anchor; callers then write plain text instead of a link.
std::string anchor_for_identifier(const Context& c, std::string_view identifier) {
  if (identifier.empty()) return std::string();
  auto found = c.by_identifier.find(std::string(identifier));
  return found == c.by_identifier.end() ? std::string() : c.anchors[found->second].slug;
}

std::string anchor_for_path(const Context& c, const ValueList& path) {
  // Rebuilds the "/" form of the path that collect_slugs used as its key; a different separator or
  // missing step would make the lookup fail.
  std::string joined;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) joined += '/';
    joined += rt::r_text(path[i]).text_view();
  }
  auto found = c.by_path.find(joined);
  return found == c.by_path.end() ? std::string() : c.anchors[found->second].slug;
}

}  // namespace velmar::rich::markdown
