// The reference card of the data log's line formats.
#include "watch/LogFormat.h"

#include <string>

namespace watch {

// Builds a static reference window from constant tables. The constructor turns each field of
// kLogFormatTable into its own label under a row of bold headings and puts kLogFormatNotes below
// the grid. The row and note counts also set the window's height, so a longer table moves the
// notes down without further changes. An empty name marks a further value of the group above it.
// kLogFormatRows must match the entries here: a larger count would leave rows of null pointers, a
// smaller one does not compile.
const std::array<LogFormatRow, kLogFormatRows> kLogFormatTable{{
    {"Time of Week (s)", "166117.00", "time of week", "float (2 decimal places)",
     "0x42, 0x4A, 0x83, or 0x84"},
    {"Bias (ns) ", "94731.468750", "bias", "float", "0x4A, 0x83, or 0x84"},
    {"Bias Rate (ppb) ", "-114.562500", "bias rate", "float", "0x43 or 0x56"},
    {"Signal Levels ", "142", "SV number (+128 if selected)**", "byte", "0x5C"},
    {"(12 pairs)*", "11.8", "signal level (AMUs)", "float (1 decimal place)", "0x5C"},
    {"Position LLA", "37.387432", "latitude", "float", "0x4A or 0x84"},
    {"", "-122.035267", "longitude", "float", "0x4A or 0x84"},
    {"", "12.345678", "altitude", "float", "0x4A or 0x84"},
    {"Position XYZ", "-2689563.125000", "X", "float", "0x42 or 0x83"},
    {"", "-4302134.500000", "Y", "float", "0x42 or 0x83"},
    {"", "3851219.750000", "Z", "float", "0x42 or 0x83"},
    {"Velocity ENU", "0.000000", "East velocity", "float", "0x56"},
    {"", "0.000000", "North velocity", "float", "0x56"},
    {"", "0.000000", "Up velocity", "float", "0x56"},
    {"Velocity XYZ", "0.000000", "X velocity", "float", "0x43"},
    {"", "0.000000", "Y velocity", "float", "0x43"},
    {"", "0.000000", "Z velocity", "float", "0x43"},
    {"Receiver Mode", "4", "receiver mode", "byte", "0x6D (byte 0)"},
    {"Health", "0", "health", "byte", "0x46 (byte 0)"},
    {"", "1", "error code 1", "byte", "0x46 (byte 1)"},
    {"", "2", "error code 2", "byte", "0x4B (byte 1)"},
    {"DGPS Mode", "1", "DGPS mode", "byte", "0x82"},
    {"DOPs", "2.3", "PDOP", "float (1 decimal place)", "0x6D"},
    {"", "1.2", "HDOP", "float (1 decimal place)", "0x6D"},
    {"", "2.0", "VDOP", "float (1 decimal place)", "0x6D"},
    {"", "1.4", "TDOP", "float (1 decimal place)", "0x6D"},
}};

// The star marks refer to the "(12 pairs)*" and "SV number" rows of the table. The last two
// literals have no comma between them and form one note, which keeps the count at four.
const std::array<const char*, 4> kLogFormatNotes{
    "Notes:  Data is written as space-delimited text. Each set is written on one line.",
    "Data is written in the order shown above.",
    "* Signal levels are written in twelve SV#/AMU pairs.",
    "** The SV shown above is SV 14.  The number 128 is added to show that the SV is currently "
    "being used in the fix.",
};

namespace {

constexpr std::array<const char*, 5> kHeadings{"Name", "Example", "Data Meaning", "Format",
                                               "KORB Packet"};
// These go into the control names and are not displayed; the visible headings are in kHeadings.
constexpr std::array<const char*, 5> kColumnNames{"Name", "Example", "Meaning", "Format", "Packet"};
// Each column starts 4 pixels after the previous one ends, as in 8 + 116 + 4 = 128. The last ends
// at 724, 8 short of the window's width.
constexpr std::array<int, 5> kLeft{8, 128, 224, 412, 564};
constexpr std::array<int, 5> kWidth{116, 92, 184, 148, 160};
constexpr int kRowHeight = 16;
constexpr int kTop = 28;

} // namespace

TForm_LogFormat::TForm_LogFormat() : ui::Form("Form_LogFormat") {
    set_caption("Data Logging Formats");
    // With 26 rows this is 28 + 26 * 16 = 444, and the four notes bring the window's height to 444
    // + 8 + 64 + 8 = 524.
    const int table_bottom = kTop + static_cast<int>(kLogFormatRows) * kRowHeight;
    set_client_size(732, table_bottom + 8 + static_cast<int>(notes.size()) * kRowHeight + 8);
    for (std::size_t c = 0; c < heading.size(); ++c) {
        heading[c] =
            std::make_unique<ui::Label>(*this, std::string("Label_Head") + kColumnNames[c]);
        heading[c]->set_caption(kHeadings[c]);
        heading[c]->set_bold(true);
        heading[c]->set_bounds(kLeft[c], 8, kWidth[c], 14);
    }
    cells.reserve(kLogFormatRows * 5);
    for (std::size_t r = 0; r < kLogFormatRows; ++r) {
        const LogFormatRow& row = kLogFormatTable[r];
        const std::array<const char*, 5> texts{row.name, row.example, row.meaning, row.format,
                                               row.packets};
        // Control names count rows from 1 while cell() counts from 0, so cell(0, 1) is
        // "Label_Example1".
        for (std::size_t c = 0; c < 5; ++c) {
            auto label = std::make_unique<ui::Label>(
                *this, std::string("Label_") + kColumnNames[c] + std::to_string(r + 1));
            label->set_caption(texts[c]);
            label->set_bounds(kLeft[c], kTop + static_cast<int>(r) * kRowHeight, kWidth[c], 14);
            // cell() finds a label at row * 5 + column, for example cell(2, 3) at index 13, so
            // labels must be added row by row with none skipped.
            cells.push_back(std::move(label));
        }
    }
    for (std::size_t n = 0; n < notes.size(); ++n) {
        notes[n] = std::make_unique<ui::Label>(*this, "Label_Note" + std::to_string(n + 1));
        notes[n]->set_caption(kLogFormatNotes[n]);
        // The notes span the window's width less a margin of 8 on both sides, at tops 452, 468,
        // 484 and 500.
        notes[n]->set_bounds(8, table_bottom + 8 + static_cast<int>(n) * kRowHeight, 716, 14);
    }
}

} // namespace watch
