// The reference card of the data log's line formats.
#pragma once

#include "ui/form.h"

#include <array>
#include <memory>
#include <vector>

namespace watch {

struct LogFormatRow {
    const char* name;
    const char* example;
    const char* meaning;
    const char* format;
    const char* packets;
};

inline constexpr std::size_t kLogFormatRows = 26;
extern const std::array<LogFormatRow, kLogFormatRows> kLogFormatTable;
extern const std::array<const char*, 4> kLogFormatNotes;

class TForm_LogFormat : public ui::Form {
public:
    TForm_LogFormat();

    // Column headings, then one label per cell: "Label_Name1", "Label_Example1", ...
    std::array<std::unique_ptr<ui::Label>, 5> heading;
    std::vector<std::unique_ptr<ui::Label>> cells; // row by row, five per row
    std::array<std::unique_ptr<ui::Label>, 4> notes;

    ui::Label& cell(std::size_t row, std::size_t column) { return *cells[row * 5 + column]; }
};

} // namespace watch
