# What `cmake --install` lays out, in two components: "localconfig" (the tool,
# the plugin, the libraries, manual page and completion) and "localconfig-dev"
# (headers, CMake package, pkg-config files). By default the tree is
# relocatable: every path in it is relative to the prefix, and every binary
# finds its libraries relative to itself ($ORIGIN). A distribution's build
# (debian/rules) turns LC_RELOCATABLE off: its files lie in the system's own
# folders, where the loader finds the libraries without a search path and
# pkg-config leaves the system's folders out of the flags it gives.
option(LC_RELOCATABLE "Install a tree that may be moved: RUNPATH \$ORIGIN and pkg-config files relative to their folder" ON)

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

# The project's shared libraries lie in one folder of the build tree, laid
# out as in the installed tree (the plugin and the modules in the folder of
# their own below it).
set(LC_BUILD_LIBDIR "${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR}")

# A search path from a binary's installed folder, only in a relocatable tree.
# In the build tree the binary finds the libraries by their absolute folder,
# so that a copy of it elsewhere still starts. CMake would write that path
# with an empty entry on its end, room for the install to rewrite it in
# place, and the loader reads an empty entry as the current folder: every
# run from the build tree looked there for each system library (and would
# have loaded one planted there). So the linker gets the build tree's path
# from here, repeated where the installed one needs more room, and the
# install writes the installed one (lc_install_runpaths, after the targets'
# own install rules).
function(lc_install_runpath target runpath)
  if(NOT LC_RELOCATABLE)
    set(runpath "")
  endif()
  set(build_path "${LC_BUILD_LIBDIR}")
  string(LENGTH "${runpath}" wanted)
  string(LENGTH "${build_path}" length)
  while(length LESS wanted)
    string(APPEND build_path ":${LC_BUILD_LIBDIR}")
    string(LENGTH "${build_path}" length)
  endwhile()
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON
    LC_BUILD_RUNPATH "${build_path}" LC_INSTALL_RUNPATH "${runpath}")
  target_link_options(${target} PRIVATE "LINKER:-rpath,${build_path}"
    "LINKER:--enable-new-dtags")
endfunction()

# The install's rewrite of the search path of each binary that
# lc_install_runpath set up, installed into `destination`.
function(lc_install_runpaths)
  foreach(entry ${ARGN})
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 destination)
    get_target_property(build_path ${target} LC_BUILD_RUNPATH)
    get_target_property(runpath ${target} LC_INSTALL_RUNPATH)
    string(REPLACE "$" "\\$" runpath "${runpath}")
    set(file "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>")
    if(runpath STREQUAL "")
      install(CODE "file(RPATH_REMOVE FILE \"${file}\")" COMPONENT localconfig)
    else()
      install(CODE "file(RPATH_CHANGE FILE \"${file}\" OLD_RPATH \"${build_path}\" NEW_RPATH \"${runpath}\")"
        COMPONENT localconfig)
    endif()
  endforeach()
endfunction()

# The shared libraries lie in LC_BUILD_LIBDIR. A library's calls of its own
# exported functions go straight to them rather than through a symbol lookup
# of the loader at every start: nothing replaces one of them from outside
# (what they export stays as it is).
foreach(lc_library OrqHost OrqPeers OrqPostgresPeers)
  if(TARGET ${lc_library})
    set_target_properties(${lc_library} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${LC_BUILD_LIBDIR}")
    target_link_options(${lc_library} PRIVATE "LINKER:-Bsymbolic-functions")
  endif()
endforeach()

# Hosts link these two; the major version names their binary interface.
set_target_properties(OrqHost PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME Host)
set_target_properties(LocalConfigHeaders PROPERTIES EXPORT_NAME Api)

# The plugin is a module that hosts load by path: no version, a folder of its
# own, and a search path back to libOrqHost. The build tree puts it where the
# tool will look for it, as in an installed tree.
lc_relative_path(lc_plugin_to_libdir "${LC_INSTALL_PLUGINDIR}" "${CMAKE_INSTALL_LIBDIR}")
lc_install_runpath(LocalConfigLogical "$ORIGIN/${lc_plugin_to_libdir}")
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
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME PostgresPeers)
  lc_install_runpath(OrqPostgresPeers "$ORIGIN")
  list(APPEND lc_exported OrqPostgresPeers)
endif()

if(TARGET localconfig)
  lc_relative_path(lc_tool_to_libdir "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_LIBDIR}")
  lc_install_runpath(localconfig "$ORIGIN/${lc_tool_to_libdir}")
  get_target_property(lc_tool_build_dir localconfig BINARY_DIR)
  get_filename_component(lc_plugin_build_dir "${lc_tool_build_dir}/${LC_PLUGIN_FROM_TOOL}"
                         ABSOLUTE)
  set_target_properties(LocalConfigLogical PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${lc_plugin_build_dir}")
  install(TARGETS localconfig RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT localconfig)
  # The tool's PostgreSQL store, a module it loads from beside the plugin.
  set_target_properties(localconfig_postgres PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${lc_plugin_build_dir}")
  lc_install_runpath(localconfig_postgres "$ORIGIN/${lc_plugin_to_libdir}")
  install(TARGETS localconfig_postgres
    LIBRARY DESTINATION "${LC_INSTALL_PLUGINDIR}" COMPONENT localconfig)
  # The web console's module beside it, and its pages.
  set_target_properties(localconfig_console PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${lc_plugin_build_dir}")
  install(TARGETS localconfig_console
    LIBRARY DESTINATION "${LC_INSTALL_PLUGINDIR}" COMPONENT localconfig)
  # The folder is there even before any page is.
  install(DIRECTORY DESTINATION "${LC_INSTALL_CONSOLEDIR}" COMPONENT localconfig)
  if(EXISTS "${CMAKE_SOURCE_DIR}/tools/console/pages")
    install(DIRECTORY "${CMAKE_SOURCE_DIR}/tools/console/pages/"
      DESTINATION "${LC_INSTALL_CONSOLEDIR}" COMPONENT localconfig)
  endif()

  # The manual page, with the project's version and date, compressed as
  # Debian keeps them.
  include("${CMAKE_SOURCE_DIR}/doc/ManualDate.cmake")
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
set(lc_runpaths "LocalConfigLogical=${LC_INSTALL_PLUGINDIR}")
if(TARGET OrqPostgresPeers)
  list(APPEND lc_runpaths "OrqPostgresPeers=${CMAKE_INSTALL_LIBDIR}")
endif()
if(TARGET localconfig)
  list(APPEND lc_runpaths "localconfig=${CMAKE_INSTALL_BINDIR}"
    "localconfig_postgres=${LC_INSTALL_PLUGINDIR}")
endif()
lc_install_runpaths(${lc_runpaths})
# Code keeps writing <local_config/LocalConfig.h> and <host/Host.h>.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/include/local_config" "${CMAKE_SOURCE_DIR}/include/host"
  DESTINATION "${LC_INSTALL_INCLUDEDIR}" COMPONENT localconfig-dev)

# SQLite is a public requirement of the peers when a header they install
# includes its own, a private one otherwise.
# Their headers include JsonCpp's.
set(LC_PEERS_REQUIRES "localconfig jsoncpp")
set(LC_PEERS_REQUIRES_PRIVATE "sqlite3")
set(LC_PEERS_SQLITE_PUBLIC OFF)
if(TARGET OrqPeers)
  get_target_property(lc_peer_headers OrqPeers LC_INSTALLED_HEADERS)
  list(TRANSFORM lc_peer_headers PREPEND "${CMAKE_SOURCE_DIR}/src/Peers/")
  foreach(lc_header ${lc_peer_headers})
    file(STRINGS "${lc_header}" lc_sqlite_include REGEX "^#include <sqlite3\\.h>")
    if(lc_sqlite_include)
      set(LC_PEERS_REQUIRES "localconfig jsoncpp sqlite3")
      set(LC_PEERS_REQUIRES_PRIVATE "")
      set(LC_PEERS_SQLITE_PUBLIC ON)
    endif()
  endforeach()
endif()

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

# pkg-config files that find the prefix from their own folder, or name it
# where the tree stays in place: pkg-config leaves out a -L of the system's
# library folder only when it reads that folder's own name, so that a user's
# -L comes first.
if(LC_RELOCATABLE)
  lc_relative_path(lc_pkgconfigdir_to_prefix "${LC_INSTALL_PKGCONFIGDIR}" "")
  set(LC_PC_PREFIX "\${pcfiledir}/${lc_pkgconfigdir_to_prefix}")
else()
  set(LC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
foreach(lc_pc localconfig localconfig-peers localconfig-postgres-peers)
  configure_file("${CMAKE_SOURCE_DIR}/cmake/${lc_pc}.pc.in" "${CMAKE_BINARY_DIR}/${lc_pc}.pc" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/${lc_pc}.pc"
    DESTINATION "${LC_INSTALL_PKGCONFIGDIR}" COMPONENT localconfig-dev)
endforeach()
