#!/usr/bin/env bash
# Instructions of one DDL statement through the library entry by callgrind,
# each with its durable note: CREATE INDEX over tables of FEW and MANY rows,
# a CREATE TABLE beside a table of MANY rows, and each ALTER that changes
# only metadata beside FEW and MANY rows (the cost must not grow with them);
# then ADD PRIMARY KEY and CREATE INDEX over FEW rows after 10 and after
# CYCLES committed create/drop pairs on the table (the cost must not grow
# with its history); last a CREATE TABLE beside 10 and beside TABLES other
# tables (the cost must not grow with the catalogue).
#   bench/ddl_instructions/count.sh [BUILD_DIR] [FEW] [MANY] [CYCLES] [TABLES]
set -euo pipefail
build=${1:-build}
few=${2:-1000}
many=${3:-100000}
cycles=${4:-5000}
tables=${5:-2000}
program=$build/bench/ddl_instructions/ddl_instructions
[ -x "$program" ] || { echo "build the target ddl_instructions first ($program)" >&2; exit 1; }
. "$(dirname "$0")/../support/callgrind.sh"
a=$(collected "$program" "$few" index)
b=$(collected "$program" "$many" index)
c=$(collected "$program" "$many" table)
echo "CREATE INDEX over $few rows: $a instructions ($((a / few)) per row)"
echo "CREATE INDEX over $many rows: $b instructions ($((b / many)) per row)"
echo "CREATE TABLE beside $many rows: $c instructions"
for what in options rename statistics column default indexed_options partition attach partition_options; do
  x=$(collected "$program" "$few" "$what")
  y=$(collected "$program" "$many" "$what")
  echo "$what beside $few rows: $x instructions; beside $many rows: $y instructions ($((y * 100 / x))% of the first)"
done
for what in add_key add_index; do
  x=$(collected "$program" "$few" "$what" 10)
  y=$(collected "$program" "$few" "$what" "$cycles")
  echo "$what over $few rows after 10 cycles: $x instructions; after $cycles cycles: $y instructions ($((y * 100 / x))% of the first)"
done
x=$(collected "$program" 10 tables)
y=$(collected "$program" "$tables" tables)
echo "CREATE TABLE beside 10 tables: $x instructions; beside $tables tables: $y instructions ($((y * 100 / x))% of the first)"
