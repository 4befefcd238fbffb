# bash completion for driverdisk-distpack

_driverdisk_distpack() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}
    # "--size=720" may come as the words "--size" "=" "720".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    COMPREPLY=()

    # The command is the first word that is no option; the options before it
    # take no value. After it, count the arguments that are not option values.
    local command='' args=0 i word ended=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $command ]]; then
            [[ $word != -* ]] && command=$word
            continue
        fi
        # After "--" every word is a name.
        if ((ended)); then
            ((args++))
            continue
        fi
        case $word in
        --) ended=1 ;;
        --block | --size | --label | --output | -o)
            ((i++))
            [[ ${COMP_WORDS[i]} == = ]] && ((i++))
            ;;
        -?*) ;;
        *) ((args++)) ;;
        esac
    done

    local options
    case $command in
    '')
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--help -h --version" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "compress expand disk list check" -- "$cur")
        fi
        return 0
        ;;
    compress) options="--stdout -c --output -o --test -t --keep -k --force -f --verbose -v --quiet -q --block --verify --decompress -d --help -h --version" ;;
    expand) options="--stdout -c --output -o --test -t --keep -k --force -f --verbose -v --quiet -q --help -h --version" ;;
    disk) options="--size --label --force -f --verbose -v --quiet -q --help -h --version" ;;
    list | check) options="--help -h --version" ;;
    *) return 0 ;;
    esac

    ((ended)) && prev=
    case $prev in
    --size)
        [[ $command == disk ]] && mapfile -t COMPREPLY < <(compgen -W "1440 720 1200 360" -- "$cur")
        return 0
        ;;
    --block | --label)
        return 0
        ;;
    --output | -o)
        # the one output name: a file, or "-" for standard output
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        [[ -z $cur ]] && COMPREPLY+=(-)
        return 0
        ;;
    esac
    if [[ $cur == -* ]] && ((!ended)); then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        # A lone "-" may also be a FILE: standard input.
        [[ $cur == - && ($command == compress || $command == expand) ]] && COMPREPLY+=(-)
        return 0
    fi
    compopt -o filenames
    if [[ $command == list || $command == check ]]; then
        # One IMAGE (check: or a disk folder).
        ((args == 0)) && mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    elif [[ $command == disk ]]; then
        # SRC is the disk folder, OUT the image file.
        if ((args == 0)); then
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        elif ((args == 1)); then
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
    else
        # Any number of FILEs, or "-" for standard input.
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        [[ -z $cur ]] && COMPREPLY+=(-)
    fi
}
complete -F _driverdisk_distpack driverdisk-distpack
