// The statements of bench/sql_procedural/procedural_bench.cpp at a size of N, for instruction
// counts under callgrind (count.sh):
//
//   pl_instructions loop N     a DO block whose WHILE loop takes N steps
//   pl_instructions per-row N  a plpgsql function called once per row of N
//
// The instrumentation runs only around the measured statement, so the set-up
// costs nothing; count.sh takes the difference of two sizes, which leaves
// out the first run's parse and planning as well.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/sql_dml/engine.h"
#include "bench/support/callgrind.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pl_instructions loop|per-row N\n");
    return 2;
  }
  std::string_view mode = argv[1];
  const std::string n = std::to_string(std::strtoll(argv[2], nullptr, 10));
  sql_bench::Engine e;
  std::string statement;
  if (mode == "loop") {
    statement = "DO $$ DECLARE i int := 0; s bigint := 0; BEGIN WHILE i < " + n +
                " LOOP i := i + 1; s := s + i; END LOOP; END $$";
  } else if (mode == "per-row") {
    e.query("CREATE TABLE r (n int)");
    e.query("INSERT INTO r SELECT g FROM generate_series(1, " + n + ") g");
    e.query("CREATE FUNCTION twice(x int) RETURNS int AS $$ BEGIN RETURN x * 2; END $$ LANGUAGE plpgsql");
    statement = "SELECT sum(twice(n)) FROM r";
  } else {
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  }
  COUNT_START();
  e.query(statement);
  COUNT_STOP();
  return 0;
}
