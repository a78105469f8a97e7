#!/usr/bin/env bash
# Checks the layering of the sources under forensics_app/ and fails (exit 1) on any breach:
#   - a core file (anything outside app/, shell/ and the ui/ folders) includes a Qt GUI or
#     Widgets header: a file name of the QtGui/ or QtWidgets/ include folder, or <QtGui/...>,
#     <QtWidgets/...>;
#   - QMessageBox or QFileDialog appears outside shell/dialogs.*;
#   - a file in common/ includes a project header outside common/;
#   - a file in network/ includes a project header outside network/ and common/;
#   - audit/ includes extraction/, or extraction/ includes audit/;
#   - a core file includes a header from app/, shell/ or a ui/ folder;
#   - inside audit/ or inside extraction/, folders include each other: folder A includes a
#     header of folder B while B includes one of A, directly or through other folders of the
#     same workbench (a folder is the one a file sits in; audit/ itself is one, audit/ui/
#     another).
#
#   check_layering.sh FORENSICS_APP_DIR QTGUI_INCLUDE_DIR QTWIDGETS_INCLUDE_DIR
set -u

if [ $# -ne 3 ] || [ ! -d "$1" ] || [ ! -d "$2" ] || [ ! -d "$3" ]; then
    echo "usage: check_layering.sh FORENSICS_APP_DIR QTGUI_INCLUDE_DIR QTWIDGETS_INCLUDE_DIR" >&2
    exit 2
fi
src=$(cd "$1" && pwd)
gui_dir=$2
widgets_dir=$3

breaches=0
breach() {
    echo "layering breach: $*"
    breaches=$((breaches + 1))
}

# The header names of Qt's GUI modules.
declare -A gui_header
for dir in "$gui_dir" "$widgets_dir"; do
    while IFS= read -r name; do
        gui_header[$name]=1
    done < <(find "$dir" -maxdepth 1 -type f -printf '%f\n')
done
if [ ${#gui_header[@]} -eq 0 ]; then
    echo "no headers found in $gui_dir and $widgets_dir" >&2
    exit 2
fi

is_core() {
    case $1 in
        app/* | shell/* | ui/* | */ui/*) return 1 ;;
    esac
    return 0
}

# The project file an include names (relative to forensics_app/), or nothing: include paths are
# taken from forensics_app/ or from the including file's folder.
resolve() {
    local file=$1 name=$2 here
    here=$(dirname "$file")
    if [ -f "$src/$name" ]; then
        realpath -m --relative-to="$src" "$src/$name"
    elif [ -f "$src/$here/$name" ]; then
        realpath -m --relative-to="$src" "$src/$here/$name"
    fi
}

# The includes between folders of one workbench: include_of["A>B"] is the first include from
# folder A into folder B ("FILE includes TARGET"), includes_from[A] the folders A includes.
declare -A include_of includes_from
note_folder_include() {
    local file=$1 target=$2
    local from=${file%/*} to=${target%/*}
    [ "$from" != "$to" ] || return 0
    case $from in
        audit | audit/*) case $to in audit | audit/*) ;; *) return 0 ;; esac ;;
        extraction | extraction/*) case $to in extraction | extraction/*) ;; *) return 0 ;; esac ;;
        *) return 0 ;;
    esac
    [ -z "${include_of[$from>$to]+set}" ] || return 0
    include_of[$from>$to]="$file includes $target"
    includes_from[$from]+="$to "
}

# The shortest chain of folder includes from folder $1 to folder $2, as "A>B C>D ...", or
# nothing when $2 cannot be reached.
folder_path() {
    local start=$1 goal=$2 folder next queue
    local -A came_from=([$start]=)
    queue=("$start")
    while [ ${#queue[@]} -gt 0 ]; do
        folder=${queue[0]}
        queue=("${queue[@]:1}")
        for next in ${includes_from[$folder]-}; do
            [ -z "${came_from[$next]+set}" ] || continue
            came_from[$next]=$folder
            if [ "$next" = "$goal" ]; then
                local path="" at=$goal
                while [ "$at" != "$start" ]; do
                    path="${came_from[$at]}>$at $path"
                    at=${came_from[$at]}
                done
                echo "${path% }"
                return
            fi
            queue+=("$next")
        done
    done
}

# Every loop once: an include from A into B where B leads back to A, named by its folders.
check_folder_loops() {
    local edge from to back loop step
    local -A reported
    for edge in $(printf '%s\n' "${!include_of[@]}" | LC_ALL=C sort); do
        from=${edge%%>*}
        to=${edge#*>}
        back=$(folder_path "$to" "$from")
        [ -n "$back" ] || continue
        loop=$(printf '%s\n' "$from" $(for step in $back; do echo "${step%%>*}"; done) |
            LC_ALL=C sort -u | paste -sd' ')
        [ -z "${reported[$loop]+set}" ] || continue
        reported[$loop]=1
        local text="${include_of[$edge]}"
        for step in $back; do
            text+="; ${include_of[$step]}"
        done
        if [ "$back" = "$to>$from" ]; then
            breach "$from/ and $to/ include each other: $text"
        else
            breach "the folders $loop include each other in a loop: $text"
        fi
    done
}

cd "$src" || exit 2
mapfile -t files < <(find . -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) |
    sed 's|^\./||' | LC_ALL=C sort)

for file in "${files[@]}"; do
    case $file in
        shell/dialogs.*) ;;
        *)
            if grep -qwE 'QMessageBox|QFileDialog' "$file"; then
                breach "$file names QMessageBox or QFileDialog (only shell/dialogs.* may)"
            fi
            ;;
    esac

    while IFS= read -r name; do
        [ -n "$name" ] || continue
        if is_core "$file"; then
            case $name in
                QtGui/* | QtWidgets/*)
                    breach "$file (core) includes <$name>"
                    ;;
                *)
                    if [ -n "${gui_header[$name]+set}" ]; then
                        breach "$file (core) includes the Qt GUI header <$name>"
                    fi
                    ;;
            esac
        fi
        target=$(resolve "$file" "$name")
        [ -n "$target" ] || continue
        case $file in
            common/*)
                case $target in
                    common/*) ;;
                    *) breach "$file (common) includes $target" ;;
                esac
                ;;
            network/*)
                case $target in
                    network/* | common/*) ;;
                    *) breach "$file (network) includes $target" ;;
                esac
                ;;
            audit/*)
                case $target in
                    extraction/*) breach "$file (audit) includes $target" ;;
                esac
                ;;
            extraction/*)
                case $target in
                    audit/*) breach "$file (extraction) includes $target" ;;
                esac
                ;;
        esac
        if is_core "$file" && ! is_core "$target"; then
            breach "$file (core) includes $target"
        fi
        note_folder_include "$file" "$target"
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/p' "$file")
done
check_folder_loops

if [ "$breaches" -ne 0 ]; then
    echo "$breaches layering breach(es) in ${#files[@]} files"
    exit 1
fi
echo "layering holds in ${#files[@]} files"
