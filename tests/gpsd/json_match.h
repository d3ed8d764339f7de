// Compares a report line with an expected object field by field: the same members, strings and
// booleans equal, numbers within a tolerance (reports round to fixed decimals).
#pragma once

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace gpsd_test {

// Follows the kind of want, going down into objects and arrays. at grows into a path such as
// "TPV.lat" or "SKY.satellites[0].el", so a failure names the exact member.
inline ::testing::AssertionResult same_json(const nlohmann::json& got, const nlohmann::json& want,
                                            const std::string& at, double tol) {
    // The allowance is tol * (1 + |want|): near zero it is tol itself, for large values it is
    // relative. Integer and floating forms may be mixed, so 45 matches 45.0, and a tol of 0 asks
    // for equality.
    if (want.is_number()) {
        if (!got.is_number() || std::fabs(got.get<double>() - want.get<double>()) >
                                    tol * (1 + std::fabs(want.get<double>())))
            return ::testing::AssertionFailure() << at << ": got " << got << ", want " << want;
        return ::testing::AssertionSuccess();
    }
    if (want.is_object()) {
        if (!got.is_object())
            return ::testing::AssertionFailure() << at << ": not an object: " << got;
        // Checks got against want first, so a member that should have been left out fails the test
        // just as a missing one does.
        for (auto it = got.begin(); it != got.end(); ++it)
            if (!want.contains(it.key()))
                return ::testing::AssertionFailure()
                       << at << ": unexpected member " << it.key() << " = " << it.value();
        for (auto it = want.begin(); it != want.end(); ++it) {
            if (!got.contains(it.key()))
                return ::testing::AssertionFailure() << at << ": missing member " << it.key();
            auto r = same_json(got[it.key()], it.value(), at + "." + it.key(), tol);
            if (!r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (want.is_array()) {
        // The sizes must agree before elements are compared by position, which keeps got[i] within
        // range.
        if (!got.is_array() || got.size() != want.size())
            return ::testing::AssertionFailure() << at << ": got " << got << ", want " << want;
        for (std::size_t i = 0; i < want.size(); ++i) {
            auto r = same_json(got[i], want[i], at + "[" + std::to_string(i) + "]", tol);
            if (!r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (got != want)
        return ::testing::AssertionFailure() << at << ": got " << got << ", want " << want;
    return ::testing::AssertionSuccess();
}

// One CR LF ended line holding one object; returns it parsed.
inline nlohmann::json one_line(const std::string& text) {
    EXPECT_GE(text.size(), 2u);
    // The first CR LF must be the last two bytes, so a second line or a missing line end fails
    // here.
    EXPECT_EQ(text.find("\r\n"), text.size() - 2) << text;
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    return nlohmann::json::parse(text);
}

} // namespace gpsd_test
