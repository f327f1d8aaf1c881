#pragma once
// The dynamic value of the application runtime: what a field read gives and a field write takes.
#include <string>
#include <string_view>
#include <variant>

#include "dates.h"

namespace zephor::rt {

// Nil, character (UTF-8), numeric, logical or date.
class Value {
public:
    Value() = default;
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(double d) : v_(d) {}
    Value(int i) : v_(static_cast<double>(i)) {}
    Value(long i) : v_(static_cast<double>(i)) {}
    Value(long long i) : v_(static_cast<double>(i)) {}
    Value(bool b) : v_(b) {}
    Value(Date d) : v_(d) {}

    bool IsNil() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsString() const { return std::holds_alternative<std::string>(v_); }
    bool IsNumber() const { return std::holds_alternative<double>(v_); }
    bool IsLogical() const { return std::holds_alternative<bool>(v_); }
    bool IsDate() const { return std::holds_alternative<Date>(v_); }

    // Each gives the empty value of its kind when the value holds another kind.
    const std::string& AsString() const;
    double AsNumber() const { return IsNumber() ? std::get<double>(v_) : 0.0; }
    bool AsLogical() const { return IsLogical() && std::get<bool>(v_); }
    Date AsDate() const { return IsDate() ? std::get<Date>(v_) : Date{}; }

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, std::string, double, bool, Date> v_;
};

}  // namespace zephor::rt
