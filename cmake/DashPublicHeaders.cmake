# The public headers: a short list of entry headers (DashInstall.cmake)
# and every project header they include, directly or not. The closure is
# worked out when the library is installed, from the sources as they are
# then, so that a header a subsystem adds to an entry header's includes is
# installed with it. Included by DashInstall.cmake's install step (script
# mode) and usable at configure time.

# Also run in script mode by the install step, which sets no policies.
cmake_policy(VERSION 3.18)

# Project headers are included by their path from the source root
# ("foundation/ALog.h"); a path relative to the including header also
# resolves. Angle-bracket includes are system or dependency headers and
# are not followed: the header check test makes sure the private
# dependencies' headers are never reached.
function(dash_public_header_closure out root)
  set(todo ${ARGN})
  set(done)
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST done)
      continue()
    endif()
    if(NOT EXISTS "${root}/${header}")
      message(FATAL_ERROR "dashstream: public header ${header} does not exist")
    endif()
    list(APPEND done ${header})
    get_filename_component(dir "${header}" DIRECTORY)
    file(STRINGS "${root}/${header}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS "${root}/${included}")
        list(APPEND todo "${included}")
      elseif(EXISTS "${root}/${dir}/${included}")
        file(RELATIVE_PATH relative "${root}" "${root}/${dir}/${included}")
        list(APPEND todo "${relative}")
      else()
        message(FATAL_ERROR
          "dashstream: public header ${header} includes \"${included}\", which is not in the source tree")
      endif()
    endforeach()
  endwhile()
  list(SORT done)
  set(${out} ${done} PARENT_SCOPE)
endfunction()

# Copies the closure of `entries` from `root` under `destination`, each at
# its path from the source root, so that the includes between them work
# with `destination` on the include path.
function(dash_install_public_headers root destination)
  dash_public_header_closure(headers "${root}" ${ARGN})
  foreach(header IN LISTS headers)
    get_filename_component(dir "${header}" DIRECTORY)
    file(INSTALL DESTINATION "${destination}/${dir}" TYPE FILE FILES "${root}/${header}")
  endforeach()
  # file(INSTALL) records what it wrote in this function's scope; the
  # install manifest is written from the caller's.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
