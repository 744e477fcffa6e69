#!/bin/bash
# The parts of a split input as a Slurm job array, one part per task, on a
# folder every node sees (a shared file system):
#
#   N=$(velmora [table options] --split 64 /shared/big-parts big.dat)
#   sbatch --array=1-$N velmora-parts.sbatch /shared/big-parts
#   velmora --merge /shared/big-parts merged     # once every task has ended
#
# A task that failed or was cancelled leaves its part without its done
# mark: --merge names it, and `sbatch --array=K velmora-parts.sbatch DIR`
# runs it again.
#SBATCH --job-name=velmora-parts
#SBATCH --cpus-per-task=1
#SBATCH --output=velmora-part-%a.log
set -euo pipefail
dir=${1:?usage: sbatch --array=1-N velmora-parts.sbatch DIR}
exec velmora --part "${SLURM_ARRAY_TASK_ID:?run it as a job array: sbatch --array=1-N}" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" "$dir"
