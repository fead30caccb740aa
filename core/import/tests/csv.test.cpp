/*
 * Checks the CSV reader at two levels: splitCsvRows turns text into raw rows of cells, and
 * parseCsv takes the first row as headers and maps each later row into a record keyed by header
 * name. Table-driven cases fix edge behaviour for line endings, quoting, BOMs and blank rows. The
 * last test has a Python script generate files and requires our splitter to return the same rows
 * as Python's own reader for every one of them.
 */
#include "import/csv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/js_format.h"

using namespace brevane;
using namespace brevane::import;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Binary mode keeps every CR byte, so the line-ending cases reach the splitter exactly as written.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Each case gives a name for the failure message, the input and the exact rows expected. Empty
// input and a lone line break both give zero rows, while a blank line between records stays as a
// row with one empty cell.
TEST(ParseCsv, SplitsTrickyInputs) {
  struct Case {
    const char* name;
    std::string text;
    Rows rows;
  } cases[] = {
      {"empty", "", {}},
      {"only a line break", "\n", {}},
      {"bom skipped", "\xEF\xBB\xBFname,url\nx,y", {{"name", "url"}, {"x", "y"}}},
      {"bom only at the start",
       "a\n\xEF\xBB\xBF"
       "b",
       {{"a"},
        {"\xEF\xBB\xBF"
         "b"}}},
      {"crlf, cr and lf", "a,b\r\nc,d\re,f\ng,h", {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}},
      {"trailing line break", "a,b\n", {{"a", "b"}}},
      {"last empty record dropped", "a\n\n", {{"a"}}},
      {"inner blank line kept raw", "a\n\nb", {{"a"}, {""}, {"b"}}},
      {"quoted comma and line break", "\"x,\ny\",z", {{"x,\ny", "z"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",b", {{"say \"hi\"", "b"}}},
      {"quotes inside a field", "ab\"c,d\"e", {{"abc,de"}}},
      {"unterminated quote runs to the end", "a,\"b\nc", {{"a", "b\nc"}}},
      {"empty quoted field", "\"\",x", {{"", "x"}}},
      {"trailing comma", "a,\n", {{"a", ""}}},
      {"cells not trimmed", " a , b ", {{" a ", " b "}}},
      {"quoted crlf kept", "\"a\r\nb\"", {{"a\r\nb"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCsvRows(c.text), c.rows) << c.name;
}

TEST(ParseCsv, MapsRecordsByHeader) {
  // Header cells are trimmed, but value cells are not. The "  " row counts as blank like ",," and
  // is dropped. Extra cells get column_N keys by 1-based position, and short rows are padded with
  // empty values.
  const auto table = parseCsv(" Name ,url,notes\nA,b,c\n,  , \n,,\nx,y,z,4,5\nshort\n");
  EXPECT_EQ(table.headers, (std::vector<std::string>{"Name", "url", "notes"}));
  ASSERT_EQ(table.records.size(), 3u);  // the all-blank rows are skipped
  EXPECT_EQ(table.records[0].get("Name"), "A");
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(
      table.records[1].entries(),
      (Entries{{"Name", "x"}, {"url", "y"}, {"notes", "z"}, {"column_4", "4"}, {"column_5", "5"}}));
  EXPECT_EQ(table.records[2].entries(), (Entries{{"Name", "short"}, {"url", ""}, {"notes", ""}}));
  EXPECT_EQ(table.records[2].find("other"), nullptr);
}

// With a repeated header the later cell's value wins, yet the key keeps the place of its first
// appearance, so the entries read a=3 then b=2.
TEST(ParseCsv, LaterEqualHeaderWins) {
  const auto table = parseCsv("a,b,a\n1,2,3\n");
  ASSERT_EQ(table.records.size(), 1u);
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(table.records[0].entries(), (Entries{{"a", "3"}, {"b", "2"}}));
}

TEST(ParseCsv, NoRecordsGivesNoHeaders) {
  const auto table = parseCsv("");
  EXPECT_TRUE(table.headers.empty());
  EXPECT_TRUE(table.records.empty());
  // A single line with no trailing break still yields its headers, just no records.
  EXPECT_EQ(parseCsv("a,b").headers.size(), 2u);
}

// Files written by Python's csv module, read back by Python's csv reader and by ours.
TEST(ParseCsv, AgreesWithPythonCsvOnWellFormedFiles) {
  // The process id in the directory name keeps concurrent runs from sharing files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("brevane-csv-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const int count = 200;
  // The script gets the directory and a count and writes n.csv alongside n.json holding Python's
  // rows for it. A nonzero exit stops the test before any file is read.
  const std::string command = "python3 " BREVANE_SOURCE_DIR "/core/import/tests/csv_oracle.py '" +
                              dir.string() + "' " + std::to_string(count);
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int n = 0; n < count; ++n) {
    const std::string text = readFile(dir / (std::to_string(n) + ".csv"));
    const Json expected = jsonParse(readFile(dir / (std::to_string(n) + ".json")));
    EXPECT_EQ(splitCsvRows(text), expected.get<Rows>()) << "file " << n << ":\n" << text;
  }
  std::filesystem::remove_all(dir);
}
