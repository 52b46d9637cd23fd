// The import context and its helpers. Identifiers in use are looked up by
// a linear scan: an import gives out one per bookmark, list and table, and
// every scan spends from the import's budget.
#include "document/exchange/word/context.h"

#include <string>
#include <string_view>

#include "document/exchange/package/package.h"
#include "document/kernel/kernel.h"
#include "document/records/word_import.h"
#include "document/records/xml.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;
namespace ctx = records::import_context;

namespace {

Value T(std::string_view s) { return Value::text(s); }

// Matches whole texts byte for byte. Entries that are not text are passed over, so they never
// block an identifier.
bool in_use(const Value& context, std::string_view identifier) {
  rt::Budget work = rt::Budget::unbounded();
  const Value identifiers = ctx::get(context, ctx::kIdentifiersInUse);
  for (const Value& used : identifiers.items()) {
    work.spend();
    if (used.is_text() && used.text_view() == identifier) return true;
  }
  return false;
}

// The lower-case letters and digits of a name, other runs between them as
// one "-".
std::string reduced(std::string_view name) {
  // Works byte by byte, so the bytes of a character outside ASCII count as separators. "_Toc
  // 12--Total" gives "toc-12-total", and a name without ASCII letters or digits gives an empty
  // string, which the caller has to handle.
  std::string out;
  bool gap = false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    // The dash is written only once another kept character follows, so separators at the end leave
    // none; the empty test drops those at the start.
    if (gap && !out.empty()) out += '-';
    gap = false;
    out += c;
  }
  return out;
}

}  // namespace

Value f_vdi_context(const Value& parts) {
  rt::ValueList slots;
  // Each slot gets a list of its own, since the helpers below append to slots in place. The
  // particular starting values come after this loop and replace its lists.
  for (size_t i = 0; i < ctx::kSize; ++i) slots.push_back(Value::list());
  Value context = Value::list(std::move(slots));
  ctx::set(context, ctx::kParts, parts);
  ctx::set(context, ctx::kDefaultRunFormat, Value());
  ctx::set(context, ctx::kThemeFonts, Value::list({T(""), T("")}));
  ctx::set(context, ctx::kCounters, Value::list({Value::native(0), Value::native(0)}));
  return context;
}

// A repeated sentence raises the count of its first entry instead of adding a second one.
// Reporting the same sentence three times leaves one entry, shown by f_vdi_notice_texts as the
// sentence followed by " (3)".
void f_vdi_notice(const Value& context, const Value& sentence) {
  Value notices = ctx::get(context, ctx::kNotices);
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& entry : notices.items()) {
    work.spend();
    if (rt::deep_equal(records::import_notice::sentence(entry), sentence)) {
      records::import_notice::set_count(entry, rt::r_add(records::import_notice::count(entry), Value::native(1)));
      return;
    }
  }
  // Nothing is set back into the context: the append counts on the fetched Value sharing its list
  // with the slot.
  notices.items().push_back(records::import_notice::make(rt::r_text(sentence), Value::native(1)));
}

// Texts come in the order the sentences were first reported, and a count of one is written too.
Value f_vdi_notice_texts(const Value& context) {
  rt::ValueList texts;
  const Value notices = ctx::get(context, ctx::kNotices);
  for (const Value& entry : notices.items()) {
    std::string text(records::import_notice::sentence(entry).text_view());
    text += " (";
    text += rt::r_integer_text(records::import_notice::count(entry)).text_view();
    text += ")";
    texts.push_back(T(text));
  }
  return Value::list(std::move(texts));
}

Value f_vdi_with_format(const Value& pairs, const Value& format_pairs) {
  rt::ValueList out = rt::r_list(pairs).items();
  // Without format pairs the key is left out altogether, so a plain block carries no empty format
  // map.
  if (!rt::r_list(format_pairs).items().empty()) out.push_back(Value::list({T("format"), f_vk_map(format_pairs)}));
  return Value::list(std::move(out));
}

Value f_vdi_block_node(const Value& kind, const Value& inlines, const Value& format_pairs) {
  rt::ValueList content = rt::r_list(inlines).items();
  // A block without inlines gets one empty text node, so its content sequence is never empty.
  if (content.empty()) content.push_back(node::text(""));
  Value pairs = Value::list({Value::list({T("block"), f_vk_sym(kind)}),
                             Value::list({T("content"), node::seq(std::move(content))})});
  return f_vk_map(f_vdi_with_format(pairs, format_pairs));
}

Value f_vdi_identify(const Value& block, const Value& identifier) {
  Value id = node::tagged(node::kTagIdentifier, node::text(rt::r_text(identifier)));
  // The annotations form a sequence of their own, here with the identifier alone, and the block
  // follows as the second item.
  return node::tagged(node::kTagAnnotated, node::seq({node::seq({id}), block}));
}

// Placed identifiers are kept apart from those in use: f_vdi_identifier hands one out without
// marking it as placed.
Value f_vdi_place(const Value& context, const Value& block, const Value& identifier) {
  Value placed = ctx::get(context, ctx::kPlacedIdentifiers);
  placed.items().push_back(identifier);
  return f_vdi_identify(block, identifier);
}

// Asking again with the same bookmark name returns the identifier given before. Names are compared
// before reduction, so "Table 1" and "TABLE 1" are two bookmarks: the first gets "table-1", the
// second "table-1-2".
Value f_vdi_identifier(const Value& context, const Value& bookmark_name) {
  Value known = ctx::get(context, ctx::kBookmarkIdentifiers);
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& pair : known.items()) {
    work.spend();
    if (rt::deep_equal(records::bookmark_identifier::name(pair), bookmark_name))
      return records::bookmark_identifier::identifier(pair);
  }
  std::string base = reduced(rt::r_text(bookmark_name).text_view());
  if (base.empty()) base = "bookmark";
  // An identifier has to begin with a letter. After reduction only a digit can stand here instead,
  // so "2024 plan" becomes "b-2024-plan".
  if (base[0] < 'a' || base[0] > 'z') base = "b-" + base;
  std::string identifier = base;
  for (int64_t n = 2; in_use(context, identifier); ++n) {
    work.spend();
    // The number is joined to the base, not to the last attempt, so the tries run "x-2", "x-3" and
    // not "x-2-3".
    identifier = base + "-" + std::to_string(n);
  }
  Value id = T(identifier);
  Value in_use_list = ctx::get(context, ctx::kIdentifiersInUse);
  // Both lists must grow together: this one keeps other names off the identifier, the next lets
  // the same name find it again.
  in_use_list.items().push_back(id);
  known.items().push_back(records::bookmark_identifier::make(bookmark_name, id));
  return id;
}

// Three answers: -1 when the element is absent, 0 when its value switches it off, 1 for any other
// value. Since -1 converts to true, compare the result with a number.
int f_vdi_flag(const Value& element) {
  if (!records::xml_element::is(element)) return -1;
  const Value attr = f_vxp_attr(element, T("w:val"));
  std::string_view v = attr.text_view();
  return v == "0" || v == "false" || v == "off" ? 0 : 1;
}

void f_vdi_lost_formatting(const Value& context, const Value& run_properties) {
  if (!records::xml_element::is(run_properties)) return;
  const Value align_attr = f_vxp_attr(f_vxp_child(run_properties, T("w:vertAlign")), T("w:val"));
  std::string_view align = align_attr.text_view();
  if (align == "superscript" || align == "subscript")
    f_vdi_notice(context, T(kRaisedTextNotice));
  // One test covers both elements, so a run with highlighting and shading adds one to the count,
  // not two.
  if (records::xml_element::is(f_vxp_child(run_properties, T("w:highlight"))) ||
      records::xml_element::is(f_vxp_child(run_properties, T("w:shd"))))
    f_vdi_notice(context, T("Highlighting and text shading are not kept"));
}

}  // namespace velmar
