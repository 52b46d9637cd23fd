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
inline constexpr size_t kSlots = 15;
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
inline constexpr size_t kSlots = 16;
}  // namespace cons

namespace row {
inline constexpr StampSlots kStamps{0, 1, 2, 3};
inline constexpr size_t kCtid = 4;
inline constexpr size_t kValues = 5;
inline constexpr size_t kSlots = 6;
}  // namespace row

namespace seq {
inline constexpr size_t kOid = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kLast = 2;
inline constexpr size_t kCalled = 3;
inline constexpr size_t kIncrement = 4;
inline constexpr StampSlots kStamps{5, 6, 7, 8};
inline constexpr size_t kSlots = 9;
}  // namespace seq

namespace type {
inline constexpr size_t kOid = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kKind = 2;
inline constexpr size_t kRelid = 3;
inline constexpr size_t kFields = 4;
inline constexpr StampSlots kStamps{5, 6, 7, 8};
inline constexpr size_t kSlots = 9;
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
inline constexpr size_t kSlots = 16;
}  // namespace proc

namespace ext {
inline constexpr size_t kOid = 0;
inline constexpr size_t kName = 1;
inline constexpr size_t kVersion = 2;
inline constexpr StampSlots kStamps{3, 4, 5, 6};
inline constexpr size_t kSlots = 7;
// The built-in extension, never stored.
inline constexpr int64_t kPlpgsqlOid = 13579;
}  // namespace ext

}  // namespace pg_library
