#!/usr/bin/env bash
# What `cmake --install` puts into a prefix of the person's choosing, and
# what only the Debian package adds: the Debian changelog and the lintian
# overrides belong to the package alone.
#   install-prefix.sh BUILD
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix/plain" >/dev/null
test -x "$prefix/plain/bin/tarvo" || { echo "no bin/tarvo in the prefix" >&2; exit 1; }
for debian in share/lintian share/doc/tarvo/changelog.Debian.gz; do
    if [ -e "$prefix/plain/$debian" ]; then
        echo "cmake --install put the Debian-only $debian into the prefix" >&2
        exit 1
    fi
done

cmake --install "$build" --prefix "$prefix/package" --component debian >/dev/null
for debian in share/lintian/overrides/tarvo share/doc/tarvo/changelog.Debian.gz; do
    test -f "$prefix/package/$debian" ||
        { echo "the package's component lacks $debian" >&2; exit 1; }
done
echo "install-prefix: the Debian-only files go into the package alone"
