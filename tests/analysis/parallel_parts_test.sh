#!/usr/bin/env bash
# The parts of a split run on an engine that is not ours, GNU parallel, as
# the README shows, and one part through the Slurm array script (its task
# number from the environment, as Slurm gives it): the merge is the single
# run's bytes.
#
#   parallel_parts_test.sh VELMORA SOURCE-DIR
set -euo pipefail
velmora=$1 source_dir=$2
if ! command -v parallel >/dev/null; then
  echo "GNU parallel is not installed (Debian package parallel): skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-parallel.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir bin && ln -s "$velmora" bin/velmora
export PATH=$work/bin:$PATH
cat "$source_dir"/tests/golden/*/input.dat "$source_dir"/examples/*.dat >big.dat

n=$(velmora --confidence 0.95 --compare --split 6 parts big.dat)
seq "$n" | parallel --will-cite velmora --part {} --jobs 1 parts
# Part 2 again, as a Slurm array task would run it.
rm parts/part-2/done
SLURM_ARRAY_TASK_ID=2 bash "$source_dir/docs/slurm/velmora-parts.sbatch" parts
velmora --merge parts merged

velmora --quiet --confidence 0.95 --compare --csv single.csv big.dat single.txt
cmp merged/report.txt single.txt
cmp merged/ZOLVA.DAT ZOLVA.DAT
cmp merged/table.csv single.csv
echo "GNU parallel: $n parts merged into the single run's files"
