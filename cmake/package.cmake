# The Debian package of the installed game: what `cpack -G DEB` in a build folder makes of the
# install rules (scripts/package.sh runs it on a Release build).

# One version for the package and the game's own --version.
target_compile_definitions(kelvaro_game PUBLIC KELVARO_VERSION="${PROJECT_VERSION}")

set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VENDOR "The Kelvaro developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player versus falling-block game")
# Debian shows the description as it stands: lines kept under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Two players at one keyboard, or with two joypads, play side by side."
  "Clearing two or more rows at once sends the opponent's next pieces from a"
  "table of odd attack shapes; one shared line counter sets the speed of both"
  "fields. A player loses when a new piece cannot enter the field."
  ""
  "A computer opponent at five strengths plays by the same rules and controls"
  "as a person, and every match is saved as a replay that can be watched again.")
# The package installs into the system's own tree, where the game finds its data as bin/../share.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME kelvaro)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelvaro developers <kelvaro@example.org>")
# The libraries the game links are named by dpkg-shlibdeps from the binary itself, so the
# dependencies follow what it really links; the font is opened by path at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_GENERATOR DEB)
include(CPack)
