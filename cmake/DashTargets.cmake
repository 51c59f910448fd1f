# Helpers shared by the subsystem, test, fuzz and bench folders.

# With DASH_LIB_PCH (the Makefile's sanitizer builds), the library's
# sources share one precompiled set of standard headers too. The plain
# build leaves it off, so that it still catches a missing include.
function(dash_use_library_pch target)
  if(NOT DASH_LIB_PCH)
    return()
  endif()
  if(NOT TARGET dash_library_pch)
    set(stub ${PROJECT_BINARY_DIR}/dash_library_pch.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// The precompiled standard headers of the library's sources.\n")
    endif()
    add_library(dash_library_pch OBJECT ${stub})
    target_precompile_headers(dash_library_pch PRIVATE
      <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstring>
      <deque> <functional> <map> <memory> <mutex> <optional> <set> <string> <thread>
      <unordered_map> <utility> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM dash_library_pch)
endfunction()

# dash_object_library(NAME <target> [ROOMS <subfolders...>] LIBS <libs...>)
# Builds every .cpp of the folder, and of each of its ROOMS, into an object
# library that becomes part of libdashstream.
function(dash_object_library)
  cmake_parse_arguments(ARG "" "NAME" "LIBS;ROOMS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(room ${ARG_ROOMS})
    file(GLOB room_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp)
    list(APPEND sources ${room_sources})
  endforeach()
  add_library(${ARG_NAME} OBJECT ${sources})
  dash_use_library_pch(${ARG_NAME})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY DASH_OBJECT_LIBS ${ARG_NAME})
  # What the library needs from outside the project: the installed package
  # finds these again for its users (see DashInstall.cmake).
  foreach(lib ${ARG_LIBS})
    if(NOT lib MATCHES "^dash_")
      set_property(GLOBAL APPEND PROPERTY DASH_EXTERNAL_LIBS ${lib})
    endif()
  endforeach()
endfunction()

# GoogleTest and the standard headers that nearly every test includes are
# parsed once per build tree instead of once per test source (a plain
# build takes about 8 % less CPU time). Only the tests use it, so it never
# hides a missing include in the library itself.
function(dash_use_test_pch target)
  if(NOT DASH_TEST_PCH)
    return()
  endif()
  if(NOT TARGET dash_test_pch)
    set(stub ${PROJECT_BINARY_DIR}/dash_test_pch.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "int main() { return 0; }\n")
    endif()
    # An executable, so that it is compiled with the same position-
    # independence flags as the tests that reuse its header.
    add_executable(dash_test_pch EXCLUDE_FROM_ALL ${stub})
    target_link_libraries(dash_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(dash_test_pch PRIVATE
      <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable> <cstdint>
      <cstdio> <cstring> <functional> <map> <memory> <mutex> <set> <string>
      <thread> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM dash_test_pch)
endfunction()

# dash_add_gtest(NAME <exe> SOURCES <files...> LIBS <libs...> [THREADED]
#                [DEFINES <definitions...>] [PREFIX <test name prefix>])
# One test executable; its cases are registered with CTest one by one.
# DEFINES and PREFIX build one source a second way under other test names.
# THREADED tests also carry the "threads" label that the ThreadSanitizer
# run selects.
function(dash_add_gtest)
  cmake_parse_arguments(ARG "THREADED" "NAME;PREFIX" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  if(ARG_DEFINES)
    target_compile_definitions(${ARG_NAME} PRIVATE ${ARG_DEFINES})
  endif()
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  dash_use_test_pch(${ARG_NAME})
  target_compile_definitions(${ARG_NAME} PRIVATE
    DASH_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DASH_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # One label only: a list does not survive gtest_discover_tests.
  set(labels unit)
  if(ARG_THREADED)
    set(labels threads)
    # The ThreadSanitizer run builds only these (and what they run).
    if(NOT TARGET threaded_tests)
      add_custom_target(threaded_tests)
    endif()
    add_dependencies(threaded_tests ${ARG_NAME})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${ARG_NAME}
    TEST_PREFIX "${ARG_PREFIX}"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# dash_add_fuzzer(NAME <name> SOURCES <files...> LIBS <libs...>)
# With DASH_FUZZ, a libFuzzer binary. Otherwise a replay binary that runs the
# target over every file of fuzz/corpus/<name>/ as a regular test, so the
# kept crash inputs are checked on every run.
function(dash_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(DASH_FUZZ)
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${ARG_NAME} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME fuzz_replay.${ARG_NAME}
      COMMAND ${ARG_NAME} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${ARG_NAME})
    set_tests_properties(fuzz_replay.${ARG_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
endfunction()
