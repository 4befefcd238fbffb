# The Debian package: `cpack -G DEB` in a build tree (scripts/package.sh).
# Its runtime dependencies are the shared libraries the programs link,
# found by dpkg-shlibdeps, not the -dev packages the build needs.
set(CPACK_GENERATOR DEB)
# cpack packs what was built, and builds nothing itself: a package test run
# beside other tests must not relink the programs they are running.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME driverdisk)
set(CPACK_PACKAGE_VENDOR "The driverdisk developers")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "driver disk tools for the add-in boards on a virtual PC")
set(CPACK_PACKAGE_DESCRIPTION
"The tools of the boards' driver disk, run on Linux on a small virtual PC:
driverdisk-install, the full-screen graphical installer (in a window, or
headless from a key script); driverdisk-boardcfg, which finds the boards on
the PCI bus and reads and rewrites the memory setting in their serial
EEPROM; and driverdisk-distpack, which compresses the disk's files and makes
its floppy image. The demo distribution disk is included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# the DOS emulator that runs an installed SETUP.EXE
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS dosbox)
set(CPACK_STRIP_FILES ON)
include(CPack)
