# Shared build rules for the system's targets.

# Objects linked into a deliverable .so must not carry GNU unique symbols:
# the loader never unloads a library that has them, so private copies would
# stay in memory and share nothing with a reloaded copy. Clang has no such
# symbols and no such option.
set(QV_NO_UNIQUE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)

# Warnings and floating-point rules of every target of ours.
function(qv_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wno-unused-parameter -ffp-contract=off)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/source)
endfunction()

# A static library of the tree, compiled from every .cpp in the given folders.
function(qv_static_library target)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  qv_target_defaults(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/source)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A deliverable shared library loaded by name (lib<name>.so in the bin folder).
# It carries its own copy of the common runtime: private copies of the same
# file must not share module state, hence hidden visibility, no unique
# symbols and symbolic binding.
function(qv_shared_deliverable target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  qv_target_defaults(${target})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${QV_BIN_DIR})
  target_compile_options(${target} PRIVATE ${QV_NO_UNIQUE})
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,qvcommon>" ${ARG_LIBS})
endfunction()

# A program of the system, placed in the bin folder.
function(qv_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  qv_target_defaults(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_BIN_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
endfunction()

# One GoogleTest executable per folder of tests/: every *_test.cpp in it.
function(qv_test_suite target)
  cmake_parse_arguments(ARG "RECURSE" "" "LIBS;DEPENDS;EXTRA_DIRS" ${ARGN})
  # RECURSE takes the tests of the folder's subfolders too (one folder per
  # subsystem of the module under test); EXTRA_DIRS adds other folders.
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(dir IN LISTS ARG_EXTRA_DIRS)
    file(GLOB extra CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${extra})
  endforeach()
  add_executable(${target} ${sources})
  qv_target_defaults(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    QV_TEST_BIN_DIR="${QV_BIN_DIR}" QV_TEST_LANG_DIR="${QV_LANG_DIR}"
    QV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# Include every immediate subfolder of the current folder that has a CMakeLists.txt,
# in the order given first, then the rest alphabetically.
function(qv_add_subfolders)
  set(order ${ARGN})
  file(GLOB entries RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  foreach(e IN LISTS entries)
    if(NOT e IN_LIST order)
      list(APPEND order ${e})
    endif()
  endforeach()
  foreach(e IN LISTS order)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${e}/CMakeLists.txt)
      add_subdirectory(${e})
    endif()
  endforeach()
endfunction()

# A test that loads one of our shared libraries into Python through ctypes,
# as an outside host would. In a sanitizer build the Python interpreter is
# not instrumented, so the sanitizer runtime has to be preloaded and the
# interpreter's own allocations are not leak-checked.
function(qv_add_ctypes_test name script library)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${script} $<TARGET_FILE:${library}>)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                    OUTPUT_VARIABLE ubsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "LD_PRELOAD=${asan_runtime}:${ubsan_runtime};ASAN_OPTIONS=detect_leaks=0")
  endif()
endfunction()
