# bash completion for morvane-sim.  Options, fault operations and kinds and
# the ctl commands are read from the launcher's own --help, so that they
# complete as the launcher knows them; after "--" the command completes as
# any command does.

# The helpers of mvtool's completion, which sits beside this file under the
# same ending: mvtool.bash in the source tree, mvtool where it is installed.
# shellcheck source=mvtool.bash
source "${BASH_SOURCE[0]%/*}/mvtool${BASH_SOURCE[0]##*/morvane-sim}"

# The lines of "morvane-sim --help" from the one that matches FROM up to the
# one before UNTIL.
_morvane_sim_help_between()
{
    "$1" --help 2>/dev/null | awk -v from="$2" -v until="$3" '$0 ~ until { inside = 0 } $0 ~ from { inside = 1 } inside'
}

# The alternatives of a rule of the fault grammar: "OP := bulk-in | ..." gives
# bulk-in and so on; one with an argument ("short:K") as "short:".
_morvane_sim_grammar()
{
    _morvane_sim_help_between "$1" "^  $2 +:=" "^  [A-Z]+ +:=|^  [^A-Z ]|^$" |
        grep -oE '(:=|\|) *[a-z-]+(:[A-Z])?' | sed -E 's/^(:=|\|) *//; s/:[A-Z]$/:/'
}

_morvane_sim()
{
    local tool=${COMP_WORDS[0]} i
    # After "--": the command and its arguments, completed as that command's.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            if declare -F _command_offset > /dev/null; then
                _command_offset $((i + 1))
            elif ((COMP_CWORD == i + 1)); then
                mapfile -t COMPREPLY < <(compgen -c -- "${COMP_WORDS[COMP_CWORD]}")
            else
                _mvtool_files "${COMP_WORDS[COMP_CWORD]}"
            fi
            return
        fi
    done

    # bash splits words at "=" and ":" and completes only the part after the
    # last of them: the candidates are made from the whole word typed, then
    # cut to that part.
    local line=${COMP_LINE:0:COMP_POINT} typed before option
    typed=${line##*[[:space:]]}
    before=${line%"$typed"}
    before=${before%"${before##*[![:space:]]}"}
    option=${before##*[[:space:]]}
    local tail=${typed##*[=:]}
    local lead=${typed%"$tail"} candidates=
    COMPREPLY=()

    if [[ ${COMP_WORDS[1]} == ctl ]]; then
        ((COMP_CWORD == 2)) &&
            candidates=$(_morvane_sim_help_between "$tool" "^  morvane-sim ctl " "^$" | awk '$2 == "ctl" { print $3 }')
    else
        case $option in
            --fault)
                local board=
                [[ $typed =~ ^board=[0-9]+: ]] && board=${BASH_REMATCH[0]}
                local rule=${typed#"$board"}
                if [[ $rule == *=* ]]; then
                    candidates=$(_morvane_sim_grammar "$tool" FAULT | sed "s|^|${rule%=*}=|")
                else
                    candidates=$(_morvane_sim_grammar "$tool" OP | sed 's/$/=/')
                    [[ -z $board ]] && candidates+=$'\n'board=
                fi
                candidates=$(sed "s|^|$board|" <<< "$candidates")
                compopt -o nospace 2>/dev/null ;;
            --speed)
                candidates=$'high\nsuper\nboard=' ;;
            --fpga-model | --fpga-model-for | --wave | --trace)
                _mvtool_files "$tail"
                return ;;
            --*)
                # Other options that take a value take a number.
                _mvtool_options values "$tool" | grep -qxF -- "$option" && return ;;
        esac
    fi
    if [[ -z $candidates ]]; then
        if [[ $typed == -* ]]; then
            candidates=$(_mvtool_options "$tool")$'\n--'
        elif ((COMP_CWORD == 1)); then
            candidates=ctl
        fi
    fi
    local candidate
    while IFS= read -r candidate; do
        [[ -n $candidate && $candidate == "$typed"* ]] && COMPREPLY+=("${candidate#"$lead"}")
    done <<< "$candidates"
    # "short:" and "board=" need their value next, with no space between.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *[=:] ]] && compopt -o nospace 2>/dev/null
    return 0
}

complete -F _morvane_sim morvane-sim
