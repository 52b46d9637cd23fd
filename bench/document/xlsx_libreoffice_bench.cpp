// The xlsx import of one free sheet of 50,000 cells against LibreOffice Calc
// converting the same file, in the same run: a title, then 5,000 rows of a
// label that every row repeats, eight numbers and a formula that reads
// three of them (=B3*C3+D3), with no header row, so that every cell stays a
// single cell of the spreadsheet (and 5,000 of them are keyed by one label).
// Velmar's time runs from the file's bytes to the imported document (the
// unzip included); LibreOffice's from its command line to the written ODS
// file, its profile made once beforehand. The import's peak memory is the
// growth of a child process that imports once (peak_MiB).
// bench/document/xlsx_libreoffice.sh runs both and prints the ratio.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "document/exchange/sheet/sheet.h"
#include "document/records/generated/values.h"
#include "storage/package/package_parts.h"
#include "value/runtime.h"

namespace {

namespace fs = std::filesystem;
using rt::Value;

constexpr int kRows = 5000;  // 10 cells a row

Value T(std::string_view s) { return Value::text(s); }

std::string rel(const char* id, const char* type, const char* target) {
  return std::string("<Relationship Id=\"") + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type + "\" Target=\"" +
         target + "\"/>";
}

// The number of row r, column c (1 to 8, B to I): two decimals, so that the
// formula's exact result has at most four.
int64_t hundredths(int r, int c) { return (r * 37 + c * 101) % 100000 + 1; }
std::string decimal(int64_t units, int places) {
  std::string digits = std::to_string(units);
  if (static_cast<int>(digits.size()) <= places) digits.insert(0, places + 1 - digits.size(), '0');
  digits.insert(digits.size() - places, ".");
  return digits;
}

std::string workbook_file() {
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  const std::string open = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::string sheet = "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Measurements</t>"
                      "</is></c></row>";
  for (int r = 0; r < kRows; ++r) {
    std::string n = std::to_string(r + 3);
    sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>Sample</t></is></c>";
    for (int c = 1; c < 9; ++c)
      sheet += std::string("<c r=\"") + static_cast<char>('A' + c) + n + "\"><v>" + decimal(hundredths(r, c), 2) +
               "</v></c>";
    int64_t value = hundredths(r, 1) * hundredths(r, 2) + hundredths(r, 3) * 100;  // ten-thousandths
    sheet += "<c r=\"J" + n + "\"><f>B" + n + "*C" + n + "+D" + n + "</f><v>" + decimal(value, 4) + "</v></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  const std::string content_types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
  auto member = [](const char* name, std::string text) { return Value::list({T(name), T(text)}); };
  return storage::packageParts(Value::list(
      {member("[Content_Types].xml", content_types),
       member("_rels/.rels", open + rel("r", "officeDocument", "xl/workbook.xml") + "</Relationships>"),
       member("xl/workbook.xml",
            "<workbook " + ns + "><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"s\"/></sheets></workbook>"),
       member("xl/_rels/workbook.xml.rels", open + rel("s", "worksheet", "worksheets/sheet1.xml") + "</Relationships>"),
       member("xl/worksheets/sheet1.xml", sheet)}));
}

const std::string& bytes() {
  static const std::string b = workbook_file();
  return b;
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("velmar-xlsx-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    std::ofstream(d / "sheet.xlsx", std::ios::binary) << bytes();
    std::atexit([] { fs::remove_all(scratch()); });
    return d;
  }();
  return dir;
}

Value import_once() {
  Value parts = storage::unpackParts(bytes());
  return velmar::f_vxi_import(parts, T("2026-12-16"), T("sheet.xlsx"));
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line, name = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
  return -1;
}

// The growth of a child's peak resident set over one import, in MiB; -1
// when the child failed.
double import_peak_mib() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    long before = status_kib("VmRSS");
    try {
      import_once();
    } catch (...) {
      _exit(1);  // the child never unwinds into the parent's state: any failure is its status
    }
    long growth = status_kib("VmHWM") - before;
    _exit(write(pipe_ends[1], &growth, sizeof growth) == sizeof growth ? 0 : 1);
  }
  close(pipe_ends[1]);
  long growth = -1;
  int status = 0;
  bool read_ok = pid > 0 && read(pipe_ends[0], &growth, sizeof growth) == sizeof growth;
  close(pipe_ends[0]);
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read_ok)
    return -1;
  return static_cast<double>(growth) / 1024.0;
}

void BM_XlsxImportFreeSheet(benchmark::State& state) {
  bytes();
  // Before any import of this process: its allocator holds no free memory
  // yet that the child's import could reuse unseen.
  state.counters["peak_MiB"] = import_peak_mib();
  state.counters["cells"] = 10 * kRows + 1;
  for (auto _ : state) {
    Value result = import_once();
    if (rt::r_get(result, Value::native(velmar::rec::import_answer::kNewRows)).as_native() != 0) state.SkipWithError("the sheet became columns");
    // Every formula agrees with its stored value, so none is dropped with a notice.
    if (rt::r_length(rt::r_get(result, Value::native(velmar::rec::import_answer::kNotices))).as_native() != 0) state.SkipWithError("the import gave notices");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_XlsxImportFreeSheet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::string soffice_command() {
  const fs::path& dir = scratch();
  return "soffice -env:UserInstallation=file://" + (dir / "profile").string() +
         " --headless --convert-to ods --outdir '" + (dir / "out").string() + "' '" + (dir / "sheet.xlsx").string() +
         "' >/dev/null 2>&1";
}

void BM_LibreOfficeConvertsFreeSheet(benchmark::State& state) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("LibreOffice is not installed");
    return;
  }
  const std::string command = soffice_command();
  if (std::system(command.c_str()) != 0) {  // makes the profile
    state.SkipWithError("LibreOffice could not convert the sheet");
    return;
  }
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("LibreOffice could not convert the sheet");
}
BENCHMARK(BM_LibreOfficeConvertsFreeSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
