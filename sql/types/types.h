// The SQL engine's type layer: the catalogue of built-in types and the OID
// bands of user types, type names and modifiers, text input and output,
// binary send forms and the one engine-wide order of values, exact numerics,
// IEEE floats, byte encodings and UUIDs. Every routine is a pure function of
// its arguments; input, casts and modifiers return a conversion result
// [true, value] or [false, [sqlstate, message, detail?, hint?]] and never
// raise for bad input. Other stages include this header only.
//
// The dispatchers hand each family to the routines that build it, by a
// direct call: arrays, records, ranges, multiranges and geometric types are
// this stage's own; dates, times and intervals are the time stage's and the
// json types the json stage's, which define the re-entries declared below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/storage/storage.h"
#include "sql/types/generated/records.h"
#include "sql/types/generated/slots.h"
#include "sql/types/limits.h"
#include "value/runtime.h"

namespace pg_library {

// ---- Type OIDs -------------------------------------------------------------------

namespace oid {
inline constexpr int64_t kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21,
                         kInt2Vector = 22, kInt4 = 23, kRegproc = 24, kText = 25, kOid = 26, kTid = 27,
                         kXid = 28, kCid = 29, kOidVector = 30, kJson = 114, kPoint = 600, kLseg = 601,
                         kPath = 602, kBox = 603, kPolygon = 604, kLine = 628, kFloat4 = 700, kFloat8 = 701,
                         kUnknown = 705, kCircle = 718, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
                         kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184, kInterval = 1186,
                         kNumeric = 1700, kRefcursor = 1790, kRegclass = 2205, kRegtype = 2206,
                         kRecord = 2249, kCstring = 2275, kVoid = 2278, kTrigger = 2279, kUuid = 2950,
                         kJsonb = 3802, kEventTrigger = 3838, kJsonpath = 4072, kRegnamespace = 4089,
                         kRegrole = 4096;
inline constexpr int64_t kFirstUser = 16384;
inline constexpr int64_t kEnumBase = int64_t{1} << 29;
inline constexpr int64_t kDomainBase = int64_t{3} << 28;
inline constexpr int64_t kUserArrayBase = int64_t{1} << 30;
inline constexpr int64_t kUserRangeBase = int64_t{1} << 31;
}  // namespace oid

// ---- Catalogue, OID scheme and type names ------------------------------------------

rt::Value f_ty_ok(const rt::Value& value);
rt::Value f_ty_err(const rt::Value& sqlstate, const rt::Value& message);
rt::Value f_ty_info(const rt::Value& oid);
rt::Value f_ty_name(const rt::Value& oid);
rt::Value f_ty_display(const rt::Value& oid, const rt::Value& typmod);
rt::Value f_ty_elem(const rt::Value& oid);
bool f_ty_is_array(const rt::Value& oid);
bool f_ty_is_enum(const rt::Value& oid);
bool f_ty_is_user(const rt::Value& oid);
bool f_ty_is_reg(const rt::Value& oid);
bool f_ty_is_uint(const rt::Value& oid);
bool f_ty_is_int(const rt::Value& oid);
bool f_ty_is_datetime(const rt::Value& oid);
bool f_ty_is_string(const rt::Value& oid);
bool f_ty_is_float(const rt::Value& oid);
bool f_ty_is_geo(const rt::Value& oid);
bool f_ty_is_range(const rt::Value& oid);
bool f_ty_is_multirange(const rt::Value& oid);
bool f_ty_is_record(const rt::Value& oid);  // record 2249 and composite types
bool f_ty_is_domain(const rt::Value& oid);
bool f_ty_is_numeric(const rt::Value& oid);
bool f_ty_is_numberish(const rt::Value& oid);
bool f_ty_is_temporal(const rt::Value& oid);
rt::Value f_ty_ur_kind(const rt::Value& oid);
rt::Value f_ty_ur_subtype(const rt::Value& oid);
// The subtype of a range type; date for an OID that is no range type.
rt::Value f_ty_range_elem(const rt::Value& range_type);
rt::Value f_ty_mr_range(const rt::Value& multirange_type);
rt::Value f_ty_mr_pairs();
rt::Value f_ty_array_of(const rt::Value& oid);
rt::Value f_ty_mr_of(const rt::Value& range_type);
rt::Value f_ty_ur_oid(const rt::Value& n, const rt::Value& subtype);
rt::Value f_ty_len(const rt::Value& oid);
rt::Value f_ty_category(const rt::Value& oid);
rt::Value f_ty_int_rank(const rt::Value& oid);
rt::Value f_ty_num_rank(const rt::Value& oid);
rt::Value f_ty_num_from_int(const rt::Value& n);
rt::Value f_ty_range_by_name(const rt::Value& name);
rt::Value f_ty_mr_by_name(const rt::Value& name);
rt::Value f_ty_geo_by_name(const rt::Value& name);
rt::Value f_ty_resolve(const rt::Value& type_name);

// ---- Text output and input, binary send, comparison ----------------------------------

rt::Value f_ty_out_tz(const rt::Value& type, const rt::Value& value, const rt::Value& zone);
rt::Value f_ty_out(const rt::Value& type, const rt::Value& value);
rt::Value f_ty_in_tz(const rt::Value& type, const rt::Value& typmod, const rt::Value& text, const rt::Value& zone);
// The value of an integer type's text when it is a plain decimal of at most
// fifteen digits (an optional sign, nothing around it) that fits the type;
// null otherwise, when f_ty_in gives the value or the error.
rt::Value f_ty_int_plain(const rt::Value& type, std::string_view text);
rt::Value f_ty_in(const rt::Value& type, const rt::Value& typmod, const rt::Value& text);
rt::Value f_ty_send(const rt::Value& type, const rt::Value& value);
rt::Value f_ty_compare(const rt::Value& type, const rt::Value& a, const rt::Value& b);
// f_ty_compare as a native -1, 0 or 1. Records whose columns differ in type
// or number are put in an order all the same (by type OID, by width), so
// that every structure built with it stays sound.
int compare_values(const rt::Value& type, const rt::Value& a, const rt::Value& b);
// Whether compare_values orders values of the type as their integers
// (integers, dates, times, timestamps).
inline bool f_ty_compares_as_integer(int64_t type) {
  switch (type) {
    case oid::kInt2:
    case oid::kInt4:
    case oid::kInt8:
    case oid::kDate:
    case oid::kTime:
    case oid::kTimestamp:
    case oid::kTimestamptz: return true;
    default: return false;
  }
}
// Output, send and comparison descend into nested records and arrays at
// most limits::kValueNesting levels; past that output and send give an
// empty text or byte string and comparison calls the rest equal. What they
// leave unsaid is said here: null, or the sql_error 54001 "stack depth
// limit exceeded" for a value nested deeper, which cannot be printed, sent
// or compared, or 54000 "out of memory" for a record whose text would pass
// PostgreSQL's largest value (quoting doubles per level), which output
// ends early.
rt::Value f_ty_nesting_fault(const rt::Value& type, const rt::Value& value);
// compare_values that also reports a fault: a value nested too deep
// (54001), or two records whose columns differ in type or number (42804, as
// PostgreSQL compares rows). The first fault goes into `fault`, an
// sql_error, when it is still null; the order returned is compare_values'.
int compare_checked(const rt::Value& type, const rt::Value& a, const rt::Value& b, rt::Value& fault);
// Record and composite types and arrays of them: the types whose
// comparison may fault.
bool f_ty_has_records(const rt::Value& type);
rt::Value f_ty_rtrim_spaces(const rt::Value& text);
rt::Value f_ty_string_value(const rt::Value& type, const rt::Value& value);
// A name value: the text cut to kNameBytes bytes on a character boundary.
rt::Value f_ty_name_cut(const rt::Value& text);

// The families the dispatchers route to.
enum class Family : uint8_t { Range, Multirange, Geometric, Date, Time, Timestamp, Timestamptz, Interval,
                              Json, Jsonb, Jsonpath, Record, Array, Count };
// ---- Re-entries: families later stages define ----------------------------------
// The dispatchers call these directly; a type of the family reaches them
// only through f_ty_out_tz, f_ty_in_tz, f_ty_send, compare_values and
// f_ty_cast_tz.

// Defined by the time stage (sql/time), which builds dates, times,
// timestamps and intervals above this stage: text output and input at a
// zone (the opaque zone value the time stage makes), the binary form and the
// order; and the casts of timestamptz at a zone with rules, which turn the
// zone into the offset in force for f_ty_cast_tz.
rt::Value f_ti_type_out(const rt::Value& type, const rt::Value& value, const rt::Value& zone);
rt::Value f_ti_type_in(const rt::Value& type, const rt::Value& typmod, const rt::Value& text, const rt::Value& zone);
rt::Value f_ti_type_send(const rt::Value& type, const rt::Value& value);
int f_ti_type_compare(const rt::Value& type, const rt::Value& a, const rt::Value& b);
rt::Value f_ti_zone_cast(const rt::Value& value, const rt::Value& source, const rt::Value& target,
                         const rt::Value& typmod, const rt::Value& explicit_cast, const rt::Value& zone);
// A zone value without rules (a fixed offset the zone document names, as
// UTC): true, with its offset in seconds east of UTC.
bool f_ti_zone_fixed(const rt::Value& zone, int64_t& seconds);

// Defined by the json stage (sql/json), which reads and orders json, jsonb
// and jsonpath above this stage: text input (json, jsonb, jsonpath), output,
// the binary form and the order (jsonb, jsonpath), and the casts between
// json, jsonb and the scalar types a jsonb value casts to.
rt::Value f_js_type_in(const rt::Value& type, const rt::Value& text);
rt::Value f_js_type_out(const rt::Value& type, const rt::Value& value);
rt::Value f_js_type_send(const rt::Value& type, const rt::Value& value);
int f_js_type_compare(const rt::Value& type, const rt::Value& a, const rt::Value& b);
rt::Value f_js_cast(const rt::Value& value, const rt::Value& source, const rt::Value& target,
                    const rt::Value& typmod, const rt::Value& explicit_cast);


// ---- Ranges and multiranges ---------------------------------------------------------

bool f_ty_range_discrete(const rt::Value& range_type);
rt::Value f_ty_range_empty();
rt::Value f_ty_range_make(const rt::Value& type, const rt::Value& lower, const rt::Value& upper,
                          const rt::Value& lower_inclusive, const rt::Value& upper_inclusive);
rt::Value f_ty_range_in(const rt::Value& type, const rt::Value& text, const rt::Value& zone);
rt::Value f_ty_mr_in(const rt::Value& type, const rt::Value& text, const rt::Value& zone);
rt::Value f_ty_range_out(const rt::Value& type, const rt::Value& range, const rt::Value& zone);
rt::Value f_ty_mr_out(const rt::Value& type, const rt::Value& multirange, const rt::Value& zone);
rt::Value f_ty_range_send(const rt::Value& type, const rt::Value& range);
rt::Value f_ty_mr_send(const rt::Value& type, const rt::Value& multirange);
rt::Value f_ty_range_cmp(const rt::Value& type, const rt::Value& a, const rt::Value& b);
rt::Value f_ty_mr_cmp(const rt::Value& type, const rt::Value& a, const rt::Value& b);
// The order of two range ends, each a value (null when unbounded), its side
// and whether it is inclusive.
rt::Value f_ty_range_bound_cmp(const rt::Value& subtype, const rt::Value& x, const rt::Value& x_lower,
                               const rt::Value& x_inclusive, const rt::Value& y, const rt::Value& y_lower,
                               const rt::Value& y_inclusive);
int range_bound_cmp(const rt::Value& subtype, const rt::Value& x, bool x_lower, bool x_inclusive,
                    const rt::Value& y, bool y_lower, bool y_inclusive);
// Drops empty ranges, sorts the rest stably by range order and merges those
// that overlap or touch. Never fails.
rt::Value f_ty_mr_normalize(const rt::Value& range_type, const rt::Value& ranges);
// Range operators: comparisons, containment, overlap, adjacency, position
// tests ("<<", ">>", "&<", "&>") and the set operations "*", "+", "merge" and
// "-"; "@>elem" and "elem<@" test a value of the subtype. A conversion result.
rt::Value f_ty_range_op(const rt::Value& range_type, const rt::Value& op, const rt::Value& left,
                        const rt::Value& right);
bool f_ty_range_contains(const rt::Value& range_type, const rt::Value& a, const rt::Value& b);
bool f_ty_range_contains_elem(const rt::Value& range_type, const rt::Value& range, const rt::Value& value);
bool f_ty_range_overlaps(const rt::Value& range_type, const rt::Value& a, const rt::Value& b);
bool f_ty_range_adjacent(const rt::Value& range_type, const rt::Value& a, const rt::Value& b);
// Whether a ends where b starts: a's upper bound meets b's lower bound.
bool f_ty_range_ends_at(const rt::Value& range_type, const rt::Value& a, const rt::Value& b);
// The order of a's lower (l) or upper (u) end and b's lower or upper end.
rt::Value f_ty_range_ll(const rt::Value& range_type, const rt::Value& a, const rt::Value& b);
rt::Value f_ty_range_uu(const rt::Value& range_type, const rt::Value& a, const rt::Value& b);
rt::Value f_ty_range_lu(const rt::Value& range_type, const rt::Value& a, const rt::Value& b);
rt::Value f_ty_range_ul(const rt::Value& range_type, const rt::Value& a, const rt::Value& b);
// Multirange operators (comparisons, containment of multiranges and of values,
// overlap, adjacency, position tests on the extents, "+", "*" and "-"), as a
// conversion result; the type is the multirange type.
rt::Value f_ty_mr_op(const rt::Value& multirange_type, const rt::Value& op, const rt::Value& left,
                     const rt::Value& right);
// The span from the first range's lower end to the last range's upper end.
rt::Value f_ty_mr_extent(const rt::Value& range_type, const rt::Value& multirange);
// What is left of range a outside range b: zero, one or two ranges, in order.
rt::Value f_ty_mr_minus(const rt::Value& range_type, const rt::Value& a, const rt::Value& b);
// isempty, range_merge, lower, upper, lower_inc, upper_inc, lower_inf, upper_inf.
rt::Value f_ty_mr_fn(const rt::Value& multirange_type, const rt::Value& name, const rt::Value& multirange);

// ---- Arrays and records ------------------------------------------------------------

bool f_ty_is_vector(const rt::Value& type);  // int2vector and oidvector
rt::Value f_ty_arr1(const rt::Value& list);   // a one-dimensional array of the list itself
rt::Value f_ty_array_in(const rt::Value& type, const rt::Value& typmod, const rt::Value& text,
                        const rt::Value& zone);
rt::Value f_ty_array_out(const rt::Value& type, const rt::Value& array, const rt::Value& zone);
rt::Value f_ty_array_send(const rt::Value& type, const rt::Value& array);
// The order of two arrays of the given element type.
rt::Value f_ty_array_cmp(const rt::Value& element_type, const rt::Value& a, const rt::Value& b);
// [true, array]; or 22003 "array bound is out of integer range" for a lower
// bound outside int4, and 54000 "array lower bound is too large: N" for a
// dimension whose lower bound + length does not fit int4 (one past the last
// subscript must fit), as PostgreSQL checks every array it builds.
rt::Value f_ty_array_check(const rt::Value& array);
rt::Value f_ty_record_out(const rt::Value& record, const rt::Value& zone);
rt::Value f_ty_record_send(const rt::Value& record);
rt::Value f_ty_record_cmp(const rt::Value& a, const rt::Value& b);

// ---- Geometric types -----------------------------------------------------------------

// Values: point [x, y]; lseg [p, q]; box [high corner, low corner]; path
// [closed, points]; polygon [points]; line [A, B, C] for A*x + B*y + C = 0;
// circle [center, radius]; every number a binary64 bit pattern.
rt::Value f_ty_geo_in(const rt::Value& type, const rt::Value& text);
rt::Value f_ty_geo_out(const rt::Value& type, const rt::Value& value);
rt::Value f_ty_geo_send(const rt::Value& type, const rt::Value& value);
rt::Value f_ty_geo_cmp(const rt::Value& type, const rt::Value& a, const rt::Value& b);
rt::Value f_ty_geo_recv(const rt::Value& type, const rt::Value& bytes);
// The operator table: rows [operator, left type, right type, result type].
rt::Value f_ty_geo_ops();
// The result type of an operator on two geometric operand types, or of a
// geometric function of the argument types; 0 when there is none.
rt::Value f_ty_geo_op_type(const rt::Value& op, const rt::Value& left_type, const rt::Value& right_type);
rt::Value f_ty_geo_fn_type(const rt::Value& name, const rt::Value& argument_types);
// An operator, resp. function, that the lookups above list, as a conversion
// result; "#" and "<->" and area() may succeed with null.
rt::Value f_ty_geo_op(const rt::Value& op, const rt::Value& left_type, const rt::Value& left,
                      const rt::Value& right_type, const rt::Value& right);
rt::Value f_ty_geo_fn(const rt::Value& name, const rt::Value& argument_types, const rt::Value& arguments);

// ---- Binary input -------------------------------------------------------------------

// A value of the type read from its binary transfer form, as a conversion
// result; types without a binary layout are read as UTF-8 text by their
// text input. The typmod is applied by numeric and passed to array elements
// and text input.
rt::Value f_ty_recv(const rt::Value& type, const rt::Value& typmod, const rt::Value& bytes);
rt::Value f_ty_array_recv(const rt::Value& type, const rt::Value& typmod, const rt::Value& bytes);
rt::Value f_ty_num_recv(const rt::Value& bytes, const rt::Value& typmod);
rt::Value f_ty_range_recv(const rt::Value& range_type, const rt::Value& bytes);
rt::Value f_ty_mr_recv(const rt::Value& multirange_type, const rt::Value& bytes);

// ---- Casts -------------------------------------------------------------------------

bool f_ty_can_cast(const rt::Value& source, const rt::Value& target, const rt::Value& explicit_cast);
rt::Value f_ty_cast_tz(const rt::Value& value, const rt::Value& source, const rt::Value& target,
                       const rt::Value& typmod, const rt::Value& explicit_cast, const rt::Value& zone);
rt::Value f_ty_cast(const rt::Value& value, const rt::Value& source, const rt::Value& target,
                    const rt::Value& typmod, const rt::Value& explicit_cast);
rt::Value f_ty_array_cast(const rt::Value& value, const rt::Value& source, const rt::Value& target,
                          const rt::Value& typmod, const rt::Value& explicit_cast, const rt::Value& zone);
rt::Value f_ty_time_cast(const rt::Value& value, const rt::Value& source, const rt::Value& target,
                         const rt::Value& typmod, const rt::Value& zone);
rt::Value f_ty_text_of(const rt::Value& type, const rt::Value& value, const rt::Value& zone);
rt::Value f_ty_num_round_int(const rt::Value& n);
rt::Value f_ty_num_neg(const rt::Value& n);

// ---- Scalar text inputs ------------------------------------------------------------

rt::Value f_ty_tid_in(const rt::Value& text);
rt::Value f_ty_split_text(const rt::Value& text, const rt::Value& separator);
rt::Value f_ty_bytea_in(const rt::Value& text);
rt::Value f_ty_bytea_escape_in(const rt::Value& text);
rt::Value f_ty_bool_text_value(const rt::Value& text);
rt::Value f_ty_uuid_in(const rt::Value& text);
rt::Value f_ty_uuid_text(const rt::Value& bytes);
rt::Value f_ty_bpchar_check(const rt::Value& text, const rt::Value& typmod, const rt::Value& explicit_cast);
rt::Value f_ty_varchar_check(const rt::Value& text, const rt::Value& typmod, const rt::Value& explicit_cast);
rt::Value f_ty_invalid(const rt::Value& type, const rt::Value& text);

// ---- Exact numeric: [unscaled, scale], NaN [0, -1] -------------------------------------

rt::Value f_ty_num_parse(const rt::Value& text);
rt::Value f_ty_num_text(const rt::Value& n);
rt::Value f_ty_num_apply_typmod(const rt::Value& n, const rt::Value& typmod);
rt::Value f_ty_num_rescale(const rt::Value& n, const rt::Value& scale);
rt::Value f_ty_num_align(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_num_cmp(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_num_add(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_num_sub(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_num_mul(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_num_div(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_num_mod(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_num_div_scale(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_num_div_at(const rt::Value& a, const rt::Value& b, const rt::Value& scale);
rt::Value f_ty_num_trunc_int(const rt::Value& n);
bool f_ty_num_is_nan(const rt::Value& n);
bool f_ty_num_either_nan(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_num_nan_value();
rt::Value f_ty_num_base(const rt::Value& n);
rt::Value f_ty_num_send(const rt::Value& n);
// [true, n] when n lies within the format's limits (131,072 digits before
// the point, 16,383 after), else 22003 "value overflows numeric format".
// Every arithmetic result goes through it before it is stored or sent.
rt::Value f_ty_num_check(const rt::Value& n);

// ---- IEEE floats: bit patterns as non-negative integers ----------------------------------

rt::Value f_fp_binary64();
rt::Value f_fp_binary32();
rt::Value f_fp_decode(const rt::Value& format, const rt::Value& bits);
rt::Value f_fp_rational(const rt::Value& format, const rt::Value& bits);
rt::Value f_fp_round(const rt::Value& format, const rt::Value& sign, const rt::Value& numerator,
                     const rt::Value& denominator);
rt::Value f_fp_add(const rt::Value& format, const rt::Value& a, const rt::Value& b);
rt::Value f_fp_sub(const rt::Value& format, const rt::Value& a, const rt::Value& b);
rt::Value f_fp_mul(const rt::Value& format, const rt::Value& a, const rt::Value& b);
rt::Value f_fp_div(const rt::Value& format, const rt::Value& a, const rt::Value& b);
rt::Value f_fp_neg(const rt::Value& format, const rt::Value& bits);
rt::Value f_fp_convert(const rt::Value& source, const rt::Value& target, const rt::Value& bits);
rt::Value f_fp_from_int(const rt::Value& format, const rt::Value& n);
rt::Value f_fp_to_int(const rt::Value& format, const rt::Value& bits);
rt::Value f_fp_integral(const rt::Value& format, const rt::Value& bits, const rt::Value& mode);
rt::Value f_fp_kind(const rt::Value& format, const rt::Value& bits);
bool f_fp_is_zero(const rt::Value& format, const rt::Value& bits);
bool f_fp_is_inf(const rt::Value& format, const rt::Value& bits);
bool f_fp_is_nan(const rt::Value& format, const rt::Value& bits);
rt::Value f_fp_magnitude(const rt::Value& format, const rt::Value& bits);
rt::Value f_fp_inf_magnitude(const rt::Value& format);
rt::Value f_fp_order(const rt::Value& format, const rt::Value& bits);
rt::Value f_fp_zero(const rt::Value& format, const rt::Value& sign);
rt::Value f_fp_inf(const rt::Value& format, const rt::Value& sign);
rt::Value f_fp_nan(const rt::Value& format);
rt::Value f_fp_pack(const rt::Value& format, const rt::Value& sign, const rt::Value& field,
                    const rt::Value& fraction);
rt::Value f_fp_bitlen(const rt::Value& n);
rt::Value f_fp_ipow(const rt::Value& n);
rt::Value f_fp_scaled(const rt::Value& a, const rt::Value& b, const rt::Value& e);
rt::Value f_fp_sqrt(const rt::Value& format, const rt::Value& bits);
rt::Value f_fp_isqrt(const rt::Value& n);

// Float text, input and casts.
rt::Value f_ty_float_text(const rt::Value& type, const rt::Value& bits, const rt::Value& extra_float_digits);
rt::Value f_fp_shortest(const rt::Value& format, const rt::Value& bits);
rt::Value f_fp_digits(const rt::Value& format, const rt::Value& bits, const rt::Value& precision);
rt::Value f_fp_parse(const rt::Value& format, const rt::Value& text);
rt::Value f_ty_float_in(const rt::Value& type, const rt::Value& text);
rt::Value f_ty_float_cast(const rt::Value& value, const rt::Value& source, const rt::Value& target,
                          const rt::Value& typmod);
rt::Value f_ty_float_key(const rt::Value& type, const rt::Value& bits);
// The order of two floats of the type as their keys give it (-1, 0, 1), made
// without the keys, which are big integers for most values.
int f_ty_float_compare(const rt::Value& type, const rt::Value& a, const rt::Value& b);
// The key of a float8 (wide) or float4 bit pattern as a native integer, in
// the same order: NaNs of any sign and payload are INT64_MAX.
int64_t f_ty_float_rank(bool wide, uint64_t bits) noexcept;
rt::Value f_ty_float_format(const rt::Value& type);
rt::Value f_ty_int_bounds(const rt::Value& type);
bool f_ty_int_fits(const rt::Value& type, const rt::Value& n);
rt::Value f_ty_int_range_error(const rt::Value& type);
rt::Value f_ty_float_range(const rt::Value& word);

// The machine layer under the f_fp_ routines, on native bit patterns; the
// aggregates and operators that run over many rows call these directly.
namespace fp {
inline constexpr uint64_t kNan64 = 0x7FF8000000000000ull;
inline constexpr uint32_t kNan32 = 0x7FC00000u;
uint64_t add64(uint64_t a, uint64_t b) noexcept;
uint64_t sub64(uint64_t a, uint64_t b) noexcept;
uint64_t mul64(uint64_t a, uint64_t b) noexcept;
uint64_t div64(uint64_t a, uint64_t b) noexcept;
uint64_t sqrt64(uint64_t a) noexcept;
uint32_t add32(uint32_t a, uint32_t b) noexcept;
uint32_t sub32(uint32_t a, uint32_t b) noexcept;
uint32_t mul32(uint32_t a, uint32_t b) noexcept;
uint32_t div32(uint32_t a, uint32_t b) noexcept;
uint32_t sqrt32(uint32_t a) noexcept;
uint32_t narrow(uint64_t a) noexcept;  // binary64 to binary32, rounded
uint64_t widen(uint32_t a) noexcept;   // exact
// Appends the text of a binary64 or binary32 pattern (extra_float_digits as
// f_ty_float_text takes it).
void text64(uint64_t bits, int extra, std::string& out);
void text32(uint32_t bits, int extra, std::string& out);
}  // namespace fp

// ---- Byte encodings and UUIDs ----------------------------------------------------------

rt::Value f_ty_encode(const rt::Value& bytes, const rt::Value& format);
rt::Value f_ty_decode(const rt::Value& text, const rt::Value& format);
rt::Value f_ty_b64_alphabet();
rt::Value f_ty_uuid_v4(const rt::Value& bytes);

}  // namespace pg_library
