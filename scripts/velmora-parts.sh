#!/usr/bin/env bash
# An input data file too large for one machine, run in parts anywhere:
#
#   velmora-parts.sh split INPUT N DIR   DIR/part-001/in.dat ... DIR/part-N/in.dat,
#                                        each a run of whole data sets, in input order
#   velmora-parts.sh run DIR [OPTION]... runs velmora [OPTION]... in.dat report.txt in
#                                        each part's folder here (or do that elsewhere,
#                                        with the same names, and copy the folders back)
#   velmora-parts.sh merge DIR OUT       OUT/report.txt, OUT/ZOLVA.DAT and, when the
#                                        parts have one, OUT/table.csv (from table.csv)
#
# The merged files hold the bytes a single run on INPUT writes: the reports
# and plot data files one after the other, the tables under one header with
# the data-set numbers counted on across the parts. Each part runs in its
# own folder, as each writes its own ZOLVA.DAT. A part's results table must
# be named table.csv (velmora --csv table.csv ...).
#
# The split reads the file by velmora's rules for data sets: a header of
# three whole numbers (or its six-value form), the title line, the entry
# values and, when the sample size is neither 0 nor the entry count, the
# counts; numbers separated by blanks, tabs, commas or line ends, r*v repeat
# counts, empty values between commas, a slash ending a read, the rest of a
# line skipped after each read. Whatever follows the last data set (a line of
# text that ends the input) goes with the last part.
set -euo pipefail

usage() {
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# The line numbers after which each data set ends, one per line.
data_set_ends() {
  LC_ALL=C awk '
    function integer(t) { return t ~ /^[+-]?[0-9]+$/ }
    function real(t) { return t ~ /^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eEdDqQ][+-]?[0-9]+)?$/ }
    # Splits the line into the items of a free-format read: item[1..n], and
    # slash_at > 0 when a slash ends the read after item slash_at - 1.
    function items(line,   i, c, cur, have, comma, n) {
      n = 0; cur = ""; have = 0; comma = 0; slash_at = 0
      for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1)
        if (c == "/") { if (have) item[++n] = cur; slash_at = n + 1; return n }
        if (c == " " || c == "\t") { if (have) { item[++n] = cur; cur = ""; have = 0; comma = 0 } continue }
        if (c == ",") {
          if (have) { item[++n] = cur; cur = ""; have = 0 } else if (comma) item[++n] = ""
          comma = 1; continue
        }
        cur = cur c; have = 1
      }
      if (have) item[++n] = cur
      return n
    }
    # How many values an item stands for: r*v and r* count r.
    function width(t,   star) {
      star = index(t, "*")
      if (star > 1 && substr(t, 1, star - 1) ~ /^[0-9]+$/) return substr(t, 1, star - 1) + 0
      return 1
    }
    # The read that just took its last value ends its line: the next one
    # starts on the next line, and after the last read of a data set its
    # end is printed.
    function finish_read() {
      if (state == "values" && sample != 0 && sample != entries) { state = "counts"; need = entries; got = 0 }
      else { state = "header"; form = 3; need = 3; got = 0; print NR }
    }
    BEGIN { state = "header"; need = 3; got = 0; form = 3 }
    {
      sub(/\r$/, "")
      if (state == "done") next
      if (state == "title") { state = "values"; need = entries; got = 0; next }
      # A read of no values still takes a line.
      if ((state == "values" || state == "counts") && need == 0) { finish_read(); next }
      n = items($0)
      for (k = 1; k <= n; k++) {
        t = item[k]
        if (state == "header") {
          if (form == 3 && !integer(t)) {
            # The six-value form starts after the value that failed.
            form = 6; got = 0; need = 6; continue
          }
          if (form == 6 && ((got < 3 && !integer(t)) || (got >= 3 && !real(t)))) { state = "done"; break }
          h[++got] = t + 0
          if (got == need) break
          continue
        }
        got += width(t)
        if (got >= need) break
      }
      if (state == "done") next
      if (state == "header") {
        if (slash_at > 0 || got == need) {
          entries = h[1] < 0 ? -h[1] : h[1]; sample = h[2]
          state = "title"
        }
        next
      }
      if (slash_at > 0 || got >= need) finish_read()
    }
  ' "$1"
}

split_file() {
  local input=$1 parts=$2 dir=$3
  [[ $parts =~ ^[1-9][0-9]*$ ]] || { echo "velmora-parts.sh: N must be a whole number of 1 or more" >&2; exit 2; }
  [ -r "$input" ] || { echo "velmora-parts.sh: cannot read \"$input\"" >&2; exit 1; }
  mkdir -p "$dir"
  local ends
  ends=$(data_set_ends "$input" | tr '\n' ' ')
  LC_ALL=C awk -v ends="$ends" -v parts="$parts" -v dir="$dir" '
    BEGIN {
      sets = split(ends, end, " ")
      if (parts > sets && sets > 0) parts = sets
      if (parts < 1) parts = 1
      # Part p takes the data sets up to last[p]; the last part takes the rest of the file.
      for (p = 1; p <= parts; p++) last[p] = end[int(sets * p / parts)]
      p = 1; file = sprintf("%s/part-%03d/in.dat", dir, p)
      system(sprintf("mkdir -p \"%s/part-%03d\"", dir, p))
    }
    {
      print > file
      if (p < parts && NR == last[p]) {
        close(file); p++
        system(sprintf("mkdir -p \"%s/part-%03d\"", dir, p))
        file = sprintf("%s/part-%03d/in.dat", dir, p)
      }
    }
    END { close(file) }
  ' ORS='\n' RS='\n' "$input"
  # The lines keep their own ends: awk splits at LF and the CR stays.
  ls -d "$dir"/part-* | wc -l | sed 's/^/parts: /'
}

run_parts() {
  local dir=$1; shift
  local velmora=${VELMORA:-velmora} part
  for part in "$dir"/part-*/; do
    (cd "$part" && rm -f report.txt && "$velmora" "$@" in.dat report.txt </dev/null >screen.txt)
  done
}

merge_parts() {
  local dir=$1 out=$2 part first=1 offset=0
  mkdir -p "$out"
  : >"$out/report.txt"
  local plot=0 table=0
  for part in "$dir"/part-*/; do
    [ -f "$part/report.txt" ] && cat "$part/report.txt" >>"$out/report.txt"
    if [ -f "$part/ZOLVA.DAT" ]; then
      [ $plot -eq 0 ] && : >"$out/ZOLVA.DAT"
      plot=1
      cat "$part/ZOLVA.DAT" >>"$out/ZOLVA.DAT"
    fi
    if [ -f "$part/table.csv" ]; then
      [ $table -eq 0 ] && : >"$out/table.csv"
      table=1
      # Rows end with CR LF outside double quotes; the first field of each
      # row is the data-set number, counted on from the parts before.
      LC_ALL=C awk -v first=$first -v offset=$offset '
        BEGIN { RS = "\n"; ORS = "\n"; start = 1; rows = 0 }
        {
          line = $0
          if (start) {
            if (NR == 1) { if (first) print line; next }
            comma = index(line, ",")
            line = (substr(line, 1, comma - 1) + offset) substr(line, comma)
            rows++
          }
          print line
          quotes += gsub(/"/, "\"", $0)
          start = (quotes % 2 == 0)
        }
        END { print rows > "/dev/stderr" }
      ' "$part/table.csv" >>"$out/table.csv" 2>"$out/.rows"
      offset=$((offset + $(cat "$out/.rows")))
      rm -f "$out/.rows"
      first=0
    fi
  done
}

case "${1:-}" in
  split) [ $# -eq 4 ] || usage; split_file "$2" "$3" "$4" ;;
  run) [ $# -ge 2 ] || usage; dir=$2; shift 2; run_parts "$dir" "$@" ;;
  merge) [ $# -eq 3 ] || usage; merge_parts "$2" "$3" ;;
  *) usage ;;
esac
