# One static library per folder, made of every source file in it but those
# named after EXCLUDE (such as the file holding main()).
function(qel_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|qrc)$")
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(srcs)
    file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${srcs} ${hdrs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${name} PUBLIC
      QEL_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
      QEL_VERSION_MINOR=${PROJECT_VERSION_MINOR}
      QEL_VERSION_PATCH=${PROJECT_VERSION_PATCH})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# What a test or benchmark names with LINK: a library is linked; a program or
# a loadable module is built first and its path passed in as
# QEL_TARGET_FILE_<dep>.
function(qel_link_or_locate target dep)
  set(type "")
  if(TARGET ${dep})
    get_target_property(type ${dep} TYPE)
  endif()
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
    add_dependencies(${target} ${dep})
    target_compile_definitions(${target} PRIVATE QEL_TARGET_FILE_${dep}="$<TARGET_FILE:${dep}>")
  else()
    target_link_libraries(${target} PRIVATE ${dep})
  endif()
endfunction()

# A COM module: <name>.so, loaded by path, exporting only its four entry points.
#   qel_com_module(<name> SOURCES <files...> LIBS <targets...>)
function(qel_com_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qelcom ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/com/module.map)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/platform/com/module.map)
  # Every symbol a module needs comes from its libraries; a sanitizer runtime
  # may come from the program instead.
  if(NOT QEL_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
