# What `cmake --install` lays out, in two components that are also the Debian
# packages: "localconfig" (the tool, the plugin, the libraries, manual page
# and completion) and "localconfig-dev" (headers, CMake package, pkg-config
# files). The tree is relocatable: every path in it is relative to the prefix,
# and every binary finds its libraries relative to itself ($ORIGIN).

set(LC_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/localconfig")
set(LC_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/LocalConfig")
set(LC_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(LC_PLUGIN_FILE_NAME
    "${CMAKE_SHARED_LIBRARY_PREFIX}LocalConfigLogical${CMAKE_SHARED_LIBRARY_SUFFIX}")

# The way from one folder of the installed tree to another, "." for the same.
function(lc_relative_path out from to)
  file(RELATIVE_PATH path "/${from}" "/${to}")
  string(REGEX REPLACE "/$" "" path "${path}")
  if(path STREQUAL "")
    set(path ".")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Hosts link these two; the major version names their binary interface.
set_target_properties(OrqHost PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME Host)
set_target_properties(LocalConfigHeaders PROPERTIES EXPORT_NAME Api)

# The plugin is a module that hosts load by path: no version, a folder of its
# own, and a search path back to libOrqHost. The build tree puts it where the
# tool will look for it, as in an installed tree.
lc_relative_path(lc_plugin_to_libdir "${LC_INSTALL_PLUGINDIR}" "${CMAKE_INSTALL_LIBDIR}")
set_target_properties(LocalConfigLogical PROPERTIES INSTALL_RPATH "$ORIGIN/${lc_plugin_to_libdir}")
target_link_options(LocalConfigLogical PRIVATE "LINKER:--enable-new-dtags")
install(TARGETS LocalConfigLogical
  LIBRARY DESTINATION "${LC_INSTALL_PLUGINDIR}" COMPONENT localconfig)

set(lc_exported OrqHost LocalConfigHeaders)
if(TARGET OrqPeers)
  set_target_properties(OrqPeers PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME Peers)
  list(APPEND lc_exported OrqPeers)
endif()
# Each peer library names the headers of its interface (LC_INSTALLED_HEADERS).
foreach(lc_peers OrqPeers OrqPostgresPeers)
  if(TARGET ${lc_peers})
    get_target_property(lc_headers ${lc_peers} LC_INSTALLED_HEADERS)
    list(TRANSFORM lc_headers PREPEND "${CMAKE_SOURCE_DIR}/src/Peers/")
    install(FILES ${lc_headers}
      DESTINATION "${LC_INSTALL_INCLUDEDIR}/peers" COMPONENT localconfig-dev)
  endif()
endforeach()
if(TARGET OrqPostgresPeers)
  # It finds libOrqPeers beside itself, wherever the tree was moved to: a
  # host's own RUNPATH does not reach a library's dependencies.
  set_target_properties(OrqPostgresPeers PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME PostgresPeers
    INSTALL_RPATH "$ORIGIN")
  target_link_options(OrqPostgresPeers PRIVATE "LINKER:--enable-new-dtags")
  list(APPEND lc_exported OrqPostgresPeers)
endif()

if(TARGET localconfig)
  lc_relative_path(lc_tool_to_libdir "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(localconfig PROPERTIES INSTALL_RPATH "$ORIGIN/${lc_tool_to_libdir}")
  target_link_options(localconfig PRIVATE "LINKER:--enable-new-dtags")
  get_target_property(lc_tool_build_dir localconfig BINARY_DIR)
  get_filename_component(lc_plugin_build_dir "${lc_tool_build_dir}/${LC_PLUGIN_FROM_TOOL}"
                         ABSOLUTE)
  set_target_properties(LocalConfigLogical PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${lc_plugin_build_dir}")
  install(TARGETS localconfig RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT localconfig)
  # The tool's PostgreSQL store, a module it loads from beside the plugin.
  set_target_properties(localconfig_postgres PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${lc_plugin_build_dir}"
    INSTALL_RPATH "$ORIGIN/${lc_plugin_to_libdir}")
  target_link_options(localconfig_postgres PRIVATE "LINKER:--enable-new-dtags")
  install(TARGETS localconfig_postgres
    LIBRARY DESTINATION "${LC_INSTALL_PLUGINDIR}" COMPONENT localconfig)

  # The manual page, with the project's version, compressed as Debian keeps
  # them.
  set(LC_MANUAL "${CMAKE_BINARY_DIR}/localconfig.1")
  configure_file("${CMAKE_SOURCE_DIR}/doc/localconfig.1.in" "${LC_MANUAL}" @ONLY)
  execute_process(COMMAND gzip -9n -c "${LC_MANUAL}"
    OUTPUT_FILE "${LC_MANUAL}.gz" RESULT_VARIABLE lc_gzip)
  if(NOT lc_gzip EQUAL 0)
    message(FATAL_ERROR "gzip of ${LC_MANUAL} failed: ${lc_gzip}")
  endif()
  install(FILES "${LC_MANUAL}.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT localconfig)
  install(FILES "${CMAKE_SOURCE_DIR}/tools/completion/localconfig"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" COMPONENT localconfig)
  # The script of `localconfig admin secure`, for a site administrator who
  # runs it with psql; the tool has the same text built in.
  install(FILES "${CMAKE_SOURCE_DIR}/doc/localconfig-secure.sql"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/localconfig" COMPONENT localconfig)
endif()

install(TARGETS ${lc_exported} EXPORT LocalConfigTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT localconfig
    NAMELINK_COMPONENT localconfig-dev
  INCLUDES DESTINATION "${LC_INSTALL_INCLUDEDIR}")
# Code keeps writing <local_config/LocalConfig.h> and <host/Host.h>.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/include/local_config" "${CMAKE_SOURCE_DIR}/include/host"
  DESTINATION "${LC_INSTALL_INCLUDEDIR}" COMPONENT localconfig-dev)

# The CMake package: find_package(LocalConfig 1.0 CONFIG REQUIRED).
install(EXPORT LocalConfigTargets NAMESPACE LocalConfig::
  DESTINATION "${LC_INSTALL_CMAKEDIR}" COMPONENT localconfig-dev)
lc_relative_path(LC_CMAKEDIR_TO_PREFIX "${LC_INSTALL_CMAKEDIR}" "")
configure_file("${CMAKE_SOURCE_DIR}/cmake/LocalConfigConfig.cmake.in"
  "${CMAKE_BINARY_DIR}/LocalConfigConfig.cmake" @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/LocalConfigConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/LocalConfigConfig.cmake"
  "${CMAKE_BINARY_DIR}/LocalConfigConfigVersion.cmake"
  DESTINATION "${LC_INSTALL_CMAKEDIR}" COMPONENT localconfig-dev)

# pkg-config files that find the prefix from their own folder.
lc_relative_path(LC_PKGCONFIGDIR_TO_PREFIX "${LC_INSTALL_PKGCONFIGDIR}" "")
foreach(lc_pc localconfig localconfig-peers localconfig-postgres-peers)
  configure_file("${CMAKE_SOURCE_DIR}/cmake/${lc_pc}.pc.in" "${CMAKE_BINARY_DIR}/${lc_pc}.pc" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/${lc_pc}.pc"
    DESTINATION "${LC_INSTALL_PKGCONFIGDIR}" COMPONENT localconfig-dev)
endforeach()

include("${CMAKE_SOURCE_DIR}/cmake/LocalConfigPackage.cmake")
