/*
 * Builds gtest results for two text searches; both outcomes stream a message and the text, so a
 * check that expected no match shows it too.
 */
#include "tests/support/Checks.h"

namespace hf2test {

::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
    const size_t at = text.find(part);
    auto result = at == std::string::npos ? ::testing::AssertionFailure() << '"' << part << "\" not in:\n"
                                          : ::testing::AssertionSuccess() << '"' << part << "\" at " << at << " in:\n";
    return result << text;
}

::testing::AssertionResult StartsWith(const std::string& text, const std::string& head) {
    // Searching backwards from position 0 can match only there, so the text is not scanned.
    auto result = text.rfind(head, 0) == 0 ? ::testing::AssertionSuccess() << '"' << head << "\" starts:\n"
                                           : ::testing::AssertionFailure() << '"' << head << "\" does not start:\n";
    return result << text;
}

}  // namespace hf2test
