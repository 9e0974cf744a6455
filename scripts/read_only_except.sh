#!/usr/bin/env bash
# Runs a command in a mount namespace of its own in which every file system of the
# machine is read-only, except the folders named:
#
#     bash scripts/read_only_except.sh FOLDER... -- COMMAND [ARGUMENT...]
#
# The Windows tests run this way. Wine follows the build machine's links as any
# Linux program does, whatever drives its prefix maps, and a Windows program that
# deletes a link to a file deletes the file it leads to: here a test that follows
# a link out of its folders can change nothing there. Needs root, or user
# namespaces for an ordinary user.
set -euo pipefail

writable=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    mkdir -p "$1"
    writable+=("$(realpath "$1")")
    shift
done
if [ $# -lt 2 ]; then
    printf 'usage: read_only_except.sh FOLDER... -- COMMAND [ARGUMENT...]\n' >&2
    exit 2
fi
shift

# Runs inside the new namespace: the named folders become mounts of their own, then
# every other mount is made read-only (the kernel's own file systems stay as they
# are), then the command starts.
inside='
set -euo pipefail
count=$1
shift
writable=("${@:1:$count}")
shift "$count"
for folder in "${writable[@]}"; do
    mount --bind "$folder" "$folder"
done
is_writable() {
    local folder
    for folder in "${writable[@]}"; do
        case "$1/" in "$folder"/*) return 0 ;; esac
    done
    return 1
}
while read -r _ point type _; do
    point=$(printf "%b" "$point") # /proc/self/mounts writes a space as \040
    case "$type" in proc | sysfs | devtmpfs | devpts | mqueue | cgroup | cgroup2 | securityfs | debugfs | tracefs | pstore | bpf | configfs | fusectl | binfmt_misc | hugetlbfs) continue ;; esac
    case "$point" in /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) continue ;; esac
    if is_writable "$point"; then
        continue
    fi
    mount -o remount,bind,ro "$point"
done < <(cat /proc/self/mounts)
exec "$@"
'
if [ "$(id -u)" -eq 0 ]; then
    namespace=(unshare --mount --propagation private)
else
    namespace=(unshare --user --map-root-user --mount --propagation private)
fi
if ! "${namespace[@]}" true 2>/dev/null; then
    printf 'read_only_except.sh: WARNING: this machine gives no mount namespace; running %s with the whole file system writable\n' "$1" >&2
    exec "$@"
fi
exec "${namespace[@]}" bash -c "$inside" inside "${#writable[@]}" "${writable[@]}" "$@"
