#!/bin/bash
# The licence as shipped: COPYING is the GPL version 2 as Debian keeps it,
# and packaging/copyright is a machine-readable copyright file whose every
# Files pattern names files that exist, whose every licence is spelt out,
# and which gives the demo disk's fonts their own licence and the rest the
# GPL.
# Usage: copyright_test.sh SOURCE_DIR
set -u
# the patterns are split on spaces, never expanded against the current folder
set -f
src=$1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

cmp -s "$src/COPYING" /usr/share/common-licenses/GPL-2 ||
    fail "COPYING is not the text of /usr/share/common-licenses/GPL-2"
grep -q "GNU General Public License, version 2 or" "$src/README.md" ||
    fail "README.md does not say under which licence the project is"

file="$src/packaging/copyright"
[ "$(head -n 1 "$file")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright: first line is not the format's Format field"

# The source tree's files, as paths relative to it.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    mapfile -t files < <(git -C "$src" ls-files)
else
    mapfile -t files < <(cd "$src" && find . -path ./build\* -prune -o -type f -print | sed 's|^\./||')
fi

# Paragraphs: fields "Name: value", continuation lines start with a space.
patterns=()   # per Files paragraph: its patterns, space-separated
licences=()   # per Files paragraph: its licence's short name
inline=()     # per Files paragraph: 1 when the licence text follows it
standalone=" "  # names of the stand-alone License paragraphs
para_files="" para_licence="" para_text=0 field=""
end_paragraph() {
    if [ -n "$para_files" ]; then
        patterns+=("$para_files")
        licences+=("$para_licence")
        inline+=("$para_text")
    elif [ -n "$para_licence" ]; then
        standalone+="$para_licence "
        [ "$para_text" = 1 ] || fail "copyright: stand-alone License $para_licence has no text"
    fi
    para_files="" para_licence="" para_text=0 field=""
}
while IFS= read -r line || [ -n "$line" ]; do
    if [ -z "$line" ]; then
        end_paragraph
    elif [[ $line == " "* ]]; then
        case $field in
            Files) para_files+="${line# }" ;;
            License) para_text=1 ;;
        esac
    else
        field=${line%%:*}
        value=${line#*: }
        case $field in
            Files) para_files=$value ;;
            License) para_licence=$value ;;
        esac
    fi
done <"$file"
end_paragraph

[ ${#patterns[@]} -ge 2 ] || fail "copyright: ${#patterns[@]} Files paragraphs"
for i in "${!patterns[@]}"; do
    l=${licences[$i]}
    [ -n "$l" ] || fail "copyright: Files ${patterns[$i]} has no License"
    [ "${inline[$i]}" = 1 ] || [[ $standalone == *" $l "* ]] ||
        fail "copyright: licence $l of Files ${patterns[$i]} is spelt out nowhere"
    for p in ${patterns[$i]}; do
        [ "$p" = "*" ] && continue
        found=0
        for f in "${files[@]}"; do
            # shellcheck disable=SC2053  # the pattern is a glob on purpose
            if [[ $f == $p ]]; then found=1; break; fi
        done
        [ $found = 1 ] || fail "copyright: pattern $p matches no file of the source tree"
    done
done

# The licence of a file: the last paragraph that matches it.
licence_of() {
    local got="" i p
    for i in "${!patterns[@]}"; do
        for p in ${patterns[$i]}; do
            # shellcheck disable=SC2053
            if [[ $1 == $p ]]; then got=${licences[$i]}; fi
        done
    done
    echo "$got"
}
fonts=0
for f in "${files[@]}"; do
    case $f in
        demo/disk/DOS/BIN/*.FNT | demo/disk/DOS/BIN/FONTS.LIC) want=public-domain; fonts=$((fonts + 1)) ;;
        *) want=GPL-2+ ;;
    esac
    got=$(licence_of "$f")
    [ "$got" = "$want" ] || fail "copyright: $f is under '$got', not $want"
done
[ $fonts -ge 4 ] || fail "only $fonts font files found in the source tree"

[ $failures -eq 0 ] || exit 1
echo "licence and copyright file passed"
