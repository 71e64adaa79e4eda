// The address sanitizer's defaults in the sweep programs (ASAN_OPTIONS still has the last word).
// Every faulted run is a fork of one child that never ran the command itself, so the run stores
// the stack of each allocation it makes anew in the sanitizer's stack table, and each store
// writes (and so copies) another page of that table: a quarter of a sweep's time or more. With no
// allocation stacks kept, a memory error still stops the run and names where it struck; to see
// where its block was allocated or freed, run the case again with
// ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char* __asan_default_options() { return "malloc_context_size=0"; }
