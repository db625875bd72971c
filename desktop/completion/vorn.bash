# bash completion for vorn and tovrin

_vorn()
{
    local cur prev words cword
    _init_completion -s || return
    local command=${words[1]}
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'info create export devices play test-speakers --help --version' -- "$cur"))
        return
    fi
    case $prev in
        --dir)
            _filedir -d
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'wav flac w64 aiff caf' -- "$cur"))
            return
            ;;
        --bits)
            COMPREPLY=($(compgen -W '16 24 32f' -- "$cur"))
            return
            ;;
        --volume)
            COMPREPLY=($(compgen -W '100 80 60 40 20 0' -- "$cur"))
            return
            ;;
        --track | --artist | --album | --number | --year | --header-bytes | --device | --map | --start | --output)
            return
            ;;
    esac
    local options
    case $command in
        info) options='--json' ;;
        create) options='--dir --track --artist --album --number --year --header-bytes' ;;
        export) options='--format --bits --no-positions' ;;
        devices) options='--soundcard' ;;
        play) options='--soundcard --prebuffer --device --volume --map --start' ;;
        test-speakers) options='--soundcard --device --map --levels --six --output' ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --quiet --help" -- "$cur"))
        return
    fi
    case $command in
        info | play) _filedir vorn ;;
        create) _filedir '@(wav|flac|aif|aiff|aifc|w64|caf|ogg|oga)' ;;
        export) _filedir ;;
    esac
} && complete -F _vorn vorn

_tovrin()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version --soundcard' -- "$cur"))
        return
    fi
    _filedir vorn
} && complete -F _tovrin tovrin
