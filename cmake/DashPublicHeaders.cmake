# The public headers: a short list of entry headers (DashInstall.cmake)
# and every project header they include, directly or not. The closure is
# worked out when the library is installed, from the sources as they are
# then, so that a header a subsystem adds to an entry header's includes is
# installed with it. Included by DashInstall.cmake's install step (script
# mode) and usable at configure time.
#
# Installed, every header lies under <includedir>/dashstream/ and a program
# includes it as <dashstream/...> with only <includedir> on its include
# path. An entry may be given as "source=installed" to name it there (the
# session's header is dashstream/DASHLiveSession.h); the others keep their
# path from the source root (dashstream/foundation/ALooper.h). The
# installed copies are written, not copied:
#   - each project include becomes #include <dashstream/<installed name>>,
#     so that nothing depends on the source tree's include path;
#   - each multi-character constant in code ('mime') becomes its value
#     (0x6d696d65, the constant kept in a comment), so that a user's build
#     needs no -Wno-multichar.

# Also run in script mode by the install step, which sets no policies.
cmake_policy(VERSION 3.18)

# Resolves an include of `header` ("foundation/ALog.h" from the source
# root, or a path relative to the including header) to its path from the
# source root; fails for a file outside the source tree.
function(dash_resolve_include out root header included)
  get_filename_component(dir "${header}" DIRECTORY)
  if(EXISTS "${root}/${included}")
    set(${out} "${included}" PARENT_SCOPE)
  elseif(EXISTS "${root}/${dir}/${included}")
    file(RELATIVE_PATH relative "${root}" "${root}/${dir}/${included}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    message(FATAL_ERROR
      "dashstream: public header ${header} includes \"${included}\", which is not in the source tree")
  endif()
endfunction()

# Project headers are included by their path from the source root
# ("foundation/ALog.h"); a path relative to the including header also
# resolves. Angle-bracket includes are system or dependency headers and
# are not followed: the header check test makes sure the private
# dependencies' headers are never reached. `ARGN`: entry headers, each
# "source" or "source=installed".
function(dash_public_header_closure out root)
  set(todo)
  foreach(entry ${ARGN})
    string(REGEX REPLACE "=.*$" "" source "${entry}")
    list(APPEND todo "${source}")
  endforeach()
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
    file(STRINGS "${root}/${header}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      dash_resolve_include(resolved "${root}" "${header}" "${included}")
      list(APPEND todo "${resolved}")
    endforeach()
  endwhile()
  list(SORT done)
  set(${out} ${done} PARENT_SCOPE)
endfunction()

# The installed name (below dashstream/) of `source`, given the entries.
function(dash_installed_name out source)
  set(name "${source}")
  foreach(entry ${ARGN})
    if(entry MATCHES "^([^=]+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL source)
      set(name "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# The code of one line (what comes before a // comment) with every
# multi-character constant replaced by its value, as GCC and Clang give it
# (the characters' bytes, the first one most significant).
function(dash_rewrite_multichar out line)
  set(code "${line}")
  set(comment "")
  string(FIND "${line}" "//" at)
  if(at GREATER -1)
    string(SUBSTRING "${line}" 0 ${at} code)
    string(SUBSTRING "${line}" ${at} -1 comment)
  endif()
  set(constants "")
  # Character constants from left to right, so that the quotes of two
  # neighbours ('a', 'b') are never taken for one.
  string(REGEX MATCHALL "'[^']*'" literals "${code}")
  foreach(literal IN LISTS literals)
    if(literal MATCHES "^'([^\\\\]+)'$")
      string(LENGTH "${CMAKE_MATCH_1}" length)
      if(length GREATER 1 AND length LESS 5)
        string(HEX "${CMAKE_MATCH_1}" hex)
        string(REPLACE "${literal}" "0x${hex}" code "${code}")
        list(APPEND constants "${literal}")
      endif()
    endif()
  endforeach()
  if(constants)
    list(JOIN constants " " constants)
    if(comment STREQUAL "")
      set(comment "// ${constants}")
    else()
      string(REGEX REPLACE "^//[ ]?" "// ${constants}: " comment "${comment}")
    endif()
  endif()
  set(${out} "${code}${comment}" PARENT_SCOPE)
endfunction()

# Writes the installed form of `source` to `output` (see the top).
function(dash_write_public_header root source output)
  file(READ "${root}/${source}" text)
  # One list element per line: the list separator and brackets are held
  # out of the way while the lines are worked on.
  string(REPLACE ";" "@DASH_SEMICOLON@" text "${text}")
  string(REPLACE "[" "@DASH_OPEN@" text "${text}")
  string(REPLACE "]" "@DASH_CLOSE@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(result "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([ \t]*#[ \t]*include[ \t]*)\"([^\"]+)\"(.*)$")
      set(prefix "${CMAKE_MATCH_1}")
      set(rest "${CMAKE_MATCH_3}")
      dash_resolve_include(resolved "${root}" "${source}" "${CMAKE_MATCH_2}")
      dash_installed_name(name "${resolved}" ${ARGN})
      set(line "${prefix}<dashstream/${name}>${rest}")
    elseif(NOT line MATCHES "^[ \t]*//")
      dash_rewrite_multichar(line "${line}")
    endif()
    string(APPEND result "${line}\n")
  endforeach()
  # The last line's newline was there already.
  string(REGEX REPLACE "\n$" "" result "${result}")
  string(REPLACE "@DASH_SEMICOLON@" ";" result "${result}")
  string(REPLACE "@DASH_OPEN@" "[" result "${result}")
  string(REPLACE "@DASH_CLOSE@" "]" result "${result}")
  file(WRITE "${output}" "${result}")
endfunction()

# Writes the closure of the entries (`ARGN`, see dash_public_header_closure)
# from `root` into `staging` and installs it under `destination`, each at
# its installed name.
function(dash_install_public_headers root staging destination)
  dash_public_header_closure(headers "${root}" ${ARGN})
  file(REMOVE_RECURSE "${staging}")
  foreach(header IN LISTS headers)
    dash_installed_name(name "${header}" ${ARGN})
    dash_write_public_header("${root}" "${header}" "${staging}/${name}" ${ARGN})
    get_filename_component(dir "${name}" DIRECTORY)
    if(dir STREQUAL "")
      set(target "${destination}")
    else()
      set(target "${destination}/${dir}")
    endif()
    file(INSTALL DESTINATION "${target}" TYPE FILE FILES "${staging}/${name}")
  endforeach()
  # file(INSTALL) records what it wrote in this function's scope; the
  # install manifest is written from the caller's.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
