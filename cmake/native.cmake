# The native build runs the parsing core under AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz build adds libFuzzer (clang only).
option(VONDU_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
option(VONDU_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(VONDU_TESTS "Build the native tests (needs GoogleTest's source)" ON)

if(VONDU_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g -O1)
    add_link_options(-fsanitize=address,undefined)
elseif(VONDU_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
endif()
