# Bash completion for romsmith, romsmith-sim, romsmith-image, romsmith-card and
# romsmith-bootdisk.
# Installed once per program under /usr/share/bash-completion/completions, so
# that bash-completion loads it when any of them is completed; it needs
# nothing of bash-completion itself.

# Completes the current word as a file name (or a directory with "-d").
_romsmith_files() {
    local IFS=$'\n'
    if [[ $1 == -d ]]; then
        COMPREPLY=($(compgen -d -- "$2"))
    else
        COMPREPLY=($(compgen -f -- "$2"))
    fi
    compopt -o filenames 2>/dev/null
}

# The program's own options, after the host options or "--".
_romsmith_program_options() {
    local cur=$1 prev=$2
    case $prev in
        -d) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7" -- "$cur")); return ;;
        -m) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-h -v -v0 -v2 -v3 -a -r -d -s -b -m -&" -- "$cur"))
    else
        _romsmith_files "" "$cur"
    fi
}

# romsmith's host options, which romsmith-sim takes too.
_romsmith_host_words="--list --json --save --backup-dir --no-backup --report --flash-part --flash-parts --verify --dry-run --help --version"

# The names of the flash parts the program knows, for --flash-part.
_romsmith_flash_parts() {
    COMPREPLY=($(compgen -W "$("$1" --flash-parts 2>/dev/null | awk '{print $1}')" -- "$2"))
}

_romsmith() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
        --save|--report) _romsmith_files "" "$cur"; return ;;
        --twin|--backup-dir) _romsmith_files -d "$cur"; return ;;
        --flash-part) _romsmith_flash_parts "${COMP_WORDS[0]}" "$cur"; return ;;
    esac
    if [[ $cur == --* ]]; then
        COMPREPLY=($(compgen -W "$_romsmith_host_words --twin --" -- "$cur"))
        return
    fi
    _romsmith_program_options "$cur" "$prev"
}

_romsmith_sim() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            [[ $cur == --* ]] && COMPREPLY=($(compgen -W "$_romsmith_host_words" -- "$cur")) && return
            _romsmith_program_options "$cur" "$prev"
            return
        fi
    done
    case $prev in
        --machine|--eprom|--save-eprom|--trace|--report|--save) _romsmith_files "" "$cur"; return ;;
        --backup-dir) _romsmith_files -d "$cur"; return ;;
        --flash-part) _romsmith_flash_parts "${COMP_WORDS[0]}" "$cur"; return ;;
    esac
    if [[ $cur == --* ]]; then
        COMPREPLY=($(compgen -W "--machine --eprom --save-eprom --trace $_romsmith_host_words --" -- "$cur"))
        return
    fi
    _romsmith_program_options "$cur" "$prev"
}

_romsmith_image() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    if [[ $prev == --fix-checksum || $cur != -* ]]; then
        _romsmith_files "" "$cur"
        return
    fi
    COMPREPLY=($(compgen -W "--json --fix-checksum -h --help --version --" -- "$cur"))
}

_romsmith_card() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            if ((i == COMP_CWORD - 1)); then
                COMPREPLY=($(compgen -c -- "$cur"))
            else
                _romsmith_files "" "$cur"
            fi
            return
        fi
    done
    case $prev in
        --machine|--eprom|--save-eprom|--trace|--report) _romsmith_files "" "$cur"; return ;;
        --function|--guest-slot|--processor) return ;;
    esac
    COMPREPLY=($(compgen -W "--machine --eprom --function --guest-slot --processor --save-eprom --trace --report --help --version --" -- "$cur"))
}

_romsmith_bootdisk() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
        -o|--extract) _romsmith_files "" "$cur"; return ;;
        --debug-exit) return ;;
    esac
    if [[ $cur == --* ]]; then
        COMPREPLY=($(compgen -W "--unattended --network --debug-exit --extract --help --version --" -- "$cur"))
        return
    fi
    _romsmith_program_options "$cur" "$prev"
}

complete -F _romsmith romsmith
complete -F _romsmith_sim romsmith-sim
complete -F _romsmith_image romsmith-image
complete -F _romsmith_card romsmith-card
complete -F _romsmith_bootdisk romsmith-bootdisk
