# bash completion for driverdisk-boardcfg

_driverdisk_boardcfg() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
    --sim)
        # Machine descriptions are JSON files; folders lead to them.
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -X '!*.[jJ][sS][oO][nN]' -- "$cur"; compgen -d -- "$cur")
        return 0
        ;;
    --trace)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        [[ - == "$cur"* ]] && COMPREPLY+=(-)
        return 0
        ;;
    --pci-dump)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
    --sysfs)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return 0
        ;;
    --io)
        mapfile -t COMPREPLY < <(compgen -W "sysfs ports" -- "$cur")
        return 0
        ;;
    --set)
        mapfile -t COMPREPLY < <(compgen -W "above under" -- "$cur")
        return 0
        ;;
    esac
    # The program takes no other arguments: only its options are offered.
    mapfile -t COMPREPLY < <(compgen -W "--sim --io --sysfs --list --json --dump --set --trace --pci-dump --help -h --version" -- "$cur")
}
complete -F _driverdisk_boardcfg driverdisk-boardcfg
