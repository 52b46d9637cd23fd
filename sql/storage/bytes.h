// Byte and integer utilities of the engine: the big-endian integer forms of
// the wire protocol and of binary send formats, hexadecimal digits, and
// integer arithmetic with SQL's truncating rules. Integers are runtime
// integers of any size; failures are the runtime's own for arguments
// outside a function's domain.
#pragma once

#include "value/runtime.h"

namespace pg_library {

rt::Value f_u_be(const rt::Value& v, const rt::Value& n);  // list of n octets, v modulo 256^n
rt::Value f_u_i16(const rt::Value& v);
rt::Value f_u_i32(const rt::Value& v);
rt::Value f_u_i64(const rt::Value& v);
rt::Value f_u_byte(const rt::Value& v);
rt::Value f_u_cstr(const rt::Value& text);
rt::Value f_u_uint_at(const rt::Value& bytes, const rt::Value& offset, const rt::Value& n);
rt::Value f_u_sint_at(const rt::Value& bytes, const rt::Value& offset, const rt::Value& n);
rt::Value f_u_find_zero(const rt::Value& bytes, const rt::Value& start);
rt::Value f_u_bytes_list(const rt::Value& bytes);

rt::Value f_u_hex2(const rt::Value& octet);
rt::Value f_u_hex_value(const rt::Value& point);

rt::Value f_u_pow(const rt::Value& base, const rt::Value& n);
rt::Value f_u_abs(const rt::Value& v);
rt::Value f_u_idiv(const rt::Value& a, const rt::Value& b);
rt::Value f_u_imod(const rt::Value& a, const rt::Value& b);
rt::Value f_u_min(const rt::Value& a, const rt::Value& b);
rt::Value f_u_max(const rt::Value& a, const rt::Value& b);
rt::Value f_u_icmp(const rt::Value& a, const rt::Value& b);
rt::Value f_u_bcmp(const rt::Value& a, const rt::Value& b);

}  // namespace pg_library
