/*
 * Maps progress inside the current step onto one scale of 0 to 1000 for the outer indicator. Plan
 * sets the divisor, and Begin banks the previous step's full weight, even if that step stopped
 * early. Max and Value then move within the new step.
 */
#include "cStepProgress.h"

#include <algorithm>

namespace zopra {

cStepProgress::cStepProgress(iProgress& Outer) : outer_(Outer) {
    outer_.Max(1000);
    outer_.Value(0);
}

void cStepProgress::Plan(double Total) { total_ = std::max(Total, 1.0); }

void cStepProgress::Begin(const char* Name, double Weight, int Passes) {
    base_ += weight_;
    weight_ = Weight;
    passes_ = std::max(Passes, 1);
    pass_ = 0;
    max_ = 1;
    value_ = 0;
    outer_.Step(Name);
    outer_.StepUnits(0, 0);
    Report();
}

void cStepProgress::Max(int32_t New_Max) {
    max_ = New_Max <= 0 ? 1 : New_Max;
    value_ = 0;
    ++pass_;
    outer_.StepUnits(0, max_);
    Report();
}

void cStepProgress::Value(int32_t New_Value) {
    if (New_Value == value_) return;
    value_ = New_Value;
    outer_.StepUnits(std::clamp(value_, 0, max_), max_);
    Report();
}

void cStepProgress::Report() {
    const double inPass = std::clamp(double(value_) / double(max_), 0.0, 1.0);
    // Halfway through pass 2 of 4 gives (1 + 0.5) / 4 = 0.375; passes beyond the announced number
    // stay at 1.
    const double inStep = std::clamp((double(std::max(pass_, 1) - 1) + inPass) / double(passes_), 0.0, 1.0);
    const auto whole = int32_t(std::clamp((base_ + weight_ * inStep) / total_, 0.0, 1.0) * 1000.0);
    if (whole > reported_) {
        reported_ = whole;
        outer_.Value(whole);
    }
}

}  // namespace zopra
