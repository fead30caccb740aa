/*
 * Reads CSV text into headers and keyed records. splitCsvRows walks the text once, switching
 * between quoted and unquoted states, and produces raw rows of cells. parseCsv trims the first row
 * into headers and maps each later non-blank row onto them.
 */
#include "import/csv.h"

#include <algorithm>

#include "text/unicode.h"

namespace brevane::import {

// Entries keep insertion order. Setting an existing key overwrites its value in place, so equal
// headers share one cell and the later cell wins.
void CsvRecord::set(const std::string& key, std::string value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

const std::string* CsvRecord::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

std::string CsvRecord::get(std::string_view key) const {
  const std::string* value = find(key);
  return value ? *value : std::string();
}

std::vector<std::vector<std::string>> splitCsvRows(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  // A leading UTF-8 byte order mark is dropped so it does not stick to the first header.
  if (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  // A pending field exists once any character of the current record has been read.
  bool pending = false;
  auto endField = [&] {
    row.push_back(std::move(field));
    field.clear();
  };
  auto endRecord = [&] {
    endField();
    rows.push_back(std::move(row));
    row.clear();
    pending = false;
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    pending = true;
    if (quoted) {
      if (c == '"') {
        // Inside quotes, a doubled quote is a literal quote: "a""b" reads as a"b.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field.push_back(c);
      }
      continue;
    }
    switch (c) {
      // A quote opens quoting even in mid-field, so ab"c,d" reads as one field, abc,d.
      case '"': quoted = true; break;
      case ',': endField(); break;
      case '\r':
        // CRLF counts as one record break, and a lone CR also ends a record.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        endRecord();
        break;
      case '\n': endRecord(); break;
      default: field.push_back(c);
    }
  }
  // Emits the last record when the text does not end in a line break.
  if (pending) endRecord();
  // Drops a final row holding only one empty cell, as the blank line in "a\n\n" produces.
  if (!rows.empty() && rows.back().size() == 1 && rows.back().front().empty()) rows.pop_back();
  return rows;
}

CsvTable parseCsv(std::string_view text) {
  auto rows = splitCsvRows(text);
  CsvTable table;
  if (rows.empty()) return table;
  for (const auto& header : rows.front()) table.headers.push_back(text::trim(header));

  for (std::size_t r = 1; r < rows.size(); ++r) {
    auto& cells = rows[r];
    const bool blank = std::all_of(cells.begin(), cells.end(), [](const std::string& cell) {
      return text::trim(cell).empty();
    });
    // Rows whose cells all trim to empty are skipped.
    if (blank) continue;
    CsvRecord record;
    // With headers a,b and a row 1,2,3, the third cell is keyed column_3; a short row gets empty
    // strings for its missing headers.
    const std::size_t width = std::max(table.headers.size(), cells.size());
    for (std::size_t i = 0; i < width; ++i) {
      std::string key =
          i < table.headers.size() ? table.headers[i] : "column_" + std::to_string(i + 1);
      record.set(key, i < cells.size() ? std::move(cells[i]) : std::string());
    }
    table.records.push_back(std::move(record));
  }
  return table;
}

}  // namespace brevane::import
