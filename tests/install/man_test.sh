#!/usr/bin/env bash
# The man pages as a user reads them: each renders at 80 columns without a
# warning, carries the version, has its sections, and names every option the
# program's --help lists (and lists no option the program lacks); the
# README's synopsis line of each program names the same options.
#
#   man_test.sh MAN-DIR VERSION SOURCE-DIR VELMORA [ZOLVA]
set -euo pipefail
export LC_ALL=C  # one collation for sort and comm, ASCII for man
man_dir=$1 version=$2 source_dir=$3 velmora=$4 zolva=${5:-}

if ! command -v man >/dev/null; then
  echo "man is not installed (Debian packages man-db, groff-base): skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-man.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# render PAGE: the page as text, ASCII, 80 columns; fails on any warning.
render() {
  local page=$1 errors
  errors=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$man_dir/$page.1" 2>&1 >"$work/$page.txt") ||
    fail "$page.1: man failed"
  [ -z "$errors" ] || fail "$page.1: warnings:"$'\n'"$errors"
  # The text with every run of blanks and line ends made one blank, so that
  # words broken over lines compare as written.
  tr -s ' \n' '  ' <"$work/$page.txt" >"$work/$page.flat"
}

# options TEXT-FILE: the options of the option column of a --help text or a
# page's OPTIONS section: lines that start with blanks and a dash, up to the
# first gap of two blanks.
options() {
  sed -n 's/^ *\(-[^ ].*\)$/\1/p' "$1" | sed 's/  .*//' | { grep -oE -- '--?[A-Za-z][A-Za-z0-9-]*' || true; } | sort -u
}

# has PAGE TEXT: whether the page's text holds TEXT as a word.
has() {
  grep -qE -- "(^|[^[:alnum:]-])$(printf '%s' "$2" | sed 's/[][().*+?^$|\\]/\\&/g')([^[:alnum:]-]|$)" "$work/$1.flat"
}

# check PAGE HELP-FILE SECTION...
check() {
  local page=$1 help=$2
  shift 2
  render "$page"
  grep -q "velmora $version" "$work/$page.txt" || fail "$page.1: no \"velmora $version\" in the page"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO" "$@"; do
    grep -qx "$section" "$work/$page.txt" || fail "$page.1: no section $section"
  done
  # Both ways between --help and the page's OPTIONS section.
  sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/$page.txt" >"$work/$page.options"
  options "$help" >"$work/$page.help-options"
  options "$work/$page.options" >"$work/$page.page-options"
  for option in $(comm -23 "$work/$page.help-options" "$work/$page.page-options"); do
    fail "$page.1: option $option of --help is not under OPTIONS"
  done
  for option in $(comm -13 "$work/$page.help-options" "$work/$page.page-options"); do
    fail "$page.1: option $option under OPTIONS is not in --help"
  done
}

"$velmora" --help >"$work/velmora.help" || fail "velmora --help failed"
check velmora "$work/velmora.help" "INPUT DATA FILE" REPORT "DATA SETS THAT ARE NOT ANALYSED" DIAGNOSTICS
# Every message for a data set that is not analysed is explained.
messages=$(grep -oE '"[A-Z0-9 ()-]+NOT ANALYSED"' "$source_dir/analysis/report_layouts.h" | tr -d '"' || true)
[ -n "$messages" ] || fail "no NOT ANALYSED messages found in analysis/report_layouts.h"
while read -r message; do
  has velmora "$message" || fail "velmora.1: message \"$message\" is not in the page"
done <<<"$messages"

if [ -n "$zolva" ]; then
  # The options the viewer has; its own --help is read too once it answers
  # one (without a display and without export mode, so it never waits).
  printf '  -h, --help\n  -V, --version\n  --export DIR\n  --format LIST\n  --paper\n  --size WxH\n' >"$work/ZOLVA.help"
  if (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u ZOLVA_EXPORT timeout 10 "$zolva" --help) \
       >"$work/ZOLVA.own-help" 2>/dev/null && grep -q -- '--help' "$work/ZOLVA.own-help"; then
    cat "$work/ZOLVA.own-help" >>"$work/ZOLVA.help"
  fi
  check ZOLVA "$work/ZOLVA.help" "PLOT DATA FILE"
fi

# The README: a synopsis for each program ("    velmora [..." in a code
# block, going on in lines indented further) that names the options of its --help, both ways; and no option
# anywhere in the README that neither program has, except those of the
# other tools its command lines run.
readme=$source_dir/README.md
readme_check() {
  local program=$1 help=$2
  # The line, and the lines indented further that go on with a "[".
  awk -v start="^    $program \\[" '
    found && /^     +\[/ { print; next }
    found { exit }
    $0 ~ start { found = 1; sub("^    " "'"$program"'", ""); print }' "$readme" |
    { grep -oE -- '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' || true; } | sed 's/^[^-]*//' |
    sort -u >"$work/$program.readme-options"
  [ -s "$work/$program.readme-options" ] || { fail "README.md: no synopsis line \"    $program [...\""; return; }
  options "$help" >"$work/$program.help-options"
  for option in $(comm -23 "$work/$program.help-options" "$work/$program.readme-options"); do
    fail "README.md: option $option of $program --help is not in its synopsis line"
  done
  for option in $(comm -13 "$work/$program.help-options" "$work/$program.readme-options"); do
    fail "README.md: option $option of the $program synopsis line is not in its --help"
  done
}
readme_check velmora "$work/velmora.help"
# The rest needs both programs' options (a build without the viewer has one).
if [ -n "$zolva" ]; then
  readme_check ZOLVA "$work/ZOLVA.help"
  # The other tools' options that the README's command lines use: cmake
  # --build, --install and --prefix, ctest --output-on-failure, debootstrap
  # --variant, GNU parallel's --sshlogin and --workdir, sbatch --array.
  printf -- '--build\n--install\n--prefix\n--output-on-failure\n--variant\n--sshlogin\n--workdir\n--array\n' |
    sort -u - "$work/velmora.help-options" "$work/ZOLVA.help-options" \
    >"$work/known-options"
  { grep -oE -- '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' "$readme" || true; } | sed 's/^[^-]*//' |
    sort -u >"$work/readme-options"
  for option in $(comm -23 "$work/readme-options" "$work/known-options"); do
    fail "README.md: option $option is an option of neither program"
  done
fi

[ "$failed" -eq 0 ] && echo "man pages: no warnings, every option in its page, the README's synopses and --help agree"
exit "$failed"
