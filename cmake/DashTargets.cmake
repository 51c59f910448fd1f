# Helpers shared by the subsystem, test, fuzz and bench folders.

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
