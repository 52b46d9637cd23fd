// Throughput of the canonical CBOR codec on a 10 MB document-like value
// (nested maps, texts, integers, floats, typed arrays), beside nlohmann::json's
// CBOR reader and writer on the equivalent data. Bytes per second count the
// CBOR bytes written or read.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "value/cbor.h"
#include "value/node.h"
#include "value/generated/records.h"
#include "value/runtime.h"

namespace {

namespace n = rt::node;
using nlohmann::json;
using rt::Value;
using rt::ValueList;

// The narrowest exact IEEE form of a finite double, as a float node.
Value float_node(double d) {
  // Widths are tried from the widest down: a width is left only when the check refuses it, so the
  // narrowing further down loses nothing. The caller must pass a finite value, as the half step
  // has no case for infinity or NaN.
  uint64_t b64;
  std::memcpy(&b64, &d, 8);
  std::string bits(8, '\0');
  // Shifting puts the most significant byte first whatever the host's byte order; 1.0 gives 3F F0
  // and six zero bytes.
  for (int i = 0; i < 8; ++i) bits[i] = static_cast<char>(b64 >> (56 - 8 * i));
  if (rt::f_float_valid(Value::bytes(bits), Value::boolean(true)).as_bool()) return n::float_bits("f64", rt::hex(bits));
  float f = static_cast<float>(d);
  uint32_t b32;
  std::memcpy(&b32, &f, 4);
  std::string bits32(4, '\0');
  for (int i = 0; i < 4; ++i) bits32[i] = static_cast<char>(b32 >> (24 - 8 * i));
  if (rt::f_float_valid(Value::bytes(bits32), Value::boolean(true)).as_bool()) {
    return n::float_bits("f32", rt::hex(bits32));
  }
  uint16_t half = std::signbit(d) ? 0x8000 : 0;
  double a = std::fabs(d);
  // Zero keeps just its sign bit. Without this test frexp would return exponent 0 for it and the
  // normal branch would compute a false fraction.
  if (a != 0) {
    int e;
    // frexp gives m in [0.5, 1), while a half stores 1.f with bias 15, hence e + 14 and m * 2 - 1.
    // For 1.5, m is 0.75 and e is 1, so biased is 15, the fraction is 512 and the result is
    // 0x3E00.
    double m = std::frexp(a, &e);
    int biased = e + 14;
    if (biased >= 1) {
      half |= static_cast<uint16_t>(biased << 10 | static_cast<int>((m * 2 - 1) * 1024));
    } else {
      // Below the normal range a half counts units of 2^-24, so multiplying by 2^24 gives the
      // stored integer directly.
      half |= static_cast<uint16_t>(a * 16777216.0);
    }
  }
  std::string bits16{static_cast<char>(half >> 8), static_cast<char>(half & 0xFF)};
  return n::float_bits("f16", rt::hex(bits16));
}

// Builds the random document through one generator, so the order and number of draws decide the
// content: an added or moved draw changes everything generated after it, and with it the byte
// counts being compared.
class Maker {
 public:
  // Adds blocks until their own running estimate reaches the target. The encoded size is not
  // measured here, so the result is only near the target; a target of 0 gives an empty list.
  Value document(size_t target) {
    ValueList blocks;
    size_t estimate = 0;
    while (estimate < target) blocks.push_back(block(estimate));
    return n::map({n::pair(n::text("format"), n::text("velmar/bench/v0")),
                   n::pair(n::text("blocks"), n::seq(std::move(blocks)))});
  }

 private:
  // Gives 0 to k - 1; k must be positive.
  int below(int k) { return static_cast<int>(rng_() % static_cast<uint64_t>(k)); }

  std::string words(int count) {
    static const char* const kWords[] = {"the", "quarterly", "revenue", "grew", "by", "twelve", "percent",
                                         "über", "Straße", "naïve", "café", "résumé", "日本", "and", "of"};
    std::string s;
    for (int i = 0; i < count; ++i) {
      if (i) s.push_back(' ');
      // The bound equals the length of kWords and must change with it.
      s += kWords[below(15)];
    }
    return s;
  }

  Value number() {
    if (below(2)) {
      // The random shift varies the magnitude: a shift of 60 leaves 0 to 15. One time in four 2^40
      // is taken away, which turns 5 into -1099511627771.
      int64_t v = static_cast<int64_t>(rng_() >> below(64)) - (below(4) == 0 ? (int64_t{1} << 40) : 0);
      return n::integer(v);
    }
    // Quarters up to 999.75 fit the short forms: 0.25 a half, 999.75 (3999 quarters, 12 bits) a
    // single. The other branch scales 53 random bits to below one million, which mostly needs a
    // full double.
    double d = below(2) ? below(4000) * 0.25 : static_cast<double>(rng_() >> 11) / 9007199254740992.0 * 1e6;
    return float_node(d);
  }

  Value samples() {
    static const uint64_t kTags[] = {64, 73, 74, 81};
    uint64_t tag = kTags[below(4)];
    size_t width = tag == 64 ? 1 : tag == 73 ? 2 : 4;
    std::string bytes(256 * width, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(rng_());
    if (tag == 81) {  // no NaN elements: clear the top exponent bit
      // Elements are stored most significant byte first, so this bit belongs to the exponent; once
      // it is 0 the exponent cannot be all ones, which rules out infinity too. 7F C0 00 00 becomes
      // 7F 40 00 00, a finite number.
      for (size_t i = 0; i < bytes.size(); i += 4) bytes[i + 1] = static_cast<char>(bytes[i + 1] & 0x7F);
    }
    return n::tagged(tag, n::bytes(bytes));
  }

  // A block lists its keys in written order, not in key order.
  Value block(size_t& estimate) {
    static const char* const kKinds[] = {"paragraph", "heading", "table", "figure", "list"};
    std::string text = words(4 + below(30));
    ValueList cells;
    for (int i = 0; i < 8; ++i) cells.push_back(number());
    // The braces evaluate the pairs from left to right, which fixes the order of the draws. The
    // shift by 24 leaves 40 bits, so the id is never negative.
    ValueList pairs{n::pair(n::text("id"), n::integer(static_cast<int64_t>(rng_() >> 24))),
                    n::pair(n::text("kind"), n::text(kKinds[below(5)])), n::pair(n::text("text"), n::text(text)),
                    n::pair(n::text("style"), n::map({n::pair(n::text("bold"), n::boolean(below(2) == 1)),
                                                      n::pair(n::text("size"), float_node(8 + below(40) * 0.5)),
                                                      n::pair(n::text("color"), n::integer(below(0x1000000)))})),
                    n::pair(n::text("cells"), n::seq(std::move(cells)))};
    // A flat 100 stands for everything but the text, whose UTF-8 bytes are counted.
    estimate += 100 + text.size();
    if (below(8) == 0) {
      pairs.push_back(n::pair(n::text("samples"), samples()));
      // Close to the mean of the four possible array sizes: 256, 512, 1024 and 1024 bytes average
      // 704.
      estimate += 700;
    }
    return n::map(std::move(pairs));
  }

  // The fixed seed gives the same document on every run, so results can be compared.
  std::mt19937_64 rng_{12345};
};

// The same data for nlohmann::json: maps as objects, typed arrays as binary
// values whose subtype is the tag.
json to_json(const Value& node) {
  switch (n::kind_of(node)) {
    case n::NodeKind::Map: {
      json j = json::object();
      // Keys must be text nodes. A repeated key would keep its last value; the maps built above
      // have distinct keys.
      for (const Value& p : n::map_pairs(node)) j[std::string(n::payload(n::pair_key(p)).text_view())] = to_json(n::pair_value(p));
      return j;
    }
    case n::NodeKind::Seq: {
      json j = json::array();
      for (const Value& item : n::seq_items(node)) j.push_back(to_json(item));
      return j;
    }
    // The payload is decimal text; stoll throws outside the int64 range, which the integers
    // generated here never leave.
    case n::NodeKind::Int: return json(std::stoll(std::string(n::payload(node).text_view())));
    case n::NodeKind::Text: return json(std::string(n::payload(node).text_view()));
    case n::NodeKind::Bool: return json(n::payload(node).as_bool());
    case n::NodeKind::Float: {
      std::string bits;
      rt::unhex(rt::rec::float_node::bits(node).text_view(), bits);
      uint64_t b = 0;
      // Without the unsigned cast a byte of 0x80 or more could sign-extend and overwrite the bits
      // already gathered.
      for (char c : bits) b = b << 8 | static_cast<unsigned char>(c);
      if (bits.size() == 8) {
        double d;
        std::memcpy(&d, &b, 8);
        return json(d);
      }
      if (bits.size() == 4) {
        uint32_t b32 = static_cast<uint32_t>(b);
        float f;
        std::memcpy(&f, &b32, 4);
        return json(static_cast<double>(f));
      }
      int e = static_cast<int>((b >> 10) & 31), m = static_cast<int>(b & 1023);
      // Undoes the half encoding: 0x3E00 has e = 15 and m = 512, so 1536 * 2^-10 = 1.5. Exponent 0
      // means units of 2^-24. Exponent 31 gets no case of its own because the generated floats are
      // finite.
      double v = e ? std::ldexp(1024 + m, e - 25) : std::ldexp(m, -24);
      return json((b & 0x8000) ? -v : v);
    }
    case n::NodeKind::Tagged: {
      std::string raw;
      rt::unhex(n::payload(n::tag_content(node)).text_view(), raw);
      return json::binary(std::vector<uint8_t>(raw.begin(), raw.end()), n::tag_number(node));
    }
    // Other kinds become null; the generated document reaches none of them, since byte strings
    // occur only inside tags.
    default: return json();
  }
}

struct Data {
  Value node;
  json j;
  std::string velmar;             // our canonical bytes
  std::vector<uint8_t> nlohmann;  // nlohmann's CBOR of the same data
};

const Data& data() {
  // Built once, on the first call, and shared read-only by the benchmarks. Each calls data()
  // before its timing loop, so the building is not timed.
  static const Data d = [] {
    Data out;
    out.node = Maker().document(10 * 1000 * 1000);
    out.j = to_json(out.node);
    out.velmar = rt::encode(out.node);
    out.nlohmann = json::to_cbor(out.j);
    return out;
  }();
  return d;
}

void BM_EncodeVelmar(benchmark::State& state) {
  const Data& d = data();
  // The result is a temporary, so freeing it is part of the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(rt::encode(d.node));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.velmar.size()));
  state.counters["MB"] = static_cast<double>(d.velmar.size()) / 1e6;
}

void BM_DecodeVelmar(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(rt::decode(d.velmar));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.velmar.size()));
}

void BM_EncodeNlohmann(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(json::to_cbor(d.j));
  // Each library is credited with its own byte count, as the two encodings need not have the same
  // length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.nlohmann.size()));
  state.counters["MB"] = static_cast<double>(d.nlohmann.size()) / 1e6;
}

void BM_DecodeNlohmann(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    // The flags demand that the whole input is consumed and let errors throw. The store handler
    // keeps each tag as the binary's subtype; the default handler would reject tagged input.
    benchmark::DoNotOptimize(json::from_cbor(d.nlohmann, true, true, json::cbor_tag_handler_t::store));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.nlohmann.size()));
}

BENCHMARK(BM_EncodeVelmar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeVelmar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void BM_EncodeVelmarDecodedTree(benchmark::State& state) {
  const Data& d = data();
  // Encodes a tree shaped by the decoder instead of by Maker, whose maps hold their keys in
  // written order.
  Value tree = rt::decode(d.velmar);
  for (auto _ : state) benchmark::DoNotOptimize(rt::encode(tree));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.velmar.size()));
}
// The same for nlohmann::json: its tree as its CBOR reader builds it.
void BM_EncodeNlohmannDecodedTree(benchmark::State& state) {
  const Data& d = data();
  json tree = json::from_cbor(d.nlohmann, true, true, json::cbor_tag_handler_t::store);
  for (auto _ : state) benchmark::DoNotOptimize(json::to_cbor(tree));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.nlohmann.size()));
}
BENCHMARK(BM_EncodeVelmarDecodedTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeNlohmannDecodedTree)->Unit(benchmark::kMillisecond);
}  // namespace

namespace {
void BM_EncodeOneBlock(benchmark::State& state) {
  const Data& d = data();
  Value tree = rt::decode(d.velmar);
  // Index 0 is "blocks" only in the decoded tree: canonical order puts it before "format", a key
  // of equal length. The tree Maker builds has "format" first.
  const ValueList& all = n::seq_items(n::pair_value(n::map_pairs(tree)[0]));
  // The argument must not exceed the number of blocks. A block adds at most about 1,130 to the
  // estimate, so 10,000,000 takes more than 8,000 of them, well above the largest argument, 1000.
  Value block = n::seq(ValueList(all.begin(), all.begin() + state.range(0)));
  size_t size = rt::encode(block).size();
  for (auto _ : state) benchmark::DoNotOptimize(rt::encode(block));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeOneBlock)->Arg(1)->Arg(100)->Arg(1000);
}  // namespace

namespace {
// Reading alone: the trees are freed outside the timed span.
void BM_DecodeVelmarKeep(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    Value tree = rt::decode(d.velmar);
    state.PauseTiming();
    // Dropped while the clock is stopped; left to the end of the scope, the tree would be freed
    // after timing resumes.
    tree = Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.velmar.size()));
}
void BM_DecodeNlohmannKeep(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    json j = json::from_cbor(d.nlohmann, true, true, json::cbor_tag_handler_t::store);
    state.PauseTiming();
    j = json();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.nlohmann.size()));
}
BENCHMARK(BM_DecodeVelmarKeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNlohmannKeep)->Unit(benchmark::kMillisecond);
}  // namespace

namespace {
// Releasing a decoded tree alone: the decoding is left out of the timed span.
void BM_ReleaseDecodedTree(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    state.PauseTiming();
    Value tree = rt::decode(d.velmar);
    state.ResumeTiming();
    // The assignment does the release inside the timed span and leaves just an empty value for the
    // destructor. No byte rate is set, so the result is time per tree.
    tree = Value();
  }
}
// The same for nlohmann::json's tree of the same data.
void BM_ReleaseNlohmannTree(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    state.PauseTiming();
    json j = json::from_cbor(d.nlohmann, true, true, json::cbor_tag_handler_t::store);
    state.ResumeTiming();
    j = json();
  }
}
BENCHMARK(BM_ReleaseDecodedTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseNlohmannTree)->Unit(benchmark::kMillisecond);
}  // namespace
