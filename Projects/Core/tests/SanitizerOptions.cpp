// Tests ask for impossible sizes on purpose: under AddressSanitizer such a
// request must fail like malloc does (null) instead of ending the process.
// The run time looks the options up dynamically, so they must be exported.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif
