// Map entries are built in the order the image format lists them; the
// binary form then orders them canonically, the text form keeps this
// order. Lists of records are filtered by visibility through the system
// context, whose session owns no xids: a version is written exactly when a
// committed transaction the snapshot sees created it and none deleted it.
#include "sql/storage/image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "notation/text.h"
#include "sql/base/generated/catalogue.h"
#include "sql/storage/database.h"
#include "sql/storage/image_nodes.h"
#include "sql/storage/lookups.h"
#include "sql/base/base.h"
#include "sql/storage/snapshot.h"
#include "sql/storage/xid.h"
#include "value/budget.h"
#include "value/cbor.h"
#include "value/node.h"

namespace pg_library {
namespace {

// The first of a list (the server's first database names the image's context).
constexpr size_t kFirst = 0;

namespace node = rt::node;

rt::Budget walk_budget() { return rt::Budget(limits::kCatalogueSteps, "database image too large"); }

using Field = std::pair<const char*, rt::Value>;

template <class Fields>
rt::Value map_from(const Fields& fields) {
  rt::ValueList pairs;
  for (const Field& f : fields) pairs.push_back(node::pair(node::text(f.first), f.second));
  return node::map(std::move(pairs));
}

rt::Value map_of(std::initializer_list<Field> fields) { return map_from(fields); }

rt::Value n(const rt::Value& v) { return f_im_node(v); }

// The first `count` slots of a record, as a plain list, skipping `skip`.
rt::Value tuple(const rt::Value& record, size_t count, size_t skip = SIZE_MAX) {
  rt::Value out = rt::Value::list();
  for (size_t i = 0; i < count; ++i) {
    if (i != skip) out.items().push_back(get(record, i));
  }
  return out;
}

// Nodes of the visible records of a database list.
template <typename Make>
rt::Value visible_nodes(const rt::Value& ctx, const rt::Value& list, const StampSlots& at, Make make) {
  rt::ValueList out;
  rt::Budget budget = walk_budget();
  for (const rt::Value& record : rt::r_list(list).items()) {
    budget.spend();
    if (stamped_visible(ctx, record, at)) out.push_back(make(record));
  }
  return node::seq(std::move(out));
}

// Where a catalogue record nests a table's entry: inside the record's map,
// the databases, a database's map and its tables.
constexpr size_t kEntryDepth = 4;
constexpr size_t kNonce = 12;
// Room left past a catalogue for the end of its record.
constexpr size_t kRoomAfter = 256;
// Where a checkpoint nests one: one map deeper, inside its root's "image".
constexpr size_t kImageEntryDepth = kEntryDepth + 1;

// Bytes written into a block of std::malloc that grows by std::realloc:
// nothing is filled before it is written, and a large block grows by
// remapping its pages rather than copying them. The bytes run from `begin`
// to `end` of the block; a span made from a string holds that string
// instead.
struct Span {
  char* block = nullptr;
  size_t begin = 0, end = 0, room = 0;
  std::string held;

  Span() = default;
  explicit Span(size_t bytes) {
    if (bytes) resize_to(bytes);
  }
  // A string's bytes from `from` on.
  explicit Span(std::string&& bytes, size_t from = 0) : begin(from), held(std::move(bytes)) {}
  Span(Span&& other) noexcept
      : block(std::exchange(other.block, nullptr)),
        begin(other.begin),
        end(other.end),
        room(other.room),
        held(std::move(other.held)) {}
  Span& operator=(Span&& other) noexcept {
    std::swap(block, other.block);
    std::swap(begin, other.begin);
    std::swap(end, other.end);
    std::swap(room, other.room);
    std::swap(held, other.held);
    return *this;
  }
  ~Span() { std::free(block); }

  size_t size() const noexcept { return block ? end - begin : held.size() - begin; }
  std::string_view view() const noexcept {
    return block ? std::string_view(block + begin, size()) : std::string_view(held).substr(begin);
  }
  // Grows or cuts the block to `bytes`.
  void resize_to(size_t bytes) {
    void* grown = std::realloc(block, bytes);
    if (!grown) throw std::bad_alloc();
    block = static_cast<char*>(grown);
    room = bytes;
  }
  // Gives the block over; the span is left empty.
  char* release() noexcept {
    room = begin = end = 0;
    return std::exchange(block, nullptr);
  }
};

// Spans of an encoding written apart from their node: each stands in the
// node as a byte string of a nonce no data holds and its number, and `fill`
// puts the span's bytes in its place once the node is encoded.
struct Placeholders {
  std::string nonce;
  std::vector<Span> spans;

  rt::Value placeholder(Span encoded) {
    std::string mark = nonce;
    const auto number = static_cast<uint32_t>(spans.size());
    for (int shift = 24; shift >= 0; shift -= 8) mark.push_back(static_cast<char>((number >> shift) & 0xFF));
    spans.push_back(std::move(encoded));
    return node::bytes(mark);
  }

  // The encoded node with each placeholder replaced; false when the
  // placeholders are not found exactly in their order.
  bool fill(const std::string& encoded, std::string& out) const {
    std::vector<size_t> at;
    if (!locate(encoded, at)) return false;
    size_t room = encoded.size();
    for (const Span& span : spans) room += span.size();
    out.reserve(out.size() + room + kRoomAfter);
    size_t from = 0;
    rt::Budget probes = rt::Budget::unbounded();
    for (size_t i = 0; i < spans.size(); ++i) {
      out.append(encoded, from, at[i] - from);
      rt::append_probing(out, spans[i].view(), probes);
      from = at[i] + mark_size();
    }
    out.append(encoded, from, std::string::npos);
    return true;
  }

  // The same as a byte string written once into the block it keeps, each
  // span let go once it is copied; null when fill would answer false. The
  // largest span's block becomes the byte string's: its bytes move to
  // their place within it, and the rest is written around them.
  rt::Value filled(const std::string& encoded) {
    std::vector<size_t> at;
    if (!locate(encoded, at)) return rt::Value();
    size_t length = encoded.size() - spans.size() * mark_size();
    for (const Span& span : spans) length += span.size();
    // The block: the largest span's, grown to the whole, with that span's
    // bytes moved to where they go; or a new one.
    size_t largest = 0;
    for (size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].size() > spans[largest].size()) largest = i;
    }
    const bool in_place = !spans.empty() && spans[largest].block;
    Span whole(in_place ? 0 : rt::kBytesHeader + length);
    if (in_place) {
      size_t place = rt::kBytesHeader + at[largest] - largest * mark_size();
      for (size_t i = 0; i < largest; ++i) place += spans[i].size();
      whole = std::move(spans[largest]);
      if (whole.room < rt::kBytesHeader + length) whole.resize_to(rt::kBytesHeader + length);
      std::memmove(whole.block + place, whole.block + whole.begin, whole.size());
    }
    size_t from = 0, to = rt::kBytesHeader;
    auto write = [&](std::string_view bytes) {
      std::copy(bytes.begin(), bytes.end(), whole.block + to);
      to += bytes.size();
    };
    for (size_t i = 0; i < spans.size(); ++i) {
      write(std::string_view(encoded).substr(from, at[i] - from));
      if (in_place && i == largest) {
        to += whole.size();
      } else {
        write(spans[i].view());
        spans[i] = Span();
      }
      from = at[i] + mark_size();
    }
    write(std::string_view(encoded).substr(from));
    // The room a span grew into and did not fill is handed back.
    if (whole.room > rt::kBytesHeader + length) whole.resize_to(rt::kBytesHeader + length);
    return rt::bytes_adopt(whole.release(), length);
  }

 private:
  // A placeholder's encoding: a byte string head, the nonce and the number.
  size_t mark_size() const noexcept { return 1 + nonce.size() + 4; }

  // Where each placeholder's encoding starts; false unless each is found
  // once, in its order.
  bool locate(const std::string& encoded, std::vector<size_t>& at) const {
    const std::string head = "\x50" + nonce;
    size_t from = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
      const size_t found = encoded.find(head, from);
      if (found == std::string::npos || encoded.size() - found < mark_size()) return false;
      uint32_t number = 0;
      for (size_t k = 0; k < 4; ++k) number = (number << 8) | static_cast<unsigned char>(encoded[found + head.size() + k]);
      if (number != i) return false;
      at.push_back(found);
      from = found + mark_size();
    }
    return encoded.find(head, from) == std::string::npos;
  }
};

// A table's visible rows, the seq of [ctid, values] its entry holds, encoded
// at `depth` (the seq's own) straight from the versions: the bytes that
// encoding their nodes gives, without the nodes. Each row is written in one
// pass into the room left, which doubles when a row does not fit.
Span encoded_rows(const rt::Value& ctx, const rt::Value& relation, size_t depth, rt::Budget& budget) {
  constexpr size_t kHeadRoom = 9;
  const size_t width = list_items(relation, rel::kColumns).size();
  const rt::ValueList& versions = list_items(relation, rel::kRows);
  Span out(kHeadRoom + 64 + 16 * versions.size());
  size_t used = kHeadRoom, count = 0;
  auto put = [&](auto&& write) {
    for (;;) {
      if (char* end = write(out.block + used, out.block + out.room)) {
        used = static_cast<size_t>(end - out.block);
        return;
      }
      out.resize_to(out.room * 2);
    }
  };
  for (const rt::Value& v : versions) {
    budget.spend();
    if (!f_mv_version_visible(ctx, v)) continue;
    const std::span<const rt::Value> values = f_mv_values(v);
    if (values.size() != width) {
      // A row older than the table's last columns is widened first.
      const rt::Value row = rt::Value::list({get(v, row::kCtid), f_mv_row_values(relation, v)});
      put([&](char* p, char* end) { return rt::encode_plain_within(p, end, row, depth + 1); });
    } else {
      put([&](char* p, char* end) -> char* {
        if (end - p < 1) return nullptr;
        *p++ = static_cast<char>(0x82);  // [ctid, values]
        p = rt::encode_plain_within(p, end, get(v, row::kCtid), depth + 2);
        if (!p || end - p < 9) return nullptr;
        p = rt::put_plain_list_head(p, values.size());
        for (const rt::Value& value : values) {
          p = rt::encode_plain_within(p, end, value, depth + 3);
          if (!p) return nullptr;
        }
        return p;
      });
    }
    ++count;
  }
  // The seq's head goes right before its rows.
  char head[kHeadRoom];
  const size_t head_size = static_cast<size_t>(rt::put_plain_list_head(head, count) - head);
  out.begin = kHeadRoom - head_size;
  std::copy(head, head + head_size, out.block + out.begin);
  out.end = used;
  return out;
}

rt::Value type_entry(const rt::Value& t) {
  return map_of({{"oid", n(get(t, type::kOid))},
                 {"name", n(get(t, type::kName))},
                 {"kind", n(get(t, type::kKind))},
                 {"relid", n(get(t, type::kRelid))},
                 {"fields", n(get(t, type::kFields))}});
}

// A range slot of a sequence; records made before ranges existed have none.
rt::Value range_slot(const rt::Value& s, size_t slot) {
  return record_items(s).size() > slot ? get(s, slot) : rt::Value();
}

rt::Value sequence_entry(const rt::Value& s) {
  return map_of({{"oid", n(get(s, seq::kOid))},
                 {"name", n(get(s, seq::kName))},
                 {"last", n(get(s, seq::kLast))},
                 {"called", n(get(s, seq::kCalled))},
                 {"increment", n(get(s, seq::kIncrement))},
                 {"min", n(range_slot(s, seq::kMin))},
                 {"max", n(range_slot(s, seq::kMax))},
                 {"cycle", n(range_slot(s, seq::kCycle))},
                 {"start", n(range_slot(s, seq::kStart))}});
}

// A column's missing value is written only for a table written without its
// rows (a journal's catalogue record keeps them, narrower than the table),
// and only where it has one: written rows are as wide as their table.
rt::Value column_entry(const rt::Value& c, bool with_rows) {
  std::vector<Field> fields = {
      {"name", n(get(c, column::kName))},
      {"type", n(get(c, column::kType))},
      {"typmod", n(get(c, column::kTypmod))},
      {"not-null", n(get(c, column::kNotNull))},
      {"default", n(get(c, column::kDefault))},
      {"dropped", n(get(c, column::kDropped))},
      {"domain", n(get(c, column::kDomain))},
      {"identity", n(record_items(c).size() > column::kIdentity ? get(c, column::kIdentity) : rt::Value())},
      {"default-text", n(late_slot(c, column::kDefaultText))}};
  const rt::Value& missing = late_slot(c, column::kMissing);
  if (!with_rows && !missing.is_null()) fields.emplace_back("missing", n(missing));
  return map_from(fields);
}

rt::Value constraint_entry(const rt::Value& c) {
  std::vector<Field> fields({{"kind", n(get(c, cons::kKind))},
                 {"name", n(get(c, cons::kName))},
                 {"columns", n(get(c, cons::kColumns))},
                 {"check", n(get(c, cons::kCheck))},
                 {"references", n(get(c, cons::kReferences))},
                 {"oid", n(get(c, cons::kOid))},
                 {"index", n(get(c, cons::kIndexOid))},
                 {"unique", n(get(c, cons::kUnique))},
                 {"descending", n(get(c, cons::kDescending))},
                 {"method", n(get(c, cons::kMethod))},
                 {"check-text", n(late_slot(c, cons::kCheckText))}});
  // Written only when set, so that the images of other indexes stay as they were.
  if (const rt::Value& options = late_slot(c, cons::kOptions); options.is_list()) {
    fields.push_back({"options", n(options)});
  }
  return map_from(fields);
}

rt::Value proc_entry(const rt::Value& p) {
  return map_of({{"oid", n(get(p, proc::kOid))},
                 {"name", n(get(p, proc::kName))},
                 {"kind", n(get(p, proc::kKind))},
                 {"args", n(f_im_proc_args(p))},
                 {"returns", n(get(p, proc::kReturns))},
                 {"set", n(get(p, proc::kSet))},
                 {"columns", n(get(p, proc::kColumns))},
                 {"body", n(get(p, proc::kBody))},
                 {"volatility", n(get(p, proc::kVolatility))},
                 {"strict", n(get(p, proc::kStrict))},
                 {"language", n(get(p, proc::kLanguage))},
                 {"parallel", n(f_mv_proc_option(p, proc::kParallel))},
                 {"cost", n(f_mv_proc_option(p, proc::kCost))},
                 {"rows", n(f_mv_proc_option(p, proc::kRows))},
                 {"leakproof", n(f_mv_proc_option(p, proc::kLeakproof))},
                 {"secdef", n(f_mv_proc_option(p, proc::kSecdef))}});
}

rt::Value extension_entry(const rt::Value& e) {
  return map_of({{"oid", n(get(e, ext::kOid))}, {"name", n(get(e, ext::kName))}, {"version", n(get(e, ext::kVersion))}});
}

bool is_temp(const rt::Value& record, size_t temp_slot) { return !late_slot(record, temp_slot).is_null(); }

bool table_exists(const rt::Value& ctx, const rt::Value& oid) {
  rt::Budget budget = walk_budget();
  for (const rt::Value& r : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    budget.spend();
    if (rt::eq(get(r, rel::kOid), oid) && stamped_visible(ctx, r, rel::kStamps)) return !is_temp(r, rel::kTempNamespace);
  }
  return false;
}

// The OIDs of the temporary relations and sequences, sorted: an image keeps
// none of them, nor a trigger or privilege entry of theirs.
std::vector<int64_t> temp_oids(const rt::Value& database) {
  std::vector<int64_t> out;
  rt::Budget budget = walk_budget();
  for (const rt::Value& r : list_items(database, db::kRelations)) {
    budget.spend();
    if (is_temp(r, rel::kTempNamespace)) out.push_back(int_of(get(r, rel::kOid)));
  }
  for (const rt::Value& q : list_items(database, db::kSequences)) {
    budget.spend();
    if (is_temp(q, seq::kTempNamespace)) out.push_back(int_of(get(q, seq::kOid)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool among(const std::vector<int64_t>& oids, const rt::Value& oid) {
  return !oids.empty() && oid.is_int() && std::binary_search(oids.begin(), oids.end(), int_of(oid));
}

// The records of a list that `kept` admits.
template <class Keep>
rt::Value kept_records(const rt::Value& list, Keep kept) {
  rt::Value out = rt::Value::list();
  rt::Budget budget = walk_budget();
  for (const rt::Value& record : rt::r_list(list).items()) {
    budget.spend();
    if (kept(record)) out.items().push_back(record);
  }
  return out;
}

bool live(const rt::Value& ctx, const rt::Value& record, size_t stamping, const StampSlots& at) {
  return f_ro_live(ctx, get(record, stamping), get(record, at.xmin), get(record, at.cmin), get(record, at.xmax),
                   get(record, at.cmax));
}

rt::Value live_tuples(const rt::Value& ctx, const rt::Value& list, size_t fields, size_t stamping,
                      const StampSlots& at) {
  rt::ValueList out;
  rt::Budget budget = walk_budget();
  for (const rt::Value& record : rt::r_list(list).items()) {
    budget.spend();
    if (live(ctx, record, stamping, at)) out.push_back(n(tuple(record, fields)));
  }
  return node::seq(std::move(out));
}

}  // namespace

rt::Value f_im_system_ctx(const rt::Value& server, const rt::Value& database) {
  rt::Value s = rt::Value::list();
  rt::ValueList& items = s.items();
  items.resize(sess::kSize);
  auto empty = [] { return rt::Value::list(); };
  items[0] = num(0);
  items[1] = num(0);
  items[2] = num(0);
  items[3] = rt::Value::text("ready");
  items[4] = rt::Value::bytes("");
  items[5] = rt::Value::text("");
  items[sess::kDatabase] = get(database, db::kName);
  items[sess::kSettings] = empty();
  items[sess::kBlock] = rt::Value::boolean(false);
  items[sess::kImplicit] = rt::Value::boolean(false);
  items[sess::kFailed] = rt::Value::boolean(false);
  items[sess::kLevels] = empty();
  items[sess::kOwnXids] = empty();
  items[sess::kCommand] = num(0);
  items[sess::kIsolation] = rt::Value::text("read committed");
  for (size_t i : {16, 17, 19, 20, 21, 22, 33, 34, 35, 37, 40}) items[i] = empty();
  items[18] = rt::Value::boolean(false);
  items[sess::kWriteLog] = empty();
  items[sess::kCatalogueChanged] = rt::Value::boolean(false);
  items[38] = num(0);
  items[39] = rt::Value::text("");
  items[sess::kLastSequence] = num(0);
  rt::Value c = rt::Value::list();
  rt::ValueList& slots = c.items();
  slots.resize(ctx::kSize);
  slots[ctx::kServer] = server;
  slots[ctx::kDatabase] = database;
  slots[ctx::kSession] = s;
  slots[4] = empty();
  slots[5] = empty();
  slots[6] = empty();
  slots[ctx::kSnapshot] = f_mv_snapshot(database);
  slots[8] = empty();
  slots[10] = empty();
  slots[ctx::kRoleOverride] = num(-1);
  return c;
}

bool f_ro_live(const rt::Value& ctx, const rt::Value& stamping_db, const rt::Value& xmin, const rt::Value& cmin,
               const rt::Value& xmax, const rt::Value& cmax) {
  std::string_view name = rt::r_text(stamping_db).text_view();
  if (name.empty()) return int_of(xmax) == 0;
  const rt::Value& own = get(ctx, ctx::kDatabase);
  if (own.is_list() && rt::r_text(get(own, db::kName)).text_view() == name && get(ctx, ctx::kSession).is_list() &&
      get(ctx, ctx::kSnapshot).is_list()) {
    return f_mv_visible(ctx, xmin, cmin, xmax, cmax);
  }
  rt::Budget budget = walk_budget();
  for (const rt::Value& database : list_items(get(ctx, ctx::kServer), server::kDatabases)) {
    budget.spend();
    if (rt::r_text(get(database, db::kName)).text_view() != name) continue;
    if (xid_status(database, int_of(xmin)) != xact::kCommitted) return false;
    int64_t x = int_of(xmax);
    return x == 0 || xid_status(database, x) != xact::kCommitted;
  }
  return false;
}

rt::Value f_im_proc_args(const rt::Value& proc_record) {
  rt::Value out = rt::Value::list();
  rt::Budget budget = walk_budget();
  for (const rt::Value& a : list_items(proc_record, proc::kArgs)) {
    budget.spend();
    out.items().push_back(rt::Value::list(
        {get(a, arg::kMode), get(a, arg::kName), get(a, arg::kType), get(a, arg::kTypmod), get(a, arg::kDefaultText)}));
  }
  return out;
}

namespace {

// A table's entry; with `rows_apart` given, its rows are encoded apart at the
// depth of an entry at `entry_depth` and the entry holds their placeholder.
rt::Value table_entry(const rt::Value& ctx, const rt::Value& relation, bool with_rows, Placeholders* rows_apart,
                      size_t entry_depth) {
  rt::ValueList columns;
  rt::Budget budget = walk_budget();
  for (const rt::Value& c : list_items(relation, rel::kColumns)) {
    budget.spend();
    columns.push_back(column_entry(c, with_rows));
  }
  rt::Value constraints = visible_nodes(ctx, get(relation, rel::kConstraints), cons::kStamps, constraint_entry);
  rt::Value rows = node::null();
  if (with_rows && rows_apart) {
    rows = rows_apart->placeholder(encoded_rows(ctx, relation, entry_depth + 1, budget));
  } else if (with_rows) {
    // An image's rows are as wide as their table.
    rt::ValueList kept;
    for (const rt::Value& v : list_items(relation, rel::kRows)) {
      budget.spend();
      if (f_mv_version_visible(ctx, v)) kept.push_back(n(rt::Value::list({get(v, row::kCtid), f_mv_row_values(relation, v)})));
    }
    rows = node::seq(std::move(kept));
  }
  const rt::Value& definition = get(relation, rel::kView);
  rt::Value view_node = node::null();
  if (definition.is_list()) {
    view_node = n(rt::Value::list({get(definition, view::kKind), get(definition, view::kQuery),
                                   get(definition, view::kPopulated), get(definition, view::kCheckOption),
                                   get(definition, view::kDepends)}));
  }
  std::vector<Field> fields = {{"oid", n(get(relation, rel::kOid))},
                                {"name", n(get(relation, rel::kName))},
                                {"types", n(get(relation, rel::kRowTypes))},
                                {"next-ctid", n(get(relation, rel::kNextCtid))},
                                {"columns", node::seq(std::move(columns))},
                                {"constraints", constraints},
                                {"rows", rows},
                                {"view", view_node},
                                {"partition", n(get(relation, rel::kPartition))},
                                {"row-security", n(get(relation, rel::kRowSecurity))}};
  // Written only while off, so that the images of other tables stay as they were.
  const rt::ValueList& slots = record_items(relation);
  if (slots.size() > rel::kKeyTriggers && slots[rel::kKeyTriggers].is_text()) {
    fields.push_back({"key-triggers", n(slots[rel::kKeyTriggers])});
  }
  if (const rt::Value& options = late_slot(relation, rel::kOptions); options.is_list()) {
    fields.push_back({"options", n(options)});
  }
  return map_from(fields);
}

}  // namespace

rt::Value f_im_table(const rt::Value& ctx, const rt::Value& relation) { return f_im_table(ctx, relation, true); }

rt::Value f_im_table(const rt::Value& ctx, const rt::Value& relation, bool with_rows) {
  return table_entry(ctx, relation, with_rows, nullptr, 0);
}

namespace {

// Whether two slots read for an entry are the same: lists and other heap
// values by identity, integers, booleans and nulls by value.
bool same_slot(const rt::Value& a, const rt::Value& b) {
  if (a.same(b)) return true;  // the same object, or the same native integer
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case rt::Kind::Null: return true;
    case rt::Kind::Bool:
    case rt::Kind::Int: return rt::eq(a, b);
    default: return a.same(b);
  }
}

// The slots a table's entry is made from, and those of each visible constraint.
template <size_t... Slots>
struct SlotSet {
  static constexpr size_t kCount = sizeof...(Slots);
  static constexpr size_t kLast = std::max({Slots...});
};
using RelationSlots = SlotSet<rel::kOid, rel::kName, rel::kRowTypes, rel::kNextCtid, rel::kColumns, rel::kView,
                              rel::kPartition, rel::kRowSecurity, rel::kKeyTriggers, rel::kOptions>;
using ConstraintSlots = SlotSet<cons::kKind, cons::kName, cons::kColumns, cons::kCheck, cons::kReferences, cons::kOid,
                                cons::kIndexOid, cons::kUnique, cons::kDescending, cons::kMethod, cons::kCheckText,
                                cons::kOptions>;

// Slot i of a record's items, null past their end.
const rt::Value& slot_of(const rt::ValueList& items, size_t i) {
  static const rt::Value kAbsent;
  return i < items.size() ? items[i] : kAbsent;
}

template <size_t... Slots>
void push_slots(const rt::ValueList& items, std::vector<rt::Value>& key, SlotSet<Slots...>) {
  (key.push_back(slot_of(items, Slots)), ...);
}

// Whether the record's slots are the key's from `at` on, which moves past them.
template <size_t... Slots>
bool same_slots(const rt::ValueList& items, const std::vector<rt::Value>& key, size_t& at, SlotSet<Slots...>) {
  using Set = SlotSet<Slots...>;
  if (key.size() - at < Set::kCount) return false;
  const rt::Value* kept = key.data() + at;
  at += Set::kCount;
  size_t k = 0;
  if (items.size() > Set::kLast) {
    const rt::Value* v = items.data();
    // The identity test inline first: same_slot is a call (0.4M instructions beside 2,000 tables).
    return (((v[Slots].same(kept[k]) || same_slot(v[Slots], kept[k])) && (++k, true)) && ...);
  }
  return ((same_slot(slot_of(items, Slots), kept[k]) && (++k, true)) && ...);
}

// A record's visibility to the system context as a key keeps it: whether
// it is visible, then its xmin and xmax. A record that was visible with no
// xmax is visible while its stamps stay those (its xmin committed before).
void push_visibility(std::vector<rt::Value>& key, bool visible, const rt::Value& record, const StampSlots& at) {
  key.push_back(rt::Value::boolean(visible));
  key.push_back(get(record, at.xmin));
  key.push_back(get(record, at.xmax));
}

// Whether the record's visibility is the one the key holds from `at` on,
// asking the snapshot only when its stamps moved or it was not settled.
bool same_visibility(const rt::Value& ctx, const rt::Value& record, const StampSlots& at,
                     const std::vector<rt::Value>& key, size_t& at_key, bool& visible) {
  if (key.size() - at_key < 3 || !key[at_key].is_bool()) return false;
  const bool was = key[at_key].as_bool();
  const rt::Value& xmin = get(record, at.xmin);
  const rt::Value& xmax = get(record, at.xmax);
  const bool settled = was && xmax.is_int() && int_of(xmax) == 0 && same_slot(xmin, key[at_key + 1]) &&
                       same_slot(xmax, key[at_key + 2]);
  at_key += 3;
  visible = settled || stamped_visible(ctx, record, at);
  return visible == was;
}

// The slots a table's entry without rows is made from: the relation's, and
// for each constraint its visibility, then the slots of a visible one.
void entry_key(const rt::Value& ctx, const rt::Value& relation, std::vector<rt::Value>& key) {
  key.clear();
  push_slots(record_items(relation), key, RelationSlots());
  rt::Budget budget = walk_budget();
  for (const rt::Value& c : rt::r_list(get(relation, rel::kConstraints)).items()) {
    budget.spend();
    bool visible = stamped_visible(ctx, c, cons::kStamps);
    push_visibility(key, visible, c, cons::kStamps);
    if (!visible) continue;
    push_slots(record_items(c), key, ConstraintSlots());
  }
}

// Whether entry_key would make `key` again, read in place.
bool same_entry(const rt::Value& ctx, const rt::Value& relation, const std::vector<rt::Value>& key) {
  size_t at = 0;
  if (!same_slots(record_items(relation), key, at, RelationSlots())) return false;
  rt::Budget budget = walk_budget();
  for (const rt::Value& c : rt::r_list(get(relation, rel::kConstraints)).items()) {
    budget.spend();
    bool visible = false;
    if (!same_visibility(ctx, c, cons::kStamps, key, at, visible)) return false;
    if (visible && !same_slots(record_items(c), key, at, ConstraintSlots())) return false;
  }
  return at == key.size();
}


// A table's entry as it is encoded where a record nests it.
void append_entry(std::string& out, const rt::Value& entry) {
  rt::Value nested = entry;
  for (size_t i = 0; i < kEntryDepth; ++i) nested = node::seq({nested});
  const std::string bytes = rt::encode(nested);
  if (bytes.compare(0, kEntryDepth, std::string(kEntryDepth, '\x81')) != 0) rt::fail("unexpected entry encoding");
  out.append(bytes, kEntryDepth, std::string::npos);
}

// Each database's tables written as a placeholder, a byte string of a nonce
// no data holds and its number, replaced by the encoded tables once the
// record is encoded. A table without rows whose entry is the same as in the
// record before is written as its OID; its entry is kept by identity of
// the relation version and the slots it was made from, so that the walk
// over an unchanged catalogue asks no snapshot and builds no node.
struct Splice : Placeholders {
  TableEntries* kept = nullptr;
  uint64_t record = 0;
  size_t met = 0;  // the entries this record wrote or named
  std::vector<rt::Value> key;

  // The entry of a table without rows, appended to `out`; false when the
  // relation is not visible.
  bool table(const rt::Value& ctx, std::unordered_map<int64_t, TableEntries::Entry>* entries,
             const rt::Value& relation, std::string& out) {
    const rt::Value& oid = get(relation, rel::kOid);
    if (!entries || !oid.is_native()) {
      if (!stamped_visible(ctx, relation, rel::kStamps)) return false;
      append_entry(out, f_im_table(ctx, relation, false));
      return true;
    }
    auto found = entries->find(oid.as_native());
    TableEntries::Entry* entry = found == entries->end() ? nullptr : &found->second;
    const bool known = entry && entry->relation.same(relation);
    // The version the record before wrote, with its stamps as they were: still visible.
    const bool settled = known && same_slot(get(relation, rel::kStamps.xmin), entry->xmin) &&
                         int_at(relation, rel::kStamps.xmax) == 0;
    if (!settled && !stamped_visible(ctx, relation, rel::kStamps)) return false;
    if (!entry) entry = &(*entries)[oid.as_native()];
    if (entry->record == record) {  // met twice in one record
      append_entry(out, f_im_table(ctx, relation, false));
      return true;
    }
    entry->record = record;
    ++met;
    if (known && same_entry(ctx, relation, entry->key)) {
      if (entry->named.empty()) append_entry(entry->named, node::integer(oid));
      out += entry->named;
      return true;
    }
    entry_key(ctx, relation, key);
    append_entry(out, f_im_table(ctx, relation, false));
    entry->key.swap(key);
    entry->relation = relation;
    entry->xmin = get(relation, rel::kStamps.xmin);
    return true;
  }
};

const std::string& process_nonce() {
  static const std::string nonce = [] {
    std::random_device device;
    std::string made;
    while (made.size() < kNonce) {
      const unsigned word = device();
      for (int k = 0; k < 4 && made.size() < kNonce; ++k) made.push_back(static_cast<char>((word >> (8 * k)) & 0xFF));
    }
    return made;
  }();
  return nonce;
}

rt::Value database_entry(const rt::Value& ctx, const CarriedTables* carried, Splice* splice,
                         Placeholders* rows_apart = nullptr);

}  // namespace

rt::Value f_im_database(const rt::Value& ctx) { return f_im_database(ctx, nullptr); }

rt::Value f_im_database(const rt::Value& ctx, const CarriedTables* carried) { return database_entry(ctx, carried, nullptr); }

namespace {

// The placeholder of a database's tables as a record writes them, each
// one without rows that `carried` does not hold kept in `splice`.
rt::Value spliced_tables(const rt::Value& ctx, const std::vector<int64_t>& temp, const CarriedTables& carried,
                         Splice& splice) {
  const rt::Value& database = get(ctx, ctx::kDatabase);
  const rt::Value& name = get(database, db::kName);
  std::vector<int64_t> with_rows;
  for (const auto& [database_name, oid] : carried.tables) {
    if (name.is_text() && database_name == name.text_view()) with_rows.push_back(oid);
  }
  std::unordered_map<int64_t, TableEntries::Entry>* entries =
      name.is_text() ? &splice.kept->by_table[std::string(name.text_view())] : nullptr;
  // Room for the longest head of the tables' list, which goes before them
  // once they are counted.
  constexpr size_t kHeadRoom = 9;
  std::string encoded(kHeadRoom, '\0');
  size_t count = 0;
  rt::Budget budget = walk_budget();
  for (const rt::Value& r : list_items(database, db::kRelations)) {
    budget.spend();
    const rt::Value& oid = get(r, rel::kOid);
    if (among(temp, oid)) continue;
    if (among(with_rows, oid)) {
      if (!stamped_visible(ctx, r, rel::kStamps)) continue;
      // Its rows go straight into the entry's bytes.
      Placeholders rows;
      rows.nonce = splice.nonce;
      std::string entry;
      append_entry(entry, table_entry(ctx, r, true, &rows, kEntryDepth));
      if (!rows.fill(entry, encoded)) rt::fail("unexpected entry encoding");
    } else if (!splice.table(ctx, entries, r, encoded)) {
      continue;
    }
    ++count;
  }
  char head[kHeadRoom];
  const size_t head_size = static_cast<size_t>(rt::put_plain_list_head(head, count) - head);
  // Written just before the tables, as encoded_rows writes its head: the
  // tables of a database that holds millions of rows stay where they are.
  std::copy(head, head + head_size, encoded.data() + kHeadRoom - head_size);
  return splice.placeholder(Span(std::move(encoded), kHeadRoom - head_size));
}

rt::Value database_entry(const rt::Value& ctx, const CarriedTables* carried, Splice* splice, Placeholders* rows_apart) {
  const rt::Value& database = get(ctx, ctx::kDatabase);
  std::vector<int64_t> temp = temp_oids(database);
  auto permanent = [&](size_t oid_slot) {
    return [&temp, oid_slot](const rt::Value& r) { return !among(temp, get(r, oid_slot)); };
  };
  rt::Value tables = splice && carried ? spliced_tables(ctx, temp, *carried, *splice)
                                       : visible_nodes(ctx, kept_records(get(database, db::kRelations),
                                                                         permanent(rel::kOid)),
                                                       rel::kStamps, [&](const rt::Value& r) {
    if (!carried) return table_entry(ctx, r, true, rows_apart, kImageEntryDepth);
    return f_im_table(ctx, r, carried->holds(get(database, db::kName), get(r, rel::kOid)));
  });
  rt::Value triggers = visible_nodes(ctx, kept_records(get(database, db::kTriggers), permanent(trigger::kTable)),
                                     trigger::kStamps, [](const rt::Value& t) {
    return n(tuple(t, trigger::kStamps.xmin, trigger::kWhenCache));
  });
  rt::ValueList policies;
  rt::Budget budget = walk_budget();
  for (const rt::Value& p : list_items(database, db::kPolicies)) {
    budget.spend();
    if (stamped_visible(ctx, p, policy::kStamps) && table_exists(ctx, get(p, policy::kTable))) {
      policies.push_back(n(tuple(p, policy::kFields)));
    }
  }
  return map_of(
      {{"name", n(get(database, db::kName))},
       {"oid", n(get(database, db::kOid))},
       {"next-oid", n(get(database, db::kNextOid))},
       {"types", visible_nodes(ctx, get(database, db::kTypes), type::kStamps, type_entry)},
       {"sequences", visible_nodes(ctx, kept_records(get(database, db::kSequences), permanent(seq::kOid)),
                                   seq::kStamps, sequence_entry)},
       {"tables", tables},
       {"procs", visible_nodes(ctx, get(database, db::kProcs), proc::kStamps, proc_entry)},
       {"extensions", visible_nodes(ctx, get(database, db::kExtensions), ext::kStamps, extension_entry)},
       {"privileges", visible_nodes(ctx, kept_records(get(database, db::kPrivileges), permanent(privilege::kObject)),
                                    privilege::kStamps,
                                    [](const rt::Value& p) { return n(tuple(p, privilege::kStamps.xmin)); })},
       {"triggers", triggers},
       {"policies", node::seq(std::move(policies))},
       {"event-triggers", visible_nodes(ctx, get(database, db::kEventTriggers), event_trigger::kStamps,
                                        [](const rt::Value& e) { return n(tuple(e, event_trigger::kFields)); })}});
}

}  // namespace

bool CarriedTables::holds(const rt::Value& database_name, const rt::Value& oid) const {
  if (!oid.is_int()) return false;
  const std::pair<std::string_view, int64_t> key(database_name.text_view(), int_of(oid));
  return std::binary_search(tables.begin(), tables.end(), key);
}

namespace {

rt::Value server_databases(const rt::Value& server, const CarriedTables* carried, Splice* splice = nullptr,
                           Placeholders* rows_apart = nullptr) {
  rt::ValueList databases;
  rt::Budget budget = walk_budget();
  for (const rt::Value& database : list_items(server, server::kDatabases)) {
    budget.spend();
    databases.push_back(database_entry(f_im_system_ctx(server, database), carried, splice, rows_apart));
  }
  return node::seq(std::move(databases));
}

// The cluster's roles, memberships and role settings, as the image keeps them.
std::vector<Field> role_fields(const rt::Value& server) {
  rt::Value first = rt::item_at(get(server, server::kDatabases), kFirst);
  rt::Value ctx = f_im_system_ctx(server, first);
  return {{"roles", live_tuples(ctx, get(server, server::kRoles), role::kFields, role::kStampingDb, role::kStamps)},
          {"role-members", live_tuples(ctx, get(server, server::kRoleMembers), membership::kFields,
                                       membership::kStampingDb, membership::kStamps)},
          {"role-settings", live_tuples(ctx, get(server, server::kRoleSettings), role_setting::kFields,
                                        role_setting::kStampingDb, role_setting::kStamps)}};
}

}  // namespace

rt::Value f_im_catalogue(const rt::Value& server, const CarriedTables& carried) {
  std::vector<Field> fields = {{"databases", server_databases(server, &carried)}};
  for (Field& f : role_fields(server)) fields.push_back(std::move(f));
  return map_from(fields);
}

void f_im_catalogue_to(std::string& out, const rt::Value& server, const CarriedTables& carried, TableEntries& kept) {
  Splice splice;
  splice.kept = &kept;
  splice.record = ++kept.records;
  splice.nonce = process_nonce();
  const size_t start = out.size();
  try {
    std::vector<Field> fields = {{"databases", server_databases(server, &carried, &splice)}};
    for (Field& f : role_fields(server)) fields.push_back(std::move(f));
    std::string encoded = rt::encode(map_from(fields));
    if (splice.fill(encoded, out)) {
      // The entries of tables this record did not write go.
      size_t held = 0;
      for (const auto& [name, entries] : kept.by_table) held += entries.size();
      if (held == splice.met) return;
      for (auto& [name, entries] : kept.by_table) {
        std::erase_if(entries, [&](const auto& entry) { return entry.second.record != splice.record; });
      }
      std::erase_if(kept.by_table, [](const auto& database) { return database.second.empty(); });
      return;
    }
  } catch (const rt::ArgumentError&) {
    // The whole record is made again below, to fail as it does.
  }
  out.resize(start);
  kept.by_table.clear();
  out += rt::encode(f_im_catalogue(server, carried));
}

namespace {

[[noreturn]] void malformed(const char* what) { rt::fail(std::string("malformed journal record: ") + what); }

// An entry a later record may name by OID: one without its rows.
bool without_rows(const rt::Value& table) {
  const rt::Value* rows = node::map_find(table, "rows");
  return rows && node::is(*rows, node::NodeKind::Null);
}

// "database name\0OID" as a record's entries are known by.
std::string entry_name(std::string_view database_name, std::string_view oid_decimal) {
  std::string name(database_name);
  name.push_back('\0');
  name += oid_decimal;
  return name;
}

// The live relations of the server by entry name, with their databases.
std::unordered_map<std::string, std::pair<rt::Value, rt::Value>> relations_by_name(const rt::Value& server) {
  std::unordered_map<std::string, std::pair<rt::Value, rt::Value>> found;
  rt::Budget budget = walk_budget();
  for (const rt::Value& database : list_items(server, server::kDatabases)) {
    budget.spend();
    if (!get(database, db::kName).is_text()) continue;
    for (const rt::Value& relation : list_items(database, db::kRelations)) {
      budget.spend();
      const rt::Value& oid = get(relation, rel::kOid);
      if (!oid.is_native() || int_at(relation, rel::kStamps.xmax) != 0) continue;
      found.emplace(entry_name(get(database, db::kName).text_view(), std::to_string(oid.as_native())),
                    std::pair(database, relation));
    }
  }
  return found;
}

}  // namespace

rt::Value f_im_expand_catalogue(const rt::Value& server, const rt::Value& catalogue, ReplayedEntries& entries) {
  if (!node::is(catalogue, node::NodeKind::Map)) malformed("catalogue");
  const rt::Value* databases = node::map_find(catalogue, "databases");
  if (!databases || !node::is(*databases, node::NodeKind::Seq)) malformed("catalogue databases");
  ReplayedEntries made;
  std::optional<std::unordered_map<std::string, std::pair<rt::Value, rt::Value>>> relations;
  rt::Budget budget = walk_budget();
  rt::ValueList expanded_databases;
  for (const rt::Value& database : node::seq_items(*databases)) {
    budget.spend();
    const rt::Value* name = node::is(database, node::NodeKind::Map) ? node::map_find(database, "name") : nullptr;
    const rt::Value* tables = name ? node::map_find(database, "tables") : nullptr;
    if (!tables || !node::is(*name, node::NodeKind::Text) || !node::is(*tables, node::NodeKind::Seq)) {
      expanded_databases.push_back(database);  // the restore tells what is wrong with it
      continue;
    }
    rt::ValueList expanded_tables;
    for (const rt::Value& table : node::seq_items(*tables)) {
      budget.spend();
      const bool named = node::is(table, node::NodeKind::Int);
      const rt::Value* oid = named ? &table
                                   : node::is(table, node::NodeKind::Map) ? node::map_find(table, "oid") : nullptr;
      if (!oid || !node::is(*oid, node::NodeKind::Int)) {
        expanded_tables.push_back(table);
        continue;
      }
      std::string key = entry_name(node::payload(*name).text_view(), node::payload(*oid).text_view());
      if (!named) {
        if (without_rows(table)) made.emplace(key, table);
        expanded_tables.push_back(table);
        continue;
      }
      // Not written since the image: the image made the relation as the
      // entry stood.
      auto found = entries.find(key);
      rt::Value entry;
      if (found != entries.end()) {
        entry = found->second;
      } else {
        if (!relations) relations.emplace(relations_by_name(server));
        auto relation = relations->find(key);
        if (relation == relations->end()) malformed("a table named that the database does not hold");
        entry = f_im_table(f_im_system_ctx(server, relation->second.first), relation->second.second, false);
      }
      made.emplace(key, entry);
      expanded_tables.push_back(std::move(entry));
    }
    rt::ValueList pairs;
    for (const rt::Value& pair : node::map_pairs(database)) {
      const bool is_tables = &node::pair_value(pair) == tables;
      pairs.push_back(is_tables ? node::pair(node::pair_key(pair), node::seq(std::move(expanded_tables))) : pair);
    }
    expanded_databases.push_back(node::map(std::move(pairs)));
  }
  rt::ValueList pairs;
  for (const rt::Value& pair : node::map_pairs(catalogue)) {
    const bool is_databases = &node::pair_value(pair) == databases;
    pairs.push_back(is_databases ? node::pair(node::pair_key(pair), node::seq(std::move(expanded_databases))) : pair);
  }
  entries.swap(made);
  return node::map(std::move(pairs));
}

namespace {

// The image's root node; with `rows_apart` given, its tables' rows are
// encoded apart and the root holds their placeholders.
rt::Value image_root(const rt::Value& server, Placeholders* rows_apart) {
  std::vector<Field> fields = {{"format", node::text(kImageFormat)},
                               {"journal-seq", n(get(server, server::kJournalSeq))},
                               {"databases", server_databases(server, nullptr, nullptr, rows_apart)}};
  for (Field& f : role_fields(server)) fields.push_back(std::move(f));
  rt::Value image = map_from(fields);
  return map_of({{"image", image}});
}

}  // namespace

rt::Value f_im_checkpoint(const rt::Value& server, const rt::Value& format) {
  const bool text_form = format.is_text() && format.text_view() == "text";
  if (!text_form) {
    // Rows are most of an image: encoded straight from their versions, they
    // make no node. A failure makes the image again from nodes, to fail as
    // that does.
    Placeholders rows;
    rows.nonce = process_nonce();
    try {
      rt::Value image = rows.filled(rt::encode(image_root(server, &rows)));
      if (image.is_bytes()) return image;
    } catch (const rt::ArgumentError&) {
    }
  }
  rt::Value root = image_root(server, nullptr);
  if (text_form) {
    rt::Value document = rt::Value::list(
        {rt::Value::text("0"), f_im_label(), rt::Value::list({root, rt::Value()}), rt::Value::list()});
    rt::Value text_form = text::format(document);
    return rt::Value::bytes(rt::r_text(text_form).text_view());
  }
  return rt::f_encode(root);
}

}  // namespace pg_library
