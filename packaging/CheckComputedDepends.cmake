# Run by CPack after it made the Debian package: its Depends must hold what dpkg-shlibdeps found
# (the C library at least, which every program links); else the package is removed.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb -f "${deb}" Depends OUTPUT_VARIABLE depends
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT depends MATCHES "(^|, )libc6( |,|$)")
    file(REMOVE "${deb}")
    message(FATAL_ERROR "${deb} does not depend on the libraries the program links (Depends: ${depends}); removed")
  endif()
endforeach()
