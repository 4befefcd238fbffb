# Sourced by the installer's tests that start SETUP.EXE's emulator.
# setup_net is empty where this machine lets the installer make a network
# namespace for the emulator, as root or as the user running the tests;
# elsewhere (a container without the right to make one) it is
# --setup-network, said once, so that the tests of what SETUP.EXE does still
# run, on the host's network. setup_isolation_test.sh checks the namespace
# itself, and what a run without one does.
setup_net=
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  :
elif unshare --user --net true 2>/dev/null; then
  :
else
  setup_net=--setup-network
  echo "note: no network namespace can be made here: SETUP.EXE runs with --setup-network"
fi
