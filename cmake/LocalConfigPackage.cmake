# The Debian packages that `cpack -G DEB` makes from the install components
# (scripts/package builds them): "localconfig", what a workstation runs, and
# "localconfig-dev", what another team builds a host or plugin against. The
# runtime dependencies are read off the binaries by dpkg-shlibdeps. The first
# line of a component's description is its package's summary.

set(CPACK_PACKAGE_NAME "localconfig")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Local configuration maintainers <maintainers@localconfig.invalid>")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_COMPONENTS_ALL localconfig localconfig-dev)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_LOCALCONFIG_PACKAGE_NAME "localconfig")
set(CPACK_DEBIAN_LOCALCONFIG_PACKAGE_SECTION "utils")
set(CPACK_COMPONENT_LOCALCONFIG_DESCRIPTION
    "local settings plugin of a video-surveillance client, and its command-line host
The plugin module that owns each user's local settings (libLocalConfigLogical),
the host services library libOrqHost, the peers library libOrqPeers (a one-user
manager and a SQLite settings database) and the command-line host localconfig,
with its manual page, bash completion and the SQL script that keeps each
operator of a shared database to their own settings.")
set(CPACK_DEBIAN_LOCALCONFIG_PACKAGE_SUGGESTS "bash-completion")

set(CPACK_DEBIAN_LOCALCONFIG-DEV_PACKAGE_NAME "localconfig-dev")
set(CPACK_DEBIAN_LOCALCONFIG-DEV_PACKAGE_SECTION "libdevel")
set(CPACK_COMPONENT_LOCALCONFIG-DEV_DEPENDS localconfig)
# The headers include JsonCpp's, pugixml's and Boost's.
set(CPACK_DEBIAN_LOCALCONFIG-DEV_PACKAGE_DEPENDS "libjsoncpp-dev, libpugixml-dev, libboost-dev")
set(CPACK_COMPONENT_LOCALCONFIG-DEV_DESCRIPTION
    "development files of the local settings plugin
Headers of the plugin's interfaces, of the host services and of the peers,
the CMake package LocalConfig (targets LocalConfig::Api, ::Host, ::Peers and
::Plugin) and the pkg-config files localconfig and localconfig-peers.")

include(CPack)
