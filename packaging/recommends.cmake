# Read by cpack for each package it makes: for the Debian package, what the
# helpers link, as dpkg-shlibdeps derives it from the binaries themselves,
# is what the package recommends. orvane is static and needs the C library
# alone; each helper is started only when needed, and one that cannot run
# is told as such, so the desktop's libraries are not required.
if(CPACK_GENERATOR STREQUAL "DEB" AND ORVANE_HELPERS)
  set(scratch "${ORVANE_SCRATCH}")
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}/debian")
  # dpkg-shlibdeps reads the source package's control file.
  file(WRITE "${scratch}/debian/control" "Source: orvane\n\nPackage: orvane\nArchitecture: any\n")
  set(arguments)
  foreach(helper IN LISTS ORVANE_HELPERS)
    list(APPEND arguments "-e${helper}")
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O ${arguments}
    WORKING_DIRECTORY "${scratch}" OUTPUT_VARIABLE found ERROR_VARIABLE why RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-shlibdeps could not say what the helpers need: ${why}")
  endif()
  string(STRIP "${found}" found)
  string(REGEX REPLACE "^shlibs:Depends=" "" found "${found}")
  string(REPLACE ", " ";" found "${found}")
  # The C library is a dependency already.
  list(FILTER found EXCLUDE REGEX "^libc6( |$)")
  list(JOIN found ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
endif()
