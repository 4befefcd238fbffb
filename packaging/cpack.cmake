# The Debian packages: `cpack -G DEB` in a build tree (scripts/package.sh).
# One build gives two packages, one for each install component:
#   tools      driverdisk-tools: boardcfg and distpack, console programs a
#              server without a desktop can take (no SDL, X11 or sound)
#   installer  driverdisk: the installer and its demo disk; it depends on
#              driverdisk-tools of the same version
# Their runtime dependencies are the shared libraries the programs link,
# found by dpkg-shlibdeps, not the -dev packages the build needs.
set(CPACK_GENERATOR DEB)
# cpack packs what was built, and builds nothing itself: a package test run
# beside other tests must not relink the programs they are running.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME driverdisk)
set(CPACK_PACKAGE_VENDOR "The driverdisk developers")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools installer)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_INSTALLER_DEPENDS tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME driverdisk-tools)
set(CPACK_DEBIAN_INSTALLER_PACKAGE_NAME driverdisk)
# Each package's first line is its own summary (no shared one is set).
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"console tools for the driver disks of the add-in boards
The console programs of the boards' driver disk tools, for any machine,
with or without a desktop: driverdisk-boardcfg, which finds the boards on
the PCI bus and reads and rewrites the memory setting in their serial
EEPROM; and driverdisk-distpack, which compresses the disk's files, makes
its floppy image and checks a disk before it is shipped.")
set(CPACK_DEBIAN_INSTALLER_DESCRIPTION
"driver disk installer for the add-in boards on a virtual PC
driverdisk-install, the full-screen graphical installer of the boards'
driver disk, run on Linux on a small virtual PC: in a window, or headless
from a key script. The demo distribution disk is included, as a folder and
as a floppy image.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# the DOS emulator that runs an installed SETUP.EXE
set(CPACK_DEBIAN_INSTALLER_PACKAGE_RECOMMENDS dosbox)
set(CPACK_STRIP_FILES ON)
# The tools package makes the group its udev rule names, and removes it on
# purge; adduser makes and removes groups.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/tools/postinst ${PROJECT_SOURCE_DIR}/packaging/tools/postrm)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
