// The open of an engine from the checkpoint image of one table, "stock", of
// 100,000 or 1,000,000 rows (bigserial key, text, integer and numeric, with
// a primary key): the image is read back into a new engine as the program's
// open of a database item does. Counted beside the time: the process's peak
// resident size during the open ("peak_rss_mb"), what the open leaves
// resident beyond the image's bytes ("restored_mb") and the image's size
// ("image_mb"), in MiB. Compare restored_mb and peak_rss_mb with
// PostgreSQL's pg_total_relation_size of the same table. Beside it, the
// checkpoint that follows a one-row INSERT into the open engine, as every
// changing statement of the studio is followed.
//
// With VELMAR_BENCH_IMAGES set to a folder, each size's image is kept there
// and read by later runs, so that the open is measured in a process that
// never filled a table (its peak is then the open's own).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace {

using rt::Value;
using namespace pg_library;

Value entropy() { return Value::bytes(std::string(32, '\x3c')); }
Value clock() { return Value::integer(1765000000000000); }

Value open_engine(const Value& image) {
  return get(f_pg_library(Value::list({Value::text("open"), Value(), Value::text("postgres"), image, Value(), clock(),
                                       entropy()})),
             library_result::kState);
}

void run(const Value& state, const std::string& sql) {
  Value r = f_pg_library(Value::list({Value::text("query"), state, Value::text(sql), Value::list(), clock(), entropy()}));
  if (!get(get(r, library_result::kPayload), report::kError).is_null()) std::abort();
}

// A figure of /proc/self/status in MiB ("VmHWM:", "VmRSS:").
double status_mb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  }
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string made_image(int64_t rows) {
  Value state = open_engine(Value());
  run(state, "CREATE TABLE stock (id bigserial PRIMARY KEY, name text, count integer, price numeric)");
  for (int64_t from = 1; from <= rows; from += 100000) {
    const int64_t to = std::min(rows, from + 99999);
    run(state, "INSERT INTO stock (name, count, price) SELECT 'item ' || g, g % 1000, g / 100.0 FROM generate_series(" +
                   std::to_string(from) + ", " + std::to_string(to) + ") g");
  }
  Value r = f_pg_library(Value::list({Value::text("checkpoint"), state}));
  return std::string(get(r, library_result::kPayload).bytes_view());
}

// The image of a size: kept in VELMAR_BENCH_IMAGES when that is set.
const Value& image_of(int64_t rows) {
  static std::map<int64_t, Value> made;
  auto found = made.find(rows);
  if (found != made.end()) return found->second;
  const char* root = std::getenv("VELMAR_BENCH_IMAGES");
  const std::string path = root ? std::string(root) + "/stock-" + std::to_string(rows) + ".image" : std::string();
  std::string bytes;
  if (std::ifstream kept(path, std::ios::binary | std::ios::ate); !path.empty() && kept) {
    bytes.resize(size_t(kept.tellg()));
    kept.seekg(0);
    kept.read(bytes.data(), std::streamsize(bytes.size()));
  } else {
    bytes = made_image(rows);
    if (!path.empty()) std::ofstream(path, std::ios::binary) << bytes;
  }
  return made.emplace(rows, Value::bytes(bytes)).first->second;
}

void BM_OpenEngineFromImageOfStock(benchmark::State& s) {
  const Value& image = image_of(s.range(0));
  double peak = 0, restored = 0;
  for (auto _ : s) {
    const double before = status_mb("VmRSS:");
    reset_peak();
    Value state = open_engine(image);
    // The first open's: later ones reuse the pages the one before let go.
    if (peak == 0) {
      peak = status_mb("VmHWM:");
      restored = status_mb("VmRSS:") - before;
    }
    s.PauseTiming();
    state = Value();
    s.ResumeTiming();
  }
  s.counters["rows"] = double(s.range(0));
  s.counters["image_mb"] = double(image.bytes_view().size()) / (1024.0 * 1024.0);
  s.counters["peak_rss_mb"] = peak;
  s.counters["restored_mb"] = restored;
}
BENCHMARK(BM_OpenEngineFromImageOfStock)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The checkpoint a studio statement is followed by: one row inserted into
// the open engine, then its whole image written.
void BM_CheckpointAfterOneRowOfStock(benchmark::State& s) {
  Value state = open_engine(image_of(s.range(0)));
  int64_t n = 0;
  for (auto _ : s) {
    s.PauseTiming();
    run(state, "INSERT INTO stock (name, count, price) VALUES ('one " + std::to_string(++n) + "', 1, 1.5)");
    s.ResumeTiming();
    Value r = f_pg_library(Value::list({Value::text("checkpoint"), state}));
    benchmark::DoNotOptimize(r);
  }
  s.counters["rows"] = double(s.range(0));
}
BENCHMARK(BM_CheckpointAfterOneRowOfStock)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
