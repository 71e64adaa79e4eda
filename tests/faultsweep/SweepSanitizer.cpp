// The address sanitizer's defaults in the sweep programs (ASAN_OPTIONS still has the last word).
// Every faulted run is a fork, so the stack of each allocation it makes that its parent never made
// is stored anew in the sanitizer's stack table, and each store writes (and so copies) another
// page of that table: a tenth of a hub sweep's time, with the runs forked at their points. With no
// allocation stacks kept, a memory error still stops the run and names where it struck; to see
// where its block was allocated or freed, run the case again with
// ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char* __asan_default_options() { return "malloc_context_size=0"; }
