#pragma once
// The CSV reader shared by the CSV import sources. It never fails: any text gives some
// headers and records.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevane::import {

// One data row: header -> cell, in column order. A header that occurs twice keeps its
// first position and the later column's value.
class CsvRecord {
 public:
  void set(const std::string& key, std::string value);
  // The cell under `key`, or nothing when the file has no such column.
  const std::string* find(std::string_view key) const;
  // The cell under `key`, or "" when there is no such column.
  std::string get(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct CsvTable {
  std::vector<std::string> headers;
  std::vector<CsvRecord> records;
};

// Splits the text into raw records of raw cells (quotes resolved, nothing trimmed).
std::vector<std::vector<std::string>> splitCsvRows(std::string_view text);

// parseCsv: the first row gives the trimmed headers; all-blank rows are skipped; extra
// cells get the keys "column_{n}", missing cells read "".
CsvTable parseCsv(std::string_view text);

}  // namespace brevane::import
