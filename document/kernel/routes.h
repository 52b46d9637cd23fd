// The dispatcher's command table. Each area of the document library lists
// its commands with their history class and declares its list in its own
// main header; the library's composition point (document/velmar.cpp) joins
// the lists once, with the hooks below, and hands them to dispatch(). The
// kernel includes no area it routes to.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "document/kernel/new_item.h"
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

// What the kernel's own commands call in the areas beside it.
struct Hooks {
  // "open": the document as the editors hold it, every subject respelled
  // in editor form.
  rt::Value (*editor_spelling)(const rt::Value& document);
  // "new-item": a new subject built through its vocabulary's construction
  // contract.
  CreateSubject create_subject;
  // "new-item" of kind "pixelart", made by the graphic documents.
  rt::Value (*new_pixel_art)(const rt::Value& title, const rt::Value& at, CreateSubject create);
  // "merge-prepare" and "merge-check": the diagram's connector shapes
  // re-derived, a spreadsheet subject recalculated, and the contract check
  // ([canonical document, diagnostics, subject reports]).
  rt::Value (*prepare)(const rt::Value& document);
  rt::Value (*recalculate)(const rt::Value& subject);
  rt::Value (*check_document)(const rt::Value& document, const rt::Value& expectations);
  // "write-document" and "prepare-document": the document with the shapes
  // derived from stored texts (UML class stencils) rebuilt before the check.
  rt::Value (*before_write)(const rt::Value& document);
};

// A kernel command that calls into other areas gets the hooks.
using HookedHandler = rt::Value (*)(const Hooks& hooks, const rt::Value& state, const rt::Value& arguments);

// Exactly one of handler and hooked is set.
struct Route {
  const char* command;
  History history;
  Handler handler;
  HookedHandler hooked = nullptr;
};

struct RouteList {
  const Route* routes;
  size_t count;
};

template <size_t N>
constexpr RouteList route_list(const Route (&routes)[N]) {
  return RouteList{routes, N};
}

RouteList kernel_routes();

// Every area's routes by command, joined once; a command listed twice keeps
// its first route.
struct RouteTable {
  std::vector<std::pair<std::string_view, const Route*>> sorted;
};
RouteTable join_routes(std::initializer_list<RouteList> areas);
const Route* find_route(const RouteTable& table, std::string_view command) noexcept;

// f_velmar over a joined table: looks the command up and applies the
// handler's history class.
rt::Value dispatch(const RouteTable& table, const Hooks& hooks, const rt::Value& request);

}  // namespace velmar
