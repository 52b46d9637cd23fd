// Generated documents: random value nodes (every scalar kind, annotations,
// extensions, typed arrays) written as random but valid notation text (both
// separators, comments in every place that keeps them, tables, base64,
// upper-case hex, leading zeros). Each text must read back to the node it
// was written from, and "roundtrip" must pass: the formatter is idempotent
// and the canonical bytes never change.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "helpers.h"
#include "notation/arrays.h"
#include "notation/format.h"
#include "notation/numbers.h"
#include "notation/text.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

using testing_notation::api;

namespace {

namespace node = rt::node;

// Order and length matter here: keys are picked by index modulo the size, and a table with
// repeated columns draws from the first four. Adding or moving an entry changes the generated
// documents and so the pinned digests in the last test.
const char* const kKeys[] = {"a", "b", "name", "qty", "x.y/z", "a-b", "-", "\xCE\xB1\xCE\xB2", "true", "",
                             "1a", "--x", "-1", "a b", "tab\there", "q\"uote", "line\nfeed", "nul", "k9", "z"};
// The first three entries double as extension names, which write() puts unquoted after "!". Keep
// plain letters in those places.
const char* const kWords[] = {"pt", "mm", "unit", "x", "\xC3\xA9t\xC3\xA9", "a.b", "kg/m"};
// The last entry mixes ASCII with Arabic-Indic digits, so the temporal text is not pure ASCII.
const char* const kTemporals[] = {"2024-05-06", "2024-05", "12:30", "12:30:45.125", "2024-05-06T12:30Z",
                                  "2024-05-06 12:30:00+01:00", "2\xD9\xA0\xD9\xA2\xD9\xA4-05-06"};

// One engine feeds every choice, for the values as well as for their spelling. Adding, removing or
// reordering a draw shifts whatever is generated after it, and the pinned digests with it.
struct Generator {
  std::mt19937_64 rng;
  explicit Generator(uint64_t seed) : rng(seed) {}

  // Gives 0 to n - 1; n must not be zero, since it is the divisor.
  size_t pick(size_t n) { return static_cast<size_t>(rng() % n); }
  bool chance(int percent) { return static_cast<int>(rng() % 100) < percent; }

  // Joins 0 to 5 chunks. A multi-byte character is one whole chunk, so the result is valid UTF-8
  // however the chunks fall.
  std::string random_text() {
    const char* const chunks[] = {"a", "Z", " ", "\n", "\t", "\r", "\"", "\\", "\xC3\xA9", "\xF0\x9F\x98\x80", "--", "|", "{"};
    std::string s;
    for (size_t n = pick(6); n > 0; --n) s += chunks[pick(std::size(chunks))];
    return s;
  }

  // Gives 1 to max digits, the first from 1 to 9, so there is no leading zero and the number is
  // never zero. For example digits(4) ranges from "1" to "9999".
  std::string digits(size_t max) {
    std::string s(1, static_cast<char>('1' + pick(9)));
    for (size_t n = pick(max); n > 0; --n) s.push_back(static_cast<char>('0' + pick(10)));
    return s;
  }

  // Besides true scalars this returns a typed array for the last of the 14 cases, so callers must
  // expect the Array form as well.
  rt::Value scalar() {
    switch (pick(14)) {
      case 0: return node::null();
      case 1: return node::boolean(chance(50));
      // One integer in five may run to 30 digits, far beyond 64 bits, so it is built as text. "-0"
      // cannot arise, because digits() starts with a nonzero digit; zero has its own case.
      case 2: return node::integer_text((chance(30) ? "-" : "") + digits(chance(20) ? 30 : 4));
      case 3: return node::integer_text("0");
      case 4: {
        uint64_t bits = rng();
        // Random 64-bit patterns have an all-ones exponent about once in 2048 draws. Widening a
        // random 16-bit pattern makes that about once in 32, so infinities and NaNs turn up often,
        // as do values with a short fraction.
        if (chance(40)) bits = text::widen_to_binary64(rng() & 0xFFFF, 2);
        return text::f_tx_float_node(bits);
      }
      case 5: return node::text(random_text());
      case 6: {
        std::string raw;
        // Lengths 0 to 4 cover the empty string and each remainder modulo 3, which is what decides
        // the base64 padding in write().
        for (size_t n = pick(5); n > 0; --n) raw.push_back(static_cast<char>(rng()));
        return node::bytes(raw);
      }
      case 7:
        // The exponent runs from -12 to 7 and the mantissa has up to six digits.
        return node::decimal(rt::Value::integer(static_cast<int64_t>(pick(20)) - 12),
                             rt::decimal_value((chance(30) ? "-" : "") + digits(6)));
      case 8: return node::tagged(node::kTagSymbol, node::text(chance(50) ? kWords[pick(std::size(kWords))] : random_text()));
      case 9: return node::tagged(node::kTagIdentifier, node::text(kWords[pick(std::size(kWords))]));
      case 10: return node::tagged(node::kTagReference, node::text("r:" + std::string(kWords[pick(std::size(kWords))])));
      case 11: return node::tagged(node::kTagHash, node::seq({node::text("sha256"), node::bytes("\x01\xAB")}));
      case 12: return node::tagged(node::kTagTemporal, node::text(kTemporals[pick(std::size(kTemporals))]));
      default: return array();
    }
  }

  // Builds a typed array from the inside out: big-endian element bytes under a typed-array tag,
  // then an optional shape of rows and columns, then an optional mask of present elements.
  rt::Value array() {
    // CBOR typed-array tags: 64 to 67 are unsigned, 72 to 75 signed and 80 to 82 floating point.
    // The widths below, in bytes, are matched to them by index, so both lists must change
    // together.
    static const int tags[] = {64, 65, 66, 67, 72, 73, 74, 75, 80, 81, 82};
    static const int widths[] = {1, 2, 4, 8, 1, 2, 4, 8, 2, 4, 8};
    size_t t = pick(std::size(tags));
    int w = widths[t];
    // Rows run from 1 to 3 but columns from 0 to 4, so a shaped array can be empty. An unshaped
    // one has 0 to 13 elements.
    size_t rows = 1 + pick(3), cols = pick(5);
    bool shaped = chance(40);
    size_t count = shaped ? rows * cols : pick(14);
    // The mask has one bit per element, rounded up to whole bytes: 9 elements take 2 bytes.
    std::string bytes, mask((count + 7) / 8, '\0');
    bool missing = false;
    for (size_t i = 0; i < count; ++i) {
      bool present = !chance(15);
      uint64_t v = rng();
      if (tags[t] >= 80) {
        // Valid float elements: any value, NaN only as the quiet NaN of the width.
        const text::FloatFormat& f = text::float_format(w);
        // Keeps the low 8 * w bits. Width 8 is handled apart, because shifting a 64-bit value by
        // 64 is undefined.
        v &= w == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * w)) - 1;
        // A non-finite value with a nonzero fraction is a NaN. It is replaced by the positive
        // pattern with just the top fraction bit set, 0x7E00 for width 2. Infinities have a zero
        // fraction and keep their sign.
        if (!text::float_is_finite(v, w) && (v & ((uint64_t{1} << f.fraction_bits) - 1))) {
          v = (static_cast<uint64_t>(f.all_ones) << f.fraction_bits) | (uint64_t{1} << (f.fraction_bits - 1));
        }
      }
      // An absent element is stored as zero bytes. The random value was already drawn, so presence
      // does not change how many draws an element takes.
      if (!present) v = 0;
      missing = missing || !present;
      // Bits count from the least significant end: element 9 sets bit 1 of byte 1, the value 0x02.
      if (present) mask[i / 8] = static_cast<char>(mask[i / 8] | (1 << (i % 8)));
      // The most significant byte goes first: with w = 2, 0x1234 becomes 0x12, 0x34.
      for (int b = w - 1; b >= 0; --b) bytes.push_back(static_cast<char>(v >> (8 * b)));
    }
    rt::Value n = node::tagged(static_cast<uint64_t>(tags[t]), node::bytes(bytes));
    if (shaped) {
      n = node::tagged(node::kTagShaped,
                       node::seq({node::seq({node::integer(static_cast<int64_t>(rows)), node::integer(static_cast<int64_t>(cols))}), n}));
    }
    // The mask wraps the shape, not the other way round, and is added when at least one element is
    // absent; a mask with every bit set is not generated.
    if (missing) n = node::tagged(node::kTagMasked, node::seq({node::bytes(mask), n}));
    return n;
  }

  // Makes 0 to max_entries - 1 pairs with distinct keys by walking a shuffled list of indexes. The
  // loop reads keys[n] for n down to 1, so max_entries must not exceed the number of entries in
  // kKeys.
  rt::Value map(int depth, size_t max_entries) {
    rt::ValueList pairs;
    std::vector<size_t> keys(std::size(kKeys));
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = i;
    std::shuffle(keys.begin(), keys.end(), rng);
    for (size_t n = pick(max_entries); n > 0; --n) pairs.push_back(node::pair(node::text(kKeys[keys[n]]), value(depth + 1)));
    return node::map(std::move(pairs));
  }

  // A value; annotated values never directly wrap annotated values, which
  // the notation writes as one list of annotations.
  rt::Value value(int depth, bool may_annotate = true) {
    // The depth limit ends the recursion: map(), lists, annotations and extensions each pass depth
    // + 1, and beyond 4 only scalar() is left.
    if (depth > 4 || chance(45)) return scalar();
    switch (pick(6)) {
      case 0: return map(depth, 6);
      case 1:
      case 2: {
        rt::ValueList items;
        bool records = chance(50);
        // The shape is drawn even when the items are not records, so moving it into the branch
        // would shift later values. Records take only its keys; their cells are new scalars. An
        // empty shape gives empty records.
        rt::Value shape = map(depth, 4);
        for (size_t n = pick(6); n > 0; --n) {
          if (records) {
            // Records with the same keys, as tables hold them.
            rt::ValueList pairs;
            for (const rt::Value& p : node::map_pairs(shape)) pairs.push_back(node::pair(node::pair_key(p), scalar()));
            items.push_back(node::map(std::move(pairs)));
          } else {
            items.push_back(value(depth + 1));
          }
        }
        return node::seq(std::move(items));
      }
      case 3:
        if (may_annotate) {
          rt::ValueList annotations;
          for (size_t n = 1 + pick(2); n > 0; --n) {
            annotations.push_back(chance(70) ? node::symbol(kWords[pick(std::size(kWords))])
                                             : node::tagged(node::kTagIdentifier, node::text(kWords[pick(std::size(kWords))])));
          }
          // Passing false keeps the content from being an annotated node itself. An extension or
          // list in between may hold annotated values again.
          return node::tagged(node::kTagAnnotated, node::seq({node::seq(std::move(annotations)), value(depth + 1, false)}));
        }
        return scalar();
      case 4: return node::tagged(node::kTagExtension, node::seq({node::text(kWords[pick(3)]), value(depth + 1)}));
      default: return array();
    }
  }

  // ---- Writing a node as random, valid text ------------------------------------------------

  void sep(std::string& out) { out += chance(50) ? ", " : "\n"; }

  // The comment takes the rest of its line, so the text ends it with a line feed; whatever is
  // written next starts on a fresh line.
  void comment_line(std::string& out) {
    if (chance(25)) out += "-- note " + std::to_string(pick(100)) + "\n";
  }

  // A comment may end the line of a value; a line end must follow it.
  void after_value(std::string& out) {
    if (chance(15)) {
      out += " -- trailing\n";
    } else {
      sep(out);
    }
  }

  void key(const rt::Value& k, std::string& out) { text::f_fx_key(node::payload(k), out); }

  // Tells whether write() may use the table form: the list is not empty, and its items are maps
  // with the same keys in the same order and with scalar or array cells. Rows {a, b} and {b, a} do
  // not match, and an annotated cell also rules the table out. Rows that are all empty maps pass.
  bool table_cells(const rt::Value& seq) {
    const rt::ValueList& items = node::seq_items(seq);
    if (items.empty() || !node::is(items[0], node::NodeKind::Map)) return false;
    for (const rt::Value& item : items) {
      // Comparing the sizes first keeps the index into the first row within range in the loop
      // below.
      if (!node::is(item, node::NodeKind::Map) || node::map_pairs(item).size() != node::map_pairs(items[0]).size()) {
        return false;
      }
      for (size_t i = 0; i < node::map_pairs(item).size(); ++i) {
        const rt::Value& p = node::map_pairs(item)[i];
        if (node::payload(node::pair_key(p)).text_view() != node::payload(node::pair_key(node::map_pairs(items[0])[i])).text_view()) {
          return false;
        }
        const rt::Value& v = node::pair_value(p);
        if (text::form_of(v) != text::Form::Scalar && text::form_of(v) != text::Form::Array) return false;
        if (text::scalar_has_line_feed(v)) return false;
      }
    }
    return true;
  }

  // Appends one spelling of the node, chosen at random, and recurses into its children. It adds no
  // separator after the node; that is the caller's part. Each branch may vary the spelling but not
  // the value, since the test compares the encoded bytes of what is read back.
  void write(const rt::Value& n, std::string& out) {
    switch (text::form_of(n)) {
      case text::Form::Map:
        out += "{";
        if (chance(30)) out += "\n";
        for (const rt::Value& p : node::map_pairs(n)) {
          comment_line(out);
          key(node::pair_key(p), out);
          out += " ";
          write(node::pair_value(p), out);
          after_value(out);
        }
        out += "}";
        return;
      case text::Form::Seq: {
        const rt::ValueList& items = node::seq_items(n);
        // The second draw happens only when the table form is possible, so a change to
        // table_cells() also changes the random sequence.
        if (table_cells(n) && chance(60)) {
          // Two columns and one row come out as "[", "| a b", "|  1  2" and "]" on four lines.
          // Keys stand once in the header, and cells follow by position, which is why the key
          // order must match in each row.
          out += "[\n|";
          for (const rt::Value& p : node::map_pairs(items[0])) {
            out += " ";
            key(node::pair_key(p), out);
          }
          out += "\n";
          for (const rt::Value& item : items) {
            comment_line(out);
            out += "|";
            for (const rt::Value& p : node::map_pairs(item)) {
              out += "  ";  // one space could join a date to a time in the next cell
              write(node::pair_value(p), out);
            }
            out += chance(20) ? " -- row\n" : "\n";
          }
          out += "]";
          return;
        }
        out += "[";
        for (const rt::Value& item : items) {
          comment_line(out);
          write(item, out);
          after_value(out);
        }
        out += "]";
        return;
      }
      case text::Form::Prefix: {
        const rt::ValueList& pair = text::prefix_pair(n);
        if (node::tag_is(n, node::kTagAnnotated)) {
          // The value is written straight after this call, with no space added here, unlike the
          // extension branch, which adds its own.
          text::f_fx_ann(node::payload(pair[0]), &out);
        } else {
          out += "!" + std::string(node::payload(pair[0]).text_view()) + " ";
        }
        write(pair[1], out);
        return;
      }
      case text::Form::Array: {
        // The head and the elements come ready as text from f_fx_array; just the space before the
        // bracket and the separators are varied.
        text::ArrayForm form = text::f_fx_array(n);
        out += form.head + (chance(50) ? "[" : " [");
        for (size_t i = 0; i < form.elements.size(); ++i) {
          if (i) out += chance(70) ? "," : "\n";
          out += form.elements[i];
        }
        out += "]";
        return;
      }
      case text::Form::Scalar: break;
    }
    if (node::is(n, node::NodeKind::Int) && chance(30)) {
      // Zeros go between the sign and the digits: "-12" becomes "-0012" and "0" becomes "000".
      std::string d(node::payload(n).text_view());
      out += d[0] == '-' ? "-00" + d.substr(1) : "00" + d;
    } else if (node::is(n, node::NodeKind::Bytes) && chance(50)) {
      static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      std::string raw;
      // The payload of a bytes node is hex text, so it is turned back into raw bytes before it is
      // encoded as base64.
      rt::unhex(node::payload(n).text_view(), raw);
      out += "~b64:";
      for (size_t i = 0; i < raw.size(); i += 3) {
        // Three bytes make one 24-bit group, read as four 6-bit indexes. Bytes past the end count
        // as zero and their characters become "=": the bytes 01 AB give the group 0x01AB00 and the
        // text "Aas=". Empty input leaves just the prefix.
        uint32_t group = static_cast<uint8_t>(raw[i]) << 16;
        if (i + 1 < raw.size()) group |= static_cast<uint8_t>(raw[i + 1]) << 8;
        if (i + 2 < raw.size()) group |= static_cast<uint8_t>(raw[i + 2]);
        out += alphabet[group >> 18];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < raw.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < raw.size() ? alphabet[group & 63] : '=';
      }
    } else if (node::tag_is(n, node::kTagDecimal) && chance(50)) {
      const rt::ValueList& pair = node::seq_items(node::tag_content(n));
      // The content pair holds the exponent first and the mantissa second, while the text has them
      // the other way round: exponent -3 with mantissa 125 gives "125e-3".
      out += std::string(node::payload(pair[1]).text_view()) + "e" + std::string(node::payload(pair[0]).text_view());
    } else {
      text::f_fx_scalar(n, &out);
    }
  }

  // A document text and its root node.
  std::pair<std::string, rt::Value> document() {
    std::string out;
    comment_line(out);
    if (chance(50)) out += "%tavrel " + std::to_string(pick(3)) + (chance(50) ? " velmar/workspace/v0" : "") + "\n";
    comment_line(out);
    rt::Value root = map(0, 8);
    // The entries of the root map are written without braces and end with a line feed, never with
    // a comma as inside a nested map.
    for (const rt::Value& p : node::map_pairs(root)) {
      comment_line(out);
      key(node::pair_key(p), out);
      out += " ";
      write(node::pair_value(p), out);
      out += chance(15) ? " -- trailing\n" : "\n";
    }
    comment_line(out);
    return {out, root};
  }
};

TEST(Property, GeneratedDocumentsReadBackAndRoundTrip) {
  // One generator runs through all the documents, so a document depends on those before it. To see
  // a failing one again, run the loop from the start or use the source text printed with the
  // failure.
  Generator gen(1234567);
  for (int i = 0; i < 4000; ++i) {
    const std::pair<std::string, rt::Value> generated = gen.document();
    const std::string& source = generated.first;
    const rt::Value& root = generated.second;
    rt::Value doc;
    // failure() gives an empty string when the call went through. The assertion stops the test
    // here because doc would hold nothing to compare.
    ASSERT_EQ(testing_notation::failure([&] { doc = text::parse(source); }), "") << source;
    const std::string bytes = rt::encode(root);
    // Comparing encoded bytes checks the whole tree at once, including the order of map entries
    // and the exact bits of floats.
    ASSERT_EQ(rt::encode(text::document_root(doc)), bytes) << source;

    rt::Value result;
    ASSERT_EQ(testing_notation::failure([&] { result = api("roundtrip", source); }), "") << source;
    rt::Value formatted = text::record_slot(result, text::roundtrip_slot::kFormatted);
    // Formatting the parsed result once more must give the same text. The next two checks make
    // sure that neither the formatted nor the plain text has changed the value.
    EXPECT_EQ(text::f_tx_format(text::f_tx_parse(formatted)).text_view(), formatted.text_view()) << source;
    EXPECT_EQ(rt::encode(text::document_root(text::f_tx_parse(formatted))), bytes) << source;
    EXPECT_EQ(rt::encode(text::document_root(text::f_tx_parse(text::record_slot(result, text::roundtrip_slot::kPlain)))), bytes) << source;
  }
}

// Nodes without layout, written by "decode_format", read back unchanged.
TEST(Property, GeneratedNodesSurviveTheBinaryRoad) {
  Generator gen(99);
  for (int i = 0; i < 4000; ++i) {
    rt::Value root = gen.map(0, 8);
    std::string bytes = rt::encode(root);
    // The tree goes in as the hex of its encoding rather than as notation, so the formatter has no
    // source layout to follow.
    rt::Value written = api("decode_format", rt::Value::text(rt::hex(bytes)));
    rt::Value doc;
    ASSERT_EQ(testing_notation::failure([&] { doc = text::f_tx_parse(written); }), "") << written.text_view();
    ASSERT_EQ(rt::encode(text::document_root(doc)), bytes) << written.text_view();
    // The text written without a layout must stay the same when it is parsed, which may record a
    // layout, and formatted again.
    EXPECT_EQ(text::f_tx_format(doc).text_view(), written.text_view());
  }
}

// ---- The canonical bytes of generated documents, pinned ------------------------------------

// Tables whose cells take every spelling the table form meets: texts long,
// empty, beyond ASCII or to be escaped, numbers at their edges, temporals
// before cells a date could join, identifiers and annotations, one-line maps
// and lists, and one value object shared by several rows.
struct TableGenerator {
  // A reference, so that tables and documents draw from the same engine in turn. The generator
  // must outlive this object.
  Generator& gen;

  // The kind selects a family of spellings; kinds above 9 fall through to any scalar. The
  // recursion is bounded: lists (9) hold kind 8 or kinds 0 to 3, and maps (8) hold kinds 0 to 4.
  rt::Value cell(size_t kind) {
    switch (kind) {
      case 0: {
        const char* const texts[] = {"", "a", "q\"u\\ote", "tab\there", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "-- not a comment",
                                     "| bar", "cr\rhere"};
        if (gen.chance(10)) return node::text(std::string(gen.chance(20) ? 60 : 10 + gen.pick(40), 'x'));
        return node::text(texts[gen.pick(std::size(texts))]);
      }
      case 1: {
        const char* const ints[] = {"0", "-1", "9007199254740991", "-9007199254740991", "9007199254740992",
                                    "-123456789012345678901234567890", "42"};
        return node::integer_text(ints[gen.pick(std::size(ints))]);
      }
      case 2: {
        // Raw binary64 patterns. The random last entry is drawn on each call, even when another
        // entry is then picked, so the array must be built before the pick.
        const uint64_t bits[] = {0, 0x8000000000000000ull, 1, 0x7FEFFFFFFFFFFFFFull, 0x7FF0000000000000ull,
                                 0xFFF0000000000000ull, 0x7FF8000000000000ull, 0x3FF0000000000000ull,
                                 0x4415AF1D78B58C40ull, 0x3EB0C6F7A0B5ED8Dull, gen.rng()};
        return text::f_tx_float_node(bits[gen.pick(std::size(bits))]);
      }
      case 3:
        return node::decimal(rt::Value::integer(static_cast<int64_t>(gen.pick(30)) - 20),
                             rt::decimal_value((gen.chance(30) ? "-" : "") + gen.digits(gen.chance(20) ? 25 : 5)));
      case 4: return node::tagged(node::kTagTemporal, node::text(kTemporals[gen.pick(std::size(kTemporals))]));
      case 5: {
        const char* const times[] = {"12:30", "12:30:45.125", "1", "x"};
        // Temporals take the first two entries only, as the others are not times. Texts may take
        // any of the four, so a column can hold "12:30" both as a time and as plain text.
        return gen.chance(50) ? node::tagged(node::kTagTemporal, node::text(times[gen.pick(2)]))
                              : node::text(times[gen.pick(std::size(times))]);
      }
      case 6: return node::tagged(node::kTagIdentifier, node::text(kWords[gen.pick(std::size(kWords))]));
      case 7:
        return node::tagged(node::kTagAnnotated,
                            node::seq({node::seq({gen.chance(80) ? node::symbol(kWords[gen.pick(std::size(kWords))])
                                                                 : node::tagged(node::kTagIdentifier, node::text("u"))}),
                                       gen.scalar()}));
      case 8: {
        rt::ValueList pairs;
        // Keys are picked independently here, so one may occur twice in the same map, unlike in
        // Generator::map().
        for (size_t n = gen.pick(4); n > 0; --n) pairs.push_back(node::pair(node::text(kKeys[gen.pick(std::size(kKeys))]), cell(gen.pick(5))));
        return node::map(std::move(pairs));
      }
      case 9: {
        rt::ValueList items;
        for (size_t n = gen.pick(5); n > 0; --n) items.push_back(gen.chance(20) ? cell(8) : cell(gen.pick(4)));
        return node::seq(std::move(items));
      }
      default: return gen.scalar();
    }
  }

  // A sequence of records: mostly a table, sometimes refused by one row
  // (a missing key, another order, a line feed, a block value).
  rt::Value table() {
    const size_t columns = 1 + gen.pick(6);
    const bool spoiled = gen.chance(30);
    std::vector<const char*> keys;
    std::vector<size_t> kinds;
    const bool repeats = gen.chance(20);  // two columns of one key
    for (size_t c = 0; c < columns; ++c) {
      // Without repeats, column 0 draws from indexes 0 to 6, column 1 from 7 to 13 and column 2
      // from 14 to 20, where 20 wraps round to 0. Neighbouring columns therefore differ, but
      // columns further apart can still share a key.
      keys.push_back(kKeys[repeats ? gen.pick(4) : (c * 7 + gen.pick(7)) % std::size(kKeys)]);
      // A temporal column before a column of times, now and then.
      kinds.push_back(c > 0 && kinds[c - 1] == 4 && gen.chance(50) ? 5 : gen.pick(spoiled ? 11 : 10));
    }
    // One value per column is made ahead of the rows; about three cells in ten reuse it instead of
    // getting a new one.
    std::vector<rt::Value> shared;
    for (size_t c = 0; c < columns; ++c) shared.push_back(cell(kinds[c]));
    rt::ValueList rows;
    // Gives 2 to 7 rows, or now and then up to 41. The count is drawn once, before the first row.
    for (size_t n = 2 + gen.pick(gen.chance(20) ? 40 : 6); n > 0; --n) {
      rt::ValueList pairs;
      for (size_t c = 0; c < columns; ++c) {
        if (spoiled && gen.chance(4)) continue;
        rt::Value v = gen.chance(30) ? shared[c] : cell(kinds[c]);
        // The replacement comes after the normal cell was drawn. Starting at depth 3 keeps it
        // shallow, yet it can still be a map or a list.
        if (spoiled && gen.chance(4)) v = gen.value(3);
        pairs.push_back(node::pair(node::text(keys[c]), v));
      }
      // This applies to tables that are not spoiled too, so a row in another order can turn up in
      // any table with two or more columns.
      if (gen.chance(3) && pairs.size() > 1) std::swap(pairs[0], pairs[1]);
      rows.push_back(node::map(std::move(pairs)));
    }
    return node::seq(std::move(rows));
  }

  rt::Value root() {
    rt::ValueList pairs;
    for (size_t n = 1 + gen.pick(3); n > 0; --n) {
      pairs.push_back(node::pair(node::text(kKeys[gen.pick(std::size(kKeys))]), gen.chance(80) ? table() : gen.value(1)));
    }
    return node::map(std::move(pairs));
  }
};

// FNV-1a over each formatted text (or failure message) and its length.
struct Fold {
  // The start value of a block's digest. Assigning a new Fold puts it back, so the digests of two
  // blocks do not depend on each other.
  uint64_t h = 0xcbf29ce484222325ull;
  void add(std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    // The length goes in as eight bytes, lowest first. It marks where a text ends, so "ab" then
    // "c" differs from "a" then "bc", and an empty text still changes the digest.
    for (size_t n = s.size(), i = 0; i < 8; ++i, n >>= 8) h = (h ^ (n & 0xFF)) * 0x100000001b3ull;
  }
};

// A refusal by the formatter becomes a text with the prefix "failed: ", so it is folded like any
// output, and a changed failure message changes the digest too.
std::string formatted_or_failure(const rt::Value& doc) {
  std::string text;
  std::string failed = testing_notation::failure([&] { text = std::string(text::f_tx_format(doc).text_view()); });
  return failed.empty() ? text : "failed: " + failed;
}

// The formatter's output over generated documents (parsed texts with their
// layouts, and bare trees of tables) equals, block by block, the digests of
// the output of the formatter that is known good; a change of the canonical
// bytes must change this table on purpose. Documents are folded in blocks of
// kBlock, so that a failure names the block to look into.
TEST(Property, GeneratedDocumentsKeepTheirCanonicalBytes) {
  constexpr int kBlock = 250;
  const std::vector<uint64_t> pinned = {
      0x16478652201e269aull, 0x2a5f128afb93785bull, 0x72285054e5050554ull, 0x1eaf2cb56d5227e0ull,
      0x5d77f4baebc12c97ull, 0x390d1e58897c0127ull, 0x7724bc82a548859aull, 0x0d70c92f0457e273ull,
      0x1b6d4c5a126cd7cfull, 0x85a4384ad983dce1ull, 0x5fb5f562f87214adull, 0xc7c51ca9c3fc17b8ull,
      0x4ce6910d5bb77c1full, 0x49077a3c05a57e5cull, 0xa60c37194c458ed6ull, 0xdc1572740a7cfc84ull,
  };
  Generator gen(20261229);
  TableGenerator tables{gen};
  std::vector<uint64_t> got;
  Fold fold;
  // Sixteen digests of 250 documents make 4000 rounds. With an empty table the loop still runs 16
  // blocks, and the size check at the end then fails and prints the digests ready to paste in.
  for (int i = 0; i < kBlock * static_cast<int>(pinned.empty() ? 16 : pinned.size()); ++i) {
    const std::string source = gen.document().first;
    rt::Value doc;
    // A text that does not parse adds nothing to the digest.
    if (testing_notation::failure([&] { doc = text::parse(source); }).empty()) fold.add(formatted_or_failure(doc));
    const rt::Value root = tables.root();
    // The tables go in as a bare tree with no layout, so the formatter decides by itself which
    // lists become tables.
    const std::string bare = formatted_or_failure(text::make_document(rt::Value(), rt::Value(), root, rt::Value(), rt::Value::list({})));
    fold.add(bare);
    rt::Value parsed;  // the layout the table text reads back with
    // The prefix test looks at position 0 only and keeps a failure message from being parsed as
    // notation. When the bare text parses, it is formatted again with the layout it was read with.
    if (bare.rfind("failed: ", 0) != 0 && testing_notation::failure([&] { parsed = text::parse(bare); }).empty()) {
      fold.add(formatted_or_failure(parsed));
    }
    // The digest starts afresh for the next block but the generator runs on. A formatter change
    // therefore shows only in the blocks whose output differs, while a change in the draws alters
    // every block from there on.
    if ((i + 1) % kBlock == 0) {
      got.push_back(fold.h);
      fold = Fold{};
    }
  }
  std::string listed;
  for (uint64_t h : got) {
    char buf[32];
    // Prints the digest as a source literal with all 16 hex digits; with the suffix, the line feed
    // and the end mark it takes 24 of the 32 bytes.
    std::snprintf(buf, sizeof buf, "0x%016llxull,\n", static_cast<unsigned long long>(h));
    listed += buf;
  }
  // The sizes must agree before the loop indexes pinned by block. The loop itself uses EXPECT, so
  // one run names every block that differs.
  ASSERT_EQ(got.size(), pinned.size()) << listed;
  for (size_t b = 0; b < got.size(); ++b) EXPECT_EQ(got[b], pinned[b]) << "documents of block " << b << "\n" << listed;
}

}  // namespace
