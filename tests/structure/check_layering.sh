#!/usr/bin/env bash
# Checks the layering of the sources under forensics_app/ and fails (exit 1) on any breach:
#   - a core file (anything outside app/, shell/ and the ui/ folders) includes a Qt GUI or
#     Widgets header: a file name of the QtGui/ or QtWidgets/ include folder, or <QtGui/...>,
#     <QtWidgets/...>;
#   - QMessageBox or QFileDialog appears outside shell/dialogs.*;
#   - a file in common/ includes a project header outside common/;
#   - a file in network/ includes a project header outside network/ and common/;
#   - audit/ includes extraction/, or extraction/ includes audit/;
#   - a core file includes a header from app/, shell/ or a ui/ folder.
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
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/p' "$file")
done

if [ "$breaches" -ne 0 ]; then
    echo "$breaches layering breach(es) in ${#files[@]} files"
    exit 1
fi
echo "layering holds in ${#files[@]} files"
