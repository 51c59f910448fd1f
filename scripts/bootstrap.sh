#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing. The tests serve presentations made by ffmpeg from a real nginx
# and ask a real chrony for the time; the scripts that write the text-track
# and event fixtures are Python 3 (standard library only). With --media it
# also installs what the benchmarks compare against (hyperfine, GStreamer's
# DASH client) and what `make samples` needs to write the encrypted fixtures
# again (python3-cryptography); with --fuzz, clang's libFuzzer runtime.
set -euo pipefail

packages=(build-essential cmake make pkg-config ca-certificates
          libxml2-dev libssl-dev libcurl4-openssl-dev
          nlohmann-json3-dev libcli11-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev libcpp-httplib-dev
          ffmpeg nginx-light chrony curl python3)
for arg in "$@"; do
  case "$arg" in
    --media) packages+=(hyperfine time libxml2-utils gstreamer1.0-tools gstreamer1.0-plugins-base
                        gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
                        python3-gi gir1.2-gstreamer-1.0 python3-cryptography) ;;
    --fuzz) packages+=(clang libclang-rt-dev) ;;
    *) echo "bootstrap: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "bootstrap: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
