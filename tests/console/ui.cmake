# Console windows, settings, device list, command line, terminal, value editors.
qx_add_test(test_console_editors SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console_editors.cpp
  LIBS qx_console TIMEOUT 60)
qx_add_test(test_console_cmdline SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console_cmdline.cpp
  LIBS qx_console TIMEOUT 60)
qx_add_test(test_console_windows SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console_windows.cpp
  LIBS qx_console TIMEOUT 120)
