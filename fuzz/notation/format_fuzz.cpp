// Fuzzes the formatter over value nodes that no parser made: documents
// [version, schema, [root, layout], comments] built from the bytes, mostly
// real parse results changed along a path (nodes, layouts and comments
// alike), sometimes any value. The "format" entry and f_tx_format raise
// nothing but an argument error, a program error or the cancellation
// failure, and neither changes the document it is given.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/value_tree.h"
#include "notation/text.h"
#include "value/runtime.h"

namespace {

using fuzz_support::Bytes;
using fuzz_support::Chunks;
using fuzz_support::TreeBuilder;
using rt::Value;

const char* const kSeeds[] = {
    "%tavrel 0 velmar/workspace/v0\n\n-- lead\nitem {\n  title \"Report\" -- the title\n  size pt 12\n}\n",
    "k [\n  -- lead\n  1 -- trail\n  , 2\n  -- close\n]\nm { a 1, b [@x, \"y\"], c {} }\n",
    "rows [\n  {name \"a\", qty 1, price 1.5}\n  {name \"b\", qty 2, price 2e3f}\n]\n",
    "a ^f32:2x2[1.5, -0, nan, inf]\nb ^u8[null, 1, null]\nc ^i64[-9223372036854775808]\n",
    ("d 2024-05-06T12:30:00.5-05:00\nt 12:30\nh #sha256:00ff\nx ~b64:QUI=\ny ~hex:00FF\nr -> @id\n"
     "s :\"true\"\ne !ext { k @id 5 }\n"),
    ("n [-0.0, 007, 1e400f, -inf, nan, 0.1f, 12.50, 1e-7]\nt \"a\xF0\x9F\x98\x80" "b\"\n"),
    "s [1, [2, [3, {k 1}]], true, false, null]\n",
};

Chunks make_pieces() {
  Chunks chunks;
  for (const char* seed : kSeeds) chunks.add_seed(text::parse(seed));
  for (const char* word : {"", "%", "-- c", "\n", " ", "x y", "0", "1", "f32", "2x2", "u8", "sha256"}) {
    chunks.add_text(Value::text(word));
  }
  return chunks;
}

const Chunks& chunks() {
  static const Chunks p = make_pieces();
  return p;
}

Value document(Bytes& in, TreeBuilder& build) {
  const Chunks& p = chunks();
  switch (in.byte() % 6) {
    case 0: case 1: case 2: return build.mutate(p.roots[in.below(p.roots.size())].value);
    case 3: return Value::list({Value(), Value(), Value::list({build.node(0), Value()}), Value::list()});
    case 4: return Value::list({build.value(), build.value(), Value::list({build.node(0), build.value()}),
                                build.value()});
    default: return build.value();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  TreeBuilder build(in, chunks(), 20000);
  Value doc = document(in, build);
  Value before = fuzz_support::deep_copy(doc);
  try {
    text::format(doc);
  } catch (const rt::ArgumentError&) {
  } catch (const rt::ProgramError&) {
  } catch (const rt::Cancelled&) {
  }
  try {
    text::f_tx_format(doc);
  } catch (const rt::ArgumentError&) {
  } catch (const rt::ProgramError&) {
  } catch (const rt::Cancelled&) {
  }
  if (!fuzz_support::same_tree(doc, before)) std::abort();
  return 0;
}
