#!/usr/bin/env bash
# The two set-up commands of a fresh Debian 12 machine:
#   ./setup.sh demo   install what is missing, build, analyse the examples
#   ./setup.sh test   install what is missing, build and run every test
# Only bash and dpkg are assumed: the installer brings make, cmake and the
# compilers (the demo only what building and running need, the test command
# the test tool chain too), then the Makefile does the rest.
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  demo|test) ;;
  *) echo "usage: $0 demo|test" >&2; exit 2 ;;
esac
scripts/install-deps.sh "$1"
exec make "$1"
