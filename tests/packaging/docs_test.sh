#!/bin/bash
# Each host program's man page and bash completion against what the program
# itself says in --help: every option and command documented and offered,
# the page rendering without a warning, the completion answering as a user
# pressing Tab expects.
# Usage: docs_test.sh VERSION PROGRAM MAN_PAGE COMPLETION [PROGRAM MAN_PAGE COMPLETION]...
# MAN_PAGE is the configured page (the version filled in), as installed.
# Matching is done in bash itself: a process per check would make the test
# slow.
set -u
version=$1
shift
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Files for the completions to offer: an image, a machine file, a folder.
mkdir -p "$dir/files/sub"
: >"$dir/files/sub/two words.img"
: >"$dir/files/a.img"
: >"$dir/files/boards.json"

# Plain text of a page, each paragraph on one line (no breaks, no
# hyphenation), so that a search finds every word whole.
render() {
    groff -man -Tascii -P-cbou -rLL=2000n -rHY=0 "$1" 2>/dev/null
}

# The lines of one section of rendered text (headings start in column 1).
section() {  # section NAME TEXT
    local line in_it=0 out=
    while IFS= read -r line; do
        if [[ $line == [A-Z]* ]]; then
            [[ $line == "$1" ]] && in_it=1 || in_it=0
        elif ((in_it)); then
            out+=$line$'\n'
        fi
    done <<<"$2"
    printf %s "$out"
}

# Options a --help text names, into the array named $1: every long option,
# and the short ones that start an option line ("  -h, --help", "  -c,--stdout").
help_options() {  # help_options ARRAY TEXT
    local -n into=$1
    local line rest
    into=()
    while IFS= read -r line; do
        [[ $line =~ ^\ +(-[a-zA-Z]), ]] && into+=("${BASH_REMATCH[1]}")
        rest=$line
        while [[ $rest =~ (--[a-z][a-z0-9-]*[a-z0-9])(.*) ]]; do
            in_list "${BASH_REMATCH[1]}" "${into[@]}" || into+=("${BASH_REMATCH[1]}")
            rest=${BASH_REMATCH[2]}
        done
    done <<<"$2"
}

# CLI11's list of subcommands, into the array named $1.
help_commands() {  # help_commands ARRAY TEXT
    local -n into=$1
    local line on=0
    into=()
    while IFS= read -r line; do
        if [[ $line == Subcommands:* ]]; then
            on=1
        elif [[ $line == [^\ ]* ]]; then
            on=0
        elif ((on)) && [[ $line =~ ^\ \ ([^[:space:]]+) ]]; then
            # a name in the first column; a wrapped description is indented further
            into+=("${BASH_REMATCH[1]}")
        fi
    done <<<"$2"
}

has_word() {  # has_word WORD TEXT: WORD as a whole token of TEXT
    local word=${1//./\\.}
    [[ $2 =~ (^|[^[:alnum:]_-])$word([^[:alnum:]_-]|$) ]]
}

in_list() {  # in_list WORD LIST...
    local word=$1 w
    shift
    for w; do [[ $w == "$word" ]] && return 0; done
    return 1
}

# compopt works only while bash itself completes; here it records.
compopts=()
compopt() { compopts+=("$*"); }

# The completion function of each program, once its completion is sourced.
declare -A functions=()

# Runs the completion of the words given (the last one is being completed),
# as bash would: the result is in COMPREPLY.
complete_words() {
    local func=${functions[$1]:-}
    [[ -n $func ]] || { COMPREPLY=(); return 1; }
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    compopts=()
    "$func" "$1"
}

check_program() {
    local bin=$1 page=$2 completion=$3
    local name=${page##*/}
    name=${name%.1}

    [[ ${bin##*/} == "$name" ]] || fail "$bin: the program is not called $name like its man page"
    local shown
    shown=$("$bin" --version)
    [[ $shown == "$name $version" ]] || fail "$name --version says '$shown', not '$name $version'"
    local help
    help=$("$bin" --help) || fail "$name --help: exit status $?"
    local re="(^|"$'\n'")usage: $name( |"$'\n'"|\$)"
    [[ ${help,,} =~ $re ]] || fail "$name --help: the usage does not name $name"

    # The page: filled in, rendered by man's formatter without a warning,
    # the conventional sections in their order, a NAME line whatis can read.
    [[ -f $page ]] || { fail "$page: missing"; return; }
    local source
    source=$(<"$page")
    [[ $source =~ @[A-Za-z_]+@ ]] && fail "$page: ${BASH_REMATCH[0]} left unconfigured"
    local warnings
    warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1) || fail "$page: groff exit status $?"
    [[ -z $warnings ]] || fail "$page: groff warnings:"$'\n'"$warnings"
    local line sections='' name_line='' after_name=0
    while IFS= read -r line; do
        ((after_name)) && name_line=$line
        after_name=0
        [[ $line == '.SH NAME' ]] && after_name=1
        [[ $line =~ ^\.SH\ +\"?(NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT\ STATUS|FILES|EXAMPLES|SEE\ ALSO)\"?\ *$ ]] &&
            sections+=${sections:+,}${BASH_REMATCH[1]}
    done <<<"$source"
    [[ $sections == "NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,FILES,EXAMPLES,SEE ALSO" ]] ||
        fail "$page: sections $sections"
    [[ $name_line == "$name \\- "[a-z]* ]] || fail "$page: the NAME line '$name_line' is not '$name \\- what it does'"
    [[ $source =~ (^|$'\n')\.TH\ ${name^^}\ 1\  ]] || fail "$page: .TH does not name ${name^^} in section 1"
    # the date of the sources the page was made from, as man shows it at the foot
    [[ $source =~ (^|$'\n')\.TH\ ${name^^}\ 1\ \"(20[0-9][0-9]-[01][0-9]-[0-3][0-9])\"\  ]] ||
        fail "$page: .TH gives no date"
    local text
    text=$(render "$page")
    has_word "$version" "$text" || fail "$page: the version $version is not shown"
    local options synopsis
    options=$(section OPTIONS "$text")
    synopsis=$(section SYNOPSIS "$text")

    # Every option of --help in OPTIONS and offered after "-"; the completion
    # offers no option the program does not take. Commands likewise, each
    # with the options of its own --help.
    source "$completion" || fail "$completion: cannot be sourced"
    local spec re='-F ([^ ]+)'
    spec=$(complete -p "$name" 2>/dev/null)
    [[ $spec =~ $re ]] || { fail "$completion: no completion function registered for $name"; return; }
    functions[$name]=${BASH_REMATCH[1]}
    local contexts=("") commands command
    help_commands commands "$help"
    if ((${#commands[@]})); then
        complete_words "$name" ""
        for command in "${commands[@]}"; do
            has_word "$command" "$synopsis" || fail "$page: command $command not in SYNOPSIS"
            in_list "$command" "${COMPREPLY[@]}" || fail "$completion: command $command not offered"
            contexts+=("$command")
        done
        for command in "${COMPREPLY[@]}"; do
            in_list "$command" "${commands[@]}" || fail "$completion: offers command $command, which $name lacks"
        done
    fi
    local context_help wanted opt shown_as
    for command in "${contexts[@]}"; do
        shown_as="$name${command:+ $command}"
        context_help=$help
        [[ -n $command ]] && context_help=$("$bin" "$command" --help)
        help_options wanted "$context_help"
        ((${#wanted[@]})) || fail "$shown_as --help: no options found"
        complete_words "$name" ${command:+"$command"} -
        for opt in "${wanted[@]}"; do
            has_word "$opt" "$options" || fail "$page: $opt (of $shown_as) not in OPTIONS"
            in_list "$opt" "${COMPREPLY[@]}" || fail "$completion: $opt not offered after '$shown_as -'"
        done
        for opt in "${COMPREPLY[@]}"; do
            [[ $opt == - || $opt == -- ]] && continue
            in_list "$opt" "${wanted[@]}" || fail "$completion: offers $opt, which '$shown_as' does not take"
        done
    done
}

# expect "WORDS OFFERED" COMMAND WORD...: the completion of the last WORD
# offers exactly these, in any order.
expect() {
    local want w
    read -ra want <<<"$1"
    shift
    complete_words "$@"
    local ok=$((${#want[@]} == ${#COMPREPLY[@]}))
    for w in "${want[@]}"; do in_list "$w" "${COMPREPLY[@]}" || ok=0; done
    ((ok)) || fail "completing '$*': got '${COMPREPLY[*]}', want '${want[*]}'"
}

while (($# >= 3)); do
    check_program "$1" "$2" "$3"
    shift 3
done
(($# == 0)) || fail "arguments left over: $*"

# What a user gets from Tab at the places that matter. "=" and ":" arrive as
# words of their own, as bash splits them (COMP_WORDBREAKS).
cd "$dir/files" || exit 1
if [[ -v functions[driverdisk-install] ]]; then
    expect "--video" driverdisk-install --vi
    expect "vga ega mono" driverdisk-install --video ''
    expect "ega" driverdisk-install --headless --video e
    expect "1 2 3 4 5 6 7 8" driverdisk-install --scale ''
    expect "a.img boards.json sub" driverdisk-install --disk ''
    expect "a.img" driverdisk-install --keys a
    expect "C=" driverdisk-install --drive c
    in_list "-o nospace" "${compopts[@]}" || fail "--drive C= is followed by a space"
    expect "a.img boards.json sub" driverdisk-install --drive C = ''
    expect "sub" driverdisk-install --drive D = s
    expect "read: rename: rmdir:" driverdisk-install --fail-dos r
    expect "disk_full" driverdisk-install --fail-dos write : 3 : d
    expect "" driverdisk-install --heap ''
    complete_words driverdisk-install --disk sub/t
    [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == "sub/two words.img" ]] ||
        fail "a file name with a blank is offered as '${COMPREPLY[*]}' (${#COMPREPLY[@]} words)"
    # After "--" every word is the DOS program's.
    expect "" driverdisk-install -- --v
fi
if [[ -v functions[driverdisk-boardcfg] ]]; then
    expect "boards.json sub" driverdisk-boardcfg --sim ''
    expect "- a.img boards.json sub" driverdisk-boardcfg --trace ''
    expect "a.img" driverdisk-boardcfg --pci-dump a
    expect "sysfs ports" driverdisk-boardcfg --io ''
    expect "under" driverdisk-boardcfg --set u
    expect "sub" driverdisk-boardcfg --sysfs ''
    expect "--set --sim --sysfs" driverdisk-boardcfg --s
fi
if [[ -v functions[driverdisk-distpack] ]]; then
    expect "compress" driverdisk-distpack co
    expect "compress" driverdisk-distpack --version co
    expect "--help -h --version" driverdisk-distpack -
    expect "--block" driverdisk-distpack compress --b
    expect "" driverdisk-distpack compress --block ''
    expect "- a.img boards.json sub" driverdisk-distpack compress -v ''
    expect "- a.img boards.json sub" driverdisk-distpack expand a.img ''
    # Every word is an input; -o takes the one output name.
    expect "- a.img boards.json sub" driverdisk-distpack expand a.img b ''
    expect "- a.img boards.json sub" driverdisk-distpack compress -o ''
    expect "a.img" driverdisk-distpack compress --output a
    expect "--output" driverdisk-distpack compress --o
    expect "1440 720 1200 360" driverdisk-distpack disk --size ''
    expect "720" driverdisk-distpack disk --size = 7
    expect "" driverdisk-distpack disk --label ''
    # SRC is a folder, OUT any file; option values are no arguments.
    expect "sub" driverdisk-distpack disk --size 720 ''
    expect "a.img boards.json sub" driverdisk-distpack disk --label X sub ''
    expect "" driverdisk-distpack disk sub out.img ''
    expect "" driverdisk-distpack unknown ''
    expect "check compress" driverdisk-distpack c
    expect "a.img boards.json sub" driverdisk-distpack check ''
    expect "a.img" driverdisk-distpack list a
    expect "" driverdisk-distpack list a.img ''
    # After "--" every word is a name, never an option.
    expect "" driverdisk-distpack compress -- --v
    expect "a.img" driverdisk-distpack expand -- -x a
    expect "sub" driverdisk-distpack disk -- ''
    expect "a.img boards.json sub" driverdisk-distpack disk -- sub ''
fi

((failures == 0)) || exit 1
echo "all checks passed"
