#!/bin/sh
# lean-compiler.sh LEAN_COMPILER COMPILER ARGS...: CMake's compiler (and
# linker) launcher for the shipped launcher's targets: runs LEAN_COMPILER, the
# mingw variant with Win32 threads, in place of the build's own COMPILER.
lean=$1
shift 2
exec "$lean" "$@"
