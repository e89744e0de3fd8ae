# One static library per source folder. Sources are found by glob so that a new
# unit only needs its .h/.cpp pair; dependencies between layers point one way.
# RECURSE: a layer grouped into subfolders (src/plan) takes the units of every
# subfolder into its one library.
function(qtx_layer target dir)
  cmake_parse_arguments(L "RECURSE" "" "DEPS" ${ARGN})
  if(L_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  endif()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    # A layer without units yet: keep the target so the chain of layers holds.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty_layer.cpp)
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${L_DEPS})
endfunction()

# One test executable per test folder: every *_test.cpp in it, run through CTest.
# RECURSE: the tests of a layer grouped into subfolders, all in one executable.
function(qtx_tests target dir)
  cmake_parse_arguments(T "RECURSE" "" "DEPS" ${ARGN})
  if(T_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*.h)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*.h)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${T_DEPS} qtx_testsupport)
  add_dependencies(${target} qtx_test_certs)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTX_TEST_CERTS=${QTX_TEST_CERT_DIR}"
    TIMEOUT 300)
endfunction()
