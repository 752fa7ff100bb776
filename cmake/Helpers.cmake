# Test helpers shared by every test folder.
#
# smtpqel_add_gtest(NAME name SOURCES a.cpp ... LIBS lib ...)
#   Builds a GoogleTest executable. Natively each test case becomes a ctest test;
#   under Wine the whole executable is one ctest test (starting Wine once per case
#   would cost a second each).
if(SMTPQEL_TESTS)
  if(CMAKE_CROSSCOMPILING)
    if(NOT TARGET gtest)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
      set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endif()
    set(SMTPQEL_GTEST_LIBS gtest gtest_main)
  else()
    find_package(GTest REQUIRED)
    set(SMTPQEL_GTEST_LIBS GTest::gtest GTest::gtest_main)
  endif()
  include(GoogleTest)
endif()

function(smtpqel_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${SMTPQEL_GTEST_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    SMTPQEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SMTPQEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "windows;${T_LABELS}")
  else()
    # NO_PRETTY_VALUES: a parameterised case is named by its generated name or
    # index alone, not followed by GoogleTest's byte dump of the parameter.
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "native;${T_LABELS}")
  endif()
endfunction()

# smtpqel_folder_library(name folder deps...): a static library of every .cpp in
# folder (an interface library while the folder has none yet).
function(smtpqel_folder_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
