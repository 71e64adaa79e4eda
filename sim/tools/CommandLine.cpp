/*
 * Cuts a command line into words in one pass over its characters, tracking whether a word is open
 * and whether quotes are.
 */
#include "sim/tools/CommandLine.h"

namespace sim {

std::vector<std::string> SplitParameters(const std::string& text) {
    std::vector<std::string> words;
    std::string cur;
    // inWord is kept apart from cur so that "" yields an empty word.
    bool inWord = false, quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(cur);
    return words;
}

}  // namespace sim
