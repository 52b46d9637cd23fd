/*
 * Checks selection moves, range summaries, clipboard copy and CSV layout by handing list-shaped
 * arguments to the grid queries and comparing the results as plain strings. Small builders shape
 * the columns and selections that go in, and a flattening helper turns a returned selection into
 * text. The last test works differently: it writes the CSV to temporary files and lets a separate
 * Python process read it back, so those files must be complete before the process starts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "document/records/sheet.h"
#include "document/sheet/grid.h"
#include "support.h"

namespace {

using namespace sheet_test;
using namespace velmar;

// The header fills both of the first two items, so tests using this builder cannot tell which one
// is printed. The Python test puts different texts there, and the second is the one that comes
// out.
Value grid_column(const char* header, const char* type, std::initializer_list<const char*> texts) {
  rt::ValueList shown;
  for (const char* t : texts) shown.push_back(T(t));
  return L({T(header), T(header), T(type), Value::boolean(false), Value::list(std::move(shown)), T("")});
}
// The first pair is the cell that moves, the second the corner that stays while extending: from
// (2,1,0,0), "down" gives 3,1,0,0 with extend and 3,1,3,1 without.
Value sel(int64_t r, int64_t c, int64_t ar, int64_t ac) { return L({N(r), N(c), N(ar), N(ac)}); }
std::string shown(const Value& s) {
  std::string out;
  for (const Value& v : s.items()) out += std::to_string(v.as_native()) + ",";
  return out;
}

// Moves are clamped to the grid, not refused: "goto" with (-5, 99) in a 10 by 10 grid lands on
// 0,9. Tab past the last column continues at column 0 one row down; on the last row the column
// still wraps, so 9,2 becomes 9,0. A grid without rows or columns gives all zeros, and an unknown
// move keeps the cell.
TEST(GridQueries, SelectionMoves) {
  struct Case {
    int64_t rows, columns;
    Value from;
    const char* move;
    // Read according to the move: "goto" takes row and column, "row" takes a, "column" takes b,
    // and the page moves take the page length from a.
    int64_t a, b;
    // Does not hold the second corner for "row": with extend, row 4 gives 4,2,4,0 although that
    // corner was at row 0.
    bool extend;
    const char* expected;
  } cases[] = {
      {0, 5, sel(2, 2, 2, 2), "down", 0, 0, false, "0,0,0,0,"},
      {5, 0, sel(2, 2, 2, 2), "all", 0, 0, false, "0,0,0,0,"},
      {10, 3, sel(4, 2, 4, 2), "tab", 0, 0, false, "5,0,5,0,"},
      {10, 3, sel(9, 2, 9, 2), "tab", 0, 0, false, "9,0,9,0,"},
      {10, 3, sel(0, 0, 0, 0), "backtab", 0, 0, false, "0,2,0,2,"},
      {10, 3, sel(3, 0, 3, 0), "backtab", 0, 0, false, "2,2,2,2,"},
      {10, 10, sel(1, 1, 1, 1), "goto", -5, 99, false, "0,9,0,9,"},
      {100, 3, sel(95, 0, 95, 0), "page-down", 20, 0, false, "99,0,99,0,"},
      {100, 3, sel(5, 0, 5, 0), "page-up", 20, 0, false, "0,0,0,0,"},
      {10, 3, sel(2, 1, 0, 0), "down", 0, 0, true, "3,1,0,0,"},
      {10, 3, sel(2, 1, 0, 0), "down", 0, 0, false, "3,1,3,1,"},
      {10, 3, sel(2, 1, 0, 0), "row", 4, 0, true, "4,2,4,0,"},
      {10, 3, sel(2, 1, 0, 0), "column", 0, 1, false, "9,1,0,1,"},
      {10, 3, sel(2, 1, 0, 0), "all", 0, 0, false, "9,2,0,0,"},
      {10, 3, sel(2, 1, 7, 7), "home", 0, 0, true, "2,0,7,7,"},
      {10, 3, sel(2, 1, 2, 1), "end", 0, 0, false, "2,2,2,2,"},
      {10, 3, sel(2, 1, 2, 1), "first", 0, 0, false, "0,0,0,0,"},
      {10, 3, sel(2, 1, 2, 1), "last", 0, 0, false, "9,2,9,2,"},
      {10, 3, sel(2, 1, 2, 1), "sideways", 0, 0, false, "2,1,2,1,"},
      {10, 3, sel(0, 0, 0, 0), "up", 0, 0, false, "0,0,0,0,"},
  };
  for (const Case& c : cases) {
    Value args = L({N(c.rows), N(c.columns), c.from, T(c.move), N(c.a), N(c.b), Value::boolean(c.extend)});
    EXPECT_EQ(shown(f_vm_select(args)), c.expected) << c.move;
  }
  // The extend argument must be a real boolean; the number 1 is refused, not read as true.
  EXPECT_EQ(failure([] { f_vm_select(L({N(3), N(3), sel(0, 0, 0, 0), T("down"), N(0), N(0), N(1)})); }),
            "expected boolean");
  EXPECT_EQ(shown(f_vm_bounds(sel(5, 1, 2, 3))), "2,1,5,3,");
}

TEST(GridQueries, SummaryAndCopy) {
  Value numbers = grid_column("n", "number", {"1.5", "2.25", "", "div-zero", "-0.50"});
  // The text "3" looks numeric but sits in a text column, so it adds to the cell count and not to
  // the sum.
  Value texts = grid_column("t", "text", {"x", "3"});
  Value columns = L({numbers, texts});
  auto summary = [&](Value s) {
    Value r = f_vm_summary(columns, s);
    return std::to_string(velmar::records::summary::cells(r).as_native()) + " " +
           std::to_string(velmar::records::summary::numeric(r).as_native()) + " " +
           std::string(velmar::records::summary::sum(r).text_view());
  };
  EXPECT_EQ(summary(sel(2, 0, 2, 0)), "1 0 0");
  EXPECT_EQ(summary(sel(0, 0, 1, 0)), "2 2 3.75");
  EXPECT_EQ(summary(sel(0, 0, 4, 1)), "10 3 3.25");
  // The cell count follows the selected rectangle, not the stored rows: 1,000,000,000 rows times 2
  // columns, with the same three numbers as before.
  EXPECT_EQ(summary(sel(0, 0, 999999999, 1)), "2000000000 3 3.25");
  EXPECT_EQ(failure([&] { f_vm_summary(columns, sel(0, 0, 0, 2)); }), "index out of bounds");

  Value copy_columns = L({grid_column("a", "number", {"1", ""}), grid_column("b", "text", {"x", "true"})});
  // The selection runs from bottom right to top left, yet the copy comes out top row first, with
  // no line end after the last row.
  EXPECT_EQ(f_vm_copy(copy_columns, sel(1, 1, 0, 0)).text_view(), "\"1\"\t\"x\"\n\"\"\t\"true\"");
  EXPECT_EQ(f_vm_copy(copy_columns, sel(2, 0, 2, 0)).text_view(), "\"\"");
  EXPECT_EQ(f_vm_quote(T("a\"b")).text_view(), "\"a\"\"b\"");
  EXPECT_EQ(f_vm_quote(T("")).text_view(), "\"\"");
  EXPECT_EQ(failure([&] { f_vm_copy(copy_columns, sel(0, 0, 5000000, 0)); }),
            "Choose a row within the first 1,048,576 rows");
  EXPECT_TRUE(f_vm_numeric(T("-1.5")).as_bool());
  for (const char* t : {"", "-", "div-zero", "1 2", "1e3"}) EXPECT_FALSE(f_vm_numeric(T(t)).as_bool()) << t;
}

TEST(GridQueries, CsvLayout) {
  EXPECT_EQ(f_vm_csv(L({})).text_view(), "");
  EXPECT_EQ(f_vm_csv(L({grid_column("a", "text", {})})).text_view(), "\"a\"\r\n");
  Value columns = L({grid_column("a", "number", {"1", "2"}), grid_column("b", "text", {"x"})});
  // The shorter column is filled with quoted empty cells up to the longest one, so each record has
  // the same width.
  EXPECT_EQ(f_vm_csv(columns).text_view(), "\"a\",\"b\"\r\n\"1\",\"x\"\r\n\"2\",\"\"\r\n");
}

// Python's csv module reads the CSV (with the byte order mark a download
// carries) back into the very display texts.
TEST(GridQueries, PythonCsvReadsTheDisplayTexts) {
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  std::vector<std::vector<std::string>> table = {
      {"plain", "quote \" inside", "comma, here", "line\nbreak", "crlf\r\nend", "tab\tcell", "", "ünïcode ✓"},
      {"12.50", "-0.05", "true", "2024-02-29", "div-zero", "", "  spaced  ", "\"\""},
  };
  rt::ValueList columns;
  for (size_t c = 0; c < table[0].size(); ++c) {
    rt::ValueList shown;
    for (size_t r = 1; r < table.size(); ++r) shown.push_back(Value::text(table[r][c]));
    columns.push_back(L({T("k"), Value::text(table[0][c]), T("text"), Value::boolean(false), Value::list(std::move(shown)), T("")}));
  }
  std::string csv(f_vm_csv(Value::list(std::move(columns))).text_view());
  std::string path = testing::TempDir() + "sheet_csv_test.csv";
  {
    // Binary mode keeps the CRLF line ends as they are, and the enclosing block closes the file
    // before Python opens it.
    std::ofstream out(path, std::ios::binary);
    out << "\xEF\xBB\xBF" << csv;
  }
  // The expected texts go to Python as hexadecimal UTF-8, one row a line.
  std::string expected_path = testing::TempDir() + "sheet_csv_expected.txt";
  {
    std::ofstream out(expected_path);
    for (const auto& row : table) {
      // The dash after each cell keeps an empty cell visible to Python's split(), which would
      // otherwise drop it; the script cuts the dash off again.
      for (const std::string& cell : row) out << rt::hex(cell) << "- ";
      out << "\n";
    }
  }
  // The script opens the CSV with newline='' so that line ends inside quoted cells survive, and
  // utf-8-sig removes the byte order mark that it has already asserted.
  std::string script =
      "import csv,sys\n"
      "raw=open(sys.argv[1],'rb').read()\n"
      "assert raw.startswith(b'\\xef\\xbb\\xbf') and raw.endswith(b'\\r\\n')\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8-sig')))\n"
      "want=[[bytes.fromhex(c[:-1]).decode() for c in l.split()] for l in open(sys.argv[2])]\n"
      "assert rows==want,(rows,want)\n";
  std::string script_path = testing::TempDir() + "sheet_csv_read.py";
  // The temporary stream closes at the end of this statement, so the script is on disk before the
  // command runs.
  std::ofstream(script_path) << script;
  std::string command = "python3 " + script_path + " " + path + " " + expected_path + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  // The output is read to its end before pclose, so a failed assertion's text, merged in through
  // 2>&1, can be shown with the exit status.
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) output.append(buffer, n);
  EXPECT_EQ(pclose(p), 0) << output;
}

}  // namespace
