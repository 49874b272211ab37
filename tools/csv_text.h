#pragma once
// A value as one CSV cell (RFC 4180): quoted only when it holds a comma, a quote or a line break.
#include <string>

namespace korvan::tools {

inline std::string csvQuote(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace korvan::tools
