// The dispatcher commands of the exchange.
#include "document/exchange/exchange.h"

namespace velmar {

using rt::Value;

namespace {

// Adapts the exchange functions to the two-argument shape of the route table: each small function
// drops the arguments its target does not take, kRoutes pairs it with a command name under
// History::Value, and exchange_routes hands out the finished list.
Value import_formats(const Value&, const Value&) { return f_vx_import_formats(); }
Value export_formats(const Value& s, const Value& a) { return f_vx_export_formats(s, a); }
Value export_subject(const Value& s, const Value& a) { return f_vx_export(s, a); }
Value import_identities(const Value&, const Value& a) { return f_vx_import_identities(a); }
Value import_package(const Value&, const Value& a) { return f_vx_import(a); }

const Route kRoutes[] = {
    {"import-formats", History::Value, import_formats},
    {"export-formats", History::Value, export_formats},
    {"export", History::Value, export_subject},
    {"import", History::Value, import_package},
    {"import-identities", History::Value, import_identities},
};

}  // namespace

RouteList exchange_routes() { return route_list(kRoutes); }

}  // namespace velmar
