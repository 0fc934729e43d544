#!/usr/bin/env bash
# Runs the README's blocks as a reader pastes them: each shell block (sh) in a fresh bash with
# errexit and pipefail, in the order they stand, in a scratch folder that stands for the root of
# a clone (its entries link to the source tree's, build/default to the build tree) and with HOME
# in the scratch folder, where the build tree is installed first, at ~/quillmere. A C++ block
# (cpp) is a whole program whose first line names its file (// app.cpp: ...): it is saved there
# for the shell blocks, compiled against the install with the project's warnings as errors and
# run; a text block right after it is the output it must print. A block that a comment right
# before it marks <!-- not run by the suite: why --> is not run; any other block fails the check.
#
#   scripts/check_readme.sh README WORK_DIR [BUILD_DIR LIBDIR]
#
# Without BUILD_DIR nothing is installed and the C++ blocks are compiled without the libraries'
# flags (the check's own tests). Exits 1 naming each block that failed.
set -euo pipefail
readme=$(realpath "$1")
work=$2
build=${3:-}
libdir=${4:-lib}
source_dir=$(dirname "$readme")
name=$(basename "$readme")

rm -rf "$work"
mkdir -p "$work/home" "$work/tree" "$work/logs"
work=$(realpath "$work")
home="$work/home"
tree="$work/tree"
prefix="$home/quillmere"
if [[ -n $build ]]; then
  for entry in "$source_dir"/*; do
    [[ $(basename "$entry") == build ]] || ln -s "$entry" "$tree/"
  done
  mkdir "$tree/build"
  ln -s "$(realpath "$build")" "$tree/build/default"
  cmake --install "$build" --prefix "$prefix" >"$work/logs/install.log"
fi

# The blocks: their language, first line, section and text, and whether they are marked.
languages=() lines=() sections=() texts=() marked=()
section="(before any section)" previous="" in_block=0 number=0
while IFS= read -r line || [[ -n $line ]]; do
  number=$((number + 1))
  if ((in_block)); then
    if [[ $line == '```' ]]; then
      in_block=0
    else
      texts[-1]+="$line"$'\n'
    fi
    continue
  fi
  if [[ $line =~ ^\`\`\`([A-Za-z0-9_+-]*)$ ]]; then
    in_block=1
    languages+=("${BASH_REMATCH[1]}")
    lines+=("$number")
    sections+=("$section")
    texts+=("")
    if [[ $previous =~ ^\<!--\ not\ run\ by\ the\ suite:\ .+--\>$ ]]; then
      marked+=(1)
    else
      marked+=(0)
    fi
  elif [[ $line =~ ^#+\ (.*)$ ]]; then
    section=${BASH_REMATCH[1]}
  fi
  [[ -z $line ]] || previous=$line
done <"$readme"
if ((in_block)); then
  echo "$name: the block that opens at line ${lines[-1]} is never closed" >&2
  exit 1
fi

# What a reader's fresh shell has: none of the search paths a slip in a block would lean on.
reader() {
  (cd "$tree" && env -u PKG_CONFIG_PATH -u PKG_CONFIG_LIBDIR -u CMAKE_PREFIX_PATH HOME="$home" "$@")
}

failures=()
# fail INDEX WHAT LOG: reports block INDEX failed, with the end of its log.
fail() {
  local label=$1 what=$2 log=$3
  failures+=("$label")
  printf 'FAILED: %s: %s; the end of its output:\n' "$label" "$what"
  tail -n 30 "$log" | sed 's/^/    /'
}

# The C++ blocks are saved under their names first: a shell block before one may build it.
for ((k = 0; k < ${#texts[@]}; ++k)); do
  if [[ ${languages[k]} == cpp && ${marked[k]} == 0 &&
    ${texts[k]} =~ ^//\ ([A-Za-z0-9_.-]+\.cpp)[:\ ] ]]; then
    printf '%s' "${texts[k]}" >"$tree/${BASH_REMATCH[1]}"
  fi
done

run=0
for ((k = 0; k < ${#texts[@]}; ++k)); do
  label="the ${languages[k]:-unlabelled} block at $name:${lines[k]} (\"${sections[k]}\")"
  log="$work/logs/block-${lines[k]}.log"
  if ((marked[k] == 2)); then
    continue  # the output of the C++ block before it, checked with it
  elif ((marked[k])); then
    echo "not run: $label"
    continue
  fi
  case ${languages[k]} in
    sh)
      run=$((run + 1))
      status=0
      # Each command is traced with its line in the README, the failing one last (PS4 is set
      # in the shell: bash run as root takes none from the environment).
      trace="PS4='+ $name:\$((${lines[k]} + LINENO - 1)): '; set -x"
      reader bash -e -o pipefail -c "$trace"$'\n'"${texts[k]}" >"$log" 2>&1 </dev/null ||
        status=$?
      if ((status == 0)); then
        echo "ok: $label"
      else
        fail "$label" "exit status $status" "$log"
      fi
      ;;
    cpp)
      run=$((run + 1))
      next=$((k + 1))
      if ((next < ${#texts[@]})) && [[ ${languages[next]} == text && ${marked[next]} == 0 ]]; then
        marked[next]=2  # its output, checked with it or not at all
      else
        next=-1
      fi
      if ! [[ ${texts[k]} =~ ^//\ ([A-Za-z0-9_.-]+\.cpp)[:\ ] ]]; then
        printf 'a C++ block begins with // <file>.cpp: its name\n' >"$log"
        fail "$label" "no file name on its first line" "$log"
        continue
      fi
      source=${BASH_REMATCH[1]}
      flags=()
      if [[ -n $build ]]; then
        read -ra flags < <(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" \
          pkg-config --cflags --libs quillmere_scenery_bake)
      fi
      program="$work/${source%.cpp}"
      if ! reader c++ -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror \
        "$source" "${flags[@]}" -o "$program" >"$log" 2>&1; then
        fail "$label" "$source does not compile" "$log"
        continue
      fi
      status=0
      reader "$program" >"$log.out" 2>"$log" || status=$?
      if ((status != 0)); then
        cat "$log.out" >>"$log"
        fail "$label" "$source exits with $status" "$log"
        continue
      fi
      if ((next >= 0)); then
        if [[ $(cat "$log.out") != "${texts[next]%$'\n'}" ]]; then
          diff <(printf '%s' "${texts[next]}") "$log.out" >"$log" || true
          fail "$label" "$source prints other than the text block at $name:${lines[next]} (diff: < README, > printed)" "$log"
          continue
        fi
        echo "ok: $label, and it prints the text block at $name:${lines[next]}"
        continue
      fi
      echo "ok: $label"
      ;;
    *)
      printf 'a block is run (sh, cpp, a cpp block'"'"'s output in text) or marked, right before it:\n<!-- not run by the suite: why -->\n' >"$log"
      fail "$label" "neither run nor marked not run" "$log"
      ;;
  esac
done

if ((${#failures[@]} > 0)); then
  printf '%s: %d of its blocks failed:\n' "$name" "${#failures[@]}"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "$name: $run blocks run, every one as pasted"
