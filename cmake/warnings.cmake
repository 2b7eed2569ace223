# Warnings are errors in the project's own code, never in GoogleTest's.
function(vondu_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
