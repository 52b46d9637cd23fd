// The library's one entry: slot 0 of the request names the command. The
// answering commands ("encode", "decode", "display", "lookup") are served
// here; the round commands check their arguments here in the order their
// failures are reported, then start the round.
#include "merge/merge.h"

#include "merge/library/library.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

namespace document_merge {

namespace {

bool command_is(const rt::Value& command, std::string_view name) {
  // A list in slot 0 fails as r_eq fails; other scalars compare unequal.
  if (command.is_list()) rt::fail("equality requires scalar operands");
  return is_text_value(command, name);
}

const rt::Value& path_argument(const rt::Value& request, size_t i) {
  const rt::Value& path = slot(request, i);
  if (!is_text_value(rt::r_get(path, rt::Value::native(0)), "seq")) rt::fail("expected path");
  return path;
}

rt::Value display(const rt::Value& request) {
  return f_dm_path_text(slot(path_argument(request, 1), 1));
}

rt::Value lookup(const rt::Value& request) {
  const rt::Value& path = path_argument(request, 2);
  rt::Value node = slot(f_dm_input(slot(request, 1)), 0);
  rt::Value found = f_dm_lookup(node, slot(path, 1));
  if (f_dm_is_absent(found)) return found;
  return rt::Value::list({rt::node::interned("found"), f_value_copy(found)});
}

// Steps 1 to 6 of a round's argument checks, then the round itself.
rt::Value start_round(const rt::Value& request, bool resolve) {
  const size_t length = request.items().size();
  if (!resolve && length != 7) rt::fail("merge takes base, ours, theirs, policy, against and expect");
  if (resolve && length != 9) rt::fail("resolve takes base, ours, theirs, policy, plan, choices, against and expect");
  rt::Value plan = f_dm_absent();
  rt::Value choices = rt::node::seq({});
  if (resolve) {
    plan = slot(f_dm_input(slot(request, 5)), 0);
    choices = slot(f_dm_input(slot(request, 6)), 0);
  }
  const rt::Value& against = slot(request, resolve ? 7 : 5);
  if (!against.is_text()) rt::fail("against must be text");
  if (!is_text_value(against, "base") && !is_text_value(against, "ours") && !is_text_value(against, "theirs")) {
    rt::fail("against names base, ours or theirs");
  }
  if (is_text_value(against, "base") && f_dm_is_absent(slot(request, 1))) {
    rt::fail("cannot express a result against an absent base");
  }
  if (f_dm_is_absent(slot(request, 2)) || f_dm_is_absent(slot(request, 3))) rt::fail("ours and theirs are required");
  rt::Value inputs = rt::Value::list();
  for (size_t i = 1; i <= 4; ++i) inputs.items().push_back(f_dm_input(slot(request, i)));
  const rt::Value& expect = f_dm_expect(slot(request, resolve ? 8 : 6));
  return f_dm_start(resolve ? "resolve" : "merge", inputs, plan, choices, against, expect);
}

}  // namespace

rt::Value f_document_merge(const rt::Value& request) {
  const rt::Value command = rt::r_get(request, rt::Value::native(0));
  if (command_is(command, "encode")) return rt::f_encode(slot(request, 1));
  if (command_is(command, "decode")) return rt::f_decode(slot(request, 1));
  if (command_is(command, "display")) return display(request);
  if (command_is(command, "lookup")) return lookup(request);
  if (command_is(command, "merge")) return start_round(request, false);
  if (command_is(command, "resolve")) return start_round(request, true);
  if (command_is(command, "resume")) return f_dm_resume(slot(request, 1), slot(request, 2));
  rt::fail("unknown merge command");
}

rt::Value run(const rt::Value& arguments) { return rt::r_export(f_document_merge(rt::r_import(arguments))); }
rt::Value runNative(const rt::Value& value) { return f_document_merge(value); }
rt::Value toNative(const rt::Value& host) { return rt::r_import(host); }
rt::Value fromNative(const rt::Value& value) { return rt::r_export(value); }

}  // namespace document_merge
