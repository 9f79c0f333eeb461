# qx_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
# One Qt Test program, run by CTest on the offscreen platform. Each links the
# responder kit (tests/common/ResponderKit.cpp): an unexpected or unmet dialog fails
# the running test.
#
# A test's time limit is what it needs in a plain build on the machine the project is
# made on, as it is usually loaded. It grows with what runs the test: builds that run
# slower (the sanitizers) multiply every limit by QX_TEST_TIMEOUT_SCALE, and the
# program's start (tests/common/TestLimit.cpp, linked into each) multiplies it by the
# machine's measured slowness, so that a busy or a slower machine does not cut a test
# that is only slow. The program keeps its own limit (QX_TEST_TIMEOUT) and Qt Test's
# limit of one function (QX_TEST_FUNCTION_TIMEOUT) so; CTest's limit lies
# QX_TEST_BACKSTOP times above, for a program that hangs whole. The limits inside a
# test take the same factors (tests/common/TimeScale.h, from qx_common_testkit, which
# every test links).
set(QX_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor on every test's time limit (slower builds)")
set(QX_TEST_BACKSTOP 10)
function(qx_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test qx_responder_kit qx_test_limit ${T_LIBS})
  if(TARGET qx_common_testkit)
    target_link_libraries(${name} PRIVATE qx_common_testkit)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${QX_TEST_TIMEOUT_SCALE}")
  math(EXPR backstop "${T_TIMEOUT} * ${QX_TEST_BACKSTOP}")
  # Qt Test's own limit of one function, 300 s unless told
  math(EXPR function_ms "300000 * ${QX_TEST_TIMEOUT_SCALE}")
  math(EXPR function_backstop "${function_ms} * ${QX_TEST_BACKSTOP}")
  set(env "QT_QPA_PLATFORM=offscreen" "QX_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
          "QX_TEST_TIMEOUT=${T_TIMEOUT}" "QX_TEST_FUNCTION_TIMEOUT=${function_ms}"
          "QTEST_FUNCTION_TIMEOUT=${function_backstop}" "QX_TEST_TIME_SCALE=${QX_TEST_TIMEOUT_SCALE}")
  if(TARGET meter-emulator)
    # The emulator program, for tests that run it as a separate process.
    list(APPEND env "QX_EMULATOR=$<TARGET_FILE:meter-emulator>")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${backstop} ENVIRONMENT "${env}")
endfunction()
