#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

namespace hf2test {

// Whether part stands anywhere in text; the result carries the text, so a failed check shows what
// it looked in.
::testing::AssertionResult Contains(const std::string& text, const std::string& part);

// Whether text begins with head; the result carries the text too.
::testing::AssertionResult StartsWith(const std::string& text, const std::string& head);

// Names each case of a parameterised suite after its row's `name`, or after the row itself where
// the row is only a name.
struct CaseName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        if constexpr (std::is_convertible_v<const Row&, std::string_view>)
            return std::string(info.param);
        else
            return std::string(info.param.name);
    }
};

}  // namespace hf2test
