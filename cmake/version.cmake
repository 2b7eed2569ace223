# The version is written once, in project(); everything that shows it
# includes vondu_version.h, made here from it (target vondu_version).
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${PROJECT_BINARY_DIR}/generated/vondu_version.h @ONLY)
add_library(vondu_version INTERFACE)
target_include_directories(vondu_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
