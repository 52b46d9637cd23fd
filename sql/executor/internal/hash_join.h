// Equality joins by hash table, shared by join nodes and by the cross
// product of comma-separated FROM items: the equality conjuncts whose sides
// read one side each, the right rows hashed once by their key values, and
// the probe that hands a left row the right rows it can match, in right
// order, so that the result keeps the nested loop's order. Only types whose
// equality is equality of an encoding (of the stored value, a float's rank,
// a numeric's digits) hash; the whole condition is still evaluated on every
// pair the probe hands over.
#pragma once

#include <string>
#include <cstdint>
#include <vector>

#include "sql/executor/executor.h"
#include "sql/executor/internal/flat_keys.h"
#include "value/runtime.h"

namespace pg_library {

// Types whose equality is equality of a byte encoding (ex_typed_key_type),
// so that the encoding can stand for the value in a hash table.
bool hashable_type(const rt::Value& type);
// Appends the encoding of one non-null key value of the type; false for a
// value that has none. A float is encoded by its rank, so that 0 and -0, and
// every NaN, share one encoding; a numeric by its digits without trailing
// zeros, so that 1 and 1.00 do.
bool encode_key(std::string& out, const rt::Value& v, const rt::Value& type);


// The right rows grouped by key: the keys in a flat table, each with its
// rows in right order, a run in `rows` or, for a key of one row, that row's
// number in `start`. A probe reads one slot run, one entry and at most one run.
// When every right row has one value, in the same slot `lone_slot` (the
// rows of one scanned entry), a key of one row also keeps that value in
// `lone`, so that a probe's match is made without reading the row.
struct HashTable {
  struct Run {
    uint32_t start = 0, count = 0;
    rt::Value lone;
  };
  FlatKeys<Run> keys;
  HugeVector<uint32_t> rows;
  int64_t lone_slot = -1;
  bool usable = true;  // false when a right key value has no encoding
};

// The equality conjuncts usable as hash keys between the two entry sets.
HashPlan hash_plan(const rt::Value& conjuncts, const std::vector<int64_t>& left, const std::vector<int64_t>& right);
// Right rows given as the versions of one table entry, each standing for
// the combined row of `width` slots with the version in slot `entry`.
struct HeldVersions {
  int64_t entry = -1;  // -1: the right rows are combined rows
  int64_t width = 0;
};
HashTable build_table(const rt::Value& ctx, const HashPlan& plan, const rt::ValueList& right,
                      const rt::Value& query_env, const HeldVersions& held = {});

// The right rows a left row may match: a chain of the table, none (a null
// key), or every right row (a key value without encoding).
struct Probe {
  const uint32_t* chain = nullptr;  // `count` right row numbers, or null
  size_t count = 0;
  bool all = false;
  const rt::Value* lone = nullptr;  // a chain of one row: its value in the table's lone_slot, when kept
};
Probe probe(const rt::Value& ctx, const HashPlan& plan, const HashTable& table, const rt::Value& left_row,
            const rt::Value& query_env);
// The same, for a left row that `row_env` (a row environment) reads already.
Probe probe_in(const rt::Value& ctx, const HashPlan& plan, const HashTable& table, const rt::Value& row_env);
// The probe whose key found `entry` in the table's keys (null: no match).
Probe probe_found(const HashTable& table, const FlatKeys<HashTable::Run>::Entry* entry);

// Lets the table go with a pause point between stretches of its entries:
// at millions of keys each lone value is a cache miss of its own.
void release_table(HashTable& table);
// The right rows hashed when the step hashes at run time: with keys, more
// than one right row and an encoding for every right key; `usable` is false
// when it runs as a nested loop.
HashTable step_table(const rt::Value& ctx, const HashPlan& plan, const rt::ValueList& right,
                     const rt::Value& query_env, const HeldVersions& held = {});

// Range-table indexes under a FROM item.
std::vector<int64_t> entry_set(const rt::Value& item);

}  // namespace pg_library
