# Console links: request frames and broker envelope, transaction, meter search.
qx_add_test(test_console_link_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console_link_frame.cpp
  LIBS qx_console)
qx_add_test(test_console_link_exchange SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console_link_exchange.cpp
  LIBS qx_console qx_emulator TIMEOUT 120)
