# Windows programs of tests/hostile: they load VONDU.SPI as a host does.
function(vondu_hostile_program name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE vondu_host)
    target_link_options(${name} PRIVATE ${VONDU_PROGRAM_LINK_FLAGS})
    add_dependencies(${name} vondu_plugin)
    vondu_warnings(${name})
endfunction()

# The model's seeds 1-1500 (and a third of them damaged in every way) under
# both ANSI code pages; Wine takes the code page from the locale.
vondu_hostile_program(model_request_test model_request_test.cpp)
add_test(NAME model_request_1252_test COMMAND model_request_test 1252)
set_tests_properties(model_request_1252_test PROPERTIES
    ENVIRONMENT "LC_ALL=C.UTF-8;VONDU_SCRATCH=1252" TIMEOUT 600)
add_test(NAME model_request_932_test COMMAND model_request_test 932)
set_tests_properties(model_request_932_test PROPERTIES
    ENVIRONMENT "LC_ALL=ja_JP.UTF-8;VONDU_SCRATCH=932" TIMEOUT 600)

# The fuzz corpus and its regression inputs through the module.
vondu_hostile_program(corpus_request_test corpus_request_test.cpp
                      ${PROJECT_SOURCE_DIR}/tests/windows/catch_fault.cpp)
add_test(NAME corpus_request_test COMMAND corpus_request_test
         ${PROJECT_SOURCE_DIR}/fuzz/corpus ${PROJECT_SOURCE_DIR}/fuzz/regressions)
set_tests_properties(corpus_request_test PROPERTIES TIMEOUT 300)

# Archives changed between requests, members too large for any block.
vondu_hostile_program(outside_failure_test outside_failure_test.cpp)
add_test(NAME outside_failure_test COMMAND outside_failure_test)
set_tests_properties(outside_failure_test PROPERTIES TIMEOUT 300)

# Not tests: the worst cases and the soak are run by hand (see README).
vondu_hostile_program(worst_cases worst_cases.cpp)
vondu_hostile_program(soak soak.cpp)
target_link_libraries(soak PRIVATE psapi)
