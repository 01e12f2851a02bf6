# Third-party libraries, all from the distribution's development packages;
# the 32-bit Windows cross build links static builds of them made from the
# distribution's source packages (scripts/windows-deps.sh).
#
# A platform without a build of libjpeg, libpng, OpenJPEG or jsoncpp can leave
# that library out: the unit that calls it is left out of the library
# (TQE_LEFT_OUT_SOURCES) and the definition TQE_NO_<library> gives its
# callers a stub that reports failure.
option(TQE_WITH_JPEG "JPEG output with libjpeg" ON)
option(TQE_WITH_PNG "PNG output with libpng" ON)
option(TQE_WITH_OPENJPEG "JPEG 2000 output with OpenJPEG" ON)
option(TQE_WITH_JSONCPP "Scanner calibration file loader with jsoncpp" ON)

if(MINGW)
  # The DLL carries its libraries inside, so that it loads no DLL but the
  # system's: static archives only (zlib's import library would make it load
  # zlib1.dll).
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  set(TQE_WINDOWS_DEPS "" CACHE PATH
    "Prefix of the static Windows libraries that scripts/windows-deps.sh builds")
  if(TQE_WINDOWS_DEPS)
    # pkg-config files of the target only, never the build machine's.
    set(ENV{PKG_CONFIG_LIBDIR} ${TQE_WINDOWS_DEPS}/lib/pkgconfig)
  elseif(CMAKE_CROSSCOMPILING AND (TQE_WITH_JPEG OR TQE_WITH_PNG OR TQE_WITH_OPENJPEG
                                   OR TQE_WITH_JSONCPP))
    message(FATAL_ERROR "Set TQE_WINDOWS_DEPS to the prefix that scripts/windows-deps.sh "
                        "prints, or turn TQE_WITH_JPEG, TQE_WITH_PNG, TQE_WITH_OPENJPEG and "
                        "TQE_WITH_JSONCPP off")
  endif()
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
set(TQE_LEFT_OUT_SOURCES)
set(tqe_dependencies)

macro(tqe_leave_out definition source)
  add_compile_definitions(${definition})
  list(APPEND TQE_LEFT_OUT_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${source})
endmacro()

if(TQE_WITH_JPEG)
  find_package(JPEG REQUIRED)
  list(APPEND tqe_dependencies JPEG::JPEG)
else()
  tqe_leave_out(TQE_NO_JPEG module/jpeg_output.cpp)
endif()
if(TQE_WITH_PNG)
  find_package(PNG REQUIRED)
  list(APPEND tqe_dependencies PNG::PNG)
else()
  tqe_leave_out(TQE_NO_PNG module/png_output.cpp)
endif()
list(APPEND tqe_dependencies ZLIB::ZLIB)
if(TQE_WITH_OPENJPEG)
  pkg_check_modules(OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)
  if(MINGW)
    # Without it the header declares the functions as imported from a DLL.
    target_compile_definitions(PkgConfig::OPENJPEG INTERFACE OPJ_STATIC)
  endif()
  list(APPEND tqe_dependencies PkgConfig::OPENJPEG)
else()
  tqe_leave_out(TQE_NO_OPENJPEG module/jp2_output.cpp)
endif()
if(TQE_WITH_JSONCPP)
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
  list(APPEND tqe_dependencies PkgConfig::JSONCPP)
else()
  tqe_leave_out(TQE_NO_JSONCPP imaging/correction/calibration_file.cpp)
endif()
list(APPEND tqe_dependencies Threads::Threads m)

function(tqe_link_dependencies target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY" OR kind STREQUAL "OBJECT_LIBRARY")
    set(scope PUBLIC)
  else()
    set(scope PRIVATE)
  endif()
  target_link_libraries(${target} ${scope} ${tqe_dependencies})
endfunction()
