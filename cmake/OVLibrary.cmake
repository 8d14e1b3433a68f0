# One shared library per source folder. Sources and public headers are picked up by glob so
# that adding a class means adding its two files. Headers under an "internal/" folder are
# private: they are neither installed nor part of the umbrella header.
function(ov_add_library name)
  cmake_parse_arguments(OV "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB pub_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} SHARED ${srcs})
  add_library(orvanebuilder::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include/common>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/orvanebuilder>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/orvanebuilder/common>)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/internal)
  target_link_libraries(${name} PUBLIC ${OV_PUBLIC_DEPS} PRIVATE ${OV_PRIVATE_DEPS})
  target_compile_definitions(${name} PRIVATE OV_BUILDING_LIBRARY)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${name} EXPORT orvanebuilderTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${pub_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvanebuilder)
  set_property(GLOBAL APPEND PROPERTY OV_PUBLIC_HEADERS ${pub_headers})
endfunction()
