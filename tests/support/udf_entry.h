#pragma once
// The records of one entry of a user-function library ("qv.udf"), as the report designer writes
// them: tests build libraries from these to give the runtime functions to call.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<uint8_t> BuildUdfEntry(const std::string& header, const std::string& expression,
                                          uint32_t typeFlags, bool ansi = true, int record7 = -1) {
    std::vector<uint8_t> out;
    auto record = [&out](uint8_t type, const void* data, std::size_t len) {
        out.push_back(type);
        out.push_back(static_cast<uint8_t>(len & 0xFF));
        out.push_back(static_cast<uint8_t>(len >> 8));
        const auto* b = static_cast<const uint8_t*>(data);
        out.insert(out.end(), b, b + len);
    };
    uint8_t head[9] = {1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(ansi ? 1 : 0)};
    record(1, head, sizeof head);
    record(4, &typeFlags, 4);
    record(5, header.c_str(), header.size() + 1);
    record(6, expression.c_str(), expression.size() + 1);
    if (record7 >= 0) {
        int16_t v = static_cast<int16_t>(record7);
        record(7, &v, 2);
    }
    record(2, nullptr, 0);
    return out;
}

}  // namespace testsupport
