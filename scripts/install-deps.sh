#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing, without the
# packages they merely recommend.
#   scripts/install-deps.sh --demo   what scripts/demo.sh needs: a compiler, CMake, Ninja, CLI11
#                                    and gnuplot, to build and run the vesk program
#   scripts/install-deps.sh [NAME..] everything the build, the tests and the benchmarks use, and
#                                    the extra packages named (CI jobs name what they need)
set -euo pipefail

# CI runs its jobs side by side and each names its packages: one install at a time, the others
# wait and then find their packages installed.
exec 9>"${TMPDIR:-/tmp}/vesk-install-deps.lock"
flock 9

demo_packages=(cmake ninja-build g++ libcli11-dev gnuplot-nox)
profile=all
if [ "${1:-}" = --demo ]; then
  profile=demo
  shift
fi
if [ "$profile" = demo ]; then
  packages=("${demo_packages[@]}")
else
  packages=("${demo_packages[@]}" gcc make binutils libgtest-dev libgmock-dev
    # the Python package and its tests, the installed-consumer test
    python3 python3-numpy python3-pytest pkg-config
    # installing the Python package into a virtual environment; its optional progress bar
    python3-venv python3-pip python3-setuptools python3-wheel python3-tqdm
    # the estimator's tests against scikit-learn (clone, GridSearchCV, cross_val_score)
    python3-sklearn
    # series nobody here prepared, for the end-to-end checks against least squares
    python3-statsmodels
    # the fleet's cluster case (optional for users: without it those tests skip)
    python3-distributed
    # the vesk man page, made from the program's --help texts
    help2man
    # the benchmarks and the peer library they measure against
    libbenchmark-dev libfann-dev)
fi
# Extra packages keep their recommendations (some CI toolchains rely on them).
extras=("$@")

missing_of() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      echo "$package"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_extras < <(missing_of "${extras[@]}")
if ((${#missing[@]} + ${#missing_extras[@]})); then
  echo "installing: ${missing[*]} ${missing_extras[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  # 32-bit x86 packages (wine32 runs the Windows tests) need that architecture, enabled once.
  for package in "${missing_extras[@]}"; do
    if [[ $package == wine32 || $package == *:i386 ]] &&
      ! dpkg --print-foreign-architectures | grep -qx i386; then
      "${sudo_cmd[@]}" dpkg --add-architecture i386
    fi
  done
  "${sudo_cmd[@]}" apt-get update -qq
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
      --no-install-recommends "${missing[@]}"
  fi
  if ((${#missing_extras[@]})); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing_extras[@]}"
  fi
fi

[ "$profile" = demo ] && exit 0
# A comma-decimal locale, so the tests can prove weight files do not depend on the host's locale.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  if ! dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q "install ok installed"; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
      locales
  fi
  if [ "$(id -u)" -eq 0 ]; then
    sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
  fi
fi
