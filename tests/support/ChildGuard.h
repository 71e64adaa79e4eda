#pragma once
// For a process a test forks: it dies with the test process, and when the case's clock runs out
// (tests/support/CaseClock.cpp signals every descendant) it prints where it stands before it ends.
namespace hf2test {

void GuardForkedChild();

}  // namespace hf2test
