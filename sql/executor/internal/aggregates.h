// Aggregate calls as grouping runs them: a descriptor read once into an
// AggCall (its name as a kind, its flags and types), and the per-row,
// per-value and final steps over an aggregate_state that the f_ex_agg_*
// entries of executor.h wrap.
#pragma once

#include <cstdint>

#include "value/runtime.h"

namespace pg_library {

// aggregate_state: [accumulator, accepted non-null values, DISTINCT
// memory, deferred [argument values, sort key values] entries].
namespace agg_state {
inline constexpr size_t kValue = 0, kAccepted = 1, kSeen = 2, kDeferred = 3;
// The bytes the text a string_agg or json_agg builds would have so far.
inline constexpr size_t kBytes = 4;
}

enum class AggKind : uint8_t { kCount, kSum, kAvg, kMin, kMax, kBoolAnd, kBoolOr, kStringAgg, kArrayAgg,
                               kJsonAgg, kJsonbAgg, kJsonObjectAgg, kJsonbObjectAgg, kRangeAgg,
                               kRangeIntersectAgg };

struct AggCall {
  rt::Value descriptor;
  AggKind kind = AggKind::kCount;
  rt::Value arguments;
  rt::Value single;  // the one argument node, or null
  rt::Value order_by;
  rt::Value filter;
  bool distinct = false, star = false, ordered = false;
  int64_t result_type = 0, argument_type = 0;
};

AggCall agg_call(const rt::Value& descriptor);
// One input row in its environment: FILTER, count(*), deferral or the value step.
void agg_step(const rt::Value& ctx, const AggCall& call, const rt::Value& state, const rt::Value& environment);
// One value (and string_agg's delimiter): NULL skipping, DISTINCT, arithmetic.
void agg_step_one(const rt::Value& ctx, const AggCall& call, const rt::Value& state, const rt::Value& v,
                  const rt::Value& delimiter);
rt::Value agg_final(const rt::Value& ctx, const AggCall& call, rt::Value state);

}  // namespace pg_library
