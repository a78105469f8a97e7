#!/usr/bin/env bash
# The layering check on small made-up trees: a tree that keeps the rules passes, and each kind of
# breach, added to it alone, fails with a line naming the file (a loop between folders: naming
# the folders and an include each way).
#
#   check_layering_selftest.sh CHECK_LAYERING_SH QTGUI_INCLUDE_DIR QTWIDGETS_INCLUDE_DIR
set -u
check=$(realpath "$1")
gui_dir=$2
widgets_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree that keeps every rule.
make_tree() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"/{app,shell,common,network,audit/ui,audit/report,extraction/run,extraction/ui}
    mkdir -p "$work/tree"/{extraction/scan,extraction/text}
    cd "$work/tree" || exit 2
    printf '#pragma once\n#include <string>\n#include "common/other.h"\n' >common/text.h
    printf '#pragma once\n#include <QString>\n' >common/other.h
    printf '#include "audit/table.h"\n#include "common/text.h"\n#include <QTimeZone>\n' >audit/table.cpp
    printf '#pragma once\n#include "network/lookup.h"\n' >audit/table.h
    printf '#pragma once\n#include "common/text.h"\n' >network/lookup.h
    printf '#include "network/lookup.h"\n#include "common/other.h"\n' >network/lookup.cpp
    printf '#include "audit/table.h"\n#include "shell/dialogs.h"\n#include <QWidget>\n' >audit/ui/view.cpp
    printf '#pragma once\n#include "common/text.h"\n' >extraction/run/run.h
    printf '#include "run.h"\n#include "extraction/run/run.h"\n#include "../text/text.h"\n' \
        >extraction/run/run.cpp
    printf '#pragma once\n#include "extraction/run/run.h"\n' >extraction/scan/page.h
    printf '#pragma once\n#include "common/text.h"\n' >extraction/text/text.h
    printf '#pragma once\n#include "audit/table.h"\n' >audit/report/page.h
    printf '#include "extraction/run/run.h"\n#include <QtWidgets/QLabel>\n' >extraction/ui/tab.cpp
    printf '#pragma once\nclass QWidget;\n' >shell/dialogs.h
    printf '#include <QMessageBox>\n#include <QFileDialog>\n' >shell/dialogs.cpp
    printf '#include "audit/ui/view.cpp"\n#include "extraction/ui/tab.cpp"\n' >app/main.cpp
}

run_case() {
    local description=$1 expected=$2 file=$3 line=$4
    make_tree
    [ -z "$file" ] || printf '%s\n' "$line" >>"$work/tree/$file"
    local output status
    output=$(bash "$check" "$work/tree" "$gui_dir" "$widgets_dir" 2>&1)
    status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAIL: $description: exit $status, expected $expected"
        echo "$output"
        failures=$((failures + 1))
    elif [ -n "$file" ] && ! grep -q "breach: $file" <<<"$output"; then
        echo "FAIL: $description: the breach does not name $file"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok: $description"
    fi
}

run_case "a tree that keeps the rules" 0 "" ""
run_case "a core file includes a QtGui header" 1 audit/table.cpp '#include <QPixmap>'
run_case "a core header includes a QtWidgets header" 1 extraction/run/run.h '#include <QLabel>'
run_case "a core file includes <QtWidgets/...>" 1 common/text.h '#include <QtWidgets/QWidget>'
run_case "a core file includes <QtGui/...>" 1 audit/table.h '#include <QtGui/qcolor.h>'
run_case "a GUI file names QMessageBox" 1 audit/ui/view.cpp 'void f() { QMessageBox::warning(nullptr, "", ""); }'
run_case "the main window names QFileDialog" 1 app/main.cpp '#include <QFileDialog>'
run_case "common includes a workbench header" 1 common/text.h '#include "audit/table.h"'
run_case "common includes a header by a relative path" 1 common/other.h '#include "../audit/table.h"'
run_case "network includes a workbench header" 1 network/lookup.cpp '#include "audit/table.h"'
run_case "network includes extraction" 1 network/lookup.h '#include "extraction/run/run.h"'
run_case "common includes network" 1 common/other.h '#include "network/lookup.h"'
run_case "audit includes extraction" 1 audit/table.cpp '#include "extraction/run/run.h"'
run_case "audit's GUI includes extraction" 1 audit/ui/view.cpp '#include "extraction/run/run.h"'
run_case "extraction includes audit" 1 extraction/run/run.cpp '#include "audit/table.h"'
run_case "a core file includes shell/" 1 extraction/run/run.cpp '#include "shell/dialogs.h"'
run_case "a core file includes a ui/ header" 1 audit/table.h '#include "audit/ui/view.cpp"'
run_case "a core file includes app/" 1 common/other.h '#include <app/main.cpp>'

# A loop between two folders of a workbench: the check names both folders and the include each
# way.
run_loop_case() {
    local description=$1 file=$2 line=$3
    shift 3
    make_tree
    printf '%s\n' "$line" >>"$work/tree/$file"
    local output status text
    output=$(bash "$check" "$work/tree" "$gui_dir" "$widgets_dir" 2>&1)
    status=$?
    if [ "$status" -ne 1 ]; then
        echo "FAIL: $description: exit $status, expected 1"
        echo "$output"
        failures=$((failures + 1))
        return
    fi
    for text in "$@"; do
        if ! grep -qF -- "$text" <<<"$output"; then
            echo "FAIL: $description: the breach does not say \"$text\""
            echo "$output"
            failures=$((failures + 1))
            return
        fi
    done
    echo "ok: $description"
}

run_loop_case "two folders of a workbench include each other" \
    extraction/run/run.h '#include "extraction/scan/page.h"' \
    "breach: extraction/run/ and extraction/scan/ include each other" \
    "extraction/run/run.h includes extraction/scan/page.h" \
    "extraction/scan/page.h includes extraction/run/run.h"
run_loop_case "a folder includes its workbench's top folder, which includes it" \
    audit/table.h '#include "audit/report/page.h"' \
    "breach: audit/report/ and audit/ include each other" \
    "audit/table.h includes audit/report/page.h" \
    "audit/report/page.h includes audit/table.h"
run_loop_case "a loop through three folders" \
    extraction/text/text.h '#include "../scan/page.h"' \
    "extraction/run extraction/scan extraction/text include each other in a loop" \
    "extraction/run/run.cpp includes extraction/text/text.h" \
    "extraction/text/text.h includes extraction/scan/page.h" \
    "extraction/scan/page.h includes extraction/run/run.h"

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
