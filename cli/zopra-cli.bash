# bash completion for zopra-cli: its commands, each command's options and
# their values, and file names where files go.
_zopra_cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="info optimize palette resave video2gif"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command=${words[1]} options=""
    case $command in
    optimize)
        options="--method --lzw-compat --lossy --no-second-palette --keep-interlace
            --remove-comments --out --backup -r --recursive --follow-links -j --jobs
            --memory-budget --dry-run --state --no-verify --report --files-from -0 --null --shard --help"
        case $prev in
        --method) COMPREPLY=($(compgen -W "mbr diff best max" -- "$cur")); return ;;
        --report) COMPREPLY=($(compgen -W "table json" -- "$cur")); return ;;
        --out | --backup) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --files-from) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --state) COMPREPLY=($(compgen -W "xattr" -- "$cur") $(compgen -f -- "$cur")); return ;;
        --lossy | -j | --jobs | --memory-budget) return ;;
        esac
        ;;
    info | resave)
        options="--memory-budget --help"
        [[ $prev == --memory-budget ]] && return
        ;;
    palette)
        options="--palette --weights --diffuse --noise --transparent --memory-budget --help"
        case $prev in
        --palette)
            COMPREPLY=($(compgen -W "bw grey16 grey256 halftone:8 halftone:27 halftone:64 halftone:125
                halftone:216 websafe octree:256" -- "$cur"))
            return
            ;;
        --weights | --noise | --transparent | --memory-budget) return ;;
        esac
        ;;
    video2gif)
        options="--first --last --delay --transparent-at --palette --memory-budget --help"
        case $prev in
        --palette) COMPREPLY=($(compgen -W "halftone adaptive" -- "$cur")); return ;;
        --first | --last | --delay | --transparent-at | --memory-budget) return ;;
        esac
        ;;
    *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # Files: GIFs and folders for the GIF commands, any file for the media
    # commands' inputs.
    case $command in
    optimize | info | resave)
        if declare -F _filedir >/dev/null; then
            _filedir '@(gif|GIF)'
        else
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
        ;;
    *)
        if declare -F _filedir >/dev/null; then
            _filedir
        else
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
        ;;
    esac
}
complete -F _zopra_cli zopra-cli
