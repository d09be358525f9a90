#!/usr/bin/env bash
# The tree's linters, one a run, each over the files it checks: clang-format (no change
# to any C++ file), clang-tidy with the tree's .clang-tidy over a build tree's compile
# database, shellcheck on the shell scripts, pyflakes on the Python files and eslint on
# the JavaScript; and no ctest run of the scripts that passes on an empty selection.
# The files are those git tracks and the new ones it does not ignore; any finding fails
# the run. Each linter is a ctest case of build/ (label lint).
# Usage: tests/lint/lint.sh format | tidy BUILD_DIR | shell | python | ctest | javascript NPM_DIR
#   (NPM_DIR holds node_modules with eslint, installed from tests/lint/package.json)
set -euo pipefail
shopt -s extglob
cd "$(dirname "$0")/../.."

# The tree's files that match the git pathspecs given, into the array FILES.
select_files() {
    local file
    FILES=()
    while IFS= read -r -d '' file; do
        if [ -f "$file" ]; then  # not one deleted meanwhile
            FILES+=("$file")
        fi
    done < <(git ls-files -z --cached --others --exclude-standard --deduplicate -- "$@")
}

case "${1:-}" in
    format)
        clang-format-14 --version
        select_files '*.cpp' '*.h'
        clang-format-14 --dry-run -Werror "${FILES[@]}"
        ;;
    tidy)
        # Every source file of the build tree's compile database, one clang-tidy for each
        # processor at a time. run-clang-tidy's own status counts only clang-tidy's
        # failures, so a warning is looked for in what it prints, without its colours.
        clang-tidy-14 --version | grep version
        status=0
        output=$(run-clang-tidy-14 -p "${2:?usage: lint.sh tidy BUILD_DIR}" -j "$(nproc)" -quiet 2>&1) ||
            status=$?
        output=${output//$'\e['*([0-9;])m/}
        grep -v -e '^clang-tidy-14 ' -e '^[0-9]* warnings\? generated\.$' <<<"$output" || true
        if [ "$status" -ne 0 ] || grep -q -E ': (warning|error): ' <<<"$output"; then
            exit 1
        fi
        ;;
    shell)
        # The sourced scripts/lib.sh is followed from each script that sources it (-x).
        shellcheck --version | grep '^version'
        select_files 'scripts/*' ':!*.py' '*.sh' .ci/run packaging/check-deb
        shellcheck -x "${FILES[@]}"
        ;;
    python)
        echo "pyflakes $(pyflakes3 --version)"
        select_files '*.py'
        pyflakes3 "${FILES[@]}"
        ;;
    javascript)
        npm_dir=${2:?usage: lint.sh javascript NPM_DIR}
        eslint=(env NODE_PATH="$npm_dir/node_modules" node "$npm_dir/node_modules/eslint/bin/eslint.js")
        echo "eslint $("${eslint[@]}" --version)"
        select_files 'src/page/*.js' src/page/sw.js.in 'tests/*.js' 'tests/*.cjs' 'tools/*.js' 'tools/*.cjs'
        "${eslint[@]}" --config tests/lint/eslint.config.cjs --max-warnings 0 "${FILES[@]}"
        ;;
    ctest)
        # Every ctest run of the scripts fails when its selection holds no test, so that a
        # renamed label cannot turn a stage into nothing: each ctest command line names
        # --no-tests=error, or only lists (-N).
        select_files 'scripts/*' ':!*.py' '*.sh' .ci/run ':!tests/lint/lint.sh'
        found=$(grep -n -E '(^|[;&|(]|\b(then|do|exec|time|env)\b)\s*ctest\s' "${FILES[@]}" /dev/null |
            grep -v -E '^[^:]*:[0-9]+:\s*#' | grep -v -E -e '--no-tests=error' -e '\s-N(\s|$)' || true)
        if [ -n "$found" ]; then
            echo "ctest runs that pass when they select no test (add --no-tests=error):"
            echo "$found"
            exit 1
        fi
        echo "every ctest run of ${#FILES[@]} scripts fails on an empty selection"
        ;;
    *)
        echo "usage: tests/lint/lint.sh format | tidy BUILD_DIR | shell | python | ctest | javascript NPM_DIR" >&2
        exit 2
        ;;
esac
