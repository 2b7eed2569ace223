# One way to add a test program and its test to any suite: native, fuzz or
# Windows. A Windows program is linked statically and runs under Wine with
# VONDU.SPI built beside it; every program gets the test support folder.
#
#   vondu_test_program(NAME SOURCES a.cpp ... [LIBRARIES lib ...])
#   vondu_add_test(NAME [SOURCES a.cpp ...] [LIBRARIES lib ...] [PROGRAM prog]
#                  [ARGS arg ...] [ENVIRONMENT VAR=value ...] [TIMEOUT seconds]
#                  [LABELS label ...])
#
# vondu_add_test builds a program of the test's own name from SOURCES, or
# runs PROGRAM (made by vondu_test_program) with ARGS.
function(vondu_test_program name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE vondu_test_support vondu_version ${arg_LIBRARIES})
    if(WIN32)
        target_link_options(${name} PRIVATE ${VONDU_PROGRAM_LINK_FLAGS})
        add_dependencies(${name} vondu_plugin)
    endif()
    vondu_warnings(${name})
endfunction()

function(vondu_add_test name)
    cmake_parse_arguments(arg "" "PROGRAM;TIMEOUT" "SOURCES;LIBRARIES;ARGS;ENVIRONMENT;LABELS"
                          ${ARGN})
    set(program ${arg_PROGRAM})
    if(NOT program)
        set(program ${name})
        vondu_test_program(${name} SOURCES ${arg_SOURCES} LIBRARIES ${arg_LIBRARIES})
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    # Every program is a GoogleTest program, judged by its summary as well as
    # its exit code (gtest-verdict.sh says why).
    add_test(NAME ${name}
             COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/gtest-verdict.sh
                     ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}> ${arg_ARGS})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
    if(arg_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
    if(arg_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
    endif()
endfunction()
