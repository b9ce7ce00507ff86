# zelvo_add_test(NAME SOURCES a.cpp ... LIBS lib ... LABELS unit ...)
# One GoogleTest executable, its cases discovered into CTest with the given labels.
if(NOT ZELVO_WINDOWS)
  find_package(GTest REQUIRED)
else()
  find_package(GTest QUIET)
endif()
include(GoogleTest)

function(zelvo_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zelvo_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(ZELVO_WINDOWS)
    return()  # built, not run: there is no Windows host here
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
