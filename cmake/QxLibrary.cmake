# qx_library(<name> [OBJECT] [WIDGETS] SOURCES <files...> [LIBS <targets...>])
#
# One library per folder. Its headers (those of the calling folder, not of its
# subfolders) are reachable as "<folder from the repository root>/<header>" through
# an include tree of the library's own in the build folder. A target sees the
# headers of the libraries it links and nothing else, so a core that includes a
# window header, or a lower library that includes a higher one, fails to build.
#
# Only libraries marked WIDGETS may link Qt Widgets (directly or through LIBS);
# the configure step stops otherwise.
set_property(GLOBAL PROPERTY QX_WIDGET_LIBRARIES "")

function(qx_library name)
  cmake_parse_arguments(L "OBJECT;WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(inc ${CMAKE_BINARY_DIR}/include/${name})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(REMOVE_RECURSE ${inc})
  file(MAKE_DIRECTORY ${inc}/${rel})
  foreach(h IN LISTS headers)
    get_filename_component(n ${h} NAME)
    file(CREATE_LINK ${h} ${inc}/${rel}/${n} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  if(L_OBJECT)
    add_library(${name} OBJECT ${L_SOURCES} ${headers})
  else()
    add_library(${name} STATIC ${L_SOURCES} ${headers})
  endif()
  target_include_directories(${name} PUBLIC ${inc})
  target_link_libraries(${name} PUBLIC ${L_LIBS})

  get_property(widgetLibs GLOBAL PROPERTY QX_WIDGET_LIBRARIES)
  set(usesWidgets OFF)
  foreach(lib IN LISTS L_LIBS)
    if(lib STREQUAL "Qt6::Widgets" OR lib STREQUAL "Qt6::PrintSupport" OR lib STREQUAL "Qt6::Charts"
       OR lib IN_LIST widgetLibs)
      set(usesWidgets ON)
    endif()
  endforeach()
  if(usesWidgets AND NOT L_WIDGETS)
    message(FATAL_ERROR "${name} (${rel}) links widgets; only forms libraries may (mark it WIDGETS)")
  endif()
  if(L_WIDGETS)
    set_property(GLOBAL APPEND PROPERTY QX_WIDGET_LIBRARIES ${name})
  endif()
endfunction()
