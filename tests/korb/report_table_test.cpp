// The report table: sorted, and every row names its parse operation.
#include "korb/k_report_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks that the table is ordered by code and then subcode, with equal pairs allowed, and that an
// unlisted code finds no row.
TEST(ReportTable, IsSortedAndComplete) {
    const auto t = korb::report_table();
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_NE(t[i].decode, nullptr) << i;
        // Stops the test on a null name, because strncmp below would read through it.
        ASSERT_NE(t[i].name, nullptr) << i;
        EXPECT_EQ(std::strncmp(t[i].name, "rpt_0x", 6), 0) << t[i].name;
        if (i > 0) {
            EXPECT_TRUE(t[i - 1].code < t[i].code ||
                        (t[i - 1].code == t[i].code && t[i - 1].subcode <= t[i].subcode))
                << t[i].name;
        }
    }
}

TEST(ReportTable, UnknownIdentifierHasNoRow) {
    korb::KORBPKT pkt;
    pkt.code = 0x01;
    pkt.len = 0;
    EXPECT_EQ(korb::find_report(pkt), nullptr);
}

} // namespace
