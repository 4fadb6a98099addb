#!/usr/bin/env bash
# full_disk.sh FOLDER PREFIX TEST [ARGS...]: mounts a 1 MiB file system on
# FOLDER, runs the Windows test program TEST under Wine in PREFIX with
# VEL_FULL_DISK naming it, and unmounts it. Exits 77 (skipped) where no file
# system can be mounted (not root, or no right to mount in this sandbox).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$1 prefix=$2
shift 2
mkdir -p "$folder"
if ! mount -t tmpfs -o size=1m vel-full-disk "$folder" 2>/dev/null; then
  echo "full_disk: cannot mount a small file system here; skipped" >&2
  exit 77
fi
trap 'umount "$folder" 2>/dev/null || umount -l "$folder"' EXIT
VEL_FULL_DISK=$folder bash "$here/../../scripts/wine.sh" run "$prefix" "$@"
