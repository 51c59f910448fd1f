# Writes dashstream.pc for the prefix being installed to and installs it;
# runs in the install step (see DashInstall.cmake), which sets the DASH_PC_*
# variables.

# Also run in script mode by the install step, which sets no policies.
cmake_policy(VERSION 3.18)
function(dash_install_pkg_config template output)
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${DASH_PC_${dir}}")
      set(${dir} "${DASH_PC_${dir}}")
    else()
      set(${dir} "\${prefix}/${DASH_PC_${dir}}")
    endif()
  endforeach()
  configure_file("${template}" "${output}" @ONLY)
  if(IS_ABSOLUTE "${DASH_PC_LIBDIR}")
    set(destination "${DASH_PC_LIBDIR}/pkgconfig")
  else()
    set(destination "${CMAKE_INSTALL_PREFIX}/${DASH_PC_LIBDIR}/pkgconfig")
  endif()
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${output}")
  # file(INSTALL) records what it wrote in this function's scope; the
  # install manifest is written from the caller's.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
