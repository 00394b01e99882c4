# Small helpers shared by every folder of the tree.

# Adds every immediate subfolder of the current folder that has a
# CMakeLists.txt, so a new component only needs its own folder.
function(pwg_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Applies the project's warning flags to one of our own targets.
function(pwg_warnings target)
  target_compile_options(${target} PRIVATE ${PWG_WARNINGS})
endfunction()

# One GoogleTest executable from the given sources, registered with CTest.
#   pwg_add_gtest(NAME <exe> LABEL unit|integration|gui SOURCES ... LIBS ...
#                 [ENVIRONMENT VAR=value ...] [TIMEOUT seconds])
function(pwg_add_gtest)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT PWG_BUILD_TESTS)
    return()
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(PWG_SANITIZE)
    # The instrumented build runs several times slower.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    PWG_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PWG_BINARY_DIR="${CMAKE_BINARY_DIR}"
    PWG_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  pwg_warnings(${T_NAME})
  set(env QT_QPA_PLATFORM=offscreen ${T_ENVIRONMENT})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# One fuzz target. With -DPWG_FUZZ=ON (clang) it is a libFuzzer program;
# in a build with tests it is a plain program that runs every input of its
# seed corpus, tests/fuzz/corpus/<name>/, once: the CTest test fuzz_<name>,
# labelled fuzz. Its dictionary, <name>.dict beside the target's sources when
# there is one, is checked there too.
#   pwg_add_fuzzer(NAME <name> SOURCES ... LIBS ...)
function(pwg_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(PWG_FUZZ)
    add_executable(fuzz_${F_NAME} ${F_SOURCES})
    target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
  elseif(PWG_BUILD_TESTS)
    set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${F_NAME})
    if(NOT IS_DIRECTORY ${corpus})
      message(FATAL_ERROR "fuzz target ${F_NAME} has no seed corpus in ${corpus}")
    endif()
    add_executable(fuzz_${F_NAME} ${F_SOURCES})
    target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS} pwg_fuzz_replay)
    set(dictionary)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${F_NAME}.dict)
      set(dictionary -dict=${CMAKE_CURRENT_SOURCE_DIR}/${F_NAME}.dict)
    endif()
    add_test(NAME fuzz_${F_NAME} COMMAND fuzz_${F_NAME} ${dictionary} ${corpus})
    set(timeout 120)
    if(PWG_SANITIZE)
      set(timeout 480)
    endif()
    set_tests_properties(fuzz_${F_NAME} PROPERTIES LABELS fuzz TIMEOUT ${timeout}
                         ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  else()
    return()
  endif()
  # No harness is a Qt object: skipping the Qt generators saves a step a target.
  set_target_properties(fuzz_${F_NAME} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  pwg_warnings(fuzz_${F_NAME})
endfunction()

# One Google Benchmark executable.
function(pwg_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT PWG_BUILD_BENCH)
    return()
  endif()
  add_executable(bench_${B_NAME} ${B_SOURCES})
  target_link_libraries(bench_${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(bench_${B_NAME} PRIVATE PWG_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  pwg_warnings(bench_${B_NAME})
endfunction()

# A library made of every source file in the given folders (relative to the
# current folder). Its include root is the top of the tree, so headers are
# included as "devicesdk/common/WebRequest.h".
#   pwg_glob_library(<name> STATIC|SHARED DIRS <folder>...)
function(pwg_glob_library name kind)
  cmake_parse_arguments(L "" "" "DIRS" ${ARGN})
  set(sources)
  foreach(dir ${L_DIRS})
    file(GLOB found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources INCLUDE REGEX "\\.(cpp|c)$")
  if(sources)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/*.h)
    add_library(${name} ${kind} ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    pwg_warnings(${name})
  else()
    # Nothing written yet: an interface target keeps dependants configuring.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# Links libraries to a target made by pwg_glob_library whatever its kind.
function(pwg_link name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# A test executable of every *.cpp in the current folder.
#   pwg_test_folder(NAME <exe> LABEL <label> LIBS ... [ENVIRONMENT ...])
function(pwg_test_folder)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "LIBS;ENVIRONMENT;EXTRA_SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  pwg_add_gtest(NAME ${T_NAME} LABEL ${T_LABEL} TIMEOUT ${T_TIMEOUT}
                SOURCES ${sources} ${T_EXTRA_SOURCES} LIBS ${T_LIBS}
                ENVIRONMENT ${T_ENVIRONMENT})
endfunction()
