// The protocol client's forms for the library's own steps, which need no
// byte values: a query packet written into the caller's buffer, and the
// report of answer frames read where they lie.
#pragma once

#include <string>
#include <string_view>

#include "value/runtime.h"

namespace pg_library {

// Room for a query packet: most fit on the stack.
struct QueryPacket {
  char small[512];
  std::string large;
};

// The Parse/Bind/Describe/Execute/Sync packet of f_pl_query_packet, valid
// while the buffer lives; a text with a zero byte fails when `check_nul`
// (a caller that found none already passes false).
std::string_view write_query_packet(QueryPacket& packet, const rt::Value& sql, const rt::Value& parameters,
                                    bool check_nul);
// The columns of the RowDescriptions decoded last, each beside its body's
// bytes: equal bytes give the same columns, which reports then share
// (frozen).
struct ColumnMemo {
  static constexpr size_t kWays = 4, kLongest = 512;
  std::string bytes[kWays];
  rt::Value columns[kWays];
  size_t next = 0;  // the way filled next
};

// f_pl_report of one output entry's bytes: the report made once for a
// plain answer (or null for any other), and the decoded report, for which
// `memo` (or null) keeps the columns met last.
const rt::Value* plain_report(std::string_view frames);
rt::Value decoded_frames(ColumnMemo* memo, std::string_view frames);

}  // namespace pg_library
