# Run by CPack before it makes the Debian package: a package whose library dependencies were not
# computed installs and then cannot start, so without the tools that compute them there is none.
if(NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  message(FATAL_ERROR "CPACK_DEBIAN_PACKAGE_SHLIBDEPS is off: the package would not depend on the libraries the program links")
endif()
find_program(HAMONERA_SHLIBDEPS dpkg-shlibdeps)
find_program(HAMONERA_FILE file)
if(NOT HAMONERA_SHLIBDEPS OR NOT HAMONERA_FILE)
  message(FATAL_ERROR "dpkg-shlibdeps or file is missing, without which the package's dependencies are not computed: sudo apt-get install dpkg-dev file (or: bash tools/setup.sh package)")
endif()
