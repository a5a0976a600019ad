// Run-time defaults of the sanitizers, linked into every program of a
// sanitized build so that a report fails whatever runs it, with or without
// ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS in the environment (which
// still override these flag by flag). abort_on_error turns a report into SIGABRT: a test that
// expects exit status 0 or 1 from a program cannot mistake it for either.

extern "C" const char* __asan_default_options() {
  return "halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:"
         "detect_stack_use_after_return=1:check_initialization_order=1";
}

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:abort_on_error=1:print_stacktrace=1"; }

extern "C" const char* __tsan_default_options() { return "halt_on_error=1:abort_on_error=1:second_deadlock_stack=1"; }
