#!/usr/bin/env bash
# Renders one set of inputs with two builds of bexil_beat_render and prints the largest sample difference of each, so
# that a faster engine can be shown to sound the same: every factory kit on a factory beat, the worst case and, given
# a notes file (bench/engine_compare.py --keep DIR writes DIR/beat.notes), that beat in Sample, Analog and Layer mode.
# Run by hand:  bench/render_check.sh OLD_BINARY NEW_BINARY [--tolerance T] [--notes FILE]
# Exits 1 when any case differs by more than the tolerance (1e-6 by default).
set -euo pipefail
old=$1
new=$2
shift 2
tolerance=1e-6
notes=
while [ $# -gt 0 ]; do
    case $1 in
        --tolerance) tolerance=$2; shift 2 ;;
        --notes) notes=$2; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=("worst --seconds 4" "idle --seconds 2")
for kit in $(seq 0 20); do
    cases+=("factory $((kit % 8)) --kit $kit --seconds 4")
done
if [ -n "$notes" ]; then
    for mode in sample analog layer; do
        cases+=("notes $notes --mode $mode")
    done
fi

failed=0
for c in "${cases[@]}"; do
    read -r -a args <<<"$c"
    "$old" "${args[@]}" --write "$work/ref.raw" >/dev/null 2>&1
    result=$("$new" "${args[@]}" --compare "$work/ref.raw" --tolerance "$tolerance" 2>/dev/null) || failed=1
    printf '%-50s %s\n' "$c" "$(grep -o 'max_diff=[^ ]*' <<<"$result" || echo "no comparison")"
done
[ "$failed" -eq 0 ] && echo "all within $tolerance" || { echo "SOME CASE DIFFERS BY MORE THAN $tolerance"; exit 1; }
