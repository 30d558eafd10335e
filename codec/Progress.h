// The progress indicator that long operations report through: the window's
// bars, the command line and tests each supply their own.
#pragma once

#include <cstdint>

namespace zopra {

class iProgress {
public:
    virtual ~iProgress() = default;
    virtual int32_t Max() const = 0;
    // A maximum of 0 or less is stored as 1.
    virtual void Max(int32_t New_Max) = 0;
    virtual int32_t Value() const = 0;
    // Not limited to 0 .. Max.
    virtual void Value(int32_t New_Value) = 0;
};

// An indicator that only remembers its values.
class cProgress : public iProgress {
public:
    int32_t Max() const override { return max_; }
    void Max(int32_t New_Max) override { max_ = New_Max <= 0 ? 1 : New_Max; }
    int32_t Value() const override { return value_; }
    void Value(int32_t New_Value) override { value_ = New_Value; }

private:
    int32_t max_ = 1;
    int32_t value_ = 0;
};

}  // namespace zopra
