#pragma once
// Selection rules as a report stores them, for report descriptions.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qvwrun/data/query/query.h"
#include "tools/reportlib/report_spec.h"

namespace reporttest {

// Query code as a report stores it: each rule names its field by the field's stored identifier.
inline std::vector<std::uint8_t> NumberRule(const reportlib::ReportSpec& spec, const char* field, std::uint8_t comparison,
                                     double value) {
    std::vector<std::uint8_t> r{qvscan::QI_FIELD};
    const std::uint32_t id = reportlib::FieldId(spec, field);
    for (int i = 0; i < 4; ++i) r.push_back(std::uint8_t(id >> (8 * i)));
    r.push_back(comparison);
    r.push_back(qvscan::QI_NUMBER);
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    r.insert(r.end(), bytes, bytes + 8);
    r.push_back(qvscan::QI_END);
    return r;
}

inline std::vector<std::uint8_t> TextRule(std::uint32_t id, std::uint8_t comparison, const std::string& value) {
    std::vector<std::uint8_t> r{qvscan::QI_FIELD};
    for (int i = 0; i < 4; ++i) r.push_back(std::uint8_t(id >> (8 * i)));
    r.push_back(comparison);
    r.push_back(qvscan::QI_STRING);
    r.insert(r.end(), value.begin(), value.end());
    r.push_back(0);
    r.push_back(qvscan::QI_END);
    return r;
}

// Rules joined by "or" (connector 25), with the terminator.
inline std::vector<std::uint8_t> Rules(const std::vector<std::vector<std::uint8_t>>& rules,
                                       std::uint8_t connector = qvscan::QUERY_OR) {
    std::vector<std::uint8_t> code;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (i > 0) code.push_back(connector);
        code.insert(code.end(), rules[i].begin(), rules[i].end());
    }
    code.push_back(0);
    return code;
}

}  // namespace reporttest
