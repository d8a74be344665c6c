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

# The supported chips' PCI IDs (vendor:device) in the order of romsmith's
# chip table (src/card/chip_table.cpp), which is the order of its -d numbers.
_romsmith_chip_ids="7a7a:0042 1b6e:7a42 7a7a:0043 7a7a:0044 7a7a:0045 7a7a:0046 7a7a:0047"

# Where the kernel shows the PCI functions; a test points it at a copy.
_romsmith_sysfs_root=${_romsmith_sysfs_root:-/sys}

# The supported cards of this PC as sysfs shows them (readable without
# root), one "BB:DD.F" a line in romsmith's order: line N is card -dN. At
# most 16, as romsmith lists; only domain 0, the one romsmith reaches.
_romsmith_cards() {
    local ids path vendor device count=0
    for ids in $_romsmith_chip_ids; do
        for path in "$_romsmith_sysfs_root"/bus/pci/devices/0000:*; do
            [[ -r $path/vendor && -r $path/device ]] || continue
            read -r vendor < "$path/vendor" && read -r device < "$path/device" || continue
            [[ ${vendor#0x}:${device#0x} == "$ids" ]] || continue
            ((count++ < 16)) && echo "${path##*/0000:}"
        done
    done
}

# The values of -d (the cards' numbers, 0 to 7 at most) or of --slot (their
# addresses): of this PC's cards with "pc", else every -d number (the cards
# of a virtual PC or of the PC a boot disk goes to are not this PC's).
_romsmith_card_values() {
    local option=$1 where=$2 cur=$3 slots
    if [[ $where != pc ]]; then
        [[ $option == -d ]] && COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7" -- "$cur"))
        return
    fi
    slots=$(_romsmith_cards)
    if [[ $option == --slot ]]; then
        COMPREPLY=($(compgen -W "$slots" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$(echo "$slots" | awk 'NF && NR <= 8 {print NR - 1}')" -- "$cur"))
    fi
}

# The program's own options, after the host options or "--"; "pc" when the
# cards are this PC's.
_romsmith_program_options() {
    local cur=$1 prev=$2 where=${3:-}
    case $prev in
        -d|--slot) _romsmith_card_values "$prev" "$where" "$cur"; return ;;
        -m) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-h -v -v0 -v2 -v3 -a -r -d -s -b -m -&" -- "$cur"))
    else
        _romsmith_files "" "$cur"
    fi
}

# romsmith's host options, which romsmith-sim takes too.
_romsmith_host_words="--list --json --slot --save --backup-dir --no-backup --report --log --flash-part --flash-parts --verify --dry-run --help --version"

# The names of the flash parts the program knows, for --flash-part.
_romsmith_flash_parts() {
    COMPREPLY=($(compgen -W "$("$1" --flash-parts 2>/dev/null | awk '{print $1}')" -- "$2"))
}

_romsmith() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
        --save|--report|--log) _romsmith_files "" "$cur"; return ;;
        --twin|--backup-dir) _romsmith_files -d "$cur"; return ;;
        --flash-part) _romsmith_flash_parts "${COMP_WORDS[0]}" "$cur"; return ;;
    esac
    if [[ $cur == --* ]]; then
        COMPREPLY=($(compgen -W "$_romsmith_host_words --twin --" -- "$cur"))
        return
    fi
    _romsmith_program_options "$cur" "$prev" pc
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
        --machine|--eprom|--save-eprom|--trace|--report|--log|--save) _romsmith_files "" "$cur"; return ;;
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
    COMPREPLY=($(compgen -W "--machine --eprom --function --guest-slot --processor --save-eprom --trace --report -h --help --version --" -- "$cur"))
}

_romsmith_bootdisk() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
        -o|--extract) _romsmith_files "" "$cur"; return ;;
        --debug-exit) return ;;
        # The disk's program has romsmith's table of parts.
        --flash-part) _romsmith_flash_parts romsmith "$cur"; return ;;
    esac
    if [[ $cur == --* ]]; then
        COMPREPLY=($(compgen -W "--floppy --unattended --network --debug-exit --debug-chs --extract --slot --flash-part --verify --dry-run --help
            --version --" \
            -- "$cur"))
        return
    fi
    _romsmith_program_options "$cur" "$prev"
    [[ $cur == -* ]] && COMPREPLY+=($(compgen -W "-o" -- "$cur"))
}

complete -F _romsmith romsmith
complete -F _romsmith_sim romsmith-sim
complete -F _romsmith_image romsmith-image
complete -F _romsmith_card romsmith-card
complete -F _romsmith_bootdisk romsmith-bootdisk
