// The library's protocol client: the frames of one exchange byte for byte,
// and the report decoded from server answers, with one result per
// statement, notices carried, and a missing ReadyForQuery reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

// The length field counts its own four bytes and the body but not the type byte, so frame('Z',
// "T") is Z, 0, 0, 0, 5, T: six bytes with a length of 5. The frame walk in
// CommonAnswersReportEveryFrame relies on this.
std::string frame(char type, std::string body) {
  std::string out(1, type);
  uint32_t len = uint32_t(body.size() + 4);
  for (int s = 24; s >= 0; s -= 8) out.push_back(char(len >> s));
  return out + body;
}
// z("") is a single zero byte, which the expected packets use for the unnamed statement and the
// unnamed portal.
std::string z(std::string_view s) { return std::string(s) + std::string(1, '\0'); }
// The braces build a string of exactly two bytes, so a zero byte is kept rather than ending the
// text. The unsigned cast before the shift makes -1 come out as FF FF.
std::string i16(int v) { return {char(uint16_t(v) >> 8), char(v & 0xFF)}; }
// The wide parameter takes both lengths and -1, which becomes FF FF FF FF, the length that marks a
// NULL value.
std::string i32(int64_t v) {
  std::string o;
  for (int s = 24; s >= 0; s -= 8) o.push_back(char(uint32_t(v) >> s));
  return o;
}
// Describes exactly one column: no source table or attribute number, the given type, variable size
// (-1), no type modifier (-1) and text format (0).
std::string row_description(std::string_view name, int oid) {
  return frame('T', i16(1) + z(name) + i32(0) + i16(0) + i32(oid) + i16(-1) + i32(-1) + i16(0));
}
// A null pointer becomes length -1 with no bytes after it, while "" would become length 0. Lengths
// come from strlen, so a value cannot hold a zero byte.
std::string data_row(std::initializer_list<const char*> values) {
  std::string body = i16(int(values.size()));
  for (const char* v : values) body += v ? i32(int64_t(std::strlen(v))) + v : i32(-1);
  return frame('D', body);
}
Value answer(const std::string& bytes) { return Value::list({Value::list({Value::integer(1), Value::bytes(bytes)})}); }
std::string text_at(const Value& r, size_t slot) { return std::string(get(r, slot).text_view()); }

TEST(ProtocolClient, OneExchangeSendsParseBindDescribeExecuteSync) {
  // Each parameter is a pair of value and type number. The first value is null and the second an
  // empty text, two cases the packet has to keep apart.
  Value packet = f_pl_query_packet(Value::text("SELECT $1, $2"),
                                   Value::list({Value::list({Value(), Value::integer(23)}),
                                                Value::list({Value::text(""), Value::integer(-1)})}));
  // In Bind the null goes out as length -1 and the empty text as length 0, neither followed by
  // bytes. The zero counts around them mean that no format codes are listed, and the zero in
  // Execute sets no row limit.
  std::string expect = frame('P', z("") + z("SELECT $1, $2") + i16(2) + i32(23) + i32(-1)) +
                       frame('B', z("") + z("") + i16(0) + i16(2) + i32(-1) + i32(0) + i16(0)) +
                       frame('D', "P" + z("")) + frame('E', z("") + i32(0)) + frame('S', "");
  EXPECT_EQ(packet.bytes_view(), expect);
  // A zero byte inside the SQL would end the string early within the Parse frame, so the call has
  // to raise. The explicit length 3 keeps the bytes from the zero on in the test's string.
  EXPECT_THROW(f_pl_query_packet(Value::text(std::string("a\0b", 3)), Value::list()), rt::ArgumentError);
  // No parameters, and more parameters and bytes than a packet keeps on the stack.
  for (size_t n : {0, 40}) {
    std::string sql = "SELECT " + std::string(600, ' '), types, values;
    rt::ValueList params;
    for (size_t i = 0; i < n; ++i) {
      std::string v(i, char('a' + i % 26));
      // Parameters 0, 3, 6 and so on are null and the others are texts of i bytes, so with n = 40
      // there are 14 nulls and 26 texts. The type number is i as well, which shows up any value
      // paired with the wrong type.
      params.push_back(Value::list({i % 3 ? Value::text(v) : Value(), Value::integer(int64_t(i))}));
      types += i32(int64_t(i));
      values += i % 3 ? i32(int64_t(i)) + v : i32(-1);
    }
    // The expected types and values are complete before params is moved away here; nothing reads
    // params afterwards.
    Value made = f_pl_query_packet(Value::text(sql), Value::list(std::move(params)));
    EXPECT_EQ(made.bytes_view(), frame('P', z("") + z(sql) + i16(int(n)) + types) +
                                     frame('B', z("") + z("") + i16(0) + i16(int(n)) + values + i16(0)) +
                                     frame('D', "P" + z("")) + frame('E', z("") + i32(0)) + frame('S', ""));
  }
}

TEST(ProtocolClient, ReportKeepsOneResultPerStatementAndCarriesNotices) {
  // Two statements answer in one stream with a notice between them. The fields of a notice are a
  // letter and a zero-terminated text each, and one more zero byte closes the list.
  std::string bytes = row_description("a", 23) + data_row({"1"}) + frame('C', z("SELECT 1")) +
                      frame('N', "SWARNING" + z("") + "C25001" + std::string(1, '\0') +
                                     z("Mthere is already a transaction in progress") + std::string(1, '\0')) +
                      row_description("b", 25) + data_row({"x", nullptr}) + data_row({"y", "\xff"}) +
                      frame('C', z("SELECT 2")) + frame('Z', "T");
  Value r = f_pl_report(answer(bytes));
  EXPECT_EQ(text_at(r, report::kTag), "SELECT 2");
  EXPECT_EQ(text_at(r, report::kCount), "2");
  EXPECT_EQ(text_at(r, report::kStatus), "T");
  EXPECT_TRUE(get(r, report::kError).is_null());
  // The last statement's columns and rows only; each statement apart.
  ASSERT_EQ(list_items(r, report::kColumns).size(), 1u);
  EXPECT_EQ(report_column::name(list_items(r, report::kColumns)[0]).text_view(), "b");
  const rt::ValueList& rows = list_items(r, report::kRows);
  ASSERT_EQ(rows.size(), 2u);
  const rt::ValueList &first_cells = record_items(rows[0]), &second_cells = record_items(rows[1]);
  ASSERT_EQ(first_cells.size(), 2u);
  ASSERT_EQ(second_cells.size(), 2u);
  EXPECT_TRUE(first_cells[1].is_null());
  EXPECT_TRUE(second_cells[1].is_null());  // not UTF-8
  const rt::ValueList& results = list_items(r, report::kResults);
  // The first statement's tag and its single row survive here, although the report's own columns
  // and rows hold the second statement's.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(get(results[0], statement_result::kTag).text_view(), "SELECT 1");
  EXPECT_EQ(list_items(results[0], statement_result::kRows).size(), 1u);
  const rt::ValueList& notices = list_items(r, report::kNotices);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(get(notices[0], report_notice::kSqlstate).text_view(), "25001");
  EXPECT_EQ(get(notices[0], report_notice::kSeverity).text_view(), "WARNING");
}

// The report's slots in one line: tag, count, status, error state,
// columns, rows, notices, results.
std::string summary(const Value& r) {
  // A null slot prints as "null" and an empty text as nothing, so "|null|E|40001" reads as an
  // empty tag, a null count, status E and the error state.
  auto text = [&](size_t slot) {
    const Value& v = get(r, slot);
    return v.is_null() ? std::string("null") : std::string(v.text_view());
  };
  const Value& error = get(r, report::kError);
  std::string out = text(report::kTag) + "|" + text(report::kCount) + "|" + text(report::kStatus) + "|" +
                    (error.is_null() ? "" : std::string(get(error, report_error::kSqlstate).text_view()));
  for (size_t slot : {report::kColumns, report::kRows, report::kNotices, report::kResults}) {
    out += "|" + std::to_string(list_items(r, slot).size());
  }
  for (const Value& result : list_items(r, report::kResults)) {
    out += "|" + std::string(get(result, statement_result::kTag).text_view()) + ":" +
           std::to_string(list_items(result, statement_result::kRows).size());
  }
  return out;
}

TEST(ProtocolClient, CommonAnswersReportEveryFrame) {
  const std::string done = frame('1', "") + frame('2', "") + frame('n', "");
  const std::string update = frame('C', z("UPDATE 1")), in_block = frame('Z', "T");
  const std::string notice = frame('N', "SNOTICE" + std::string(1, '\0') + "C00000" + std::string(1, '\0') +
                                            z("Mnote") + std::string(1, '\0'));
  // Among the cases, an unknown status letter is passed on as sent, UPDATX 1 gives no count
  // despite its number, and a data row without a description counts as a row with zero columns. An
  // error after a finished UPDATE adds a second result with an empty tag and clears the report's
  // tag and count, but the first result stays.
  struct Case {
    std::string bytes;
    const char* report;
  } cases[] = {
      {done + update + in_block, "UPDATE 1|1|T||0|0|0|1|UPDATE 1:0"},
      {done + update + frame('Z', "I"), "UPDATE 1|1|I||0|0|0|1|UPDATE 1:0"},
      {done + update + frame('Z', "E"), "UPDATE 1|1|E||0|0|0|1|UPDATE 1:0"},
      {update + frame('Z', "X"), "UPDATE 1|1|X||0|0|0|1|UPDATE 1:0"},
      {frame('C', z("BEGIN")) + in_block, "BEGIN|null|T||0|0|0|1|BEGIN:0"},
      {frame('C', z("INSERT 0 1")) + in_block, "INSERT 0 1|1|T||0|0|0|1|INSERT 0 1:0"},
      {frame('C', z("UPDATX 1")) + in_block, "UPDATX 1|null|T||0|0|0|1|UPDATX 1:0"},
      {frame('C', z("UPDATE 0")) + in_block, "UPDATE 0|0|T||0|0|0|1|UPDATE 0:0"},
      {frame('C', z("UPDATE 10")) + in_block, "UPDATE 10|10|T||0|0|0|1|UPDATE 10:0"},
      // Frames around the common tag are not lost.
      {row_description("a", 23) + data_row({"7"}) + frame('C', z("SELECT 1")) + in_block,
       "SELECT 1|1|T||1|1|0|1|SELECT 1:1"},
      {data_row({"7"}) + frame('C', z("SELECT 1")) + in_block, "SELECT 1|1|T||0|1|0|1|SELECT 1:1"},
      {notice + update + in_block, "UPDATE 1|1|T||0|0|1|1|UPDATE 1:0"},
      {update + notice + in_block, "UPDATE 1|1|T||0|0|1|1|UPDATE 1:0"},
      {update + update + in_block, "UPDATE 1|1|T||0|0|0|2|UPDATE 1:0|UPDATE 1:0"},
      {update + in_block + frame('1', ""), "UPDATE 1|1|T||0|0|0|1|UPDATE 1:0"},
      {done + update, "UPDATE 1|1||08P01|0|0|0|1|UPDATE 1:0"},
      {update + frame('E', "C40001" + std::string(1, '\0') + std::string(1, '\0')) + frame('Z', "E"),
       "|null|E|40001|0|0|0|2|UPDATE 1:0|:0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summary(f_pl_report(answer(c.bytes))), c.report) << c.report;
    // The same frames in two output entries, the last frame apart.
    size_t cut = 0;
    // Steps from frame to frame by one type byte plus the length, so cut ends at the start of the
    // last frame. Only the two low length bytes are read, which limits a case's frames to lengths
    // below 65536. The uint8_t casts stop a byte of 0x80 or more from turning negative.
    for (size_t at = 0; at < c.bytes.size(); at += 1 + (uint8_t(c.bytes[at + 3]) << 8 | uint8_t(c.bytes[at + 4]))) {
      cut = at;
    }
    Value split = Value::list({Value::list({Value::integer(1), Value::bytes(c.bytes.substr(0, cut))}),
                               Value::list({Value::integer(1), Value::bytes(c.bytes.substr(cut))})});
    EXPECT_EQ(summary(f_pl_report(split)), c.report) << c.report;
  }
}

TEST(ProtocolClient, MissingReadyForQueryIsAnErrorNotAnIdleSession) {
  Value r = f_pl_report(answer(frame('C', z("BEGIN"))));
  // The status stays empty instead of becoming I, so a caller cannot take a cut-off answer for a
  // session outside a transaction.
  EXPECT_EQ(text_at(r, report::kStatus), "");
  ASSERT_TRUE(get(r, report::kError).is_list());
  EXPECT_EQ(get(get(r, report::kError), report_error::kSqlstate).text_view(), "08P01");
  // A server error is kept as sent, with empty texts for absent fields.
  Value e = f_pl_report(answer(frame('E', "SERROR" + std::string(1, '\0') + "C42601" + std::string(1, '\0') +
                                              z("Msyntax error") + std::string(1, '\0')) +
                               frame('Z', "E")));
  EXPECT_EQ(get(get(e, report::kError), report_error::kMessage).text_view(), "syntax error");
  EXPECT_EQ(get(get(e, report::kError), report_error::kDetail).text_view(), "");
  EXPECT_EQ(text_at(e, report::kStatus), "E");
}

TEST(ProtocolClient, BadFramesRaise) {
  // A length of 3 is refused because the field itself takes four bytes. A length of 9 promises
  // five body bytes where one follows. The last case is a whole frame whose tag lacks its closing
  // zero byte.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"Z\0\0", "Incomplete PostgreSQL frame"},
      {std::string("Z\0\0\0\3", 5), "Invalid PostgreSQL frame"},
      {std::string("Z\0\0\0\x09I", 6), "Invalid PostgreSQL frame"},
      {frame('C', "BEGIN"), "Incomplete PostgreSQL string"},
  };
  for (const Case& c : cases) {
    try {
      f_pl_report(answer(c.bytes));
      // Reached only when nothing was raised.
      ADD_FAILURE() << c.message;
    } catch (const rt::ArgumentError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(ProtocolClient, CountComesFromTheTag) {
  // The count is the last number of the tag: "INSERT 0 5" gives 5, not the 0 before it. A null
  // pointer stands for an expected null count, as for tags without a number and for the empty tag.
  const char* cases[][2] = {{"SELECT 0", "0"}, {"INSERT 0 5", "5"}, {"COPY 12", "12"}, {"DELETE", nullptr},
                            {"CREATE TABLE", nullptr}, {"", nullptr}};
  for (const auto& c : cases) {
    Value count = f_pl_count(Value::text(c[0]));
    if (c[1]) {
      EXPECT_EQ(count.text_view(), c[1]);
    } else {
      EXPECT_TRUE(count.is_null()) << c[0];
    }
  }
}

}  // namespace
}  // namespace pg_library
