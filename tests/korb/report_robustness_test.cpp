// Every row of the report table, every length 0..256, random data: each decode runs twice with
// different bytes beyond len and must give the same result and the same fields, which shows
// that nothing past len is read. Set KORB_TEST_SEED to repeat a run.
#include "korb/k_parser.h"
#include "report_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

std::uint32_t test_seed() {
    if (const char* s = std::getenv("KORB_TEST_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 0));
    return std::random_device{}();
}

struct Run {
    int result;
    std::string fields;
};

Run run(const korb::ReportRow& row, const korb::KORBPKT& p) {
    korb::test::RecordingSink sink;
    const int r = row.decode(p, sink);
    return {r, sink.out};
}

// Byte 0 (count, mode or subcode) and bytes 2-3 (a length field) select what the parse
// operations read; sweeping byte 0 and making the length field agree with len reaches the
// accepted paths of the variable-length forms as well as the rejections.
void check_row(const korb::ReportRow& row, std::mt19937& rng, int& accepted) {
    for (int len = 0; len <= 256; ++len) {
        for (int variant = 0; variant < 2; ++variant) {
            korb::KORBPKT a;
            a.code = row.code;
            a.status = korb::ParseComplete;
            a.len = static_cast<std::int16_t>(len);
            for (auto& b : a.buf)
                b = static_cast<std::uint8_t>(rng());
            for (int b0 = 0; b0 < 256; ++b0) {
                a.buf[0] = static_cast<std::uint8_t>(b0);
                if (variant == 1) {
                    a.buf[2] = static_cast<std::uint8_t>((len - 1) >> 8);
                    a.buf[3] = static_cast<std::uint8_t>(len - 1);
                    a.buf[20] = static_cast<std::uint8_t>(b0 % 16);
                }
                korb::KORBPKT b = a;
                for (std::size_t i = static_cast<std::size_t>(len); i < b.buf.size(); ++i)
                    b.buf[i] = static_cast<std::uint8_t>(~b.buf[i]);
                const Run ra = run(row, a);
                const Run rb = run(row, b);
                ASSERT_EQ(ra.result, rb.result) << row.name << " len " << len << " b0 " << b0;
                ASSERT_TRUE(ra.result == 0 || ra.result == 1) << row.name;
                ASSERT_EQ(ra.fields, rb.fields) << row.name << " len " << len << " b0 " << b0;
                if (ra.result == 1) {
                    ASSERT_EQ(ra.fields, "") << row.name << " emitted fields when rejecting";
                }
                accepted += ra.result == 0;
            }
        }
    }
}

TEST(ReportRobustness, NothingPastLenIsRead) {
    const std::uint32_t seed = test_seed();
    std::printf("KORB_TEST_SEED=%u\n", seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 rng(seed);
    for (const auto& row : korb::report_table()) {
        int accepted = 0;
        check_row(row, rng, accepted);
        // Every form has some length at which it decodes.
        EXPECT_GT(accepted, 0) << row.name;
        if (HasFatalFailure())
            return;
    }
}

} // namespace
