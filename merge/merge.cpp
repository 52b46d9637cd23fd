// The library's one entry: slot 0 of the request names the command. The
// answering commands ("encode", "decode", "display", "lookup") are served
// here; the round commands check their arguments here in the order their
// failures are reported, then start the round.
#include "merge/merge.h"

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "value/cbor.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace document_merge {

namespace {

namespace nd = rt::rec::node;
namespace mr = rec::merge_request;
namespace rr = rec::resolve_request;
// start_round reads base, ours, theirs and policy through the merge_request offsets for both
// commands. If a resolve request placed one of these four elsewhere, the round would take the
// wrong argument without a failure, so the build stops instead.
static_assert(mr::kBase == rr::kBase && mr::kOurs == rr::kOurs && mr::kTheirs == rr::kTheirs &&
              mr::kPolicy == rr::kPolicy);

// f_document_merge tries "encode" first, so a list as command fails in that first comparison,
// before an argument is read. A number or other scalar falls through each comparison and ends at
// "unknown merge command".
bool command_is(const rt::Value& command, std::string_view name) {
  // A list in slot 0 fails as r_eq fails; other scalars compare unequal.
  if (command.is_list()) rt::fail("equality requires scalar operands");
  return is_text_value(command, name);
}

// Only the kind of the node is checked here. The callers take its payload and leave the path's
// elements to the function they pass it to.
const rt::Value& path_argument(const rt::Value& request, size_t i) {
  const rt::Value& path = slot(request, i);
  if (!is_text_value(rt::r_get(path, rt::Value::native(nd::kKind)), "seq")) rt::fail("expected path");
  return path;
}

rt::Value display(const rt::Value& request) {
  return f_dm_path_text(slot(path_argument(request, rec::display_request::kPath), nd::kPayload));
}

rt::Value lookup(const rt::Value& request) {
  // The path is checked before the input is converted, so when both are bad the caller sees
  // "expected path".
  const rt::Value& path = path_argument(request, rec::lookup_request::kPath);
  rt::Value node = slot(f_dm_input(slot(request, rec::lookup_request::kInput)), rec::input::kNode);
  rt::Value found = f_dm_lookup(node, slot(path, nd::kPayload));
  // The absent result goes back bare, while a hit is wrapped as ["found", node], so the two
  // outcomes stay distinct whatever node was found.
  if (f_dm_is_absent(found)) return found;
  return rt::Value::list({rt::node::interned("found"), f_value_copy(found)});
}

// Steps 1 to 6 of a round's argument checks, then the round itself.
rt::Value start_round(const rt::Value& request, bool resolve) {
  const size_t length = request.items().size();
  if (!resolve && length != mr::kSize) rt::fail("merge takes base, ours, theirs, policy, against and expect");
  if (resolve && length != rr::kSize) rt::fail("resolve takes base, ours, theirs, policy, plan, choices, against and expect");
  // A merge has neither plan nor choices. The absent value and the empty seq fill their places, so
  // both commands can call f_dm_start with the same arguments.
  rt::Value plan = f_dm_absent();
  rt::Value choices = rt::node::seq({});
  if (resolve) {
    // Plan and choices are converted before against is looked at, so a failure in either one is
    // reported ahead of a bad against. Moving these lines down would change which failure a caller
    // sees.
    plan = slot(f_dm_input(slot(request, rr::kPlan)), rec::input::kNode);
    choices = slot(f_dm_input(slot(request, rr::kChoices)), rec::input::kNode);
  }
  const rt::Value& against = slot(request, resolve ? rr::kAgainst : mr::kAgainst);
  if (!against.is_text()) rt::fail("against must be text");
  if (!is_text_value(against, "base") && !is_text_value(against, "ours") && !is_text_value(against, "theirs")) {
    rt::fail("against names base, ours or theirs");
  }
  // An absent base is refused here only when the result is to be expressed against it. With
  // against "ours" or "theirs" the round goes on without this failure.
  if (is_text_value(against, "base") && f_dm_is_absent(slot(request, mr::kBase))) {
    rt::fail("cannot express a result against an absent base");
  }
  if (f_dm_is_absent(slot(request, mr::kOurs)) || f_dm_is_absent(slot(request, mr::kTheirs))) {
    rt::fail("ours and theirs are required");
  }
  rt::Value inputs = rt::Value::list();
  // The loop relies on the four slots being consecutive and pushes them in the order base, ours,
  // theirs, policy, which is the order f_dm_start receives them in.
  for (size_t i = mr::kBase; i <= mr::kPolicy; ++i) inputs.items().push_back(f_dm_input(slot(request, i)));
  const rt::Value& expect = f_dm_expect(slot(request, resolve ? rr::kExpect : mr::kExpect));
  return f_dm_start(resolve ? "resolve" : "merge", inputs, plan, choices, against, expect);
}

}  // namespace

rt::Value f_document_merge(const rt::Value& request) {
  const rt::Value command = rt::r_get(request, rt::Value::native(rec::command_request::kCommand));
  if (command_is(command, "encode")) return rt::f_encode(slot(request, rec::encode_request::kValue));
  // Decode reads its argument through encode_request, so both commands must keep their one
  // argument in the same slot.
  if (command_is(command, "decode")) return rt::f_decode(slot(request, rec::encode_request::kValue));
  if (command_is(command, "display")) return display(request);
  if (command_is(command, "lookup")) return lookup(request);
  if (command_is(command, "merge")) return start_round(request, false);
  if (command_is(command, "resolve")) return start_round(request, true);
  if (command_is(command, "resume")) {
    return f_dm_resume(slot(request, rec::resume_request::kContinuation), slot(request, rec::resume_request::kReply));
  }
  rt::fail("unknown merge command");
}

rt::Value run(const rt::Value& arguments) { return rt::r_run(arguments, f_document_merge); }
rt::Value runNative(const rt::Value& value) { return f_document_merge(value); }
rt::Value toNative(const rt::Value& host) { return rt::r_import(host); }
rt::Value fromNative(const rt::Value& value) { return rt::r_export(value); }

}  // namespace document_merge
