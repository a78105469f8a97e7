# The Debian packages that Quelvane needs, and how to tell which of them are missing.
# Sourced by install-deps and ensure-deps; not a program of its own.

build_pkgs=(
  g++ clang cmake ninja-build pkg-config git
  qt6-base-dev libicu-dev nlohmann-json3-dev libsimdjson-dev libgmime-3.0-dev
  libpoppler-cpp-dev libtesseract-dev libleptonica-dev libzip-dev libpugixml-dev
  libgsf-1-dev libgif-dev libssl-dev dpkg-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libclang-rt-14-dev
  clang-format
)
run_pkgs=(
  tzdata fonts-dejavu-core fonts-inter tesseract-ocr-eng pst-utils xdg-utils
  qt6-qpa-plugins
)
test_pkgs=(
  xvfb xauth tesseract-ocr poppler-utils imagemagick fonts-urw-base35
  chromium fonts-wqy-microhei fonts-noto-color-emoji
  ca-certificates
)
# Not a separate package on every release: installed where the archive has it, never required.
optional_pkgs=(qt6-qpa-plugins)

# Prints, one per line, the packages among the arguments that dpkg does not list as installed.
# Reads the local package database only: no network, no privileges.
missing_packages() {
  local installed p
  installed="$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true)"
  for p in "$@"; do
    if ! grep -qxF "$p install ok installed" <<<"$installed"; then
      echo "$p"
    fi
  done
}

# The packages the program needs to build and run; with "tests", also what the tests need.
wanted_packages() {
  local p o optional
  for p in "${build_pkgs[@]}" "${run_pkgs[@]}"; do
    optional=0
    for o in "${optional_pkgs[@]}"; do [ "$p" = "$o" ] && optional=1; done
    [ "$optional" = 1 ] || echo "$p"
  done
  if [ "${1:-}" = tests ]; then
    printf '%s\n' "${test_pkgs[@]}"
    # The machine may carry Node.js with npm already; Debian's is only needed without one.
    command -v npm >/dev/null 2>&1 || printf '%s\n' nodejs npm
  fi
}
