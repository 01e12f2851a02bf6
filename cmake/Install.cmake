# Install rules: the public header with its version header, the shared
# library (with a versioned SONAME on ELF platforms), the programs, the
# licence and the changelog, a CMake package in which
# find_package(TQExtractor) gives the target TQExtractor::tqextractor, and a
# pkg-config file tqextractor.pc; the same for the matcher library
# (tqematcher.h, TQExtractor::tqematcher, tqematcher.pc). The internal static library is not
# installed. GNUInstallDirs is included by the caller before the targets.
include(CMakePackageConfigHelpers)

install(TARGETS tqextractor EXPORT TQExtractorTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/tqextractor.h
  ${tqe_public_generated}/tqextractor_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tqematcher EXPORT TQExtractorTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/tqematcher.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(tqe_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/TQExtractor)
set(tqe_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
install(EXPORT TQExtractorTargets NAMESPACE TQExtractor:: DESTINATION ${tqe_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TQExtractorConfig.cmake.in
  ${tqe_generated}/TQExtractorConfig.cmake INSTALL_DESTINATION ${tqe_package_dir})
write_basic_package_version_file(${tqe_generated}/TQExtractorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${tqe_generated}/TQExtractorConfig.cmake
  ${tqe_generated}/TQExtractorConfigVersion.cmake DESTINATION ${tqe_package_dir})

# The pkg-config file finds the installation prefix from its own folder, so
# that it holds wherever the tree is installed (cmake --install --prefix).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TQE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH tqe_pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" tqe_pc_up "${tqe_pc_up}")
  set(TQE_PC_PREFIX "\${pcfiledir}/${tqe_pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(TQE_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(TQE_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
# Only the shared library is installed, and it brings its own dependencies:
# a consumer needs no other package's flags or libraries.
configure_file(${CMAKE_CURRENT_LIST_DIR}/tqextractor.pc.in ${tqe_generated}/tqextractor.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tqematcher.pc.in ${tqe_generated}/tqematcher.pc @ONLY)
install(FILES ${tqe_generated}/tqextractor.pc ${tqe_generated}/tqematcher.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
