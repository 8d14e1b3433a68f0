# Shared libraries of the tree. Sources and public headers are picked up by glob so that adding a
# class means adding its two files. A library folder may hold subfolders by concern; headers under
# an "internal/" folder are private: they are neither installed nor part of the umbrella header.
# Installed headers stay flat under include/orvanebuilder whatever folder they live in.

# The folders below DIR holding headers: PUBLIC_VAR gets those outside internal/ folders,
# INTERNAL_VAR the internal/ folders themselves.
function(ov_header_dirs dir public_var internal_var)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
  set(pub "")
  set(priv "")
  foreach(h IN LISTS headers)
    get_filename_component(d ${h} DIRECTORY)
    if(d MATCHES "/internal$")
      list(APPEND priv ${d})
    else()
      list(APPEND pub ${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES pub)
  list(REMOVE_DUPLICATES priv)
  set(${public_var} ${pub} PARENT_SCOPE)
  set(${internal_var} ${priv} PARENT_SCOPE)
endfunction()

# The public headers below DIR (every header outside an internal/ folder).
function(ov_public_headers dir out_var)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
  list(FILTER headers EXCLUDE REGEX "/internal/")
  set(${out_var} ${headers} PARENT_SCOPE)
endfunction()

# Include directories, install rules and umbrella registration that every library shares.
function(ov_library_common name dir)
  ov_header_dirs(${dir} pub_dirs priv_dirs)
  ov_public_headers(${dir} pub_headers)
  foreach(d IN LISTS pub_dirs)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${d}>)
  endforeach()
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include/common>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/orvanebuilder>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/orvanebuilder/common>)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${name} EXPORT orvanebuilderTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${pub_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvanebuilder)
  # The umbrella header lists each library's headers by name, whatever subfolder holds them.
  set(names "")
  foreach(h IN LISTS pub_headers)
    get_filename_component(n ${h} NAME)
    list(APPEND names ${n})
  endforeach()
  list(SORT names)
  set_property(GLOBAL APPEND PROPERTY OV_PUBLIC_HEADERS ${names})
endfunction()

# One shared library from every source below the current folder; its internal/ folders are
# visible to the whole library.
function(ov_add_library name)
  cmake_parse_arguments(OV "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} SHARED ${srcs})
  add_library(orvanebuilder::${name} ALIAS ${name})
  ov_library_common(${name} ${CMAKE_CURRENT_SOURCE_DIR})
  ov_header_dirs(${CMAKE_CURRENT_SOURCE_DIR} pub_dirs priv_dirs)
  target_include_directories(${name} PRIVATE ${priv_dirs})
  target_link_libraries(${name} PUBLIC ${OV_PUBLIC_DEPS} PRIVATE ${OV_PRIVATE_DEPS})
  target_compile_definitions(${name} PRIVATE OV_BUILDING_LIBRARY)
endfunction()

# One subsystem of a layered library: an object library from the sources of folder DIR, which sees
# its own folder and internal/ folder, the public folders of the subsystems it USES and the shared
# helpers of core/internal, and nothing else, so an include of a subsystem above it fails to compile.
function(ov_add_subsystem library dir)
  cmake_parse_arguments(OV "" "" "USES;DEPS" ${ARGN})
  set(name ${library}_${dir})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
    ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/internal
    ${CMAKE_CURRENT_SOURCE_DIR}/core/internal)
  foreach(u IN LISTS OV_USES)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${u})
  endforeach()
  target_link_libraries(${name} PRIVATE ${OV_DEPS})
  target_compile_definitions(${name} PRIVATE OV_BUILDING_LIBRARY)
  target_sources(${library} PRIVATE $<TARGET_OBJECTS:${name}>)
endfunction()
