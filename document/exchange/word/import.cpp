// The driver of the word-processing import: the main part, the order of
// the steps, the subject that results, the notes, the repair of links whose
// target block was lost, and the vocabulary check. The steps' numbering of
// lists, tables, pictures and identifiers follows this order.
#include <set>
#include <string>

#include "document/contracts/contracts.h"
#include "document/exchange/package/package.h"
#include "document/exchange/word/context.h"
#include "document/exchange/word/internal/import.h"
#include "document/exchange/word/word.h"
#include "document/kernel/kernel.h"
#include "document/records/contract.h"
#include "document/records/diagnostic.h"
#include "document/records/word_import.h"
#include "document/records/xml.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;
namespace ctx = records::import_context;
namespace rel = records::package_relationship;

namespace word_import {
namespace {

// Value nesting the link repair follows: tables are bounded far below it.
constexpr int kRepairDepth = 1000;

// Copies the rows into plain structs in their given order. Import holds pointers to such vectors,
// so they must outlive the conversion of the part they belong to.
std::vector<Relationship> relationships_of(const Value& rows) {
  std::vector<Relationship> out;
  for (const Value& r : rows.items())
    out.push_back(Relationship{std::string(rel::id(r).text_view()), std::string(rel::type(r).text_view()),
                               std::string(rel::target(r).text_view()), rel::external(r).as_bool()});
  return out;
}

void note_elements(Import& im, const Value& main_rels) {
  // The loop adds at most one vector per kind, so two places are enough to avoid a reallocation. A
  // third kind would need a larger reserve, or the pointers in note_elements would dangle.
  im.note_relationships.reserve(2);  // the pointers below must stay valid
  for (const char* kind : {"footnotes", "endnotes"}) {
    Value target = f_vdi_related(main_rels, T(kind));
    Value root = f_vdi_related_xml(im.parts, main_rels, T(kind));
    if (!is_element(root)) continue;
    // A note's links and pictures are related through its own part.
    im.note_relationships.push_back(
        relationships_of(f_vdi_relationships(im.parts, f_vdi_folder(target), target)));
    const std::vector<Relationship>* rels = &im.note_relationships.back();
    std::string_view element = std::string_view(kind) == "footnotes" ? "w:footnote" : "w:endnote";
    for (const Value& n : children(root)) {
      im.work.spend();
      if (!is_element(n) || name_of(n) != element) continue;
      std::string_view type = attr(n, "w:type");
      // Word also stores separator lines as notes, marked by a w:type of their own; they are not
      // content and are passed over here.
      if (type.empty() || type == "normal")
        im.note_elements.push_back(Import::NoteElement{kind, std::string(attr(n, "w:id")), n, rels});
    }
  }
}

// Gathers the anchors that links in the body point to. It runs before the body is converted, so
// the targets are already known when the blocks are built.
void collect_targets(Import& im, const Value& body) {
  each_element(im, body, [&](const Value& at) {
    if (name_of(at) == "w:hyperlink" && !attr(at, "w:anchor").empty()) im.link_targets.emplace_back(attr(at, "w:anchor"));
    return Visit::Below;
  });
}

// Converts the notes whose keys stand in im.note_keys, in that order, so it has to follow the
// conversion of the body. A stored note that has no key there does not reach the result.
Value notes(Import& im) {
  rt::ValueList entries;
  // Counting by index and copying the key keep the loop valid should converting a note add further
  // keys.
  for (size_t k = 0; k < im.note_keys.size(); ++k) {
    im.work.spend();
    std::string key = im.note_keys[k];
    // A key is split at its first dash: "footnote-3" gives the kind "footnote" and the id "3".
    // Footnotes and endnotes are numbered separately in Word, so both halves are needed to find
    // the element.
    size_t dash = key.find('-');
    std::string first = key.substr(0, dash);
    std::string id = dash == std::string::npos ? "" : key.substr(dash + 1);
    bool endnote = first == "endnote";
    const Import::NoteElement* found = nullptr;
    for (const Import::NoteElement& e : im.note_elements)
      if (e.kind == (endnote ? "endnotes" : "footnotes") && e.id == id) found = &e;
    rt::ValueList blocks;
    if (found) {
      const std::vector<Relationship>* saved = im.relationships;
      // Relationship ids inside a note refer to the note's own part. The previous table is put
      // back afterwards so that later content resolves against the right one.
      im.relationships = found->relationships;
      Items items = body(im, found->element, true);
      // Word normally puts a space between the note mark and the text. Trimming the first inline
      // removes it, provided that the inline is plain text.
      if (!items.empty() && items[0].kind == Item::Para && !items[0].inlines.empty() &&
          node::is(items[0].inlines[0], node::NodeKind::Text))
        items[0].inlines[0] = text_node(trim(node::payload(items[0].inlines[0]).text_view()));
      for (Item& e : group(im, items)) blocks.push_back(e.node);
      im.relationships = saved;
    }
    // A note that was not found, or that has no blocks, gets an empty paragraph, so its key still
    // leads to an entry with content.
    if (blocks.empty()) blocks.push_back(f_vdi_block_node(T("paragraph"), Value::list(), Value::list()));
    entries.push_back(node::pair(
        node::text(key),
        map_of({{"doc", text_node(endnote ? "an endnote imported from Word" : "a footnote imported from Word")},
                {"children", seq_of(std::move(blocks))}})));
  }
  return node::map(std::move(entries));
}

// True just for a link whose tagged text target is not among the placed identifiers. A link whose
// "to" is not tagged is left alone.
bool dangling(const std::set<std::string>& placed, const Value& n) {
  if (!node::is(n, node::NodeKind::Map) || word_of(get(n, "kind")) != "link") return false;
  Value to = get(n, "to");
  if (!node::is(to, node::NodeKind::Tagged)) return false;
  Value target = node::tag_content(to);
  if (!node::is(target, node::NodeKind::Text)) return false;
  return !placed.contains(std::string(node::payload(target).text_view()));
}

// Rebuilds the tree without dangling links. The replacement happens in sequences, because one link
// may turn into several inlines there: a, link(b, c), d becomes a, b, c, d. Map keys and tags are
// kept, and other nodes are returned as they are.
Value unlink(Import& im, const std::set<std::string>& placed, const Value& n, int depth) {
  if (depth > kRepairDepth) rt::fail("This Word file nests its content too deeply to import");
  im.work.spend();
  switch (node::kind_of(n)) {
    case node::NodeKind::Seq: {
      rt::ValueList out;
      for (const Value& item : node::seq_items(n)) {
        if (dangling(placed, item)) {
          notice(im, "Links to places Word marked inside tables or notes are kept as text");
          Value content = get(item, "content");
          if (node::is(content, node::NodeKind::Seq))
            for (const Value& c : node::seq_items(content)) out.push_back(unlink(im, placed, c, depth + 1));
          continue;
        }
        out.push_back(unlink(im, placed, item, depth + 1));
      }
      return node::seq(std::move(out));
    }
    case node::NodeKind::Map: {
      rt::ValueList out;
      for (const Value& pair : node::map_pairs(n))
        out.push_back(node::pair(node::pair_key(pair), unlink(im, placed, node::pair_value(pair), depth + 1)));
      return node::map(std::move(out));
    }
    case node::NodeKind::Tagged:
      return node::tagged(node::tag_text(n), unlink(im, placed, node::tag_content(n), depth + 1));
    default:
      return n;
  }
}

std::string first_title(const Items& items) {
  for (const Item& it : items)
    if (it.kind == Item::Para && it.role == "title") return std::string(f_vdi_clean(T(it.plain)).text_view());
  return "";
}

}  // namespace
}  // namespace word_import

// Converts the package step by step, with all working state in one Import. Most steps read what
// earlier ones left there, so their order is part of the logic.
Value f_vdi_import(const Value& parts, const Value& date, const Value& file_name) {
  using namespace word_import;
  Import im;
  im.parts = rt::r_list(parts);
  im.context = f_vdi_context(parts);
  Value main = f_vdi_main_part(parts, "This is not a Word document: the package has no relationships",
                               "This is not a Word document: it names no main document");
  XmlReport report;
  Value root = f_vxp_parse(f_vdi_part(parts, main), &report);
  Value body_element = child(root, "w:body");
  if (!is_element(body_element)) rt::fail("This Word file has no document body");
  for (int64_t i = 0; i < report.surrogates; ++i) notice(im, kSurrogateNotice);

  Value main_rels = f_vdi_relationships(parts, f_vdi_folder(main), main);
  ctx::set(im.context, ctx::kRelationships, main_rels);
  im.main_relationships = relationships_of(main_rels);
  // This points into im itself and is swapped for a while by notes, so im must stay in place and
  // not be copied or moved during the import.
  im.relationships = &im.main_relationships;
  for (const Relationship& r : im.main_relationships)
    if (r.type == "vbaProject") notice(im, "Macros are not imported");

  read_styles(im, main_rels);
  read_numbering(im, main_rels);
  // The defaults combine the document-wide run properties with the default style's chain, so the
  // styles must have been read. An empty family or a zero size means that neither set one, and the
  // fallbacks below apply.
  im.defaults = effective(im, defaults_rpr(im), chain(im, default_style(im)));
  if (im.defaults.family.empty()) im.defaults.family = "sans";
  if (im.defaults.size == 0) im.defaults.size = 20;

  note_elements(im, main_rels);
  collect_targets(im, body_element);
  Items items = body(im, body_element, false);
  // Works on the flat list, before nest turns the items into the final content, so headings found
  // here can still shape the result.
  inferred_headings(im, items);
  // Headers and footers whose section names no page settings are lost too.
  if (!im.page_reported)
    for (const Relationship& r : im.main_relationships)
      if (r.type == "header" || r.type == "footer") {
        notice(im, kPageNotice);
        break;
      }

  Value core = f_vdi_core_properties(parts);
  std::string title(records::core_properties::title(core).text_view());
  if (title.empty()) title = first_title(items);
  if (!title.empty()) {
    // The title becomes a field of the subject, so the paragraph that shows it is removed to avoid
    // a repetition. With the title "Report", the first title paragraph reading "Report" goes,
    // while one reading "Draft" stays. Stopping after one erase also keeps the index valid.
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].kind != Item::Para || items[i].role != "title") continue;
      if (f_vdi_clean(T(items[i].plain)).text_view() != title) continue;
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  rt::ValueList content = nest(im, items);
  // The fallbacks are, in order, the core properties, the first title paragraph, the file name and
  // a fixed text, so the subject does not end up without a title.
  if (title.empty()) title = f_vdi_stem(file_name).text_view();
  if (title.empty()) title = "Imported document";
  std::string at(records::core_properties::modified(core).text_view());
  if (at.empty()) at = rt::r_text(date).text_view();

  std::vector<std::pair<std::string, Value>> subject{
      {"conforms", reference("vocab/rich-document/v0")},
      {"title", text_node(title)},
      {"status", sym("draft")},
      {"at", node::tagged(node::kTagTemporal, node::text(at))},
      {"flow", sym("reflowable")},
      {"locale", map_of({{"direction", sym(right_to_left(body_element) ? "rtl" : "ltr")},
                         {"language", text_node(language(im))}})}};
  std::vector<std::pair<std::string, Value>> metadata;
  if (!records::core_properties::subject(core).text_view().empty())
    metadata.emplace_back("subject", node::text(records::core_properties::subject(core)));
  rt::ValueList keywords;
  const Value listed = records::core_properties::keywords(core);
  for (const Value& k : listed.items()) keywords.push_back(node::text(k));
  if (!keywords.empty()) metadata.emplace_back("keywords", seq_of(std::move(keywords)));
  if (!records::core_properties::creator(core).text_view().empty())
    metadata.emplace_back("author", node::text(records::core_properties::creator(core)));
  if (!metadata.empty()) subject.emplace_back("metadata", map_of(metadata));
  subject.emplace_back("defaults", document_defaults(im));

  // Notes go through the same body conversion as the main text and may add numbering and
  // resources, so they are converted before those two collections are written out.
  Value notes_map = notes(im);
  if (!im.numbering_definitions.empty()) subject.emplace_back("numbering", map_of(im.numbering_definitions));
  if (!im.resources.empty()) {
    std::vector<std::pair<std::string, Value>> resources;
    for (const Resource& r : im.resources) resources.emplace_back(r.key, r.map);
    subject.emplace_back("resources", map_of(resources));
  }
  if (content.empty()) content.push_back(f_vdi_block_node(T("paragraph"), Value::list(), Value::list()));
  std::set<std::string> placed;
  // Read after both the body and the notes are converted, when the set of placed identifiers is
  // complete. Taken earlier, it would make links to blocks placed later look dangling.
  const Value placed_identifiers = ctx::get(im.context, ctx::kPlacedIdentifiers);
  for (const Value& p : placed_identifiers.items()) placed.emplace(p.text_view());
  if (!node::map_pairs(notes_map).empty()) subject.emplace_back("notes", unlink(im, placed, notes_map, 0));
  subject.emplace_back("content", unlink(im, placed, seq_of(std::move(content)), 0));

  Value document = map_of({{"report", map_of(subject)}});
  // The check runs on the finished document, after the link repair. The notices are collected last
  // so that those raised by unlink are included.
  f_vdi_require_vocabulary(document, "The converted document does not satisfy the rich-document vocabulary");
  return records::import_result::make(document, f_vdi_notice_texts(im.context));
}

}  // namespace velmar
