// cStepProgress: one file's progress through its steps (reading,
// optimizing, searching encodings, verifying), as the caller's indicator
// sees it: Max 1000 and Value the thousandths of the whole file, never going
// back; the step's name and units beside them. The code of a step reports
// through this object as through any indicator: each Max it sets starts one
// of the step's passes. Its stop token is the caller's.
#pragma once

#include <cstdint>

#include "Progress.h"

namespace zopra {

class cStepProgress : public iProgress {
public:
    explicit cStepProgress(iProgress& Outer);
    // The sum of the weights of the steps the file is expected to take.
    void Plan(double Total);
    // Begins a step that takes Weight of the file's work, reported in
    // Passes passes; the steps before it count as done.
    void Begin(const char* Name, double Weight, int Passes = 1);

    int32_t Max() const override { return max_; }
    void Max(int32_t New_Max) override;
    int32_t Value() const override { return value_; }
    void Value(int32_t New_Value) override;
    void Step(const char* New_Step) override { outer_.Step(New_Step); }
    const cStopToken* StopToken() const noexcept override { return outer_.StopToken(); }

private:
    void Report();

    iProgress& outer_;
    double total_ = 1, base_ = 0, weight_ = 0;
    int passes_ = 1, pass_ = 0;
    int32_t max_ = 1, value_ = 0, reported_ = 0;
};

}  // namespace zopra
