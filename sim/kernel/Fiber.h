#pragma once
#include <cstddef>
#include <functional>

namespace sim::kernel {

// A context of the deterministic scheduler as a fiber: its own stack, entered and left by a
// user-mode switch on the thread that resumes it, so that handing the run from one context to the
// next costs no thread hand-off. Stacks are pooled. The sanitizers are told of every switch.
class Fiber {
public:
    explicit Fiber(std::function<void()> body);
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // From outside the fiber: runs it until it leaves (Leave) or its body ends.
    void Enter();
    // From inside the fiber: back to where Enter was called.
    void Leave();
    bool Done() const { return done_; }
    // A fiber whose body has ended runs it again from the start on its next Enter, on the same stack.
    void Restart();

private:
    struct State;
    static void Start(unsigned hi, unsigned lo);
    void SwitchBack(bool dying);

    std::function<void()> body_;
    State* s_;
    bool done_ = false;
};

}  // namespace sim::kernel
