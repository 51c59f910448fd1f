# libdashstream, made of the object libraries every subsystem folder
# registers (see DashTargets.cmake):
#   dashstream         the static library; the project's own tests, tools,
#                      benchmarks and fuzz targets link this one
#   dashstream_shared  the shared library (DASH_BUILD_SHARED), with a soname
# Both have the same file name (libdashstream.a, libdashstream.so) and are
# exported as dashstream::dashstream_static and dashstream::dashstream_shared.
#
# Inside the build tree they carry every usage requirement of the object
# libraries (the source tree on the include path, the dependencies' own
# include directories). Installed, they carry only the public include
# directory and what a user must link: the dependencies themselves, for the
# static library.

# The build tree's include/dashstream/: the library's version for programs
# (DashstreamVersion.h), and for a project that builds this one as a
# subdirectory of its own, the headers installed under a name of their own
# (DASHLiveSession.h, ...), each forwarding to its source, so that such a
# project includes <dashstream/...> as it would from an installed tree.
function(dash_configure_build_headers)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/DashstreamVersion.h.in
                 ${PROJECT_BINARY_DIR}/include/dashstream/DashstreamVersion.h @ONLY)
  foreach(entry ${DASH_PUBLIC_ENTRY_HEADERS})
    if(entry MATCHES "^([^=]+)=(.+)$")
      set(forward "#pragma once\n// Forwards to the source of the installed header of this name.\n#include \"${CMAKE_MATCH_1}\"\n")
      file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/include/dashstream/${CMAKE_MATCH_2} CONTENT "${forward}")
    endif()
  endforeach()
endfunction()

# soname: libdashstream.so.<major> from 1.0 on. Before 1.0 every minor
# release may change the ABI, so the soname carries <major>.<minor>.
function(dash_soversion out)
  if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(${out} "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}" PARENT_SCOPE)
  else()
    set(${out} "${PROJECT_VERSION_MAJOR}" PARENT_SCOPE)
  endif()
endfunction()

function(dash_library_interface target)
  get_property(objects GLOBAL PROPERTY DASH_OBJECT_LIBS)
  get_property(external GLOBAL PROPERTY DASH_EXTERNAL_LIBS)
  list(REMOVE_DUPLICATES external)
  foreach(object ${objects})
    target_link_libraries(${target} PUBLIC $<BUILD_INTERFACE:${object}>)
  endforeach()
  # Private: the shared library hides them; the static one exports them as
  # link-only dependencies, which the package finds again for its users.
  target_link_libraries(${target} PRIVATE ${external})
  # Installed, a program includes <dashstream/...> from the include
  # directory itself; nothing else is put on its include path, and no
  # warning flag is pushed onto its build (the installed headers hold no
  # multi-character constants).
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} INTERFACE cxx_std_17)
endfunction()

function(dash_add_libraries)
  dash_configure_build_headers()

  add_library(dashstream STATIC)
  dash_library_interface(dashstream)
  set_target_properties(dashstream PROPERTIES EXPORT_NAME dashstream_static)

  if(DASH_BUILD_SHARED)
    dash_soversion(soversion)
    add_library(dashstream_shared SHARED)
    dash_library_interface(dashstream_shared)
    set_target_properties(dashstream_shared PROPERTIES
      OUTPUT_NAME dashstream
      EXPORT_NAME dashstream_shared
      VERSION ${PROJECT_VERSION}
      SOVERSION ${soversion})
  endif()

  # The installed package's names, for a project that builds this one as a
  # subdirectory of its own.
  add_library(dashstream::dashstream_static ALIAS dashstream)
  if(TARGET dashstream_shared)
    add_library(dashstream::dashstream_shared ALIAS dashstream_shared)
    add_library(dashstream::dashstream ALIAS dashstream_shared)
  else()
    add_library(dashstream::dashstream ALIAS dashstream)
  endif()
endfunction()
