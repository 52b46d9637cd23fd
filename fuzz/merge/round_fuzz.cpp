// Fuzzes one merge round over three notation sources separated by NUL
// bytes (base, ours, theirs), once without a policy and once under a policy
// that merges every text by hunks. Whatever the sources, the round fails
// only with the library's own failures; when it ends clean, the diff of
// theirs against the merged document patches theirs into it and its inverse
// takes it back; merging a document against an unchanged side gives the
// document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "notation/layouts.h"
#include "notation/text.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

rt::Value root(std::string_view source) {
  rt::Value parsed = text::parse(source);
  return document_merge::rec::input::node(document_merge::f_dm_input(text::document_root(parsed)));
}

// A stand-in for the host's digest: 64 hexadecimal digits from the bytes.
rt::Value digest(const rt::Value& bytes) {
  uint64_t h = 1469598103934665603ull;
  std::string out;
  for (int round_of_mixing = 0; round_of_mixing < 4; ++round_of_mixing) {
    for (char c : bytes.bytes_view()) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char chunk[17];
    std::snprintf(chunk, sizeof chunk, "%016llx", static_cast<unsigned long long>(h));
    out += chunk;
  }
  return rt::Value::text(out);
}

// Every text below a subject merged by hunks.
const rt::Value& hunks_policy() {
  static const rt::Value policy =
      root("texts {\n  conforms -> @vocab/merge-policy/v0\n  text [{ at [:any], by :hunks }]\n}");
  return policy;
}

rt::Value round(const rt::Value& base, const rt::Value& ours, const rt::Value& theirs, const rt::Value& policy) {
  std::vector<rt::Value> bytes;
  for (const rt::Value* v : {&base, &ours, &theirs}) bytes.push_back(rt::f_encode(*v));
  const bool has_policy = !document_merge::f_dm_is_absent(policy);
  const rt::Value policy_bytes = has_policy ? rt::f_encode(policy) : rt::Value();
  rt::Value request = rt::Value::list(
      {rt::Value::text("merge"), base, ours, theirs, policy, rt::node::absent(), rt::node::seq({}),
       rt::Value::text("theirs"), rt::Value::list(),
       rt::Value::list({digest(bytes[0]), digest(bytes[1]), digest(bytes[2]),
                        has_policy ? digest(policy_bytes) : rt::Value()}),
       rt::Value::list({bytes[0], bytes[1], bytes[2], policy_bytes})});
  return document_merge::f_dm_resolve(request);
}

bool clean(const rt::Value& answer) { return document_merge::rec::effect::kind(answer).text_view() == "effect"; }
const rt::Value& merged(const rt::Value& answer) { return document_merge::rec::check_request::merged(document_merge::rec::effect::request(answer)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (size_t at = 0; parts.size() < 2;) {
    size_t nul = input.find('\0', at);
    if (nul == std::string_view::npos) return 0;
    parts.push_back(input.substr(at, nul - at));
    at = nul + 1;
    if (parts.size() == 2) parts.push_back(input.substr(at));
  }
  rt::Value base, ours, theirs;
  try {
    for (std::string_view p : parts) {
      if (!rt::utf8_valid(p)) return 0;
    }
    base = root(parts[0]);
    ours = root(parts[1]);
    theirs = root(parts[2]);
  } catch (const rt::ProgramError&) {
    return 0;
  } catch (const rt::ArgumentError&) {
    return 0;
  }
  for (const rt::Value& policy : {rt::node::absent(), hunks_policy()}) {
    try {
      rt::Value answer = round(base, ours, theirs, policy);
      if (clean(answer)) {
        const rt::Value& result = merged(answer);
        rt::Value ops = document_merge::f_dp_diff(theirs, result, rt::Value::text(""), rt::Value::list(), 0);
        rt::Value run = document_merge::f_dp_run(theirs, ops);
        if (!document_merge::f_dp_equal(document_merge::rec::run::value(run), result)) std::abort();
        rt::Value body = rt::node::map({rt::node::pair(
            rt::node::text("ops"), rt::node::seq(rt::ValueList(document_merge::rec::run::inverse(run).items())))});
        if (!document_merge::f_dp_equal(document_merge::f_dp_apply(result, body), theirs)) std::abort();
      }
      rt::Value one_sided = round(base, ours, base, policy);
      if (!clean(one_sided) || !document_merge::f_dp_same(merged(one_sided), ours)) std::abort();
    } catch (const rt::ArgumentError&) {
    } catch (const rt::ProgramError&) {
    }
  }
  return 0;
}
