# Shared by the token scripts beside this file; sourced, not run.
#
# Every process a script starts is written to DIR/pids as "NAME PID START",
# START being the process's start time from /proc/PID/stat: a PID is only
# signalled while it still names the process that was started, never one
# that reused the number. `down` stops them in reverse order and waits.

TOKENS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(cd "$TOKENS_DIR/../.." && pwd)
SO_PIN=482916
USER_PIN=7395
LABEL="vesk token"

log() { echo "$SCRIPT: $*" >&2; }
STARTED=${EPOCHREALTIME/./}
# Seconds since the script started, to two decimals.
elapsed() {
    local us=$((${EPOCHREALTIME/./} - STARTED))
    printf '%d.%02d' $((us / 1000000)) $((us % 1000000 / 10000))
}
die() { echo "$SCRIPT: $*" >&2; exit 1; }

# The token's directory as an absolute path; made if missing.
token_dir() {
    [[ -n ${1:-} ]] || die "usage: $SCRIPT up|down DIR"
    mkdir -p "$1"
    (cd "$1" && pwd)
}

install_deps() { "$REPO_DIR/scripts/install-deps" "$@" >&2; }

# The file a Debian package installed that ends with PATTERN (a module path).
package_file() {
    local package=$1 pattern=$2 path
    path=$(dpkg -L "$package" 2>/dev/null | grep -E "$pattern" | head -n 1)
    [[ -n $path && -e $path ]] || die "package $package has no file matching $pattern"
    echo "$path"
}

start_time() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }  # past the command name, which may hold spaces
    set -- $stat
    echo "${20}"        # field 22 of the whole line
}

# A process that has exited (gone, or a zombie not yet reaped).
gone() {
    local state
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)
    [[ -z $state || $state == Z || $state == X ]]
}

# start NAME DIR COMMAND...: COMMAND in the background in a session of its
# own (so that no signal for the caller's process group reaches it), with
# no terminal, its output in DIR/NAME.log; recorded in DIR/pids.
start() {
    local name=$1 dir=$2
    shift 2
    setsid "$@" </dev/null >"$dir/$name.log" 2>&1 &
    local pid=$!
    local started
    started=$(start_time "$pid") || started=0
    echo "$name $pid $started" >>"$dir/pids"
    LAST_PID=$pid
}

# Stops the processes of DIR/pids, last started first: SIGTERM, up to 10 s,
# then SIGKILL; waits for each to be gone.
stop_all() {
    local dir=$1 name pid started lines=() i
    [[ -f $dir/pids ]] || return 0
    mapfile -t lines <"$dir/pids"
    for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
        read -r name pid started <<<"${lines[i]}"
        [[ -n ${pid:-} ]] || continue
        if gone "$pid" || [[ $(start_time "$pid") != "$started" ]]; then
            continue
        fi
        kill -TERM "$pid" 2>/dev/null || continue
        local waited=0
        while ! gone "$pid" && ((waited < 100)); do
            sleep 0.1
            waited=$((waited + 1))
        done
        if ! gone "$pid"; then
            log "$name (PID $pid) did not stop in 10 s; killing it"
            kill -KILL "$pid" 2>/dev/null || true
            while ! gone "$pid"; do sleep 0.1; done
        fi
        log "stopped $name (PID $pid)"
    done
    rm -f "$dir/pids"
}

# Whether the recorded process NAME of DIR is still running.
running() {
    local dir=$1 want=$2 name pid started
    [[ -f $dir/pids ]] || return 1
    while read -r name pid started; do
        [[ $name == "$want" ]] || continue
        gone "$pid" && return 1
        [[ $(start_time "$pid") == "$started" ]] && return 0
    done <"$dir/pids"
    return 1
}

# wait_for SECONDS WHAT COMMAND...: retries COMMAND every 0.1 s.
wait_for() {
    local limit=$(($1 * 10)) what=$2 tries=0
    shift 2
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        ((tries < limit)) || return 1
        sleep 0.1
    done
}

# The local ports of this machine's TCP sockets, one per line, in decimal;
# with "listen", only those of listening sockets.
tcp_ports() {
    local sl local_address rem state rest
    cat /proc/net/tcp /proc/net/tcp6 2>/dev/null |
        while read -r sl local_address rem state rest; do
            [[ $sl == sl ]] && continue
            [[ ${1:-} == listen && $state != 0A ]] && continue
            echo $((16#${local_address##*:}))
        done
}

# A TCP port that no socket of this machine uses now.
free_port() {
    local used port tries=0
    used=$(tcp_ports | sort -u)
    while ((tries++ < 1000)); do
        port=$((20000 + RANDOM % 40000))
        grep -qx "$port" <<<"$used" || { echo "$port"; return 0; }
    done
    die "no free TCP port found"
}

listening() { tcp_ports listen | grep -qx "$1"; }

# Begins DIR/env; each `emit VAR VALUE` adds a line to it and to stdout.
env_begin() { : >"$1/env"; ENV_FILE=$1/env; }
emit() {
    local line
    line=$(printf 'export %s=%q' "$1" "$2")
    echo "$line" >>"$ENV_FILE"
    echo "$line"
}

# A pkcs11-tool listing, a login and a key generation (then deleted) on the
# token that DIR/env points at: what `check` runs.
check_token() {
    local dir=$1 module out id=7e57
    # shellcheck disable=SC1091
    set -a; . "$dir/env"; set +a
    module=$ZTKEY_PKCS11_MODULE
    command -v pkcs11-tool >/dev/null || install_deps core
    out=$(pkcs11-tool --module "$module" -L 2>&1) || die "pkcs11-tool -L failed: $out"
    grep -q "token initialized" <<<"$out" || die "no initialised token: $out"
    echo "$out" >&2
    out=$(pkcs11-tool --module "$module" --login --pin "$USER_PIN" --list-objects 2>&1) ||
        die "login with the user PIN failed: $out"
    out=$(pkcs11-tool --module "$module" --login --pin "$USER_PIN" --keypairgen \
        --key-type rsa:1024 --id "$id" --label vesk-check 2>&1) || die "key generation failed: $out"
    for type in privkey pubkey; do
        pkcs11-tool --module "$module" --login --pin "$USER_PIN" --delete-object \
            --type "$type" --id "$id" >/dev/null 2>&1 || log "could not delete the check's $type"
    done
    log "check: listed, logged in, generated an RSA 1024 key pair (and deleted it)"
}
