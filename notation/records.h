// The records that the notation API gives besides documents (those are in
// notation/layouts.h): lexer tokens with their number details, locations,
// and the results of "inspect" and "roundtrip", whose slots are named in
// generated/records.h; the API builds them and callers read them through
// this header.
//
//   token           [kind, value, offset, line, column, end line, number details or null]
//   number details  [end offset, kind ("int", "decimal", "float"), node, negative (0 or 1),
//                    magnitude digits, decimal exponent]
//   location        [line, column]
//   inspect         [hexadecimal CBOR, formatted text, version, schema]
//   roundtrip       [hexadecimal CBOR, formatted text, text of the decoded value]
#pragma once

#include <cstddef>

#include "notation/generated/records.h"
#include "value/runtime.h"

namespace text {

// A slot of an API record ("expected list", "index out of bounds").
inline const rt::Value& record_slot(const rt::Value& record, size_t slot) { return rt::item_at(record, slot); }

inline const rt::Value& token_kind(const rt::Value& t) { return record_slot(t, token_slot::kKind); }
inline const rt::Value& token_value(const rt::Value& t) { return record_slot(t, token_slot::kValue); }
inline const rt::Value& token_offset(const rt::Value& t) { return record_slot(t, token_slot::kOffset); }
inline const rt::Value& token_line(const rt::Value& t) { return record_slot(t, token_slot::kLine); }
inline const rt::Value& token_column(const rt::Value& t) { return record_slot(t, token_slot::kColumn); }
inline const rt::Value& token_details(const rt::Value& t) { return record_slot(t, token_slot::kDetails); }
inline rt::Value make_token(rt::Value kind, rt::Value value, int64_t offset, int64_t line, int64_t column,
                            int64_t end_line, rt::Value details) {
  return rt::Value::list({std::move(kind), std::move(value), rt::Value::integer(offset), rt::Value::integer(line),
                          rt::Value::integer(column), rt::Value::integer(end_line), std::move(details)});
}

inline rt::Value make_number_details(int64_t end, rt::Value kind, rt::Value node, bool negative, rt::Value magnitude,
                                     rt::Value exponent) {
  return rt::Value::list({rt::Value::integer(end), std::move(kind), std::move(node), rt::Value::native(negative ? 1 : 0),
                          std::move(magnitude), std::move(exponent)});
}

inline rt::Value make_location(int64_t line, int64_t column) {
  return rt::Value::list({rt::Value::integer(line), rt::Value::integer(column)});
}

inline rt::Value make_inspect(rt::Value cbor, rt::Value formatted, rt::Value version, rt::Value schema) {
  return rt::Value::list({std::move(cbor), std::move(formatted), std::move(version), std::move(schema)});
}
inline rt::Value make_roundtrip(rt::Value cbor, rt::Value formatted, rt::Value plain) {
  return rt::Value::list({std::move(cbor), std::move(formatted), std::move(plain)});
}

}  // namespace text
