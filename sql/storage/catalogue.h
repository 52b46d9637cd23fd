// The slots of the catalogue records that the storage layer stamps, finds
// and undoes: relations, their constraints and row versions, sequences,
// user types, functions and extensions. The DDL and row-write stages build
// these records; every slot the storage layer touches is named here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pg_library {

// Positions of the four stamps of a record family.
struct StampSlots {
  size_t xmin, cmin, xmax, cmax;
};

namespace rel {
inline constexpr size_t kOid = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kColumns = 2;
inline constexpr size_t kRows = 3;
inline constexpr size_t kConstraints = 4;
inline constexpr StampSlots kStamps{5, 6, 7, 8};
inline constexpr size_t kNextCtid = 9;
inline constexpr size_t kDeadCount = 10;
inline constexpr size_t kRowTypes = 11;
inline constexpr size_t kView = 12;
inline constexpr size_t kPartition = 13;
inline constexpr size_t kRowSecurity = 14;
inline constexpr size_t kSize = 15;
}  // namespace rel

namespace cons {
inline constexpr size_t kKind = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kColumns = 2;
inline constexpr size_t kCheck = 3;
inline constexpr size_t kReferences = 4;
inline constexpr size_t kOid = 5;
inline constexpr size_t kIndexOid = 6;
inline constexpr size_t kUnique = 7;
inline constexpr size_t kDescending = 8;
inline constexpr StampSlots kStamps{9, 10, 11, 12};
inline constexpr size_t kIndex = 13;
inline constexpr size_t kBound = 14;
inline constexpr size_t kMethod = 15;
// A CHECK's source text, shown where its tree cannot be printed; records
// made before it was kept stop at kMethod.
inline constexpr size_t kCheckText = 16;
inline constexpr size_t kSize = 17;
}  // namespace cons

// The reference of a foreign key (cons::kReferences): [referenced relation
// OID, referenced column numbers, ON DELETE code, ON UPDATE code]; codes "a"
// NO ACTION, "r" RESTRICT, "c" CASCADE, "n" SET NULL, "d" SET DEFAULT.
namespace fk_ref {
inline constexpr size_t kTable = 0, kColumns = 1, kOnDelete = 2, kOnUpdate = 3;
}  // namespace fk_ref

namespace row {
inline constexpr StampSlots kStamps{0, 1, 2, 3};
inline constexpr size_t kCtid = 4;
inline constexpr size_t kValues = 5;
inline constexpr size_t kSize = 6;
}  // namespace row

namespace seq {
inline constexpr size_t kOid = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kLast = 2;
inline constexpr size_t kCalled = 3;
inline constexpr size_t kIncrement = 4;
inline constexpr StampSlots kStamps{5, 6, 7, 8};
// The range values draw within, and whether they wrap at its end. A record
// without them (as older images restore) has the range of bigint and no
// wrap.
inline constexpr size_t kMin = 9;
inline constexpr size_t kMax = 10;
inline constexpr size_t kCycle = 11;
// The START value, where RESTART goes back to; a record without it starts
// at the end of its range the increment leaves from.
inline constexpr size_t kStart = 12;
inline constexpr size_t kSize = 13;
}  // namespace seq

namespace type {
inline constexpr size_t kOid = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kKind = 2;
inline constexpr size_t kRelid = 3;
inline constexpr size_t kFields = 4;
inline constexpr StampSlots kStamps{5, 6, 7, 8};
inline constexpr size_t kSize = 9;
}  // namespace type

namespace proc {
inline constexpr size_t kOid = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kKind = 2;
inline constexpr size_t kArgs = 3;
inline constexpr size_t kReturns = 4;
inline constexpr size_t kSet = 5;
inline constexpr size_t kColumns = 6;
inline constexpr size_t kBody = 7;
inline constexpr size_t kParsed = 8;
inline constexpr size_t kVolatility = 9;
inline constexpr size_t kStrict = 10;
inline constexpr size_t kLanguage = 11;
inline constexpr StampSlots kStamps{12, 13, 14, 15};
// The planner's hints as pg_proc shows them: parallel mode ("s", "r", "u"),
// cost and rows (float4 bits) and leakproof. Records made before them stop
// at the stamps and read as the defaults (f_mv_proc_option).
inline constexpr size_t kParallel = 16;
inline constexpr size_t kCost = 17;
inline constexpr size_t kRows = 18;
inline constexpr size_t kLeakproof = 19;
inline constexpr size_t kSize = 20;
}  // namespace proc

namespace ext {
inline constexpr size_t kOid = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kVersion = 2;
inline constexpr StampSlots kStamps{3, 4, 5, 6};
inline constexpr size_t kSize = 7;
// The built-in extension, never stored.
inline constexpr int64_t kPlpgsqlOid = 13579;
}  // namespace ext

namespace column {
inline constexpr size_t kName = 0;
inline constexpr size_t kType = 1;
inline constexpr size_t kTypmod = 2;
inline constexpr size_t kNotNull = 3;
inline constexpr size_t kDefault = 4;
inline constexpr size_t kDropped = 5;
inline constexpr size_t kDomain = 6;
// "a" GENERATED ALWAYS or "d" BY DEFAULT AS IDENTITY, or null; records made
// before identity columns existed stop at kDomain.
inline constexpr size_t kIdentity = 7;
// The default's source text, shown where its tree cannot be printed; older
// records stop before it.
inline constexpr size_t kDefaultText = 8;
inline constexpr size_t kSize = 9;
}  // namespace column

// A view definition: [kind, query text, cached parse tree, populated,
// check option, OIDs depended on].
namespace view {
inline constexpr size_t kKind = 0;
inline constexpr size_t kQuery = 1;
inline constexpr size_t kParsed = 2;
inline constexpr size_t kPopulated = 3;
inline constexpr size_t kCheckOption = 4;
inline constexpr size_t kDepends = 5;
}  // namespace view

// A function argument: [mode, name, type OID, typmod, default tree, default text].
namespace arg {
inline constexpr size_t kMode = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kType = 2;
inline constexpr size_t kTypmod = 3;
inline constexpr size_t kDefault = 4;
inline constexpr size_t kDefaultText = 5;
}  // namespace arg

namespace privilege {
inline constexpr size_t kKindKey = 0;
inline constexpr size_t kObject = 1;
inline constexpr size_t kOwner = 2;
inline constexpr size_t kAccess = 3;
inline constexpr StampSlots kStamps{4, 5, 6, 7};
}  // namespace privilege

// An ACL item of a privilege entry's list: [grantee (0: PUBLIC), grantor,
// privilege letters, grant-option letters].
namespace acl_item_slot {
inline constexpr size_t kGrantee = 0, kGrantor = 1, kLetters = 2, kGrantLetters = 3;
}

namespace trigger {
inline constexpr size_t kTable = 2;
inline constexpr size_t kWhenCache = 11;  // not written to images
inline constexpr StampSlots kStamps{15, 16, 17, 18};
inline constexpr size_t kSize = 19;
}  // namespace trigger

namespace policy {
inline constexpr size_t kTable = 2;
inline constexpr size_t kRoles = 5;
inline constexpr StampSlots kStamps{8, 9, 10, 11};
inline constexpr size_t kFields = 8;
}  // namespace policy

namespace event_trigger {
inline constexpr size_t kTags = 6;  // WHEN TAG IN texts, or null
inline constexpr StampSlots kStamps{7, 8, 9, 10};
inline constexpr size_t kFields = 7;
}  // namespace event_trigger

// Server-level role records carry the name of the database whose
// transaction stamped them (the empty text for built-in and restored ones).
namespace role {
inline constexpr size_t kOid = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kFlags = 2;  // kFlagCount booleans
inline constexpr size_t kFlagCount = 7;
inline constexpr size_t kSettings = 6;
inline constexpr size_t kFields = 7;  // OID to settings
inline constexpr size_t kStampingDb = 7;
inline constexpr StampSlots kStamps{8, 9, 10, 11};
}  // namespace role

namespace membership {
inline constexpr size_t kFields = 6;
inline constexpr size_t kStampingDb = 6;
inline constexpr StampSlots kStamps{7, 8, 9, 10};
}  // namespace membership

namespace role_setting {
inline constexpr size_t kSettings = 2;
inline constexpr size_t kFields = 3;
inline constexpr size_t kStampingDb = 3;
inline constexpr StampSlots kStamps{4, 5, 6, 7};
}  // namespace role_setting

// The fields of a user type by kind (type::kFields): an enum's labels
// [label, sort order, oid] and a domain's [base type, typmod, not null,
// default, default text, checks].
namespace enum_label {
inline constexpr size_t kLabel = 0;
inline constexpr size_t kOrder = 1;
inline constexpr size_t kOid = 2;
}  // namespace enum_label
// A composite type's attribute: [name, type OID, typmod].
namespace composite_attribute {
inline constexpr size_t kName = 0, kType = 1, kTypmod = 2;
}
namespace domain {
inline constexpr size_t kBaseType = 0;
inline constexpr size_t kBaseTypmod = 1;
inline constexpr size_t kNotNull = 2;
inline constexpr size_t kDefault = 3;
inline constexpr size_t kDefaultText = 4;
inline constexpr size_t kChecks = 5;
}  // namespace domain
// One CHECK of a domain (domain::kChecks): [name, expression parse tree,
// source text, constraint OID]; every user binds the tree again.
namespace domain_constraint {
inline constexpr size_t kName = 0, kCheck = 1, kText = 2, kOid = 3;
}
// A range type's fields: [subtype, multirange type name, SUBTYPE_DIFF
// function name or "-"].
namespace range_field {
inline constexpr size_t kSubtype = 0;
inline constexpr size_t kMultirangeName = 1;
inline constexpr size_t kSubdiff = 2;
}  // namespace range_field

// Tuples of a database image that are not records of their own: a row
// [ctid, values], a relation's types [row type, array type] and its
// partition ["parent", strategy, keys] or ["child", parent, bound].
namespace image_row {
inline constexpr size_t kCtid = 0;
inline constexpr size_t kValues = 1;
}  // namespace image_row
namespace image_types {
inline constexpr size_t kRowType = 0;
inline constexpr size_t kArrayType = 1;
}  // namespace image_types
namespace image_partition {
inline constexpr size_t kForm = 0;
inline constexpr size_t kParent = 1;  // of a "child": the parent's OID
inline constexpr size_t kStrategy = 1;  // of a "parent": "r", "l" or "h"
inline constexpr size_t kKeys = 2;      // of a "parent": the key column positions
inline constexpr size_t kBound = 2;     // of a "child": its bound, element 0 "default" for the default one
inline constexpr size_t kParentSize = 3;
}  // namespace image_partition

}  // namespace pg_library
