#!/usr/bin/env bash
# Proves that a new machine builds and tests keel from nothing but the repo.
#
# Builds a minimal Debian 12 root (debootstrap --variant=minbase, plus make,
# git and ca-certificates, as a bare machine has them), cached in
# $KEEL_FRESH_CACHE/<key> (default /var/cache/keel-fresh) and rebuilt when
# the recipe below changes. Each run copies the cached root to a scratch
# folder, clones the committed HEAD of this checkout into it and runs the
# README's `make test` and `make demo` there in a chroot with a clean
# environment, so scripts/install-deps.sh must bring everything else.
#
# Needs root (debootstrap, chroot, mounts) and the network; without them it
# says so and fails. Everything it mounts lives in a private mount namespace
# and is unmounted on exit, failure included. Environment: JOBS goes to make
# inside the root; KEEL_FRESH_KEEP=1 keeps the scratch root for a look;
# KEEL_FRESH_MIRROR and KEEL_FRESH_SECURITY_MIRROR replace the mirrors,
# KEEL_FRESH_CACHE the cache folder, KEEL_FRESH_SCRATCH where runs unpack.
set -euo pipefail

SCRIPT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
REPO="$(cd "$(dirname "$SCRIPT")/.." && pwd)"
CACHE="${KEEL_FRESH_CACHE:-/var/cache/keel-fresh}"
SCRATCH_BASE="${KEEL_FRESH_SCRATCH:-/var/tmp}"

# The root's recipe: the mirrors and suites the host uses, and what a bare
# machine has on top of the minimal base.
SUITE=bookworm
MIRROR="${KEEL_FRESH_MIRROR:-http://deb.debian.org/debian}"
SECURITY_MIRROR="${KEEL_FRESH_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
ROOT_PACKAGES=(make git ca-certificates)
# Runs inside the root: as clean as a login gives.
CLEAN_ENV=(/usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb)

say() { printf 'test-fresh: %s\n' "$*"; }
fail() { say "FAILED: $*" >&2; exit 1; }

# ---- Timing -------------------------------------------------------------------

TIMINGS=()
now() { printf '%s' "${EPOCHREALTIME/./}"; }  # microseconds
took() {  # name, start
    local us=$(( $(now) - $2 )) line
    printf -v line '%-36s %4d:%02d' "$1" $(( us / 60000000 )) $(( us / 1000000 % 60 ))
    TIMINGS+=("$line")
    say "$1 took $(( us / 60000000 ))m $(( us / 1000000 % 60 ))s"
}
# Runs a step (name, command...) and records how long it took; a step that
# fails ends the run (set -e), and the exit handler records its time.
STEP=""
STEP_START=""
step() {
    STEP="$1"
    STEP_START="$(now)"
    "${@:2}"
    took "$STEP" "$STEP_START"
    STEP=""
}
print_timings() {
    [ ${#TIMINGS[@]} -gt 0 ] || return 0
    say "timings (min:s):"
    printf '  %s\n' "${TIMINGS[@]}"
}

# ---- Mounts -------------------------------------------------------------------

MOUNTS=()  # innermost last
mount_at() {  # mount arguments..., target last
    local target="${*: -1}"
    mkdir -p "$target"
    mount "$@" || fail "cannot mount $target"
    MOUNTS+=("$target")
}

# What the build and the tests need of a running system: processes, devices,
# terminals for the X server, shared memory.
mount_system() {  # root folder
    mount_at -t proc proc "$1/proc"
    mount_at -t sysfs -o ro,nosuid,nodev,noexec sysfs "$1/sys"
    mount_at --bind /dev "$1/dev"
    mount_at --bind /dev/pts "$1/dev/pts"
    mount_at -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$1/dev/shm"
}

unmount_all() {
    local i
    for (( i = ${#MOUNTS[@]} - 1; i >= 0; i-- )); do
        umount "${MOUNTS[i]}" 2>/dev/null || umount -l "${MOUNTS[i]}" ||
            say "cannot unmount ${MOUNTS[i]}" >&2
    done
    MOUNTS=()
}

# True when something is still mounted at or below the folder.
mounted_below() {
    local dir
    dir="$(realpath "$1")"
    awk -v d="$dir" '$5 == d || index($5, d "/") == 1 { found = 1 } END { exit !found }' \
        /proc/self/mountinfo
}

# Removes a folder only when nothing is mounted inside it, and never crosses
# into another file system.
remove_tree() {
    [ -e "$1" ] || return 0
    if mounted_below "$1"; then
        say "left $1 in place: something is still mounted inside it" >&2
        return 1
    fi
    rm -rf --one-file-system "$1"
}

# ---- The cached root ----------------------------------------------------------

write_sources() {  # root folder
    rm -f "$1/etc/apt/sources.list"
    cat >"$1/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $MIRROR
Suites: $SUITE $SUITE-updates
Components: main
Signed-By: $KEYRING

Types: deb
URIs: $SECURITY_MIRROR
Suites: $SUITE-security
Components: main
Signed-By: $KEYRING
EOF
}

build_root() {  # folder to build into
    debootstrap --variant=minbase --keyring="$KEYRING" "$SUITE" "$1" "$MIRROR" ||
        fail "debootstrap could not build the root from $MIRROR (no network?)"
    write_sources "$1"
    cp /etc/resolv.conf "$1/etc/resolv.conf"
    mount_system "$1"
    chroot "$1" "${CLEAN_ENV[@]}" DEBIAN_FRONTEND=noninteractive sh -ec "
        apt-get update -qq
        apt-get upgrade -y -qq
        apt-get install -y -qq --no-install-recommends ${ROOT_PACKAGES[*]}
        apt-get clean" || fail "cannot install ${ROOT_PACKAGES[*]} into the root (no network?)"
    unmount_all
}

# The cache key: everything that shapes the root.
root_key() {
    { declare -f build_root write_sources mount_system
      printf '%s\n' "$SUITE" "$MIRROR" "$SECURITY_MIRROR" "$KEYRING" "${ROOT_PACKAGES[@]}"
    } | sha256sum | cut -c1-16
}

ensure_debootstrap() {
    if ! command -v debootstrap >/dev/null || [ ! -r "$KEYRING" ]; then
        say "installing debootstrap on this machine"
        # Other package work on this machine is waited for, not failed on.
        DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
                -o DPkg::Lock::Timeout=600 debootstrap debian-archive-keyring ||
            fail "cannot install debootstrap with apt-get (see its message above)"
    fi
}

# Builds the root under a temporary name beside the cache entry and renames
# it into place, so an interrupted build never leaves a half root behind.
# Holds the cache lock (fd 9) exclusively while it works.
ensure_root() {  # key
    local entry="$CACHE/$1" build stale
    flock -x 9
    if [ -d "$entry" ]; then
        say "cached root $entry"
        return 0
    fi
    ensure_debootstrap
    for stale in "$CACHE"/.build.*; do remove_tree "$stale" || true; done
    build="$(mktemp -d "$CACHE/.build.XXXXXX")"
    chmod 755 "$build"  # it becomes the root folder
    BUILDING="$build"
    say "building the root in $build (debootstrap --variant=minbase $SUITE)"
    build_root "$build"
    mv "$build" "$entry"
    BUILDING=""
    # Roots of older recipes are of no further use.
    for stale in "$CACHE"/*; do
        [ "$stale" = "$entry" ] || { say "removing the old root $stale"; remove_tree "$stale" || true; }
    done
}

# ---- One run ------------------------------------------------------------------

SCRATCH=""
BUILDING=""
on_exit() {
    local status=$?
    [ -z "$STEP" ] || took "$STEP (failed)" "$STEP_START"
    unmount_all
    [ -z "$BUILDING" ] || remove_tree "$BUILDING" || true
    if [ -n "$SCRATCH" ]; then
        if [ "${KEEL_FRESH_KEEP:-0}" = 1 ]; then
            say "kept the scratch root in $SCRATCH/root"
        else
            remove_tree "$SCRATCH" || true
        fi
    fi
    print_timings
    [ $status -eq 0 ] && say "passed" || say "FAILED (exit status $status)" >&2
    exit $status
}

in_root() {  # command line for sh, run in the checkout inside the root
    chroot "$SCRATCH/root" "${CLEAN_ENV[@]}" sh -ec "cd /root/keel && $1" ||
        fail "$1 failed in the fresh root"
}

copy_root() {  # key
    SCRATCH="$(mktemp -d "$SCRATCH_BASE/keel-fresh.XXXXXX")"
    flock -s 9  # others may read the cache, none may replace it
    cp -a "$CACHE/$1" "$SCRATCH/root" || fail "cannot copy the root to $SCRATCH"
    flock -u 9
    cp /etc/resolv.conf "$SCRATCH/root/etc/resolv.conf"
}

# The committed HEAD of this checkout, cloned to /root/keel in the root.
clone_repo() {
    local commit
    commit="$(git -C "$REPO" rev-parse HEAD)" || fail "$REPO is not a git checkout"
    [ -z "$(git -C "$REPO" status --porcelain --untracked-files=no)" ] ||
        say "note: uncommitted changes in $REPO are not part of the test"
    git clone --quiet --no-hardlinks "$REPO" "$SCRATCH/root/root/keel" &&
        git -C "$SCRATCH/root/root/keel" checkout --quiet --detach "$commit" ||
        fail "cannot clone $REPO into the root"
    say "testing $(git -C "$REPO" log -1 --format='%h %s' "$commit")"
}

main() {
    local key jobs="${JOBS:+ JOBS=$JOBS}"
    trap on_exit EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    mkdir -p "$CACHE" || fail "cannot make the cache folder $CACHE"
    exec 9>"$CACHE/.lock"
    key="$(root_key)"
    step "root (cache or debootstrap)" ensure_root "$key"
    step "copy the root" copy_root "$key"
    step "clone" clone_repo
    mount_system "$SCRATCH/root"
    step "make test" in_root "make test$jobs"
    step "make demo" in_root "make demo$jobs"
}

# Mounts go into a mount namespace of this run's own, so that none outlives
# it even when the run is killed outright.
if [ -z "${KEEL_FRESH_IN_NAMESPACE:-}" ]; then
    [ "$(id -u)" -eq 0 ] ||
        fail "needs root to build the root and to chroot into it (debootstrap, mount, chroot)"
    command -v unshare >/dev/null || fail "needs unshare (util-linux)"
    unshare --mount --propagation private true ||
        fail "cannot make a private mount namespace (not allowed in this container?)"
    KEEL_FRESH_IN_NAMESPACE=1 exec unshare --mount --propagation private "$BASH" "$SCRIPT" "$@"
fi
main "$@"
