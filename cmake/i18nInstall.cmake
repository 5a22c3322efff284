# Installation: headers, the shared libraries, CMake package files and
# pkg-config files. find_package(i18n) gives i18n::i18n (everything: the
# settings, comparison and conversion headers) and i18n::convert (the
# conversion headers alone); pkg-config knows i18n and i18n-convert.
# The charset data libraries install themselves into ${I18N_DATA_INSTALL_DIR},
# beside the conversion library as at build time, where it looks for them.
include(CMakePackageConfigHelpers)

set(I18N_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/i18n)

install(TARGETS i18n i18n-convert EXPORT i18nTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/i18n DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

install(EXPORT i18nTargets NAMESPACE i18n:: DESTINATION ${I18N_CMAKE_INSTALL_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/i18nConfig.cmake.in
  ${PROJECT_BINARY_DIR}/i18nConfig.cmake INSTALL_DESTINATION ${I18N_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/i18nConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/i18nConfig.cmake ${PROJECT_BINARY_DIR}/i18nConfigVersion.cmake
  DESTINATION ${I18N_CMAKE_INSTALL_DIR})

# Relocatable: the prefix is found from the .pc file's own place.
file(RELATIVE_PATH I18N_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" I18N_PC_PREFIX_FROM_PCDIR "${I18N_PC_PREFIX_FROM_PCDIR}")
foreach(pc i18n i18n-convert)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
