# Shared build settings for every target of the project.

# Debug information in the default build type: line tables and function names (-g1), which is what a
# backtrace, a sanitizer report and a profiler need, at a fraction of the compile time of full
# information (-DKQ_FULL_DEBUG_INFO=ON, or the Debug build type, for a debugger's view of variables).
option(KQ_FULL_DEBUG_INFO "Full debug information (-g) in RelWithDebInfo, not line tables only" OFF)
if(NOT KQ_FULL_DEBUG_INFO)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
      "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

# Sized deallocation is standard C++ (the software device's aligned types call the sized aligned
# delete); clang before 19 leaves it off unless asked.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>)
endif()

# A faster linker from Debian (scripts/setup installs lld) when the compiler can use it; the
# system's default linker otherwise. -DKQ_LINKER=default keeps the default.
include(CheckLinkerFlag)
set(KQ_LINKER "lld" CACHE STRING "Linker for -fuse-ld= (lld, mold, gold), or 'default'")
if(NOT KQ_LINKER STREQUAL "default")
  check_linker_flag(CXX "-fuse-ld=${KQ_LINKER}" KQ_LINKER_WORKS_${KQ_LINKER})
  if(KQ_LINKER_WORKS_${KQ_LINKER})
    add_link_options("-fuse-ld=${KQ_LINKER}")
  else()
    message(STATUS "Linker ${KQ_LINKER} not usable here; linking with the default linker")
  endif()
endif()

# kq_libraries_first(TARGET): a game program names libc and libstdc++ first among the libraries it
# needs. At every start the dynamic loader looks each symbol a loaded library takes up in the loaded
# libraries, the program's own list first; those two define most of them (about 1,800 and 1,700 of
# the walk game's 7,500). Named first, a lookup stops two libraries in instead of seven or more: 0.8 M
# of the loader's 11 M instructions. The sanitizers' runtimes must come first themselves.
set(kq_libraries_first_flag "LINKER:--push-state,--no-as-needed,-l:libc.so.6,-lstdc++,--pop-state")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT KQ_SANITIZE AND NOT KQ_FUZZ)
  check_linker_flag(CXX "${kq_libraries_first_flag}" KQ_LIBRARIES_FIRST_WORKS)
endif()
function(kq_libraries_first target)
  if(KQ_LIBRARIES_FIRST_WORKS)
    target_link_options(${target} PRIVATE "${kq_libraries_first_flag}")
  endif()
endfunction()

add_library(kq_options INTERFACE)
target_compile_options(kq_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
target_include_directories(kq_options INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
if(KQ_SANITIZE)
  # GCC's "undefined" leaves out float-cast-overflow: a script's NaN, infinity or 1e300 converted to
  # an integer type is undefined behaviour that x86 hides as INT_MIN or 0, so it is asked for by name.
  target_compile_options(kq_options INTERFACE -fsanitize=address,undefined,float-cast-overflow
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
  target_link_options(kq_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()
if(KQ_FUZZ)
  # Undefined behaviour stops the run like a memory error, so the fuzzer keeps the input that caused
  # it; a report that lets the run go on would scroll past with nothing saved.
  target_compile_options(kq_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=all)
  target_link_options(kq_options INTERFACE -fsanitize=address,undefined)
endif()

# Drops listed sources that do not exist yet (with a warning), so one area's list naming a file that
# is still being written does not stop every other area from configuring.
function(kq_existing_sources out)
  set(kept)
  foreach(src IN LISTS ARGN)
    if(IS_ABSOLUTE "${src}" OR src MATCHES "\\$<" OR EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
      list(APPEND kept "${src}")
    else()
      message(WARNING "${CMAKE_CURRENT_SOURCE_DIR}: ${src} does not exist; left out")
    endif()
  endforeach()
  if(NOT kept)
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/kq_empty.cpp" "// nothing yet\n")
    set(kept "${CMAKE_CURRENT_BINARY_DIR}/kq_empty.cpp")
  endif()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# kq_add_library(NAME SOURCES... [DEPS targets...])
function(kq_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  kq_existing_sources(sources ${A_SOURCES})
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC kq_options ${A_DEPS})
endfunction()

option(KQ_TEST_PCH "Precompile GoogleTest's headers for each test program" ON)

# kq_add_tests(AREA NAME SOURCES... [DEPS targets...] [FILTER gtest-filter])
# One test program per area; every test it holds is registered with CTest as "<area>.<Suite>.<Test>",
# so `ctest -R '^core\.'` runs one area alone.
function(kq_add_tests area name)
  cmake_parse_arguments(A "" "FILTER" "SOURCES;DEPS" ${ARGN})
  kq_existing_sources(sources ${A_SOURCES})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE kq_options ${A_DEPS} kq_test_main GTest::gtest GTest::gmock)
  # Test sources are mostly GoogleTest's macros: -O1 compiles them in about half the time of -O2 and
  # they still run fast (the code under test keeps the build type's level). GoogleTest's headers are
  # precompiled once per program instead of parsed by every test source.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  if(KQ_TEST_PCH)
    target_precompile_headers(${name} PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstdint> <cstring> <functional> <map> <memory>
      <string> <vector>)
  endif()
  kq_discover_tests(${name} ${area} "${A_FILTER}")
endfunction()

# kq_add_test_area(NAME AREA FILTER): the tests of a program added with kq_add_tests (and a FILTER
# that leaves them out there) that belong to another area, registered under that area's prefix.
function(kq_add_test_area name area filter)
  kq_discover_tests(${name} ${area} "${filter}")
endfunction()

function(kq_discover_tests name area filter)
  set(filter_args)
  if(filter)
    set(filter_args TEST_FILTER "${filter}")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${area}." ${filter_args} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KQ_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    # One variable per property: a list value would be split on its way into the test script.
    ENVIRONMENT_MODIFICATION "KQ_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
endfunction()

# kq_add_bench(NAME SOURCES... [DEPS targets...]): built by default, never run by the tests.
function(kq_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE kq_options ${A_DEPS} benchmark::benchmark)
endfunction()

# kq_add_fuzzer(NAME SOURCES... [DEPS targets...]): only with -DKQ_FUZZ=ON and clang.
function(kq_add_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(KQ_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE kq_options ${A_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt, in name order, so that a new area needs no
# edit of its parent folder's list.
function(kq_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
