# What `cmake --install` puts under the prefix:
#   include/dashstream/   the public headers (see DashPublicHeaders.cmake):
#                         DASHLiveSession.h, StreamType.h, Logging.h and
#                         DashstreamVersion.h at its top, the rest at their
#                         paths from the source root (foundation/, mpd/,
#                         kelp/, piffss/); a program includes them as
#                         <dashstream/...> with include/ on its path
#   lib/                  libdashstream.a, libdashstream.so.* (with its soname)
#   lib/cmake/dashstream/ dashstreamConfig.cmake, its version file and the
#                         exported targets: find_package(dashstream) gives
#                         dashstream::dashstream
#   lib/pkgconfig/        dashstream.pc
# Components: dashstream_runtime (the shared library), dashstream_development
# (everything else but the headers), dashstream_headers.

include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/DashPublicHeaders.cmake)

# What a user of the library needs, and whatever they include: the session
# and its notifications (its internals stay behind its implementation), the
# loop it runs on, the format types it hands out, the three parsers that may
# be used on their own, the HTTP service interface, logging control and
# settings, and the decryptor interface a player implements for its own DRM
# (keys go through the session). "source=installed" names a header at the
# top of dashstream/.
set(DASH_PUBLIC_ENTRY_HEADERS
  dash/session/DASHLiveSession.h=DASHLiveSession.h
  dash/StreamType.h=StreamType.h
  foundation/LogControl.h=Logging.h
  foundation/ALooper.h
  foundation/Properties.h
  foundation/WorkerPool.h
  foundation/datasource/IMediaHTTPService.h
  foundation/media/AnotherPacketSource.h
  foundation/media/CodecSupport.h
  foundation/media/MediaDefs.h
  foundation/media/MetaData.h
  foundation/media/MetaDataUtils.h
  kelp/MoofParser.h
  mpd/MpdParser.h
  piffss/APiffParser.h
  piffss/SampleDecryptor.h)

# How users find each outside library the subsystems link: the arguments of
# find_dependency, and what pkg-config users get (a module for
# Requires.private, or flags for Libs.private).
set(DASH_DEPENDENCY_Threads__Threads "Threads" "Libs.private:-pthread")
set(DASH_DEPENDENCY_LibXml2__LibXml2 "LibXml2" "Requires.private:libxml-2.0")
set(DASH_DEPENDENCY_CURL__libcurl "CURL" "Requires.private:libcurl")
set(DASH_DEPENDENCY_OpenSSL__Crypto "OpenSSL COMPONENTS Crypto" "Requires.private:libcrypto")

# Fills DASH_FIND_DEPENDENCIES (lines of the package config file),
# DASH_PC_REQUIRES_PRIVATE and DASH_PC_LIBS_PRIVATE from the libraries the
# object libraries link. A library missing from the table above stops the
# configuration: the installed package would not link without it.
function(dash_collect_dependencies)
  get_property(external GLOBAL PROPERTY DASH_EXTERNAL_LIBS)
  list(REMOVE_DUPLICATES external)
  set(find "")
  set(requires "")
  set(libs "")
  foreach(lib IN LISTS external)
    string(MAKE_C_IDENTIFIER "${lib}" key)
    if(NOT DEFINED DASH_DEPENDENCY_${key})
      message(FATAL_ERROR "dashstream: the library links ${lib}; add it to the dependency table in "
                          "cmake/DashInstall.cmake so that the installed package finds it")
    endif()
    list(GET DASH_DEPENDENCY_${key} 0 package)
    list(GET DASH_DEPENDENCY_${key} 1 pc)
    string(APPEND find "find_dependency(${package})\n")
    if(pc MATCHES "^Requires.private:(.*)")
      list(APPEND requires "${CMAKE_MATCH_1}")
    elseif(pc MATCHES "^Libs.private:(.*)")
      list(APPEND libs "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(JOIN requires " " requires)
  list(JOIN libs " " libs)
  set(DASH_FIND_DEPENDENCIES "${find}" PARENT_SCOPE)
  set(DASH_PC_REQUIRES_PRIVATE "${requires}" PARENT_SCOPE)
  set(DASH_PC_LIBS_PRIVATE "${libs}" PARENT_SCOPE)
endfunction()

function(dash_install_libraries)
  set(targets dashstream)
  if(TARGET dashstream_shared)
    list(APPEND targets dashstream_shared)
  endif()
  install(TARGETS ${targets} EXPORT dashstreamTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dashstream_development
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dashstream_runtime
            NAMELINK_COMPONENT dashstream_development)
endfunction()

function(dash_install_headers)
  install(CODE "
    include(\"${PROJECT_SOURCE_DIR}/cmake/DashPublicHeaders.cmake\")
    dash_install_public_headers(\"${PROJECT_SOURCE_DIR}\"
      \"${PROJECT_BINARY_DIR}/public-headers\"
      \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}/dashstream\"
      ${DASH_PUBLIC_ENTRY_HEADERS})"
    COMPONENT dashstream_headers)
  install(FILES ${PROJECT_BINARY_DIR}/include/dashstream/DashstreamVersion.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dashstream COMPONENT dashstream_headers)
endfunction()

function(dash_install_package_files)
  set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/dashstream)
  dash_collect_dependencies()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/dashstreamConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/dashstreamConfig.cmake
    INSTALL_DESTINATION ${cmakedir})
  # Before 1.0 a minor release may break the interface (see the soname).
  if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(compatibility SameMinorVersion)
  else()
    set(compatibility SameMajorVersion)
  endif()
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/dashstreamConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY ${compatibility})
  install(FILES ${PROJECT_BINARY_DIR}/package/dashstreamConfig.cmake
                ${PROJECT_BINARY_DIR}/package/dashstreamConfigVersion.cmake
    DESTINATION ${cmakedir} COMPONENT dashstream_development)
  install(EXPORT dashstreamTargets NAMESPACE dashstream:: DESTINATION ${cmakedir}
    COMPONENT dashstream_development)

  # The .pc file is written when installing, so that it names the prefix
  # actually installed to (`cmake --install --prefix` included).
  install(CODE "
    set(DASH_PC_VERSION \"${PROJECT_VERSION}\")
    set(DASH_PC_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
    set(DASH_PC_REQUIRES_PRIVATE \"${DASH_PC_REQUIRES_PRIVATE}\")
    set(DASH_PC_LIBS_PRIVATE \"${DASH_PC_LIBS_PRIVATE}\")
    set(DASH_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(DASH_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/DashPkgConfig.cmake\")
    dash_install_pkg_config(\"${PROJECT_SOURCE_DIR}/cmake/dashstream.pc.in\"
                            \"${PROJECT_BINARY_DIR}/package/dashstream.pc\")"
    COMPONENT dashstream_development)
endfunction()

function(dash_install)
  dash_install_libraries()
  dash_install_headers()
  dash_install_package_files()
endfunction()
