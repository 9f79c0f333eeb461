# Console links: request frames and broker envelope, transaction, meter search.
set(QX_CONSOLE_LINK_SOURCES
  ${CMAKE_SOURCE_DIR}/console/ConnectFrm.cpp
  ${CMAKE_SOURCE_DIR}/console/QX7_Frm_Proto.cpp
  ${CMAKE_SOURCE_DIR}/console/HexEdits.cpp
  ${CMAKE_SOURCE_DIR}/console/KorvexIni.cpp)
set(QX_CONSOLE_LINK_LIBS qx_common Qt6::Widgets Qt6::Network Qt6::SerialPort)
qx_add_test(test_console_link_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console_link_frame.cpp
  ${QX_CONSOLE_LINK_SOURCES} LIBS ${QX_CONSOLE_LINK_LIBS})
qx_add_test(test_console_link_exchange SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console_link_exchange.cpp
  ${QX_CONSOLE_LINK_SOURCES} LIBS ${QX_CONSOLE_LINK_LIBS} qx_emulator TIMEOUT 120)
