// Decoded trees share their equal scalar nodes (map keys, repeated numbers
// and short texts). Edits through the edit paths and map edits rebuild only
// the nodes on their path, so every other holder of a shared node, and the
// decoded tree itself, keeps what it held.
#include <gtest/gtest.h>

#include "document/kernel/maps.h"
#include "document/kernel/paths.h"
#include "tests/document/kernel/support.h"
#include "value/cbor.h"

namespace {

using namespace kernel_test;

Value block(int64_t size) {
  return node::map({entry("k", node::integer(size)), entry("t", node::text("word"))});
}

TEST(DecodedTrees, EditsLeaveSharedNodesToTheirOtherHolders) {
  Value doc = node::map({entry("a", block(5)), entry("b", block(5))});
  std::string bytes = rt::encode(doc);
  Value tree = rt::decode(bytes);

  Value replaced = velmar::vk_replace(tree, path({"a", "k"}), node::integer(7));
  Value put = velmar::vg_put(velmar::vk_get(tree, "b"), "t", node::text("other"));
  Value set = velmar::vk_set(tree, "c", velmar::vk_get(tree, "a"));

  EXPECT_EQ(rt::encode(tree), bytes);
  EXPECT_TRUE(rt::deep_equal(tree, doc));
  EXPECT_TRUE(rt::deep_equal(replaced, node::map({entry("a", block(7)), entry("b", block(5))})));
  EXPECT_TRUE(rt::deep_equal(
      put, node::map({entry("k", node::integer(5)), entry("t", node::text("other"))})));
  EXPECT_TRUE(rt::deep_equal(velmar::vk_get(set, "c"), block(5)));
  EXPECT_TRUE(rt::deep_equal(velmar::vk_get(replaced, "b"), block(5)));
}

}  // namespace
