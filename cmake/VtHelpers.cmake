# One static library per core folder, made of every .cpp in the folder, so
# that adding a source file needs no edit here.
function(vt_folder_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# One GoogleTest program per test folder, `<folder>_tests`, made of every
# *_test.cpp in it: one link instead of one per file, while CTest still lists
# every test case on its own (and runs each in a process of its own).
#   vt_test_folder(<libraries...> [TUNNEL_SIMULATOR] [PEERS <simulators...>] [PROGRAMS <programs...>])
# TUNNEL_SIMULATOR: the tests (and the programs they start) dial the loopback
# tunnel simulator (VT_TUNNEL_BACKEND=simulator) instead of the real
# L2TP/IPsec backend.
# PEERS are the simulators the tests start (orchsim, veltrane-datapathd); a
# tree configured with VT_BUILD_PEERS=OFF takes them from VT_PEER_BIN_DIR.
# PROGRAMS are other programs of this build that the tests start.
# Sets VT_TEST_TARGET in the caller's scope.
function(vt_test_folder)
  cmake_parse_arguments(ARG "TUNNEL_SIMULATOR" "" "PEERS;PROGRAMS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(name ${folder}_tests)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE vt_testsupport GTest::gtest_main GTest::gmock ${ARG_UNPARSED_ARGUMENTS})
  # The files of a folder compile as one: file-local helpers of two test
  # files of a folder need different names.
  vt_test_code(${name} UNITY)
  get_target_property(libraries ${name} LINK_LIBRARIES)
  if("${libraries}" MATCHES "Qt6::")
    vt_use_precompiled_headers(${name} test_qt)
  else()
    vt_use_precompiled_headers(${name} test)
  endif()
  foreach(program ${ARG_PEERS} ${ARG_PROGRAMS})
    if(TARGET ${program})
      add_dependencies(${name} ${program})
    endif()
  endforeach()
  if(ARG_TUNNEL_SIMULATOR)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ENVIRONMENT VT_TUNNEL_BACKEND=simulator)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
  set(VT_TEST_TARGET ${name} PARENT_SCOPE)
endfunction()

# Precompiled headers shared by many targets: vt_precompiled_headers_kind
# builds them once in an object library of their own, with the usage
# requirements of `LIBRARIES` and code that is position-independent the way
# the users' is (PIE for programs, PIC for libraries); vt_use_precompiled_headers
# makes a target reuse that build. Headers a source does not use cost only
# their loading.
# TEST_CODE: for users that are test-only code (vt_test_code).
#   vt_precompiled_headers_kind(<kind> PIE|PIC [TEST_CODE] LIBRARIES <libs...> HEADERS <headers...>)
function(vt_precompiled_headers_kind kind code)
  cmake_parse_arguments(ARG "TEST_CODE" "" "LIBRARIES;HEADERS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/vt_pch_${kind}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Precompiled headers only.\n")
  endif()
  add_library(vt_pch_${kind} OBJECT ${source})
  set_target_properties(vt_pch_${kind} PROPERTIES AUTOMOC OFF)
  target_link_libraries(vt_pch_${kind} PUBLIC ${ARG_LIBRARIES})
  if(code STREQUAL "PIE")
    # What CMake gives programs: -fPIE rather than a library's -fPIC.
    set_target_properties(vt_pch_${kind} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(vt_pch_${kind} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  target_precompile_headers(vt_pch_${kind} PRIVATE ${ARG_HEADERS})
  if(ARG_TEST_CODE)
    vt_test_code(vt_pch_${kind})
  endif()
endfunction()

function(vt_use_precompiled_headers target kind)
  target_precompile_headers(${target} REUSE_FROM vt_pch_${kind})
endfunction()

# Code that only the tests run (test programs, their support, the simulators)
# needs no -O2 and full debug information: -O1 -g1 halves its compile time
# and keeps the line tables for stack traces. With UNITY, the target's files
# compile as one translation unit, so headers and the templates they
# instantiate are compiled once.
set(VT_TEST_CODE_FLAGS -O1 -g1 CACHE STRING "Optimisation and debug flags of test-only code")
function(vt_test_code target)
  cmake_parse_arguments(ARG "UNITY" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${VT_TEST_CODE_FLAGS})
  if(ARG_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    # In one translation unit every file but the first counts as a header to
    # GCC, which then warns about test fixtures in anonymous namespaces.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

set(VT_PCH_STD <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional>
               <string> <thread> <vector>)

# Adds every direct sub-folder of the current folder that has a CMakeLists.txt.
function(vt_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
