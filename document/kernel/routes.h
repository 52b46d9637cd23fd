// The dispatcher's command table. Each area of the document library lists
// its commands with their history class; the dispatcher joins the lists.
#pragma once

#include <cstddef>

#include "value/value.h"

namespace velmar {

// What the dispatcher does with a handler's result:
//  Value          the handler's result is returned as it is;
//  Push           the result is a new document, always pushed into the history;
//  PushIfChanged  the result is a new document, pushed unless deep-equal to D;
//  State          the handler returns [new state, effects] itself.
enum class History { Value, Push, PushIfChanged, State };

// A handler gets the request's state slot (null for stateless commands) and
// its argument list.
using Handler = rt::Value (*)(const rt::Value& state, const rt::Value& arguments);

struct Route {
  const char* command;
  History history;
  Handler handler;
};

struct RouteList {
  const Route* routes;
  size_t count;
};

template <size_t N>
constexpr RouteList route_list(const Route (&routes)[N]) {
  return RouteList{routes, N};
}

// One list per area; an area without commands yet returns an empty list.
RouteList kernel_routes();    // document/kernel
RouteList contract_routes();  // document/contracts
RouteList rich_routes();      // document/rich
RouteList sheet_routes();     // document/sheet

}  // namespace velmar
