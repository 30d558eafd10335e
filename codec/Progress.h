// The progress indicator that long operations report through: the window's
// bars, the command line and tests each supply their own. An indicator may
// also carry a stop token: long loops then ask it whether to stop.
#pragma once

#include <atomic>
#include <cstdint>

namespace zopra {

// Thrown by cStopToken::Check when a stop was asked for. It is no
// std::exception, so that the handlers of ordinary failures (which turn
// them into a failed result) let it pass to whoever asked for the stop.
struct cStopped {};

// A request to stop, made on one thread and seen on others.
class cStopToken {
public:
    void Request() noexcept { stop_.store(true, std::memory_order_relaxed); }
    bool Requested() const noexcept { return stop_.load(std::memory_order_relaxed); }
    // Throws cStopped once a stop was asked for.
    void Check() const {
        if (Requested()) throw cStopped{};
    }

private:
    std::atomic<bool> stop_{false};
};

class iProgress {
public:
    virtual ~iProgress() = default;
    virtual int32_t Max() const = 0;
    // A maximum of 0 or less is stored as 1.
    virtual void Max(int32_t New_Max) = 0;
    virtual int32_t Value() const = 0;
    // Not limited to 0 .. Max.
    virtual void Value(int32_t New_Value) = 0;

    // Names the step under way, for a status line: a text that lives as
    // long as the program ("verifying").
    virtual void Step(const char* New_Step) { (void)New_Step; }
    // For an indicator of a whole made of steps (whose Max and Value follow
    // the whole): how many units of the step under way are done, of Count.
    virtual void StepUnits(int32_t Done, int32_t Count) { (void)Done, (void)Count; }
    // The token that asks the operation to stop; none: it runs to its end.
    virtual const cStopToken* StopToken() const noexcept { return nullptr; }
    // Throws cStopped when the operation was asked to stop. Long loops call
    // it between their units (frames, trials), never while a file is being
    // written.
    void CheckStop() const {
        if (const cStopToken* t = StopToken()) t->Check();
    }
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
