# Compiler settings shared by every target of every build.
#
# Warnings are set on each of the project's targets (tarn_apply_warnings, called once at the end
# of the top-level CMakeLists.txt), so that targets from elsewhere (GoogleTest) keep their own.
# They turn into errors only with TARN_WERROR, which our scripts and CI switch on: a user's plain
# build with another compiler version still succeeds.
option(TARN_WERROR "Treat compiler warnings as errors" OFF)
set(TARN_WARNING_OPTIONS -Wall -Wextra -Wno-unused-parameter)
# gcc 12 reports -Wrestrict wrongly inside libstdc++'s std::string at -O3 (literal + string and
# similar, wherever inlining reaches them: a known false positive of that version). Only gcc 12
# loses the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TARN_WARNING_OPTIONS -Wno-restrict)
endif()
if(TARN_WERROR)
  list(APPEND TARN_WARNING_OPTIONS -Werror)
endif()

# Applies the warning options to every compiled target defined in `dir` and the folders below
# it that belong to this project.
function(tarn_apply_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} PRIVATE ${TARN_WARNING_OPTIONS})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${subdir} NORMALIZE inside)
    if(inside)
      tarn_apply_warnings(${subdir})
    endif()
  endforeach()
endfunction()
if(WIN32)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501 WINVER=0x0501)
  # What we ship needs nothing beyond Windows' own DLLs and ZLIB.DLL.
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  if(TARN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(TARN_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

# GoogleTest from Debian's source package, built with our own flags.
function(tarn_add_googletest)
  if(TARGET gtest)
    return()
  endif()
  set(GTEST_SRC /usr/src/googletest)
  if(NOT EXISTS ${GTEST_SRC}/CMakeLists.txt)
    message(FATAL_ERROR "googletest sources not found at ${GTEST_SRC}: run scripts/setup.sh")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endfunction()

# One test executable per folder of tests. Natively each test case is its own ctest
# entry; under wine the executable runs once (wine start-up dominates otherwise).
# A test that shows windows: such tests share the X display and its keyboard focus, so ctest
# runs them one at a time even when it runs other tests beside them.
function(tarn_takes_display test)
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK x_display)
endfunction()

# Gives a Windows program we ship our application manifest (resources/application.manifest):
# it runs with the caller's rights and without file virtualisation, with common controls 6 and
# per-monitor DPI awareness (system awareness where that is not known). Nothing elsewhere.
function(tarn_add_manifest target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/resources/application_manifest.rc)
    # The resource compiler reads the manifest file: a change to it rebuilds the resource.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/application_manifest.rc PROPERTIES OBJECT_DEPENDS
                                ${PROJECT_SOURCE_DIR}/resources/application.manifest)
  endif()
endfunction()

function(tarn_add_test_executable name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR})
  # The shipped programs' manifest, so that the code under test runs as it does in them (common
  # controls 6, DPI awareness, no virtualisation).
  tarn_add_manifest(${name})
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
