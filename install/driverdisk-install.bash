# bash completion for driverdisk-install

# --drive X=PATH and --fail-dos CALL:N:FAULT hold characters that bash may
# split words at (COMP_WORDBREAKS), so "--drive C=dir" can arrive as the words
# "--drive" "C" "=" "dir". The value typed so far is put together again from
# those pieces; what is offered must then leave out everything up to the last
# such character, which readline keeps as it is.
_driverdisk_install() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local i=$COMP_CWORD
    while ((i > 1)) && [[ ${COMP_WORDS[i]} == [:=] || ${COMP_WORDS[i-1]} == [:=] ]]; do
        ((i--))
    done
    local opt=${COMP_WORDS[i-1]} value
    printf -v value %s "${COMP_WORDS[@]:i:COMP_CWORD-i+1}"
    [[ $cur == [:=] ]] && cur=
    COMPREPLY=()

    # Everything after "--" belongs to the DOS program.
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 0
    done

    local kept=  # the part of value readline does not replace
    case $opt in
    --disk | --keys | --screenshot | --log)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
    --drive)
        if [[ $value == [A-Za-z]=* ]]; then
            compopt -o filenames
            local path=${value#?=}
            [[ $COMP_WORDBREAKS == *=* ]] || kept=${value:0:2}
            mapfile -t COMPREPLY < <(compgen -f -- "$path")
            COMPREPLY=("${COMPREPLY[@]/#/$kept}")
        else
            compopt -o nospace
            mapfile -t COMPREPLY < <(compgen -W "A= B= C= D= E= F= G= H= I= J= K= L= M= N= O= P= Q= R= S= T= U= V= W= X= Y= Z=" -- "${value^^}")
        fi
        return 0
        ;;
    --run-with)
        mapfile -t COMPREPLY < <(compgen -c -- "$cur")
        return 0
        ;;
    --video)
        mapfile -t COMPREPLY < <(compgen -W "vga ega mono" -- "$cur")
        return 0
        ;;
    --scale)
        mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5 6 7 8" -- "$cur")
        return 0
        ;;
    --heap | --target | --setup-timeout)
        return 0
        ;;
    --fail-dos)
        local calls="open create read write close rename mkdir rmdir setftime delete"
        local faults="hardware write_protected disk_full vanished"
        local words=() w
        if [[ $value == *:*:* ]]; then
            for w in $faults; do words+=("${value%:*}:$w"); done
        elif [[ $value != *:* ]]; then
            for w in $calls; do words+=("$w:"); done
            compopt -o nospace
        fi
        mapfile -t COMPREPLY < <(compgen -W "${words[*]}" -- "$value")
        if [[ $COMP_WORDBREAKS == *:* ]]; then
            COMPREPLY=("${COMPREPLY[@]#"${value%"${value##*:}"}"}")
        fi
        return 0
        ;;
    esac

    local options="--disk --drive --heap --resident --run-with --setup-network --setup-timeout --verbose
        --headless --keys --screenshot
        --video --scale --target --overwrite --run-setup --no-setup --log --fail-dos --count-dos-calls
        --help -h --version --"
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    else
        # The one word of the installer's own: its monochrome style.
        mapfile -t COMPREPLY < <(compgen -W "$options h" -- "$cur")
    fi
}
complete -F _driverdisk_install driverdisk-install
