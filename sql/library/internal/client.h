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
// while the buffer lives.
std::string_view write_query_packet(QueryPacket& packet, const rt::Value& sql, const rt::Value& parameters);
// f_pl_report of one output entry's bytes.
rt::Value report_of_frames(std::string_view frames);

}  // namespace pg_library
