#pragma once
#include <string>

#include "hyperlabel.h"

namespace zephor::table {

// Label, type letter ('C', 'N', 'D', 'L'), length and decimals of a field. The system's field
// specs carry no picture, range, validation or required rule.
class FieldSpec {
public:
    FieldSpec() = default;
    FieldSpec(HyperLabel label, char type, int length, int decimals = 0)
        : label_(std::move(label)), type_(type), length_(length), decimals_(decimals) {}

    const HyperLabel& Label() const { return label_; }
    const std::string& NameSym() const { return label_.NameSym; }
    const std::string& Caption() const { return label_.Caption; }
    const std::string& HelpContext() const { return label_.HelpContext; }
    char ValType() const { return type_; }
    int Length() const { return length_; }
    int Decimals() const { return decimals_; }

private:
    HyperLabel label_;
    char type_ = 'C';
    int length_ = 0;
    int decimals_ = 0;
};

// A field symbol bound to its field spec (SETDATAFIELD).
struct DataField {
    std::string NameSym;
    FieldSpec Spec;
};

}  // namespace zephor::table
