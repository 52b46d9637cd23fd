// The parser's main header and the type layer's main header both give the
// type-name tree's slots: a file that includes both compiles, and the
// spellings of either read the same slots of a parsed tree.
#include <gtest/gtest.h>

#include "sql/parser/parser.h"
#include "sql/types/types.h"
#include "value/runtime.h"

namespace {

namespace tree = pg_library::tree;
namespace type_name = pg_library::type_name_slot;

static_assert(type_name::kIsArray == type_name::kArray);
static_assert(tree::func::kSize == 6 && tree::func::kLongSize == 9);

TEST(SqlRecordHeaders, BothSpellingsReadOneTypeNameTree) {
  rt::Value script = pg_library::f_ps_parse_script(rt::Value::text("SELECT CAST(x AS numeric(10, 2)[])"));
  ASSERT_TRUE(tree::script::error(script).is_null());
  const rt::Value& select = tree::statement::tree(tree::script::statements(script).items().front());
  const rt::Value& cast = tree::target::expression(tree::select::targets(select).items().front());
  const rt::Value& type = tree::cast::type(cast);
  EXPECT_EQ(rt::item_at(type, type_name::kName).text_view(), "numeric");
  EXPECT_EQ(rt::item_at(type, type_name::kModifiers).items().size(), 2u);
  EXPECT_TRUE(rt::item_at(type, type_name::kIsArray).as_bool());
  EXPECT_TRUE(rt::item_at(type, type_name::kArray).as_bool());
  EXPECT_TRUE(pg_library::rec::type_name::is_array(type).as_bool());
}

}  // namespace
