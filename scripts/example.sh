#!/usr/bin/env bash
# Installs what is missing, builds, and saves a real model with the example script.
source "$(dirname "$0")/setup.sh"
configure_and_build "$BUILD_DIR"
cd "$ROOT"
PYTHONPATH="$BUILD_DIR/modules/pyvkm_311${PYTHONPATH:+:$PYTHONPATH}" "$PY311" examples/build_model.py "$@"
