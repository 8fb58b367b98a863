#!/bin/sh
# Checks of the tree's floors, run by CTest as layout.<check>: what a folder
# may include, and which folder each library is built from. A failing check
# prints the lines at fault.
#   layout.sh foundation_includes_no_subsystem ROOT
#   layout.sh facade_headers_include_no_feature ROOT
#   layout.sh platform_includes_no_product ROOT
#   layout.sh product_names_no_engine ROOT
#   layout.sh engine_calls_only_in_its_folder ROOT
#   layout.sh util_includes_no_database ROOT
#   layout.sh drivers_include_no_tsql ROOT
#   layout.sh src_includes_point_down ROOT
#   layout.sh docs_name_paths_that_exist ROOT
#   layout.sh libraries_built_from_their_folders ROOT LISTS_DIR REGISTRY_CPP
set -u
check=$1
root=$2
inc='^[[:space:]]*#[[:space:]]*include[[:space:]]*"(\.\./)*'

fail_if_any() {
    if [ -n "$1" ]; then
        printf '%s\n' "$2" "$1"
        exit 1
    fi
}

case "$check" in
foundation_includes_no_subsystem)
    # The ground floor of the product: nothing above it, the application-library
    # stand-ins (built on the entity code) among them.
    bad=$(grep -rnE "${inc}(src/)?(catalog|entities|features|agents|logmonitor|server|library|applib)/" "$root/src/foundation")
    fail_if_any "$bad" "src/foundation includes a header from a folder above it:"
    ;;
facade_headers_include_no_feature)
    bad=$(grep -rnE --include='*.h' "${inc}(src/)?features/" "$root/src/catalog")
    fail_if_any "$bad" "a header of src/catalog includes one from src/features:"
    ;;
platform_includes_no_product)
    folders=$(cd "$root/src" && ls -d */ | tr -d / | paste -sd'|' -)
    bad=$(grep -rnE "${inc}(src/)?(${folders})/" "$root/platform")
    fail_if_any "$bad" "a file of platform/ includes one from src/:"
    ;;
product_names_no_engine)
    # The product reaches the database only through the platform's own
    # types (a dbo. function that reads, through tsql::FunctionContext): no file
    # of src/ names the engine underneath.
    bad=$(grep -rn 'sqlite3' "$root/src")
    fail_if_any "$bad" "a file of src/ names the database engine:"
    ;;
engine_calls_only_in_its_folder)
    # Each engine's library is called from its engine's folder alone. SQLite
    # from platform/db/engine/sqlite;
    # the tests' and the benchmark's SQLite-specific support are files whose
    # names begin with Sqlite. Everything else goes through the engine seam.
    bad=$(grep -rnE 'sqlite3_|<sqlite3\.h>' "$root/platform" "$root/src" "$root/tests" "$root/bench" "$root/examples" "$root/tools" \
            "$root/include" 2>/dev/null |
          grep -v "^$root/platform/db/engine/sqlite/" |
          grep -vE "^$root/(tests|bench)/([^:]*/)?Sqlite[^/:]*:" |
          grep -v "^$root/tests/library/layout.sh:")
    fail_if_any "$bad" "SQLite is called outside its engine (platform/db/engine/sqlite) and the SQLite-specific support:"
    # libpq likewise, from platform/db/engine/postgres alone; the
    # benchmark's raw baseline on the server is a file of bench/ whose name
    # begins with Pg.
    bad=$(grep -rnE '\bPQ[a-zA-Z]+\(|<libpq-fe\.h>' "$root/platform" "$root/src" "$root/tests" "$root/bench" \
            "$root/examples" "$root/tools" "$root/include" 2>/dev/null |
          grep -v "^$root/platform/db/engine/postgres/" |
          grep -vE "^$root/bench/([^:]*/)?Pg[^/:]*:" |
          grep -v "^$root/tests/library/layout.sh:")
    fail_if_any "$bad" "libpq is called outside its engine (platform/db/engine/postgres):"
    ;;
drivers_include_no_tsql)
    # The engine seam and its drivers are the ground floor of the database:
    # they prepare, bind, step and read, and know nothing of T-SQL or of the
    # layer above (which dialect goes with an engine is the T-SQL layer's
    # choice, platform/db/tsql/dialect).
    bad=$(grep -rnE "${inc}(platform/)?db/(tsql|layer)/" "$root/platform/db/engine")
    fail_if_any "$bad" "a file of platform/db/engine includes one of the T-SQL layer or the database layer:"
    ;;
util_includes_no_database)
    # The platform's utilities stand below the database layer: what they
    # need of it (the named mutex's lock on a server) the layer registers.
    bad=$(grep -rnE "${inc}(platform/)?db/" "$root/platform/util")
    fail_if_any "$bad" "a file of platform/util includes one of the database layer:"
    ;;
src_includes_point_down)
    # The product's floors, lowest first; a folder includes only its own
    # floor's and lower ones. An include that points up is allowed only
    # from a file named in docs/ARCHITECTURE.md under "Upward calls kept on
    # purpose", where the reason stands.
    floor() {
        case "$1" in
        foundation | coretables) echo 0 ;; applib) echo 1 ;; access) echo 2 ;; catalog) echo 3 ;;
        entities) echo 4 ;; features) echo 5 ;; agents | logmonitor | server) echo 6 ;; library) echo 7 ;;
        *) echo "" ;;
        esac
    }
    kept=$(awk '/^## Upward calls kept on purpose/{on=1; next} /^## /{on=0} on' "$root/docs/ARCHITECTURE.md" |
           grep -oE 'src/[A-Za-z0-9_/]+\.(cpp|h)' | sort -u)
    bad=""
    for dir in "$root"/src/*/; do
        from=$(basename "$dir")
        ff=$(floor "$from")
        if [ -z "$ff" ]; then
            bad="$bad
src/$from: a folder with no floor (add it to layout.sh and ARCHITECTURE.md)"
            continue
        fi
        hits=$(grep -rnoE "${inc}(src/)?[a-z]+/" "$dir" | sed -E 's|^([^:]*):([0-9]+):.*"(src/)?([a-z]+)/$|\1 \2 \4|')
        while read -r file line to; do
            [ -n "$file" ] || continue
            tf=$(floor "$to")
            [ -n "$tf" ] && [ "$tf" -gt "$ff" ] || continue
            rel=${file#"$root"/}
            printf '%s\n' "$kept" | grep -qxF "$rel" && continue
            bad="$bad
$rel:$line: src/$from includes src/$to"
        done <<EOF2
$hits
EOF2
    done
    fail_if_any "$bad" "an include of src/ points up to a higher floor, from a file not named under \"Upward calls kept on purpose\":"
    ;;
docs_name_paths_that_exist)
    # Every path of the repository that a README or docs/ names (in
    # backticks, from a top-level folder) exists: moves and removals carry
    # their documents along.
    cd "$root" || exit 2
    missing=""
    for f in README.md docs/*.md $(find src platform tests bench scripts cmake include examples tools -name README.md 2>/dev/null); do
        paths=$(grep -oE '`[^` ]+`' "$f" | tr -d '`' |
                grep -E '^(\./)?(src|platform|tests|bench|docs|scripts|cmake|include|examples|tools|\.ci)/' |
                sed -E 's/[:,.;)]+$//; s/:[0-9]+$//' | sort -u)
        for p in $paths; do
            case "$p" in *'<'* | *'{'* | *'*'* | *'…'* | *'...'*) continue ;; esac
            [ -e "$p" ] || missing="$missing
$f: $p"
        done
    done
    fail_if_any "$missing" "a document names a path that does not exist:"
    # A bare file name (a source, header or script named without its folder)
    # names a file of the tree somewhere.
    names=$( (ls -p; find src platform tests bench scripts cmake include examples tools docs .ci -type f 2>/dev/null) |
            sed 's|.*/||' | sort -u)
    unknown=""
    for f in README.md docs/*.md $(find src platform tests bench scripts cmake include examples tools -name README.md 2>/dev/null); do
        bare=$(grep -oE '`[A-Za-z0-9_.-]+\.(h|cpp|sh|cmake|txt|py|sql)`' "$f" | tr -d '`' | sort -u)
        for b in $bare; do
            printf '%s\n' "$names" | grep -qxF "$b" || unknown="$unknown
$f: $b"
        done
    done
    fail_if_any "$unknown" "a document names a file that is nowhere in the tree:"
    ;;
libraries_built_from_their_folders)
    lists=$3
    registry=$4
    # What each library is built from (CMake writes the lists at generation).
    wrong=$(grep -v "^$root/platform/" "$lists/AppMgrPlatform.txt")
    fail_if_any "$wrong" "libAppMgrPlatform is built from files outside platform/:"
    wrong=$(grep -v "^$root/src/" "$lists/AppMgrDB.txt" | grep -vxF "$registry")
    fail_if_any "$wrong" "libAppMgrDB is built from files outside src/ (the generated binding registry aside):"
    # ... and from every source file of its folder.
    missing=$(find "$root/platform" -name '*.cpp' | sort | comm -23 - "$(sort "$lists/AppMgrPlatform.txt" > "$lists/platform.sorted" && echo "$lists/platform.sorted")")
    fail_if_any "$missing" "files of platform/ not built into libAppMgrPlatform:"
    missing=$(find "$root/src" -name '*.cpp' | sort | comm -23 - "$(sort "$lists/AppMgrDB.txt" > "$lists/product.sorted" && echo "$lists/product.sorted")")
    fail_if_any "$missing" "files of src/ not built into libAppMgrDB:"
    ;;
*)
    echo "layout.sh: no check named $check" >&2
    exit 2
    ;;
esac
