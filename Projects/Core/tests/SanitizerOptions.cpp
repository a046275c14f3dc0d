// Tests ask for impossible sizes on purpose: under AddressSanitizer such a
// request must fail like malloc does (null) instead of ending the process.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
