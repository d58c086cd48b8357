# Run by `cmake --install`: writes the build record an installed build carries in its
# payroll_app folder (kind, version, and build time on Michigan's clock), which the program reads
# at start. Expects tw_build_kind, tw_version and tw_program_dir; TW_BUILD_KIND in the environment
# of the install overrides the configured kind, so one build tree can install a labelled test build.
if(NOT "$ENV{TW_BUILD_KIND}" STREQUAL "")
  set(tw_build_kind "$ENV{TW_BUILD_KIND}")
endif()
if(NOT tw_build_kind MATCHES "^(release|test)$")
  message(FATAL_ERROR "TW_BUILD_KIND must be release or test, not \"${tw_build_kind}\".")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=America/Detroit date "+%Y-%m-%d %H:%M"
  OUTPUT_VARIABLE tw_built_at OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE tw_date_rc)
if(NOT tw_date_rc EQUAL 0 OR NOT tw_built_at MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]$")
  message(FATAL_ERROR "The build time could not be read from the clock (${tw_built_at}).")
endif()
set(tw_record "${tw_program_dir}/payroll_app/_build_info.json")
file(WRITE "${tw_record}"
  "{\"BUILD_KIND\": \"${tw_build_kind}\", \"FOR_VERSION\": \"${tw_version}\", \"BUILT_AT\": \"${tw_built_at}\"}\n")
message(STATUS "Build record: ${tw_build_kind} build of ${tw_version}, built ${tw_built_at} ET")
