# Compiler settings shared by every target of the project.

option(TPX_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer (with clang)" OFF)
option(TPX_WERROR "Treat warnings as errors" ON)

# Line tables are debug information enough for backtraces and sanitizer reports, and the tree
# builds in about three quarters of the time full debug information takes.
option(TPX_FULL_DEBUG_INFO "Full debug information (for a debugger) instead of line tables" OFF)
if(NOT TPX_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()
# lld links the tree's hundred-odd programs several times faster than the default linker; the
# legacy library needs it anyway.
add_link_options(-fuse-ld=lld)

add_library(tpx_warnings INTERFACE)
target_compile_options(tpx_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  $<$<BOOL:${TPX_WERROR}>:-Werror>
  # The lock rules written with tpx/platform/thread_annotations.h are checked by clang, in
  # everything, tests included.
  $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety -Werror=thread-safety>)

if(TPX_SANITIZE)
  # Without the vptr check: the platform's static pieces live both in the API library and in
  # the programs that load it, so one class has two type records and the check reports a
  # mismatch where there is none.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-sanitize=vptr -fno-omit-frame-pointer)
  # A C program that loads a C++ library needs the sanitizers' C++ runtime too, and the C++
  # library that runtime stands on.
  add_link_options(-fsanitize=address,undefined "$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
endif()

# tpx_add_test(NAME [SERIAL] SOURCES... LIBS ...): one GoogleTest executable, registered with
# CTest. SERIAL: its tests never run beside another test (they share something global, such
# as X servers on the machine's display numbers).
function(tpx_add_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tpx_testing GTest::gtest_main GTest::gmock tpx_warnings)
  # The shared precompiled header serves only code built as position-independent as it was:
  # not a program that links Qt, which Qt builds with -fPIC.
  # Through it, GCC 12 no longer takes libstdc++'s inlined string code for a system header's
  # and reports bounds and overlaps there that are not there (the same test files compiled
  # without it are clean); the sanitizer build checks bounds as the tests run.
  if(NOT T_LIBS MATCHES "Qt6::")
    target_precompile_headers(${name} REUSE_FROM tpx_test_pch)
    target_compile_options(${name} PRIVATE
      $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow -Wno-restrict>)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests TPX_TEST ON)
  set(serial)
  if(T_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  # The properties reach the tests discovered at build time (a variable set after the call
  # would stay empty).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "TPX_BIN_DIR=${CMAKE_BINARY_DIR}/bin" ${serial})
endfunction()

# tpx_add_qt_test(NAME [SERIAL] SOURCES... LIBS ...): one Qt Test executable (QTEST_MAIN),
# run on Qt's offscreen platform, registered with CTest as one test.
function(tpx_add_qt_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tpx_testing Qt6::Test tpx_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests TPX_TEST ON AUTOMOC ON)
  # Without the crash handler: it would take SIGTERM, which the programs handle themselves.
  add_test(NAME ${name} COMMAND ${name} -nocrashhandler)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TPX_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    RUN_SERIAL $<BOOL:${T_SERIAL}>)
endfunction()
