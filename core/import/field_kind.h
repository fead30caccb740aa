#pragma once
#include <string>
#include <string_view>

namespace brevane::import {

// The field kind a column or field label suggests ("concealed", "url", "email", "totp",
// "date", "multiline" or "text"); first matching rule wins, all tests are substring tests.
std::string guessFieldKind(std::string_view label);

// A column name as a field label: runs of "_" and "-" become one space, trimmed, first
// character capitalised; "Field" when nothing is left.
std::string humanizeLabel(std::string_view column);

}  // namespace brevane::import
