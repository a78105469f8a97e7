#!/usr/bin/env bash
# scripts/ensure-deps, the check that scripts/run makes before every start: it must not touch
# apt or ask for privileges when everything is installed, and must install (or say how) when
# something is missing. apt-get, apt-cache, sudo and su are stand-ins on PATH that record
# their calls; a normal user is played by "nobody" when the test runs as root.
set -euo pipefail
source_root="${1:?usage: ensure_deps_test.sh PROJECT_ROOT}"
bash_bin="$(command -v bash)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# The scripts run from a copy the normal user can reach: the clone itself may sit in a folder
# only root may enter (a temporary folder, /root).
root="$work/project"
mkdir -p "$root/scripts"
cp "$source_root/scripts/ensure-deps" "$source_root/scripts/install-deps" \
  "$source_root/scripts/packages.sh" "$root/scripts/"
chmod -R a+rX "$root"
ensure="$root/scripts/ensure-deps"
calls="$work/calls"
: >"$calls"
chmod 666 "$calls"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Stand-ins that record "name args..." and succeed.
fake_bin() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  for name in "$@"; do
    printf '#!%s\necho "%s $*" >>"%s"\nexit 0\n' "$bash_bin" "$name" "$calls" >"$dir/$name"
    chmod 755 "$dir/$name"
  done
  chmod 755 "$dir"
}
# A dpkg-query that reports every package installed except those named in $work/absent.
fake_dpkg_query() {
  local dir="$1"
  mkdir -p "$dir"
  cat >"$dir/dpkg-query" <<FAKE
#!$bash_bin
for p in "\$@"; do
  case "\$p" in -*) continue ;; esac
  grep -qxF "\$p" "$work/absent" || echo "\$p install ok installed"
done
FAKE
  chmod 755 "$dir/dpkg-query" "$dir"
}

# Runs ensure-deps as a normal user with the given PATH; its stderr goes to $work/err.
as_user() {
  local path="$1"
  shift
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups -- \
      env PATH="$path" "$bash_bin" "$ensure" "$@" 2>"$work/err"
  else
    env PATH="$path" "$bash_bin" "$ensure" "$@" 2>"$work/err"
  fi
}

fake_bin "$work/fakes" apt-get apt-cache sudo su

# 1. Everything installed (the real dpkg database): no apt, no sudo, success.
for scope in "" --with-tests; do
  : >"$calls"
  if ! as_user "$work/fakes:$PATH" $scope; then
    fail "ensure-deps $scope failed with everything installed: $(cat "$work/err")"
  fi
  [ -s "$calls" ] && fail "ensure-deps $scope called $(cat "$calls") with everything installed"
  [ -s "$work/err" ] && fail "ensure-deps $scope printed: $(cat "$work/err")"
done

# 2. One package missing, a normal user with sudo: install-deps through sudo, nothing else.
echo fonts-inter >"$work/absent"
fake_dpkg_query "$work/missing"
: >"$calls"
if ! as_user "$work/missing:$work/fakes:$PATH"; then
  fail "ensure-deps with sudo failed: $(cat "$work/err")"
fi
expected="sudo bash $root/scripts/install-deps"
[ "$(cat "$calls")" = "$expected" ] || fail "expected '$expected', got '$(cat "$calls")'"
grep -q "not installed yet: fonts-inter" "$work/err" || fail "missing package not named"

# 3. The same without sudo: nothing is run, and the exact command is given.
mkdir -p "$work/bare"
for tool in dirname id grep; do ln -sf "$(command -v "$tool")" "$work/bare/$tool"; done
cp "$work/missing/dpkg-query" "$work/bare/"
chmod 755 "$work/bare"
: >"$calls"
if as_user "$work/bare"; then
  fail "ensure-deps without sudo succeeded with a package missing"
fi
[ -s "$calls" ] && fail "ensure-deps without sudo called $(cat "$calls")"
grep -qF "su -c 'bash \"$root/scripts/install-deps\"'" "$work/err" ||
  fail "no exact command to run: $(cat "$work/err")"

# 4. As root with a package missing: install-deps runs at once and installs through apt-get.
if [ "$(id -u)" = 0 ]; then
  : >"$calls"
  if ! PATH="$work/missing:$work/fakes:$PATH" "$bash_bin" "$ensure" >/dev/null 2>"$work/err"; then
    fail "ensure-deps as root failed: $(cat "$work/err")"
  fi
  grep -q "^apt-get .* install .*fonts-inter" "$calls" || fail "root install: $(cat "$calls")"
  grep -q "^sudo" "$calls" && fail "root asked sudo"
fi

# 5. Every package there but not the pinned address data: installed through install-deps too.
: >"$work/absent"
mkdir -p "$work/no-ip-data"
chmod 755 "$work/no-ip-data"
: >"$calls"
if ! QUELVANE_IP_DATA_DIR="$work/no-ip-data" as_user "$work/missing:$work/fakes:$PATH"; then
  fail "ensure-deps without the address data failed: $(cat "$work/err")"
fi
[ "$(cat "$calls")" = "sudo bash $root/scripts/install-deps" ] ||
  fail "address data missing: expected install-deps through sudo, got '$(cat "$calls")'"
grep -q "not installed yet: address data" "$work/err" || fail "missing data not named: $(cat "$work/err")"

if [ "$failures" != 0 ]; then
  exit 1
fi
echo "ensure-deps: all cases pass"
