# Spells each symbol of an IR file that holds a build-wide counter or a hash as the
# function that would have met it under "__" joins, with a test that calls it.
s/^define .*@main\.anon-func-([0-9]+)\(.*/fn anon_func_\1() String { return "anon_func_\1" }\ntest "anon_func_\1" { assert(anon_func_\1() == "anon_func_\1") }/p
s/^define .*@main\.test-([0-9A-Za-z]+)\(.*/fn test_\1() String { return "test_\1" }\ntest "test_\1" { assert(test_\1() == "test_\1") }/p
s/^define .*@main\.Map-([0-9A-Za-z]+)\$get\(.*/fn Map__\1__get() String { return "Map__\1__get" }\ntest "Map__\1__get" { assert(Map__\1__get() == "Map__\1__get") }/p
